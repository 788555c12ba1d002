// context_writer.cpp -- the ConText dialect: one "ConText." line per channel.
#include "output/comment_line_writer.h"

namespace tolvimark {

namespace {

class ConTextWriter final : public CommentLineWriter {
 public:
  using CommentLineWriter::CommentLineWriter;

  void Channel(const ChannelReading& reading) override {
    const Item& item = *reading.item;
    const std::string unit = ShownUnit(item);
    Lines()
        .Add("ConText." + ChannelKey(item.name) + " " + FormatValue(reading.value) + ", <" + item.name + " (" +
             unit + ")>")
        .SendTo(out_);
    StampLine(reading);
  }
};

}  // namespace

std::unique_ptr<DocumentWriter> MakeConTextWriter(Sink& out, std::string_view) {
  return std::make_unique<ConTextWriter>(out);
}

}  // namespace tolvimark
