// entry.cpp -- the process entry: one run on standard output.
#include "run/entry.h"

#include <string>
#include <vector>

#include "output/sink.h"
#include "platform/platform.h"
#include "run/run.h"

namespace tolvimark {

int RunProcess(int argc, char** argv, OutputDialect dialect) {
  platform::PrepareStandardOutput();
  RunRequest request;
  request.dialect = dialect;
  request.arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  StandardOutputSink out;
  StandardErrorSink errors;
  return Run(request, out, errors).exitStatus;
}

}  // namespace tolvimark
