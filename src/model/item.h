// item.h -- one selected item line of the profile, parsed once: what to read
// from the PLC and how to show it as a channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/error_kind.h"
#include "model/thresholds.h"

namespace tolvimark {

/// The PLC memory an item reads, in the order the items are read.
enum class ItemArea {
  Counter,    ///< the counter area, "Z"
  Timer,      ///< the timer area, "T"
  DataBlock,  ///< a data block, "DB" (LOGO! V memory is DB1)
  Merker,     ///< bit memory, "M"
  Input,      ///< process image of the inputs, "E" or "I"
  Output,     ///< process image of the outputs, "A" or "Q"
  Cpu,        ///< the CPU's own health, from its system status lists, "CPU."
};

/// What one item reads.
enum class ItemWidth {
  Bit,         ///< one bit of a byte ("DBX", "M10.3")
  Byte,        ///< "DBB", "MB" ...
  Word,        ///< two bytes, "DBW", "MW" ...
  DoubleWord,  ///< four bytes, "DBD", "MD" ...
  Timer,       ///< a timer's two bytes, S5TIME
  Counter,     ///< a counter's two bytes
  Health,      ///< a value of the CPU's system status lists
};

/// How the bytes read are turned into a value: the S7 data types, each a
/// row of the table of types (core/data_types.h), which says how a line
/// spells it, where it fits, its size and its decoder.
enum class TypeMarker {
  None,     ///< unsigned binary (a timer: milliseconds)
  Int,      ///< two's complement
  Real,     ///< IEEE 754 single precision
  Bcd,      ///< binary-coded decimal digits
  LReal,    ///< IEEE 754 double precision, 8 bytes
  LInt,     ///< signed 64-bit
  ULInt,    ///< unsigned 64-bit
  Time,     ///< TIME: signed milliseconds, a double word
  LTime,    ///< LTIME: signed nanoseconds, 8 bytes
  S5Time,   ///< S5TIME in a word, decoded as a timer's
  TOD,      ///< TIME_OF_DAY: milliseconds since midnight, a double word
  Date,     ///< DATE: days since 1990-01-01, a word
  DT,       ///< DATE_AND_TIME: 8 BCD bytes
  DTL,      ///< DTL: 12 bytes
  Char,     ///< CHAR: one Windows-1252 character
  WChar,    ///< WCHAR: one UTF-16 code unit, a word
  String,   ///< STRING[N]: maximum and actual length bytes, then N characters
  WString,  ///< WSTRING[N]: maximum and actual length words, then N UTF-16 units
  Bool,     ///< BOOL: a bit, read as the unmarked bit is (the marker of an array of bits)
};

/// What a marker's value is, as the documents tell them apart.
enum class ValueClass {
  Number,  ///< a channel
  Stamp,   ///< a point in time: a channel of its age in seconds, and the stamp as text
  Text,    ///< a text reading, no channel
};

/// The length of a STRING and a WSTRING without `[N]`, in characters.
inline constexpr std::uint32_t kDefaultStringLength = 254;

struct HealthRow;

struct Item {
  std::string line;     ///< the item line, cut to its first 99 characters
  std::string address;  ///< from the line's third character up to its first ":", e.g. "Z12"
  std::string name;     ///< the channel name: the line from its third character up to its first ";"
  std::string unit;     ///< the channel's unit; empty for none
  TypeMarker marker = TypeMarker::None;
  /// The marker as the line spells it ("String[32]"), for its error records.
  std::string markerText;
  /// A STRING's or WSTRING's N: the most characters it holds.
  std::uint32_t textLength = 0;

  ItemArea area = ItemArea::Counter;
  ItemWidth width = ItemWidth::Counter;
  /// The counter number as the line writes it, and converted when the line
  /// is parsed. A number beyond 32 bits leaves `counterNumber` empty: it is
  /// out of range, refused at its turn as any number the protocol cannot
  /// carry. A text that is no number at all leaves it empty too, and its
  /// message in `numberFailure`: the run ends with it when the item's turn
  /// comes, after the channels before it.
  std::string numberText;
  std::optional<std::int32_t> counterNumber;
  std::string numberFailure;
  /// The key a counter line is ordered by (ItemSortKey).
  std::string sortKey;
  /// The numbers of the address as written, larger ones kept as larger
  /// (up to 2^40) so that a range check at read time sees them.
  std::uint64_t block = 0;   ///< data block number
  std::uint64_t offset = 0;  ///< first byte, or the timer number
  int bit = 0;               ///< bit within the byte
  /// What a health item reports: its row of the health table
  /// (core/health_values.h); none for every other item.
  const HealthRow* health = nullptr;
  /// The warning and critical ranges of its channel ("Warn=", "Crit=" fields).
  Thresholds thresholds;
  /// The line has such fields, valid ones or not.
  bool rangesGiven = false;
  /// Why the item cannot be read, as its error record says after the name
  /// ("address not understood"); empty when it can.
  std::string problem;
  /// What `problem` is: the parser's problems are all of the item line.
  ErrorKind problemKind = ErrorKind::ItemLine;
  /// False when the address fits no form (its problem kAddressNotUnderstood).
  bool addressUnderstood = true;
};

/// The problem of an item whose address fits no form.
inline constexpr std::string_view kAddressNotUnderstood = "address not understood";

/// True for an item of the CPU's health, read from its system status lists
/// after every other item (not one whose "CPU." address is not understood).
inline bool IsHealthItem(const Item& item) { return item.health != nullptr; }

/// Bytes one read of an item of `width` delivers, without a marker.
inline std::uint32_t ItemSize(ItemWidth width) {
  switch (width) {
    case ItemWidth::Bit:
    case ItemWidth::Byte:
      return 1;
    case ItemWidth::Word:
    case ItemWidth::Timer:
    case ItemWidth::Counter:
      return 2;
    case ItemWidth::DoubleWord:
      return 4;
    case ItemWidth::Health:
      return 0;
  }
  return 0;
}

}  // namespace tolvimark
