// lines.h -- the lines of one operation of the dialects that write as they
// go, each ended by CR LF, built up and then sent in one write.
#pragma once

#include <string>
#include <string_view>

#include "output/sink.h"
#include "output/texts.h"

namespace tolvimark {

class Lines {
 public:
  Lines& Add(std::string_view line) {
    text_.append(line).append("\r\n");
    return *this;
  }
  /// "<element>content</element>", the content as XML text.
  Lines& Element(std::string_view element, std::string_view content) {
    std::string line = "<";
    line.append(element).append(">").append(XmlText(content)).append("</").append(element).append(">");
    return Add(line);
  }
  Lines& AddLines(const std::string& lines) {
    text_ += lines;
    return *this;
  }
  const std::string& Text() const { return text_; }
  /// Writes the lines to `out` in one write; nothing when there are none.
  void SendTo(Sink& out) const {
    if (!text_.empty()) out.Write(text_);
  }

 private:
  std::string text_;
};

}  // namespace tolvimark
