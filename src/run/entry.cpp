// entry.cpp -- the process entry: one run, and the one place that catches
// the failures no other code handles.
#include "run/entry.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "output/output.h"
#include "platform/platform.h"
#include "run/startup.h"

int RunProcess(int argc, char** argv, OutputDialect dialect) {
  try {
    platform::PrepareStandardOutput();
    StartRun(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), dialect);
    return g_run.exitStatus;
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    platform::WriteStandardError(std::string("tolvimark: ") + failure.what() + "\r\n");
    return ReportUnhandledFailure(dialect, failure.what());
  } catch (...) {
    std::fflush(stdout);
    platform::WriteStandardError("tolvimark: unknown failure\r\n");
    return ReportUnhandledFailure(dialect, "unknown failure");
  }
}
