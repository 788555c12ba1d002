// health.h -- the CPU's own health from its system status lists (SZL):
// ReadHealthItems reads the lists and reports each health item; what each
// value is, and its decoder, are its row of core/health_values.h.
#pragma once

#include <vector>

#include "model/health_values.h"
#include "model/item.h"
#include "model/plc_clock.h"
#include "plc/check_result.h"

namespace tolvimark {

class PlcConnection;

/// Reads, traces and reports every health item of `items` (all of them must
/// be health items), one read per list; a value of the clock alone comes
/// from `clock` and needs no read.
void ReadHealthItems(PlcConnection& connection, const std::vector<const Item*>& items, const PlcClock& clock,
                     const PlcReport& report);

}  // namespace tolvimark
