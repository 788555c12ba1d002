// whole_document.cpp -- collecting a run's records, the status of a
// document, and writing it whole.
#include "output/whole_document.h"

#include <algorithm>

#include "output/error_advice.h"
#include "output/sink.h"

namespace tolvimark {

NagiosStatus StatusOf(const CollectedDocument& document) {
  // Tested before the records, because a start-up error's document also holds an error record,
  // which by itself would only give Warning.
  if (document.startupError) return NagiosStatus::Unknown;
  if (document.connectionFailed || document.aborted) return NagiosStatus::Critical;
  // The worse of what the errors say and where the channels' values lie.
  NagiosStatus status = NagiosStatus::Ok;
  for (const DocumentRecord& record : document.records) {
    NagiosStatus found = NagiosStatus::Ok;
    if (record.kind == DocumentRecord::Kind::Error) found = NagiosStatus::Warning;
    if (record.kind == DocumentRecord::Kind::Channel) {
      if (record.channel.state == AlertState::Warning) found = NagiosStatus::Warning;
      if (record.channel.state == AlertState::Critical) found = NagiosStatus::Critical;
    }
    // The enum's numbers rise with severity, so the maximum is the worst so far: an error record
    // (1) followed by a critical channel (2) gives Critical, and a later Ok channel does not lower
    // it.
    status = std::max(status, found);
  }
  return status;
}

CollectedDocument StartupErrorDocument(std::string_view message, std::string_view selection) {
  CollectedDocument document;
  document.selection = selection;
  // No error kind is set, so HintOf returns nothing for this record.
  document.records.push_back({DocumentRecord::Kind::Error, {}, {}, std::string(message), {}});
  document.startupError = true;
  return document;
}

void WholeDocumentWriter::Channel(const ChannelReading& reading) {
  document_.records.push_back({DocumentRecord::Kind::Channel, reading, {}, {}, {}});
}

void WholeDocumentWriter::Text(const TextReading& reading) {
  const DocumentRecord::Kind kind = reading.kind == TextReading::Kind::Identity
                                        ? DocumentRecord::Kind::Identity
                                        : DocumentRecord::Kind::Text;
  document_.records.push_back({kind, {}, reading, {}, {}});
}

void WholeDocumentWriter::Error(const ErrorRecord& record) {
  // The item is kept as a pointer, so it must outlive the collected document, whose text is only
  // made at the end of the run.
  document_.records.push_back(
      {DocumentRecord::Kind::Error, {}, {}, record.Text(), record.channel, record.kind, record.item});
}

void WholeDocumentWriter::Description(std::string_view text) {
  document_.records.push_back({DocumentRecord::Kind::Description, {}, {}, std::string(text), {}});
}

// Writes the document itself. Send does not check written_, so a call of End after this would
// write a second document.
void WholeDocumentWriter::Abort(std::string_view message) {
  document_.records.push_back({DocumentRecord::Kind::Error, {}, {}, std::string(message), {}});
  document_.aborted = true;
  Send(document_);
}

void WholeDocumentWriter::End(const DocumentEnd& end) {
  document_.connectionFailed = end.connectionFailed;
  Send(document_);
}

void WholeDocumentWriter::Send(const CollectedDocument& document) {
  // The status is taken before the write and therefore stands even if the sink throws. written_ is
  // set only after the write returns, so a failed write still lets UnhandledFailure try once more.
  exitStatus_ = ExitStatusOf(document);
  out_.Write(DocumentText(document));
  written_ = true;
}

UnhandledFailureEnd WholeDocumentWriter::UnhandledFailure(std::string_view message) noexcept {
  if (written_) return {FailureStatus(), true};
  try {
    // The records collected so far are dropped; only the selection carries over into the one-error
    // document. Its status goes back in the result, and exitStatus_ stays as it was.
    const CollectedDocument document = StartupErrorDocument(message, document_.selection);
    out_.Write(DocumentText(document));
    return {ExitStatusOf(document), false};
  } catch (...) {
    // The sink is what failed, most likely: standard error is all that is left.
    return {FailureStatus(), true};
  }
}

std::optional<std::string> HintOf(const DocumentRecord& record) {
  if (!record.errorKind) return std::nullopt;
  return HintFor(*record.errorKind, record.errorItem);
}

}  // namespace tolvimark
