// run_sequence.cpp -- the sequence of a run once its profile is accepted.
#include "run/run_sequence.h"

#include <algorithm>
#include <memory>

#include "core/run_state.h"
#include "core/trace.h"
#include "output/output.h"
#include "plc/client.h"
#include "plc/connect.h"
#include "plc/read_item.h"
#include "text/text.h"

std::string ParameterSummary(std::string_view argumentText, std::string_view profileName) {
  std::string_view s = Before(Before(argumentText, " #"), " (");
  if (s.starts_with("(Par")) return {};
  if (s.starts_with(kTraceSwitch)) {
    return std::string(profileName) + std::string(Mid(s, kTraceSwitch.size() + 1, kMaxValueLength));
  }
  return std::string(s);
}

std::string DescriptionLabel(std::string_view argumentText, bool wholeCharacters) {
  const std::size_t blank = argumentText.find(' ');
  const std::size_t from = blank == std::string_view::npos ? 1 : blank + 2;
  const std::string_view t = CutText(argumentText, from, kMaxValueLength, wholeCharacters);
  return std::string(Before(t, " "));
}

namespace {

void ReleaseClientAndTrace(std::unique_ptr<TS7Client>& client) {
  g_run.trace.Write("SPS Ending Connection...");
  client.reset();
  g_run.trace.Close();
}

// Reads the PLC clock into `plcDateTime` unless the PLC is a LOGO!; false
// when the run was aborted.
bool ReadClock(std::unique_ptr<TS7Client>& client, DateTime& plcDateTime) {
  if (g_run.plcKind == PlcKind::Logo) return true;
  // A non-zero code leaves the zero date and time: the clock is read once.
  // A connection that failed here is not trusted for the items either.
  try {
    client->ReadPlcClock(plcDateTime);
  } catch (...) {
    AbortRun(client, "Error 1008: SPS Date/Time failed...");
    return false;
  }
  g_run.trace.Write("PDU Date/Time: " + FormatDate(plcDateTime) + " " + FormatTime(plcDateTime).substr(0, 5));
  return true;
}

}  // namespace

void AbortRun(std::unique_ptr<TS7Client>& client, std::string_view message) {
  g_run.errorReported = true;
  g_run.trace.Write("SPS " + std::string(message));
  WriteAbortRecord(message);
  client->Disconnect();
  ReleaseClientAndTrace(client);
}

void RunSensor() {
  g_run.trace.Write("ZRV " + std::string(kProgramName) + " Ver " + std::string(kVersion) + " / " +
             std::string(kVersionDate));
  g_run.trace.Write("ZRV Params: " + ParameterSummary(g_run.argumentText, g_run.profileName));
  g_run.trace.Write("ZRV IP=" + g_run.ipAddress + ",SPS=" + g_run.plcType);
  g_run.trace.Write("SPS Starting Connection...");
  auto client = std::make_unique<TS7Client>();
  g_run.document.thresholdsSelected = std::any_of(g_run.items.begin(), g_run.items.end(),
                                                  [](const Item& item) { return item.rangesGiven; });
  WriteDocumentHeader();

  if (ConnectPlc(*client)) {
    DateTime plcDateTime = kZeroDateTime;
    if (!ReadClock(client, plcDateTime)) return;
    ReadItems(*client, g_run.items, g_run.requestMode, plcDateTime);
    if (!g_run.errorReported) {
      WriteDescription("(SPS) " + g_run.description + ": Counter-Values for " +
                       DescriptionLabel(g_run.argumentText, WritesWholeDocument(g_run.dialect)));
    }
    // A connection that failed during the run failed all the same, whatever
    // was read before.
    if (client->ConnectionFailure() != 0) g_run.document.connectionFailed = true;
    client->Disconnect();
  } else {
    g_run.document.connectionFailed = true;
  }
  WriteDocumentFooter();
  ReleaseClientAndTrace(client);
}
