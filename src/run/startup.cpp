// startup.cpp -- how a run begins, step by step, up to the hand-over to the
// profile and the run sequence.
#include "run/startup.h"

#include "core/run_options.h"
#include "core/trace.h"
#include "output/document_writer.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "run/run_sequence.h"
#include "text/text.h"

namespace tolvimark {

namespace {

// Only the first five arguments count; the rest are ignored.
constexpr std::size_t kMaxArguments = 5;

// How long a run that cannot create its trace file waits before it ends.
constexpr int kTraceFailurePauseMs = 1000;

// Opens the trace file; when it cannot, says so and waits a second, and the
// run is over.
bool StartTrace(Trace& trace, const RunOptions& options, DocumentWriter& writer) {
  const std::string path =
      options.baseDirectory + std::string(platform::kPathSeparator) + std::string(kTraceFileName);
  if (trace.OpenFile(path)) return true;
  writer.TraceFileFailure("* Trace-File failed...");
  platform::Pause(kTraceFailurePauseMs);
  return false;
}

// Hands a buffered trace's lines to the request however the run ends, a
// failure that Run() catches included.
class TraceHandOver {
 public:
  TraceHandOver(const Trace& trace, std::string* into) : trace_(trace), into_(into) {}
  TraceHandOver(const TraceHandOver&) = delete;
  TraceHandOver& operator=(const TraceHandOver&) = delete;
  ~TraceHandOver() {
    if (into_ != nullptr) *into_ = trace_.Text();
  }

 private:
  const Trace& trace_;
  std::string* into_;
};

// The request's own PLC, connection waits and credentials, in place of the
// profile's header lines, before the header is checked as ever.
void OverrideHeader(const RunRequest& request, ProfileHeader& header) {
  if (request.target) {
    header.ipAddress = request.target->address;
    if (request.target->port) header.portText = std::to_string(*request.target->port);
  }
  if (request.timeoutMs) header.timeoutText = std::to_string(*request.timeoutMs);
  if (request.password) header.password = *request.password;
  if (request.uaUser) header.uaUser = *request.uaUser;
  if (request.uaPassword) header.uaPassword = *request.uaPassword;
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

RunSummary StartRun(const RunRequest& request, DocumentWriter& writer, const Connectors& connectors) {
  // The time and date texts of the run are fixed by FormatTime and FormatDate,
  // whatever the machine's regional settings say.
  const std::vector<std::string>& arguments = request.arguments;
  RunOptions options;
  options.dialect = request.dialect;
  options.argumentText = JoinArguments(arguments);
  options.selection = TakeSelection(options.argumentText);
  writer.Selection(options.selection);
  options.baseDirectory = request.baseDirectory.empty() ? platform::CurrentDirectory() : request.baseDirectory;
  const std::string firstArgument = arguments.empty() ? std::string() : arguments[0];
  options.profileFile = firstArgument;
  // An absolute path names the profile wherever the monitor starts the run;
  // any other name is the base directory's.
  options.profilePath = platform::IsAbsolutePath(firstArgument)
                            ? firstArgument
                            : options.baseDirectory + std::string(platform::kPathSeparator) + firstArgument;

  RunSummary startupError;
  startupError.startupError = true;
  if (!request.profileText && !platform::IsRegularFile(options.profilePath)) {
    writer.StartupError("Error 1006: Profile " + options.profilePath + " missing...");
    return startupError;
  }
  Trace trace = request.traceText != nullptr ? Trace::Buffered() : Trace();
  const TraceHandOver handOver(trace, request.traceText);
  if (request.traceText == nullptr && !request.noTrace && Contains(options.argumentText, kTraceSwitch) &&
      !StartTrace(trace, options, writer)) {
    return startupError;
  }

  // The UTF-8 documents cut values between characters, never inside one.
  const bool wholeCharacters = writer.CutsWholeCharacters();
  Profile profile = request.profileText ? ParseProfile(*request.profileText, options.selection, wholeCharacters)
                                        : ReadProfile(options.profilePath, options.selection, wholeCharacters);
  OverrideHeader(request, profile.header);
  // An OPC UA profile's files are named from the profile's folder.
  const std::optional<ConnectionSettings> settings = CheckHeader(profile.header, options.baseDirectory).settings;
  if (!settings) {
    writer.StartupError(kParametersInvalid);
    trace.Close();
    return startupError;
  }
  return RunSensor(profile, *settings, options, trace, writer, connectors);
}

}  // namespace tolvimark
