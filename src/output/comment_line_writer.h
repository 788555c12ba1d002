// comment_line_writer.h -- what the Message/Statistic and ConText dialects
// share: plain lines, each record's written as soon as it is read, and "#"
// comment lines for the errors, the identity, the PLC's texts, the stamps
// and the description. Each dialect writes its own channel lines.
#pragma once

#include "output/document_writer.h"
#include "output/lines.h"

namespace tolvimark {

class CommentLineWriter : public DocumentWriter {
 public:
  explicit CommentLineWriter(Sink& out) : out_(out) {}

  bool CutsWholeCharacters() const override { return false; }
  void StartupError(std::string_view message) override;
  void TraceFileFailure(std::string_view message) override;
  void Start(const DocumentStart&) override {}
  void Text(const TextReading& reading) override;
  void Error(const ErrorRecord& record) override;
  void Description(std::string_view text) override;
  void Abort(std::string_view message) override;
  void End(const DocumentEnd&) override;
  int ExitStatus() const override { return 0; }
  UnhandledFailureEnd UnhandledFailure(std::string_view) noexcept override { return {1, true}; }

 protected:
  /// A channel's unit as the two line dialects show it: "#" for none.
  static std::string ShownUnit(const Item& item) { return item.unit.empty() ? std::string("#") : item.unit; }
  /// After a point in time's or a time of day's channel lines: the stamp as
  /// a comment line, "# <name>: 2024-05-17T08:30:00.250"; nothing for any
  /// other channel.
  void StampLine(const ChannelReading& reading);

  Sink& out_;
};

}  // namespace tolvimark
