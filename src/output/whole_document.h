// whole_document.h -- what the Nagios, Prometheus and JSON dialects share:
// none of them can write a line before the run is over (the Nagios status
// line needs the final status, Prometheus groups metric families, JSON is one
// object), so their writers collect the run's records and write the whole
// document in one write, at its end, at the abort record or at a start-up
// error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/document_writer.h"

namespace tolvimark {

/// A Nagios plugin's status; its number is the exit status. The JSON
/// document's state says the same.
enum class NagiosStatus {
  Ok = 0,        ///< no error record
  Warning = 1,   ///< error records, but the connection stood
  Critical = 2,  ///< the connection failed, or the run was aborted
  Unknown = 3,   ///< the run ended before its document began, or on the unhandled-failure path
};

/// One record of a run's document, as the writer received it.
struct DocumentRecord {
  /// `Text` is a text the PLC holds (a CHAR to WSTRING item), no channel.
  enum class Kind { Channel, Error, Description, Identity, Text };
  Kind kind = Kind::Channel;
  ChannelReading channel;    ///< a channel
  TextReading textReading;   ///< the identity, or a text the PLC holds
  std::string text;          ///< an error's text, or the description
  std::string errorChannel;  ///< an item's error: the channel it stands for; empty for the run's
  /// An error record's kind and item, for its hint; no kind for the run's
  /// own messages (a start-up error, the abort, an unhandled failure).
  std::optional<ErrorKind> errorKind = std::nullopt;
  const Item* errorItem = nullptr;
};

/// What a run reported, kept until its document is written whole.
struct CollectedDocument {
  std::vector<DocumentRecord> records;  ///< channels, texts, error records and the description, in order
  bool connectionFailed = false;        ///< no connection to the PLC could be made, or it failed during the run
  bool aborted = false;                 ///< the run ended through its abort record
  bool startupError = false;            ///< the run ended before its document began (one error record)
  bool statesShown = false;             ///< some selected item has ranges: the documents carry states
  std::string selection;                ///< the selection the arguments name
};

/// The status of a collected document: the worst over its channels' states
/// and its errors.
NagiosStatus StatusOf(const CollectedDocument& document);

/// The document of a run that ended before its document began: `message` as
/// its one error record.
CollectedDocument StartupErrorDocument(std::string_view message, std::string_view selection = {});

/// A writer that collects the records and writes the document whole.
class WholeDocumentWriter : public DocumentWriter {
 public:
  explicit WholeDocumentWriter(Sink& out) : out_(out) {}

  bool CutsWholeCharacters() const override { return true; }
  void Selection(std::string_view selection) override { document_.selection = selection; }
  void StartupError(std::string_view message) override {
    Send(StartupErrorDocument(message, document_.selection));
  }
  void TraceFileFailure(std::string_view message) override {
    Send(StartupErrorDocument(message, document_.selection));
  }
  void Start(const DocumentStart& start) override { document_.statesShown = start.statesShown; }
  void Channel(const ChannelReading& reading) override;
  void Text(const TextReading& reading) override;
  void Error(const ErrorRecord& record) override;
  void Description(std::string_view text) override;
  void Abort(std::string_view message) override;
  void End(const DocumentEnd& end) override;
  int ExitStatus() const override { return exitStatus_; }
  UnhandledFailureEnd UnhandledFailure(std::string_view message) noexcept override;

 protected:
  /// The whole document of `document`, as this dialect writes it.
  virtual std::string DocumentText(const CollectedDocument& document) const = 0;
  /// The exit status of a run that wrote `document`.
  virtual int ExitStatusOf(const CollectedDocument&) const { return 0; }
  /// The exit status of a run whose failure reached no document.
  virtual int FailureStatus() const { return 1; }

 private:
  // Writes `document` whole, in one write, and takes its exit status.
  void Send(const CollectedDocument& document);

  Sink& out_;
  CollectedDocument document_;
  int exitStatus_ = 0;
  bool written_ = false;  // the document has gone to the sink
};

/// The hint of an error record of known cause; nothing for any other.
std::optional<std::string> HintOf(const DocumentRecord& record);

}  // namespace tolvimark
