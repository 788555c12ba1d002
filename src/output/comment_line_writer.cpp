// comment_line_writer.cpp -- the lines the Message/Statistic and ConText
// dialects share.
#include "output/comment_line_writer.h"

#include "text/text.h"

// The message as it is, untrimmed.
void CommentLineWriter::StartupError(std::string_view message) { Lines().Add(message).SendTo(out_); }

void CommentLineWriter::TraceFileFailure(std::string_view message) { Lines().Add(message).SendTo(out_); }

void CommentLineWriter::Text(const TextReading& reading) {
  Lines().Add("# " + reading.item->name + ": " + reading.orderNumber + " " + reading.firmware).SendTo(out_);
}

void CommentLineWriter::Error(const ErrorRecord& record) {
  Lines().Add("# Error: " + TrimText(record.Text())).SendTo(out_);
}

void CommentLineWriter::Description(std::string_view text) { Lines().Add("# " + TrimText(text)).SendTo(out_); }

void CommentLineWriter::Abort(std::string_view message) { Lines().Add("# Error: " + TrimText(message)).SendTo(out_); }

void CommentLineWriter::End(const DocumentEnd&) { Lines().Add("").SendTo(out_); }
