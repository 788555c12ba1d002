// comment_line_writer.cpp -- the lines the Message/Statistic and ConText
// dialects share.
#include "output/comment_line_writer.h"

#include "output/texts.h"
#include "text/text.h"
#include "text/unicode.h"

namespace tolvimark {

// The message as it is, untrimmed.
void CommentLineWriter::StartupError(std::string_view message) { Lines().Add(message).SendTo(out_); }

void CommentLineWriter::TraceFileFailure(std::string_view message) { Lines().Add(message).SendTo(out_); }

void CommentLineWriter::Text(const TextReading& reading) {
  const std::string text = reading.kind == TextReading::Kind::Identity
                               ? reading.orderNumber + " " + reading.firmware
                               : LinePlcText(reading.text);
  Lines().Add("# " + reading.item->name + ": " + text).SendTo(out_);
}

void CommentLineWriter::StampLine(const ChannelReading& reading) {
  if (!reading.text.empty())
    Lines().Add("# " + reading.item->name + ": " + LinePlcText(reading.text)).SendTo(out_);
}

void CommentLineWriter::Error(const ErrorRecord& record) {
  Lines().Add("# Error: " + TrimText(record.Text())).SendTo(out_);
}

void CommentLineWriter::Description(std::string_view text) { Lines().Add("# " + TrimText(text)).SendTo(out_); }

void CommentLineWriter::Abort(std::string_view message) { Lines().Add("# Error: " + TrimText(message)).SendTo(out_); }

void CommentLineWriter::End(const DocumentEnd&) { Lines().Add("").SendTo(out_); }

std::string LinePlcText(std::string_view text) {
  // The controls before the conversion: U+0081 would become the byte 0x81.
  return Utf8ToWindows1252(ControlsReplaced(text, '?'));
}

}  // namespace tolvimark
