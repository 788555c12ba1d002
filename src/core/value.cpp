// value.cpp -- writing a value, and its number.
#include "core/value.h"

#include <array>
#include <charconv>

namespace {

// The largest float needs 39 digits before the point, the smallest
// subnormal about 150 after it.
using RealText = std::array<char, 200>;

}  // namespace

std::string FormatValue(const Value& value) {
  if (value.kind != Value::Kind::Real) return std::to_string(value.integer);
  RealText text{};
  const std::to_chars_result written =
      std::to_chars(text.data(), text.data() + text.size(), value.real, std::chars_format::fixed);
  return std::string(text.data(), written.ptr);
}

double NumberOf(const Value& value) {
  if (value.kind != Value::Kind::Real) return static_cast<double>(value.integer);
  // The shortest digits that give the float back, read as a double.
  RealText text{};
  const std::to_chars_result written = std::to_chars(text.data(), text.data() + text.size(), value.real);
  double number = 0;
  std::from_chars(text.data(), written.ptr, number);
  return number;
}
