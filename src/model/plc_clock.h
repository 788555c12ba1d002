// plc_clock.h -- the PLC's clock as the run read it at its start, and the
// one rule for a value that needs it when the run has none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace tolvimark {

/// The PLC's clock as the run read it at its start.
struct PlcClock {
  DateTime time = kZeroDateTime;  ///< the zero date and time when it was not read
  int milliseconds = 0;           ///< of the clock's second; 0 with the zero date and time
  /// The PLC's clock minus the host's local time at the read (half its round
  /// trip after the read began), in ms; none when the clock was not read or
  /// not valid.
  std::optional<std::int64_t> offsetMs;
};

/// True when the run has the PLC's clock. A LOGO! has none read, and a read
/// that failed leaves the zero date and time: a point in time's age, the
/// diagnostic entry's and the clock's offset are then kClockUnknown
/// (ErrorKind::ClockUnknown).
inline bool ClockKnown(const PlcClock& clock) { return clock.time != kZeroDateTime; }

/// The problem of a value that needs the PLC's clock, without one.
inline constexpr std::string_view kClockUnknown = "PLC clock unknown";

}  // namespace tolvimark
