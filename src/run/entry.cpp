// entry.cpp -- the process entry: one run, and the one place that catches
// the failures no other code handles.
#include "run/entry.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/startup.h"

int RunProcess(int argc, char** argv, OutputDialect dialect) {
  try {
    platform::PrepareStandardOutput();
    StartRun(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), dialect);
    return 0;
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    platform::WriteStandardError(std::string("tolvimark: ") + failure.what() + "\r\n");
  } catch (...) {
    std::fflush(stdout);
    platform::WriteStandardError("tolvimark: unknown failure\r\n");
  }
  return 1;
}
