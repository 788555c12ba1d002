// thresholds.h -- warning and critical ranges of an item, in the range
// syntax of Nagios plugins, and the state a value puts its channel in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/value.h"

namespace tolvimark {

/// One range: the value alerts outside start..end, or inside with "@".
/// An open start is minus infinity ("~"), an open end plus infinity.
struct Range {
  std::optional<double> start;  ///< empty: minus infinity
  std::optional<double> end;    ///< empty: plus infinity
  bool inside = false;          ///< "@": alert when the value lies within
  std::string text;             ///< as the profile writes it, "~:250"
  std::string startText;        ///< the start as written ("0" for "10"); empty when open
  std::string endText;          ///< the end as written; empty when open
};

/// The ranges of one item's channel; an item without them is always ok.
struct Thresholds {
  std::optional<Range> warning;
  std::optional<Range> critical;
  bool Any() const { return warning.has_value() || critical.has_value(); }
};

/// A channel's state: critical when its value lies in the critical alert
/// zone, else warning when in the warning zone, else ok.
enum class AlertState { Ok = 0, Warning = 1, Critical = 2 };

/// True when `value` lies in the alert zone of `range`.
bool Alerts(const Range& range, double value);

/// The state of a channel whose value is `number`.
AlertState StateOf(const Thresholds& thresholds, double number);

/// The state of a channel whose value is `value`. An integer (the 64-bit
/// kinds among them) is compared exactly with the bounds as they are written,
/// never through a double, which holds no integer beyond 2^53 exactly:
/// 9007199254740993 lies outside "~:9007199254740992", 5 outside "~:4.5".
/// Every other kind as the number NumberOf gives in `form`.
AlertState StateOf(const Thresholds& thresholds, const Value& value, RealForm form = RealForm::Shortest);

/// "ok", "warning" or "critical".
std::string_view AlertStateText(AlertState state);

/// A range in the syntax of the Nagios plugin guidelines: "10" (0..10),
/// "10:" (10..), "~:10" (..10), "10:20", "@10:20" (alert inside); numbers may
/// be negative and decimal. Nothing when it is no such range, or its start
/// lies past its end.
std::optional<Range> ParseRange(std::string_view text);

}  // namespace tolvimark
