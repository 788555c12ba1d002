// run.cpp -- a run, and the one place that catches the failures no other
// code handles.
#include "run/run.h"

#include <exception>
#include <memory>

#include "output/document_writer.h"
#include "output/sink.h"
#include "plc/open62541_connection.h"
#include "plc/snap7_connection.h"
#include "run/information.h"
#include "run/startup.h"

namespace tolvimark {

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

RunResult Run(const RunRequest& request, Sink& out, Sink& errors) {
  return Run(request, out, errors, [] { return std::make_unique<Snap7Connection>(); });
}

RunResult Run(const RunRequest& request, Sink& out, Sink& errors, const PlcConnector& connector) {
  return Run(request, out, errors, Connectors{connector, MakeOpen62541Connection});
}

RunResult Run(const RunRequest& request, Sink& out, Sink& errors, const Connectors& connectors) {
  const std::vector<std::string>& arguments = request.arguments;
  const std::unique_ptr<DocumentWriter> writer =
      MakeWriter(request.dialect, out, arguments.empty() ? std::string_view() : std::string_view(arguments[0]));
  if (!request.profileLabel) writer->WithoutProfileLabel();
  RunSummary failed;
  failed.failed = true;
  try {
    if (const std::optional<int> status = AnswerInformationRequest(arguments, request.dialect, out)) {
      return {*status, {}};
    }
    RunSummary summary = StartRun(request, *writer, connectors);
    return {writer->ExitStatus(), std::move(summary)};
  } catch (const std::exception& failure) {
    return {EndOnFailure(out, *writer, errors, failure.what()), failed};
  } catch (...) {
    return {EndOnFailure(out, *writer, errors, "unknown failure"), failed};
  }
}

}  // namespace tolvimark
