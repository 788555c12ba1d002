// error_advice.h -- the errors a document may report, what each means and
// what to do about it: one table, which the README shows as it stands here
// and from which the Nagios and JSON documents take the advice for errors
// whose cause is known.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/error_kind.h"

namespace tolvimark {

struct Item;

/// Which records of its kind a row's advice is for.
enum class HintScope {
  Any,         ///< every record of the kind
  Connection,  ///< the run's own records (the connection), no item's
  Items,       ///< an item's records
  DataBlocks,  ///< an item's records whose address is a data block's ("DB")
};

/// One row of "Errors and what to do".
struct ErrorAdvice {
  std::string_view inDocument;  ///< the record as the README shows it (Markdown)
  std::string_view meaning;
  std::string_view whatToDo;   ///< Markdown; the documents take it without backticks
  /// A record is of this row's known cause when it is of this kind and in
  /// this scope; a row without a kind gives no hint.
  std::optional<ErrorKind> kind;
  HintScope scope = HintScope::Any;
};

/// The table as the README shows it, in Markdown.
std::string ErrorAdviceTable();

/// The advice for an error record of a known cause, by its kind and the
/// item it reported on (none for the run's own), as plain text (no
/// backticks, no doubled blank); nothing for any other.
std::optional<std::string> HintFor(ErrorKind kind, const Item* item);

}  // namespace tolvimark
