// decode.h -- the trace's dump of the bytes a PLC answered. Turning the
// bytes into values is core's, one row per S7 type (core/data_types.h, on
// core/bytes.h), and comes with this header to the reads.
#pragma once

#include <string>

#include "model/bytes.h"
#include "model/data_types.h"

namespace tolvimark {

/// The trace's dump of `bytes`: each as two upper-case hexadecimal digits and
/// a blank, then " .." until the text is at least 40 characters long.
std::string HexDump(Bytes bytes);

}  // namespace tolvimark
