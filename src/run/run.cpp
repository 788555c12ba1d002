// run.cpp -- a run, and the one place that catches the failures no other
// code handles.
#include "run/run.h"

#include <exception>
#include <memory>

#include "output/document_writer.h"
#include "output/sink.h"
#include "run/information.h"
#include "run/startup.h"

namespace {

// The end of a run that a failure stopped: the document's say, or the message
// on standard error.
int EndOnFailure(Sink& out, DocumentWriter& writer, Sink& errors, const std::string& message) noexcept {
  out.Flush();
  const UnhandledFailureEnd end = writer.UnhandledFailure(message);
  if (end.toStandardError) {
    try {
      errors.Write("tolvimark: " + message + "\r\n");
    } catch (...) {
      // Standard error was the last resort.
    }
  }
  return end.exitStatus;
}

}  // namespace

int Run(const RunRequest& request, Sink& out, Sink& errors) {
  const std::vector<std::string>& arguments = request.arguments;
  const std::unique_ptr<DocumentWriter> writer =
      MakeWriter(request.dialect, out, arguments.empty() ? std::string_view() : std::string_view(arguments[0]));
  if (!request.profileLabel) writer->WithoutProfileLabel();
  try {
    if (const std::optional<int> status = AnswerInformationRequest(arguments, request.dialect, out)) return *status;
    StartRun(request, *writer);
    return writer->ExitStatus();
  } catch (const std::exception& failure) {
    return EndOnFailure(out, *writer, errors, failure.what());
  } catch (...) {
    return EndOnFailure(out, *writer, errors, "unknown failure");
  }
}
