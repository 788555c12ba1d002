// error_advice.h -- the errors a document may report, what each means and
// what to do about it: one table, which the README shows as it stands here
// and from which the Nagios and JSON documents take the advice for errors
// whose cause is known.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// One row of "Errors and what to do".
struct ErrorAdvice {
  std::string_view inDocument;  ///< the record as the README shows it (Markdown)
  std::string_view meaning;
  std::string_view whatToDo;   ///< Markdown; the documents take it without backticks
  /// A record is of this row's known cause when it starts with `prefix` and
  /// contains `contains`; a row with neither gives no hint.
  std::string_view prefix;
  std::string_view contains;
};

/// The table as the README shows it, in Markdown.
std::string ErrorAdviceTable();

/// The advice for an error record of a known cause, as plain text (no
/// backticks, no doubled blank); nothing for any other.
std::optional<std::string> HintFor(std::string_view errorText);
