// document_writer.h -- the one interface behind which each dialect writes its
// document, and the factory that makes the writer of a dialect.
//
// A run hands its writer, in this order: the selection the arguments name,
// then a start-up error or the failure to
// create the trace file (and nothing more), or Start, then the readings
// (channels, texts and error records, in the document's order), the
// description when no error was reported, and End; or Abort in place of the
// rest. When and how the document's bytes go to the sink (each line at once,
// or the whole document at its end) is the writer's own business.
#pragma once

#include <memory>
#include <string_view>

#include "core/dialect.h"
#include "model/readings.h"

namespace tolvimark {

class Sink;
class Trace;

/// What the document knows before its first record.
struct DocumentStart {
  bool statesShown = false;  ///< some selected item has ranges: the documents carry states
  /// The run's trace, for what a writer leaves out of its document; none in
  /// a writer's own tests.
  Trace* trace = nullptr;
  /// PRTG writes item errors as one "Errors" channel, not as error records
  /// ("SPS-OnError.: Channel"); the other dialects ignore it.
  bool itemErrorsAsChannel = false;
};

/// What the document knows at its end.
struct DocumentEnd {
  bool connectionFailed = false;  ///< no connection stood, or it failed during the run
};

/// How a run on the unhandled-failure path ends.
struct UnhandledFailureEnd {
  int exitStatus = 1;
  /// The message reached no document, so it goes to standard error.
  bool toStandardError = true;
};

/// One dialect's document, written to the sink it was made with.
class DocumentWriter : public ReadingSink {
 public:
  virtual ~DocumentWriter() = default;

  /// True for the UTF-8 documents: the texts the run takes from the profile
  /// are cut between characters, never inside one.
  virtual bool CutsWholeCharacters() const = 0;

  /// The selection the arguments name (`All` for Slct=All, empty for none),
  /// before anything else; only the dialects that label their samples with
  /// it keep it.
  virtual void Selection(std::string_view) {}

  /// The samples name no profile: the exporter's scrape config names the
  /// module already. Before anything else; only the Prometheus writer, which
  /// labels its samples with the profile, has anything to leave out.
  virtual void WithoutProfileLabel() {}

  /// An error found before the document began: in Xml and the dialects that
  /// write their document whole a complete document, in the two line
  /// dialects the message line as it is.
  virtual void StartupError(std::string_view message) = 0;
  /// The trace file could not be created: the bare message line, or in the
  /// dialects that write their document whole a start-up error's document.
  virtual void TraceFileFailure(std::string_view message) = 0;

  /// Opens the document.
  virtual void Start(const DocumentStart& start) = 0;
  /// The run's closing description.
  virtual void Description(std::string_view text) = 0;
  /// Closes the document.
  virtual void End(const DocumentEnd& end) = 0;

  /// The exit status of a run that ended on its own paths: 0, except for
  /// the Nagios plugin, whose status it is.
  virtual int ExitStatus() const = 0;

  /// The run ends on the unhandled-failure path with `message`. The
  /// dialects that write their document whole write a start-up error's
  /// document with it unless their document is out already; a document
  /// written so is the run's only output: nothing goes to standard error,
  /// and the exit status is 3 for Nagios (UNKNOWN) and 0 for Prometheus and
  /// JSON, whose document carries the failure. Otherwise (the other
  /// dialects, a document out already, or the sink failing) the message goes
  /// to standard error and the exit status is 1 (Nagios: 3). Never throws.
  virtual UnhandledFailureEnd UnhandledFailure(std::string_view message) noexcept = 0;
};

/// The writer of `dialect`, writing to `out`; `profile` is the profile as
/// the command line names it (Prometheus labels every sample with it).
std::unique_ptr<DocumentWriter> MakeWriter(OutputDialect dialect, Sink& out, std::string_view profile);

}  // namespace tolvimark
