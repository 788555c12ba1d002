// check_result.cpp -- a PLC result code, reported when it is not 0.
#include "plc/check_result.h"

#include "core/item.h"
#include "core/readings.h"
#include "core/trace.h"
#include "plc/client.h"
#include "text/text.h"

// Turns a PLC result code or an item's problem into an ErrorRecord, written to the trace and then
// passed to the readings. CheckResult reports nothing for code 0, and its false tells the caller
// that the error is already reported.
bool CheckResult(const PlcReport& report, int code, std::string_view operation, std::string_view channel) {
  if (code == 0) return true;
  ErrorRecord record{TrimText(operation), ResultErrorText(code), std::string(channel)};
  report.trace.Write("SPS " + record.operation + " --> " + record.detail);
  report.readings.Error(record);
  return false;
}

void ReportItemProblem(const PlcReport& report, const Item& item, std::string_view problem) {
  // The item's name is also the channel, which marks the error as the item's, not the run's.
  const ErrorRecord record{item.name, std::string(problem), item.name};
  report.trace.Write("SPS " + record.Text());
  report.readings.Error(record);
}
