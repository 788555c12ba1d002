// information.h -- what an executable says of itself: --help and --version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialect.h"

namespace tolvimark {

/// The usage text of the executable of `dialect`.
std::string HelpText(OutputDialect dialect);

/// "tolvimark <version>" and the Snap7 version, one line each.
std::string VersionText();

class Sink;

/// When argument 1 is --help or -h, --version or -V: writes the text to
/// `out` and returns the exit status (0; the Nagios plugin 3, as the plugin
/// guidelines ask). Nothing for any other command line, which is a run.
std::optional<int> AnswerInformationRequest(const std::vector<std::string>& arguments, OutputDialect dialect,
                                            Sink& out);

}  // namespace tolvimark
