// check_result.h -- where the PLC side reports, and the rule that turns a PLC
// result code into a report.
#pragma once

#include <string_view>

class ReadingSink;
class Trace;
struct Item;

/// Where reading the PLC goes: its trace lines, and its readings in the
/// document's order.
struct PlcReport {
  Trace& trace;
  ReadingSink& readings;
};

/// True for code 0. Otherwise reports the failed `operation` with Snap7's
/// text for the code (the trace line "SPS <operation> --> <text>" and an error
/// record, the operation trimmed) and returns false; `channel` names the
/// item's channel when the operation read one (empty for the connection).
bool CheckResult(const PlcReport& report, int code, std::string_view operation, std::string_view channel = {});

/// An item that cannot be read, or whose reading is no value of its kind:
/// the trace line and the error record "<name>: <problem>". Never replaced
/// by another value.
void ReportItemProblem(const PlcReport& report, const Item& item, std::string_view problem);
