// thresholds.cpp -- parsing ranges and placing a value in them.
#include "model/thresholds.h"

#include <charconv>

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
