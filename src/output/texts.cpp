// texts.cpp -- the texts every dialect's writer may need: the channel key
// and UTF-8.
#include "output/texts.h"

#include "text/text.h"
#include "text/unicode.h"

namespace tolvimark {

std::string ChannelKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (std::string_view(" /\\[]*():").find(c) != std::string_view::npos) c = '_';
  }
  return key;
}

std::string Utf8Text(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  return Windows1252ToUtf8(text);
}

}  // namespace tolvimark
