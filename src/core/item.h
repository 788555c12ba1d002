// item.h -- one selected item line of the profile, parsed once: what to read
// from the PLC and how to show it as a channel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/thresholds.h"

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

/// What a health item ("CPU.<word>") reports, in the order they are read.
enum class HealthValue {
  State,            ///< 1 in RUN, 0 in any other mode
  CycleMin,         ///< shortest OB1 scan cycle since start-up, ms
  CycleMax,         ///< longest OB1 scan cycle since start-up, ms
  Connections,      ///< connection resources in use
  ConnectionsFree,  ///< connection resources free
  DiagEvent,        ///< event ID of the newest diagnostic-buffer entry, 0 when empty
  DiagAge,          ///< seconds from the newest entry to the PLC clock
  Identity,         ///< order number and firmware version: text, never a channel
  ClockOffset,      ///< the PLC clock read at the run's start minus the host's local time, s to the ms
};

/// The word after "CPU." of each health value, in HealthValue's order.
inline constexpr std::array<std::string_view, 9> kHealthWords{
    "State",     "CycleMin", "CycleMax", "Connections", "ConnectionsFree",
    "DiagEvent", "DiagAge",  "Identity", "ClockOffset"};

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

/// How the bytes read are turned into a value. The markers after `Bcd` are
/// the S7 data types of the same names; each but `S5Time` and `WChar`
/// (a word) and `Time` and `TOD` (a double word) is addressed by its first
/// byte and reads as many bytes as its type has (ItemBytes).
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
};

/// What a marker's value is, as the documents tell them apart.
enum class ValueClass {
  Number,  ///< a channel
  Stamp,   ///< a point in time: a channel of its age in seconds, and the stamp as text
  Text,    ///< a text reading, no channel
};

/// The class of values `marker` reads.
inline ValueClass ClassOf(TypeMarker marker) {
  switch (marker) {
    case TypeMarker::Date:
    case TypeMarker::DT:
    case TypeMarker::DTL:
      return ValueClass::Stamp;
    case TypeMarker::Char:
    case TypeMarker::WChar:
    case TypeMarker::String:
    case TypeMarker::WString:
      return ValueClass::Text;
    default:
      return ValueClass::Number;
  }
}

/// The longest STRING and WSTRING, in characters, and their length without
/// `[N]`.
inline constexpr std::uint32_t kMaxStringLength = 254;
inline constexpr std::uint32_t kMaxWStringLength = 16382;
inline constexpr std::uint32_t kDefaultStringLength = 254;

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
  HealthValue health = HealthValue::State;  ///< what a health item reports
  /// The warning and critical ranges of its channel ("Warn=", "Crit=" fields).
  Thresholds thresholds;
  /// The line has such fields, valid ones or not.
  bool rangesGiven = false;
  /// Why the item cannot be read, as its error record says after the name
  /// ("address not understood"); empty when it can.
  std::string problem;
};

/// The problem of an item whose address fits no form.
inline constexpr std::string_view kAddressNotUnderstood = "address not understood";

/// True for an item of the CPU's health, read from its system status lists
/// after every other item (not one whose "CPU." address is not understood).
inline bool IsHealthItem(const Item& item) {
  return item.area == ItemArea::Cpu && item.problem != kAddressNotUnderstood;
}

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

/// Bytes one read of `item` delivers: what its marker's type takes, or its
/// width's.
inline std::uint32_t ItemBytes(const Item& item) {
  switch (item.marker) {
    case TypeMarker::LReal:
    case TypeMarker::LInt:
    case TypeMarker::ULInt:
    case TypeMarker::LTime:
    case TypeMarker::DT:
      return 8;
    case TypeMarker::DTL:
      return 12;
    case TypeMarker::Char:
      return 1;
    case TypeMarker::String:
      return item.textLength + 2;
    case TypeMarker::WString:
      return 2 * item.textLength + 4;
    default:
      return ItemSize(item.width);
  }
}
