// readings.h -- what reading the PLC produces, record by record in the
// document's order, and the consumer it hands them to. The PLC side knows
// nothing of documents; a document writer is one such consumer.
#pragma once

#include <string>
#include <string_view>

#include "model/error_kind.h"
#include "model/item.h"
#include "model/thresholds.h"
#include "model/value.h"

namespace tolvimark {

/// One item's value, as a channel.
struct ChannelReading {
  const Item* item = nullptr;  ///< its name, unit, area and ranges; lives as long as the run
  Value value;
  AlertState state = AlertState::Ok;  ///< where the value lies in the item's ranges
  /// The value as text beside the number, for a point in time (its age is
  /// the value) and a time of day: "2024-05-17T08:30:00.250", "08:30:00.250".
  /// Empty for every other channel.
  std::string text;
};

/// The channel reading of `item` with `value`, its state computed from the
/// number.
ChannelReading ReadingOf(const Item& item, const Value& value);

/// A reading that is text rather than a number: the CPU's identity, or a
/// text the PLC holds (a CHAR, WCHAR, STRING or WSTRING item).
struct TextReading {
  enum class Kind { Identity, Text };
  Kind kind = Kind::Identity;
  const Item* item = nullptr;  ///< the item whose name it carries
  std::string orderNumber;     ///< the identity's "6ES7 315-2EH14-0AB0"
  std::string firmware;        ///< the identity's "V3.2.6"
  /// A text item's characters, in UTF-8 (converted from the PLC's
  /// Windows-1252 or UTF-16); any character, control characters too. Each
  /// writer makes it safe for its document.
  std::string text;
};

/// A failed operation or an item that cannot be read: "<operation>: <detail>".
struct ErrorRecord {
  std::string operation;  ///< "Unit Connection", "Z-Read", "DB10.DBD4-Read", or the item's name
  std::string detail;     ///< Snap7's text ("SPS CPU : Item not available") or the problem
  std::string channel;    ///< the channel of an item's error; empty for the run's own
  ErrorKind kind = ErrorKind::PlcError;  ///< what failed, for hints and summaries
  const Item* item = nullptr;  ///< the item of an item's error; none for the run's own

  /// The record's text.
  std::string Text() const { return operation + ": " + detail; }
};

/// Takes a run's readings in the document's order.
class ReadingSink {
 public:
  virtual void Channel(const ChannelReading& reading) = 0;
  virtual void Text(const TextReading& reading) = 0;
  virtual void Error(const ErrorRecord& record) = 0;
  /// The run cannot go on (its PLC clock read failed badly); nothing follows.
  virtual void Abort(std::string_view message) = 0;

 protected:
  ~ReadingSink() = default;
};

}  // namespace tolvimark
