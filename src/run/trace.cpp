// trace.cpp -- the trace file of a run.
#include "run/trace.h"

#include "output/output.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace {

platform::ExclusiveFile g_traceFile;

// How long a run that cannot create its trace file waits before it ends.
constexpr int kTraceFailurePauseMs = 1000;

}  // namespace

std::string TraceLine(const DateTime& time, std::string_view message) {
  return FormatTime(time) + " " + std::string(message);
}

bool OpenTrace() {
  const std::string path = g_run.baseDirectory + std::string(platform::kPathSeparator) + "Profiler" + ".Trc";
  if (g_traceFile.Create(path)) {
    g_run.traceEnabled = true;
    return true;
  }
  WriteOutputLine("* Trace-File failed...");
  platform::Pause(kTraceFailurePauseMs);
  return false;
}

void WriteTrace(std::string_view message) {
  if (!g_run.traceEnabled) return;
  g_traceFile.Write(TraceLine(platform::LocalTimeNow(), message) + "\r\n");
}

void CloseTrace() {
  if (!g_run.traceEnabled) return;
  g_run.traceEnabled = false;
  g_traceFile.Close();
}
