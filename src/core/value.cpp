// value.cpp -- writing a value, and its number.
#include "core/value.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// The largest float needs 39 digits before the point, the smallest
// subnormal about 150 after it.
using Buffer = std::array<char, 200>;

// `real` as to_chars writes it: in `format`, or without one the shortest
// text that reads back the same float, exponent or not.
std::string Chars(float real, std::optional<std::chars_format> format) {
  Buffer text{};
  const std::to_chars_result written =
      format ? std::to_chars(text.data(), text.data() + text.size(), real, *format)
             : std::to_chars(text.data(), text.data() + text.size(), real);
  return std::string(text.data(), written.ptr);
}

// The shortest digits of `real` written out without an exponent.
std::string ShortestPlain(float real) {
  // "-d.ddde+XX": the sign, the significant digits, and the power of ten of
  // the first digit.
  const std::string scientific = Chars(real, std::chars_format::scientific);
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = std::string_view(scientific).substr(0, e);
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string sign;
  if (mantissa.starts_with('-')) {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa)
    if (c != '.') digits += c;
  const int count = static_cast<int>(digits.size());
  if (exponent >= count - 1)
    return sign + digits + std::string(static_cast<std::size_t>(exponent - count + 1), '0');
  if (exponent >= 0) {
    const auto point = static_cast<std::size_t>(exponent + 1);
    return sign + digits.substr(0, point) + "." + digits.substr(point);
  }
  return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
}

std::string RealText(float real, RealForm form) {
  switch (form) {
    case RealForm::Shortest:
      return Chars(real, std::nullopt);
    case RealForm::ShortestPlain:
      return ShortestPlain(real);
    case RealForm::Digits:
      break;
  }
  return Chars(real, std::chars_format::fixed);
}

// Milliseconds as seconds with three decimals.
std::string SecondsText(std::int64_t ms) {
  const std::uint64_t magnitude =
      ms < 0 ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
  const std::string fraction = std::to_string(1000 + magnitude % 1000).substr(1);
  return (ms < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

}  // namespace

std::string FormatValue(const Value& value, RealForm form) {
  if (value.kind == Value::Kind::Seconds) return SecondsText(value.integer);
  if (value.kind != Value::Kind::Real) return std::to_string(value.integer);
  return RealText(value.real, form);
}

double NumberOf(const Value& value, RealForm form) {
  if (value.kind == Value::Kind::Seconds) return static_cast<double>(value.integer) / 1000;
  if (value.kind != Value::Kind::Real) return static_cast<double>(value.integer);
  // The digits the document shows, read as a double.
  const std::string text = RealText(value.real, form);
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}
