// read_items.h -- the run's items read and reported, each as a reading or an
// error record at its turn, in item order.
#pragma once

#include <vector>

#include "model/profile_header.h"
#include "plc/check_result.h"
#include "plc/health.h"

namespace tolvimark {

struct Item;
class PlcConnection;

/// Reads, traces, decodes and reports every item, in order; each reading
/// points at its item in `items`. A counter number
/// that cannot be converted throws ConversionError at its turn, after the
/// items before it are reported.
/// The CPU's health items, which the profile puts last, are read after the
/// others from the CPU's system status lists; `plcClock` is the PLC's clock
/// as the run read it (the zero date and time when it did not).
void ReadItems(PlcConnection& connection, const std::vector<Item>& items, RequestMode mode,
               const PlcClock& plcClock, const PlcReport& report);

/// Reads one item in a request of its own and reports it; a point in time's
/// age is taken at `plcClock` (none without it).
void ReadItem(PlcConnection& connection, const Item& item, const PlcReport& report, const PlcClock& plcClock = {});

}  // namespace tolvimark
