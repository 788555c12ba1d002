// message_statistic_writer.cpp -- the Message/Statistic dialect: a
// "Message." and a "Statistic." line and a blank one per channel, for the
// first ten channels (a stamp's comment line after its channel's lines; a
// text the PLC holds is a comment line, no channel, and does not count).
#include "output/comment_line_writer.h"

namespace tolvimark {

namespace {

// The most Message/Statistic pairs a document may hold.
constexpr int kMaxChannels = 10;

class MessageStatisticWriter final : public CommentLineWriter {
 public:
  using CommentLineWriter::CommentLineWriter;

  void Channel(const ChannelReading& reading) override {
    if (++channels_ > kMaxChannels) return;
    const Item& item = *reading.item;
    const std::string key = ChannelKey(item.name);
    const std::string unit = ShownUnit(item);
    Lines()
        .Add("Message." + key + ": " + item.name + " (" + unit + ")")
        .Add("Statistic." + key + ": " + FormatValue(reading.value))
        .Add("")
        .SendTo(out_);
    StampLine(reading);
  }

 private:
  int channels_ = 0;  // every channel read, those not shown too
};

}  // namespace

std::unique_ptr<DocumentWriter> MakeMessageStatisticWriter(Sink& out, std::string_view) {
  return std::make_unique<MessageStatisticWriter>(out);
}

}  // namespace tolvimark
