// text.cpp -- trimming, integer conversion and the time and date formats.
// Everything here works on bytes, never on the machine's locale.
#include "text/text.h"

#include <cstdint>
#include <cstdio>

namespace tolvimark {

namespace {

std::string ConversionMessage(std::string_view text) {
  std::string message = "'";
  message.append(MessageText(text)).append("' is not a valid integer value");
  return message;
}

}  // namespace

ConversionError::ConversionError(std::string_view text) : std::runtime_error(ConversionMessage(text)) {}

ConversionError ConversionError::Within(std::string_view context, std::string_view hint) const {
  return ConversionError(WholeMessage{}, std::string(context) + what() + std::string(hint));
}

std::string MessageText(std::string_view text) {
  std::string written;
  written.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      written += "\\0";
    } else {
      written += c;
    }
  }
  return written;
}

std::string TrimText(std::string_view text) {
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && isBlank(text[first])) ++first;
  while (last > first && isBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to 8 significant hexadecimal digits, leading zeros not counted.
bool ParseHex(std::string_view digits, std::uint32_t& value) {
  if (digits.empty()) return false;
  value = 0;
  int significant = 0;
  for (char c : digits) {
    int digit = HexDigitValue(c);
    if (digit < 0) return false;
    if (value != 0 || digit != 0) ++significant;
    if (significant > 8) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool ParseDecimal(std::string_view digits, bool negative, std::int64_t& value) {
  if (digits.empty()) return false;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > limit) return false;
  }
  return true;
}

}  // namespace

namespace {

// A number text taken apart as TextToInteger reads it: optional blanks, at
// most one sign, and the digits, hexadecimal after one of the prefixes.
struct NumberParts {
  bool negative = false;
  bool hex = false;
  std::string_view digits;
};

NumberParts PartsOf(std::string_view text) {
  NumberParts parts;
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    parts.negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  parts.hex = true;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    rest.remove_prefix(2);
  } else if (!rest.empty() && (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X')) {
    rest.remove_prefix(1);
  } else {
    parts.hex = false;
  }
  parts.digits = rest;
  return parts;
}

}  // namespace

int TextToInteger(std::string_view text) {
  const NumberParts parts = PartsOf(text);
  if (parts.hex) {
    std::uint32_t pattern = 0;
    if (!ParseHex(parts.digits, pattern)) throw ConversionError(text);
    if (parts.negative) pattern = 0u - pattern;
    return static_cast<int>(static_cast<std::int32_t>(pattern));
  }
  std::int64_t value = 0;
  if (!ParseDecimal(parts.digits, parts.negative, value)) throw ConversionError(text);
  return static_cast<int>(parts.negative ? -value : value);
}

bool IsIntegerText(std::string_view text) {
  const NumberParts parts = PartsOf(text);
  if (parts.digits.empty()) return false;
  for (const char c : parts.digits) {
    if (parts.hex ? HexDigitValue(c) < 0 : !IsDigit(c)) return false;
  }
  return true;
}

std::string_view Mid(std::string_view text, std::size_t from, std::size_t count) {
  if (from == 0 || from > text.size()) return {};
  return text.substr(from - 1, count);
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string_view MidWholeCharacters(std::string_view text, std::size_t from, std::size_t count) {
  const std::string_view piece = Mid(text, from, count);
  if (piece.empty()) return piece;
  // From where the piece starts, walk whole characters: the character that
  // runs past the end of the piece is the one the cut split.
  const std::string_view rest = text.substr(from - 1);
  std::size_t at = 0;
  while (at < piece.size()) {
    const std::size_t length = Utf8SequenceLength(rest, at);
    if (length == 0) return piece;  // no UTF-8 text: cut as it is
    if (at + length > piece.size()) return piece.substr(0, at);
    at += length;
  }
  return piece;
}

std::string_view Before(std::string_view text, std::string_view separator) {
  return text.substr(0, text.find(separator));
}

bool Contains(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

namespace {

std::string TwoDigits(int a, char sep, int b, int c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%02d", a % 100, sep, b % 100, sep, c % 100);
  return buffer;
}

}  // namespace

std::string FormatTime(const DateTime& time) { return TwoDigits(time.hour, ':', time.minute, time.second); }

std::string FormatDate(const DateTime& date) { return TwoDigits(date.day, '.', date.month, date.year); }

std::optional<std::array<std::uint8_t, 4>> DottedIpv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t part = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = text.find('.', at);
    const std::string_view digits =
        text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (part == bytes.size() || digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
      return std::nullopt;
    }
    int value = 0;
    for (const char c : digits) {
      if (!IsDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    bytes[part++] = static_cast<std::uint8_t>(value);
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (part != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace tolvimark
