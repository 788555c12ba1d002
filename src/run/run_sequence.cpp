// run_sequence.cpp -- the sequence of a run once its profile is accepted.
#include "run/run_sequence.h"

#include "output/output.h"
#include "plc/client.h"
#include "plc/connect.h"
#include "plc/counter.h"
#include "run/run_state.h"
#include "run/trace.h"
#include "text/text.h"

std::string ParameterSummary(std::string_view argumentText, std::string_view profileName) {
  std::string_view s = Before(Before(argumentText, " #"), " (");
  if (s.starts_with("(Par")) return {};
  if (s.starts_with("Profiler.Prf")) return std::string(profileName) + std::string(Mid(s, 13, 99));
  return std::string(s);
}

std::string DescriptionLabel(std::string_view argumentText) {
  const std::size_t blank = argumentText.find(' ');
  const std::string_view t =
      blank == std::string_view::npos ? argumentText.substr(0, 99) : argumentText.substr(blank + 1, 99);
  return std::string(Before(t, " "));
}

namespace {

void ReleaseClientAndTrace() {
  WriteTrace("SPS Ending Connection...");
  g_run.client.reset();
  CloseTrace();
}

// Reads the PLC clock unless the PLC is a LOGO!; false when the run was aborted.
bool ReadClock() {
  if (g_run.plcType == "LOGO!") return true;
  try {
    // A non-zero code leaves the zero date and time: the clock is read once.
    // A connection that failed here is not trusted for the counters either.
    RememberConnectionFailure(g_run.client->ReadPlcClock(g_run.plcDateTime));
  } catch (...) {
    AbortRun("Error 1008: SPS Date/Time failed...");
    return false;
  }
  WriteTrace("PDU Date/Time: " + FormatDate(g_run.plcDateTime) + " " +
             FormatTime(g_run.plcDateTime).substr(0, 5));
  return true;
}

}  // namespace

void AbortRun(std::string_view message) {
  g_run.errorReported = true;
  WriteTrace("SPS " + std::string(message));
  WriteAbortRecord(message);
  Cli_Disconnect(g_run.client->Handle());
  ReleaseClientAndTrace();
}

void RunSensor() {
  WriteTrace("ZRV " + std::string(kProgramName) + " Ver " + std::string(kVersion) + " / " +
             std::string(kVersionDate));
  WriteTrace("ZRV Params: " + ParameterSummary(g_run.argumentText, g_run.profileName));
  WriteTrace("ZRV IP=" + g_run.ipAddress + ",SPS=" + g_run.plcType);
  WriteTrace("SPS Starting Connection...");
  g_run.client = std::make_unique<TS7Client>();
  WriteDocumentHeader();

  if (ConnectPlc()) {
    if (!ReadClock()) return;
    for (const std::string& item : g_run.itemTable) ReadCounterItem(Mid(item, 3, 99));
    if (!g_run.errorReported) {
      WriteDescription("(SPS) " + g_run.description + ": Counter-Values for " +
                       DescriptionLabel(g_run.argumentText));
    }
    Cli_Disconnect(g_run.client->Handle());
  }
  WriteDocumentFooter();
  ReleaseClientAndTrace();
}
