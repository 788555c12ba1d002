// check_result.cpp -- a PLC result code, reported when it is not 0.
#include "plc/check_result.h"

#include "core/item.h"
#include "core/run_state.h"
#include "core/trace.h"
#include "output/output.h"
#include "plc/client.h"

bool CheckResult(int code, std::string_view operation, std::string_view channel) {
  if (code == 0) return true;
  ReportFailedOperation(operation, ResultErrorText(code), channel);
  return false;
}

void ReportItemProblem(const Item& item, std::string_view problem) {
  const std::string message = item.name + ": " + std::string(problem);
  g_run.trace.Write("SPS " + message);
  ReportOperationError(message, item.name);
}
