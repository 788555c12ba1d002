// unicode.cpp -- Windows-1252, UTF-16 and UTF-8.
#include "text/unicode.h"

#include <array>

#include "text/text.h"

namespace tolvimark {

namespace {

// Windows-1252's characters for the codes 0x80 to 0x9F.
constexpr std::array<char32_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The Windows-1252 byte of `code`, or nothing.
int Windows1252Byte(char32_t code) {
  // Codes 0x80 to 0x9F must go through the table: U+0081 is found there and keeps its value, while
  // U+0080 is not, since byte 0x80 is the euro sign.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] == code) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

// Takes a sequence of one to four bytes already found well-formed; nothing is checked here. E2 82
// AC gives 2 from the lead byte, then 0x82, then 0x20AC.
char32_t Utf8CodePoint(std::string_view sequence) {
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};  // by the sequence's length
  char32_t code = static_cast<unsigned char>(sequence[0]) & kLeadBits[sequence.size()];
  for (const char c : sequence.substr(1)) code = code << 6 | (static_cast<unsigned char>(c) & 0x3F);
  return code;
}

char32_t Windows1252Character(std::uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

// Picks the shortest form for the code, so 0xB0 becomes C2 B0. Surrogates are not filtered out;
// Utf16ToUtf8 replaces them before it calls this.
void AppendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string converted;
  // An estimate, not a bound: byte 0x80, the euro sign, takes three bytes in UTF-8, and the string
  // then grows.
  converted.reserve(text.size() * 2);
  for (const char c : text) AppendUtf8(converted, Windows1252Character(static_cast<std::uint8_t>(c)));
  return converted;
}

std::string Utf16ToUtf8(std::span<const std::uint16_t> units) {
  std::string converted;
  // Always enough: a single unit takes at most three bytes, and a pair takes four for its two
  // units.
  converted.reserve(units.size() * 3);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint16_t unit = units[i];
    if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
      // is U+1F600. The extra step below skips the low half, which would otherwise be written
      // again as U+FFFD.
      AppendUtf8(converted, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      // Uses up one unit only, so whatever follows a lone high surrogate is still converted on its
      // own.
      AppendUtf8(converted, kReplacementCharacter);
    } else {
      AppendUtf8(converted, unit);
    }
  }
  return converted;
}

std::string Utf8ToWindows1252(std::string_view text, char replacement) {
  std::string converted;
  converted.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    // Decodes only what was measured as well-formed, as Utf8CodePoint requires.
    const int byte = length == 0 ? -1 : Windows1252Byte(Utf8CodePoint(text.substr(at, length)));
    converted += byte < 0 ? replacement : static_cast<char>(byte);
    // Moves on by one byte after an invalid one, so the loop ends and picks up again at the next
    // good character. A text cut to E2 82 gives two replacements.
    at += length == 0 ? 1 : length;
  }
  return converted;
}

}  // namespace tolvimark
