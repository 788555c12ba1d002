// plc_clock.h -- reading the PLC's clock at the start of a run.
#pragma once

#include <optional>
#include <string_view>

#include "plc/check_result.h"
#include "plc/health.h"

namespace tolvimark {

class PlcConnection;

/// The abort record of a run whose clock read failed badly.
inline constexpr std::string_view kClockFailed = "Error 1008: SPS Date/Time failed...";

/// Reads the PLC's clock and traces it, and takes the host's local time
/// before and after the read for the clock's offset; the zero date and time
/// and no offset when the PLC answered with an error. A read that raises ends
/// the run: the trace line and the abort record, and nothing.
std::optional<PlcClock> ReadClock(PlcConnection& connection, const PlcReport& report);

}  // namespace tolvimark
