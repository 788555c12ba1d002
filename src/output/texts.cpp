// texts.cpp -- the texts every dialect's writer may need: the channel key
// and UTF-8.
#include "output/texts.h"

#include <array>

#include "text/text.h"

namespace {

// Windows-1252's characters for the codes 0x80 to 0x9F; the five codes it
// leaves undefined keep their own value, as Windows converts them.
constexpr std::array<char32_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string ChannelKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (std::string_view(" /\\[]*():").find(c) != std::string_view::npos) c = '_';
  }
  return key;
}

std::string Utf8Text(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  std::string converted;
  converted.reserve(text.size() * 2);
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    AppendUtf8(converted, code >= 0x80 && code <= 0x9F ? kWindows1252High[code - 0x80] : code);
  }
  return converted;
}
