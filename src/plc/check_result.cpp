// check_result.cpp -- a failed PLC call, reported.
#include "plc/check_result.h"

#include "model/item.h"
#include "model/readings.h"
#include "core/trace.h"
#include "plc/connection.h"
#include "text/text.h"

namespace tolvimark {

bool CheckResult(const PlcReport& report, const PlcResult& result, std::string_view operation, const Item* item) {
  if (result.Ok()) return true;
  ErrorRecord record{TrimText(operation), result.Text(), item != nullptr ? item->name : std::string(),
                     result.Kind(), item};
  report.trace.Write("SPS " + record.operation + " --> " + record.detail);
  report.readings.Error(record);
  return false;
}

void ReportItemProblem(const PlcReport& report, const Item& item, std::string_view problem, ErrorKind kind) {
  const ErrorRecord record{item.name, std::string(problem), item.name, kind, &item};
  report.trace.Write("SPS " + record.Text());
  report.readings.Error(record);
}

}  // namespace tolvimark
