// text.cpp -- trimming, integer conversion and the time and date formats.
// Everything here works on bytes, never on the machine's locale.
#include "text/text.h"

#include <cstdint>
#include <cstdio>

namespace {

std::string ConversionMessage(std::string_view text) {
  std::string message = "'";
  message.append(text).append("' is not a valid integer value");
  return message;
}

}  // namespace

ConversionError::ConversionError(std::string_view text) : std::runtime_error(ConversionMessage(text)) {}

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

int TextToInteger(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }

  std::string_view hexDigits;
  bool hex = true;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    hexDigits = rest.substr(2);
  } else if (!rest.empty() && (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X')) {
    hexDigits = rest.substr(1);
  } else {
    hex = false;
  }

  if (hex) {
    std::uint32_t pattern = 0;
    if (!ParseHex(hexDigits, pattern)) throw ConversionError(text);
    if (negative) pattern = 0u - pattern;
    return static_cast<int>(static_cast<std::int32_t>(pattern));
  }
  std::int64_t value = 0;
  if (!ParseDecimal(rest, negative, value)) throw ConversionError(text);
  return static_cast<int>(negative ? -value : value);
}

std::string_view Mid(std::string_view text, std::size_t from, std::size_t count) {
  if (from == 0 || from > text.size()) return {};
  return text.substr(from - 1, count);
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
