// health.h -- the CPU's own health from its system status lists (SZL):
// operating state, scan cycle, connection resources, diagnostic buffer and
// identity. The decoding is pure; ReadHealthItems reads the lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/value.h"
#include "plc/check_result.h"
#include "plc/connection.h"
#include "text/text.h"

class PlcConnection;

/// The PLC's clock as the run read it at its start.
struct PlcClock {
  DateTime time = kZeroDateTime;  ///< the zero date and time when it was not read
  int milliseconds = 0;           ///< of the clock's second; 0 with the zero date and time
  /// The PLC's clock minus the host's local time at the read (half its round
  /// trip after the read began), in ms; none when the clock was not read or
  /// not valid.
  std::optional<std::int64_t> offsetMs;
};

/// Which list a health value comes from, and the index it is read with.
struct SzlAddress {
  int id = 0;
  int index = 0;
  friend bool operator==(const SzlAddress&, const SzlAddress&) = default;
};

/// The list a health value is read from (the diagnostic values: the newest
/// entry, SZL 0x01A0 index 1).
SzlAddress SzlOf(HealthValue value);

/// The whole diagnostic buffer, read where a CPU does not serve its newest
/// entry alone.
inline constexpr SzlAddress kWholeDiagnosticBuffer{0x00A0, 0};

/// A health value decoded: its channel value, or the identity's text, or
/// why there is none (the text after the channel name in its record).
struct HealthReading {
  Value value;              ///< the channel's value
  std::string orderNumber;  ///< the identity's order number
  std::string firmware;     ///< the identity's firmware version, "V3.2.6"
  std::string problem;      ///< empty when there is a value
};

/// Decodes `value` from its list. `plcClock` is the PLC's clock as the run
/// read it (the zero date and time when it was not read), for the age of a
/// diagnostic entry.
HealthReading DecodeHealth(HealthValue value, const SzlReply& reply, const DateTime& plcClock);

/// Reads, traces and reports every health item of `items` (all of them must
/// be health items), one read per list; the clock offset comes from `clock`
/// and needs no read.
void ReadHealthItems(PlcConnection& connection, const std::vector<const Item*>& items, const PlcClock& clock,
                     const PlcReport& report);
