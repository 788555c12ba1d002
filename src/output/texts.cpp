// texts.cpp -- the texts every dialect's writer may need: the channel key
// and UTF-8.
#include "output/texts.h"

#include "text/text.h"
#include "text/unicode.h"

namespace tolvimark {

std::string ChannelKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    // Each listed ASCII character becomes one underscore, so "CPU [1]" gives "CPU__1_", and names
    // that differ only in these characters share a key.
    if (std::string_view(" /\\[]*():").find(c) != std::string_view::npos) c = '_';
  }
  return key;
}

std::string Utf8Text(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  return Windows1252ToUtf8(text);
}

std::string ControlsReplaced(std::string_view text, char replacement) {
  std::string written;
  written.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    // Length 0 marks a byte that starts no valid sequence; taking it alone keeps the loop
    // advancing and copies the byte unchanged.
    const std::string_view character = text.substr(at, length == 0 ? 1 : length);
    at += character.size();
    if (length != 0 && IsControlCharacter(Utf8CodePoint(character))) {
      written += replacement;
    } else {
      written += character;
    }
  }
  return written;
}

}  // namespace tolvimark
