// plc_clock.cpp -- the PLC's clock, read once at the start of a run, and
// its offset from the host's.
#include "plc/plc_clock.h"

#include <string>

#include "model/calendar.h"
#include "model/readings.h"
#include "core/trace.h"
#include "platform/platform.h"
#include "plc/connection.h"

namespace tolvimark {

std::optional<PlcClock> ReadClock(PlcConnection& connection, const PlcReport& report) {
  // A failed read leaves the zero date and time: the clock is read once.
  // A connection that failed here is not trusted for the items either.
  PlcClock clock;
  ClockReading reading;
  PlcResult result;
  int beforeMs = 0;
  int afterMs = 0;
  const DateTime before = platform::LocalTimeNow(beforeMs);
  try {
    result = connection.ReadClock(reading);
  } catch (...) {
    report.trace.Write("SPS " + std::string(kClockFailed));
    report.readings.Abort(kClockFailed);
    return std::nullopt;
  }
  const DateTime after = platform::LocalTimeNow(afterMs);
  if (result.Ok()) clock.time = reading.time;
  if (result.Ok() && clock.time != kZeroDateTime) {
    // The PLC's clock against the host's halfway through the read.
    const std::int64_t start = MillisecondsFromEpoch(before, beforeMs);
    const std::int64_t host = start + (MillisecondsFromEpoch(after, afterMs) - start) / 2;
    clock.milliseconds = reading.milliseconds;
    clock.offsetMs = MillisecondsFromEpoch(clock.time, reading.milliseconds) - host;
  }
  report.trace.Write("PDU Date/Time: " + FormatDate(clock.time) + " " + FormatTime(clock.time).substr(0, 5));
  return clock;
}

}  // namespace tolvimark
