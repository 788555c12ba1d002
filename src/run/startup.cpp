// startup.cpp -- how a run begins, step by step, up to the hand-over to the
// profile and the run sequence.
#include "run/startup.h"

#include "core/run_state.h"
#include "core/trace.h"
#include "output/document_writer.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "run/run_sequence.h"
#include "text/text.h"

namespace {

// Only the first five arguments count; the rest are ignored.
constexpr std::size_t kMaxArguments = 5;

// How long a run that cannot create its trace file waits before it ends.
constexpr int kTraceFailurePauseMs = 1000;

// Opens the trace file; when it cannot, says so and waits a second, and the
// run is over.
bool StartTrace(DocumentWriter& writer) {
  const std::string path = g_run.baseDirectory + std::string(platform::kPathSeparator) + std::string(kTraceFileName);
  if (g_run.trace.OpenFile(path)) return true;
  writer.TraceFileFailure("* Trace-File failed...");
  platform::Pause(kTraceFailurePauseMs);
  return false;
}

}  // namespace

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size() && i < kMaxArguments; ++i) {
    if (!arguments[i].empty()) text = TrimText(text + " " + arguments[i]);
  }
  return text;
}

std::string TakeSelection(std::string_view argumentText) {
  constexpr std::string_view kKey = "Slct=";
  const std::size_t p = argumentText.find(kKey);
  if (p == std::string_view::npos) return {};
  std::string s(argumentText.substr(p + kKey.size(), kMaxValueLength));
  s += " ";
  std::string selection(Before(s, " "));
  return std::string(Before(selection, ","));
}

void StartRun(const std::vector<std::string>& arguments, DocumentWriter& writer) {
  // The time and date texts of the run are fixed by FormatTime and FormatDate,
  // whatever the machine's regional settings say.
  InitRunState();
  g_run.argumentText = JoinArguments(arguments);
  g_run.cutsWholeCharacters = writer.CutsWholeCharacters();
  g_run.baseDirectory = platform::CurrentDirectory();
  const std::string firstArgument = arguments.empty() ? std::string() : arguments[0];
  g_run.profileFile = firstArgument;
  // An absolute path names the profile wherever the monitor starts the run;
  // any other name is the working directory's.
  g_run.profilePath = platform::IsAbsolutePath(firstArgument)
                          ? firstArgument
                          : g_run.baseDirectory + std::string(platform::kPathSeparator) + firstArgument;

  if (!platform::IsRegularFile(g_run.profilePath)) {
    writer.StartupError("Error 1006: Profile " + g_run.profilePath + " missing...");
    return;
  }
  PrepareItemTable();
  g_run.selection = TakeSelection(g_run.argumentText);
  if (Contains(g_run.argumentText, kTraceSwitch) && !StartTrace(writer)) return;

  ReadProfile();
  if (!CheckProfile()) {
    writer.StartupError(kParametersInvalid);
    g_run.trace.Close();
    return;
  }
  RunSensor(writer);
}
