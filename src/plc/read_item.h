// read_item.h -- reading the PLC's clock and the run's items, each reported
// as a reading or an error record.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/profile_header.h"
#include "plc/check_result.h"
#include "plc/health.h"
#include "text/text.h"

struct Item;
class TS7Client;

/// The abort record of a run whose clock read failed badly.
inline constexpr std::string_view kClockFailed = "Error 1008: SPS Date/Time failed...";

/// Reads the PLC's clock and traces it, and takes the host's local time
/// before and after the read for the clock's offset; the zero date and time
/// and no offset when the PLC answered with an error. A read that raises ends
/// the run: the trace line and the abort record, and nothing.
std::optional<PlcClock> ReadClock(TS7Client& client, const PlcReport& report);

/// Reads, traces, decodes and reports every item, in order; each reading
/// points at its item in `items`. A counter number
/// that cannot be converted throws ConversionError at its turn, after the
/// items before it are reported.
/// The CPU's health items, which the profile puts last, are read after the
/// others from the CPU's system status lists; `plcClock` is the PLC's clock
/// as the run read it (the zero date and time when it did not).
void ReadItems(TS7Client& client, const std::vector<Item>& items, RequestMode mode, const PlcClock& plcClock,
               const PlcReport& report);

/// Reads one item in a request of its own and reports it; a point in time's
/// age is taken at `plcClock` (none without it).
void ReadItem(TS7Client& client, const Item& item, const PlcReport& report, const PlcClock& plcClock = {});
