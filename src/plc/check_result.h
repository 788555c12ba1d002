// check_result.h -- where the PLC side reports, and the rule that turns a
// failed PLC call into a report.
#pragma once

#include <string_view>

#include "model/error_kind.h"

namespace tolvimark {

class PlcResult;
class ReadingSink;
class Trace;
struct Item;

/// Where reading the PLC goes: its trace lines, and its readings in the
/// document's order.
struct PlcReport {
  Trace& trace;
  ReadingSink& readings;
};

/// True for a result that is no failure. Otherwise reports the failed
/// `operation` with the failure's text and kind (the trace line
/// "SPS <operation> --> <text>" and an error record, the operation trimmed)
/// and returns false; `item` is the item the operation read (none for the
/// connection), whose name is the record's channel.
bool CheckResult(const PlcReport& report, const PlcResult& result, std::string_view operation,
                 const Item* item = nullptr);

/// An item that cannot be read, or whose reading is no value of its kind:
/// the trace line and the error record "<name>: <problem>". Never replaced
/// by another value.
void ReportItemProblem(const PlcReport& report, const Item& item, std::string_view problem, ErrorKind kind);

}  // namespace tolvimark
