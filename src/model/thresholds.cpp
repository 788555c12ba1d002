// thresholds.cpp -- parsing ranges and placing a value in them.
#include "model/thresholds.h"

#include <charconv>
#include <cstdint>

#include "text/text.h"

namespace tolvimark {

namespace {

// A number as a range may write it: an optional "-", digits, and optionally
// "." and more digits. Nothing for anything else, "+5", ".5" or "5." among it.
std::optional<double> Number(std::string_view text) {
  std::size_t at = text.starts_with('-') ? 1 : 0;
  const std::size_t digits = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  if (at == digits) return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    if (at == fraction) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An integer value exactly, as sign and magnitude: every kind's integers,
// from INT64_MIN to UINT64_MAX, fit.
struct ExactInteger {
  bool negative = false;  // never with magnitude 0
  std::uint64_t magnitude = 0;
};

std::optional<ExactInteger> ExactIntegerOf(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Unsigned64:
      return ExactInteger{false, value.wide};
    case Value::Kind::Unsigned:
    case Value::Kind::Signed:
    case Value::Kind::Milliseconds: {
      const bool negative = value.integer < 0;
      // The magnitude without negating INT64_MIN in 64 signed bits.
      const std::uint64_t magnitude =
          negative ? ~static_cast<std::uint64_t>(value.integer) + 1 : static_cast<std::uint64_t>(value.integer);
      return ExactInteger{negative, magnitude};
    }
    case Value::Kind::Real:
    case Value::Kind::Seconds:
    case Value::Kind::Double:
    case Value::Kind::Nanoseconds:
      break;
  }
  return std::nullopt;
}

// -1, 0 or 1 as `value` lies below, at or above the bound `text`, a number
// Number() has taken: compared digit by digit, never through a double.
int CompareWithBound(const ExactInteger& value, std::string_view text) {
  const bool negativeText = text.starts_with('-');
  if (negativeText) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const bool fraction =
      point != std::string_view::npos && text.find_first_not_of('0', point + 1) != std::string_view::npos;
  // The whole part's magnitude; one beyond 64 bits is greater than any value's.
  std::uint64_t magnitude = 0;
  bool beyond = false;
  for (const char c : whole) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) {
      beyond = true;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  // "-0" and "-0.0" are zero.
  const bool negative = negativeText && (magnitude != 0 || beyond || fraction);
  if (value.negative != negative) return value.negative ? -1 : 1;
  // The same sign: compare the magnitudes, |bound| = magnitude + fraction.
  int order = 0;
  if (beyond || value.magnitude < magnitude) {
    order = -1;
  } else if (value.magnitude > magnitude) {
    order = 1;
  } else {
    order = fraction ? -1 : 0;
  }
  return negative ? -order : order;
}

bool AlertsExactly(const Range& range, const ExactInteger& value) {
  const bool within = (!range.start || CompareWithBound(value, range.startText) >= 0) &&
                      (!range.end || CompareWithBound(value, range.endText) <= 0);
  return range.inside ? within : !within;
}

}  // namespace

bool Alerts(const Range& range, double value) {
  const bool within = (!range.start || value >= *range.start) && (!range.end || value <= *range.end);
  return range.inside ? within : !within;
}

AlertState StateOf(const Thresholds& thresholds, double number) {
  if (thresholds.critical && Alerts(*thresholds.critical, number)) return AlertState::Critical;
  if (thresholds.warning && Alerts(*thresholds.warning, number)) return AlertState::Warning;
  return AlertState::Ok;
}

AlertState StateOf(const Thresholds& thresholds, const Value& value, RealForm form) {
  const std::optional<ExactInteger> exact = ExactIntegerOf(value);
  if (!exact) return StateOf(thresholds, NumberOf(value, form));
  if (thresholds.critical && AlertsExactly(*thresholds.critical, *exact)) return AlertState::Critical;
  if (thresholds.warning && AlertsExactly(*thresholds.warning, *exact)) return AlertState::Warning;
  return AlertState::Ok;
}

std::string_view AlertStateText(AlertState state) {
  switch (state) {
    case AlertState::Warning:
      return "warning";
    case AlertState::Critical:
      return "critical";
    case AlertState::Ok:
      break;
  }
  return "ok";
}

std::optional<Range> ParseRange(std::string_view text) {
  Range range;
  range.text = std::string(text);
  if (text.starts_with('@')) {
    range.inside = true;
    text.remove_prefix(1);
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    // "10" is 0..10.
    range.start = 0;
    range.startText.assign(1, '0');
    range.end = Number(text);
    range.endText = std::string(text);
    if (!range.end) return std::nullopt;
  } else {
    const std::string_view start = text.substr(0, colon);
    const std::string_view end = text.substr(colon + 1);
    if (start != "~") {
      range.start = Number(start);
      range.startText = std::string(start);
      if (!range.start) return std::nullopt;
    }
    if (!end.empty()) {
      range.end = Number(end);
      range.endText = std::string(end);
      if (!range.end) return std::nullopt;
    }
  }
  if (range.start && range.end && *range.start > *range.end) return std::nullopt;
  return range;
}

}  // namespace tolvimark
