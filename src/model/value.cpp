// value.cpp -- writing a value, and its number.
#include "model/value.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace tolvimark {

namespace {

// The largest double needs 309 digits before the point; scientific and
// shortest forms are far shorter.
using Buffer = std::array<char, 400>;

// `real` as to_chars writes it: in `format`, or without one the shortest
// text that reads back the same number, exponent or not.
template <typename Real>
std::string Chars(Real real, std::optional<std::chars_format> format) {
  Buffer text{};
  const std::to_chars_result written =
      format ? std::to_chars(text.data(), text.data() + text.size(), real, *format)
             : std::to_chars(text.data(), text.data() + text.size(), real);
  return std::string(text.data(), written.ptr);
}

// The shortest digits of `real` written out without an exponent.
template <typename Real>
std::string ShortestPlain(Real real) {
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

// An LREAL: the shortest digits, with an exponent only in the Shortest form.
std::string DoubleText(double real, RealForm form) {
  return form == RealForm::Shortest ? Chars(real, std::nullopt) : ShortestPlain(real);
}

// `count` of a unit `scale` (a power of ten) times smaller, as a decimal
// of the larger unit: every digit of the fraction ("-0.250" for -250 ms in
// seconds), or with `trimmed` only those it needs ("1.5", "3").
std::string ScaledText(std::int64_t count, std::uint64_t scale, bool trimmed) {
  const std::uint64_t magnitude =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string fraction = std::to_string(scale + magnitude % scale).substr(1);
  while (trimmed && !fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::string whole = (count < 0 ? "-" : "") + std::to_string(magnitude / scale);
  return fraction.empty() ? whole : whole + "." + fraction;
}

// Milliseconds as seconds with three decimals.
std::string SecondsText(std::int64_t ms) { return ScaledText(ms, 1000, false); }

// Nanoseconds as milliseconds, with the decimals they need (at most 6).
std::string NanosecondsText(std::int64_t ns) { return ScaledText(ns, 1000000, true); }

}  // namespace

std::string FormatValue(const Value& value, RealForm form) {
  switch (value.kind) {
    case Value::Kind::Seconds:
      return SecondsText(value.integer);
    case Value::Kind::Real:
      return RealText(value.real, form);
    case Value::Kind::Double:
      return DoubleText(value.real64, form);
    case Value::Kind::Unsigned64:
      return std::to_string(value.wide);
    case Value::Kind::Nanoseconds:
      return NanosecondsText(value.integer);
    case Value::Kind::Unsigned:
    case Value::Kind::Signed:
    case Value::Kind::Milliseconds:
      break;
  }
  return std::to_string(value.integer);
}

double NumberOf(const Value& value, RealForm form) {
  switch (value.kind) {
    case Value::Kind::Seconds:
      return static_cast<double>(value.integer) / 1000;
    case Value::Kind::Double:
      return value.real64;
    case Value::Kind::Unsigned64:
      return static_cast<double>(value.wide);
    case Value::Kind::Real:
    case Value::Kind::Nanoseconds: {
      // The digits the document shows, read as a double.
      const std::string text = FormatValue(value, form);
      double number = 0;
      std::from_chars(text.data(), text.data() + text.size(), number);
      return number;
    }
    case Value::Kind::Unsigned:
    case Value::Kind::Signed:
    case Value::Kind::Milliseconds:
      break;
  }
  return static_cast<double>(value.integer);
}

}  // namespace tolvimark
