// data_types.h -- the S7 data types an item is read as, one row each: the
// marker as an item line spells it, the address widths it fits, its size,
// its class of value, its unit, its decoder and the text of bytes that are
// no value of it. The item-line parser, the read plan's sizes, the decoding
// and the documents' units all read these rows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "model/bytes.h"
#include "model/error_kind.h"
#include "model/item.h"
#include "model/plc_clock.h"
#include "model/value.h"

namespace tolvimark {

/// What an item's bytes show: the value, or why there is none.
struct DecodedValue {
  Value value;
  /// A point in time or a time of day as text beside the value
  /// ("2024-05-17T08:30:00.250", "2024-05-17", "08:30:00.250"), or a text
  /// item's characters in UTF-8; empty for every other value.
  std::string text;
  std::string problem;  ///< for the error record after the name; empty when decoded
  /// What `problem` is: InvalidValue (bytes that are no value of the type)
  /// or ClockUnknown (a point in time without the PLC's clock).
  ErrorKind problemKind = ErrorKind::InvalidValue;
};

struct TypeRow;

/// One read of an item as its type's decoder takes it.
struct ItemRead {
  const TypeRow& type;
  const Item& item;
  Bytes bytes;            ///< as many as ItemBytes(item)
  const PlcClock& clock;  ///< for the age of a point in time

  /// The problem "<the type's invalid-value text> (<detail>)", the detail
  /// by default the bytes: "BCD value invalid (0A F5)".
  DecodedValue Invalid() const;
  DecodedValue Invalid(std::string_view detail) const;
};

using TypeDecoder = DecodedValue (*)(const ItemRead& read);

/// A set of address widths.
class WidthSet {
 public:
  constexpr WidthSet(std::initializer_list<ItemWidth> widths) {
    for (const ItemWidth width : widths) bits_ |= Bit(width);
  }
  constexpr bool Has(ItemWidth width) const { return (bits_ & Bit(width)) != 0; }

 private:
  static constexpr unsigned Bit(ItemWidth width) { return 1u << static_cast<unsigned>(width); }
  unsigned bits_ = 0;
};

/// One S7 data type.
struct TypeRow {
  TypeMarker marker;
  /// The marker as a line spells it, "Real"; empty for the unmarked item.
  std::string_view name;
  /// A text of N characters ("String[N]", or N 254 without "[N]"): its
  /// largest N; 0 for every other type.
  std::uint32_t maxLength;
  /// The address widths it is written on: its first element's.
  WidthSet fits;
  /// Bytes one read delivers, and as many more per character of its N;
  /// 0 and 0: as many as the address's width.
  std::uint32_t bytes;
  std::uint32_t bytesPerCharacter;
  ValueClass valueClass;
  /// The channel's unit when the line's unit field is empty, and the unit of
  /// measure the Nagios dialect writes for the type's values ("ms", "s").
  std::string_view unit;
  TypeDecoder decode;
  /// The start of the problem of bytes that are no value of the type ("REAL
  /// value not a number"); empty for a type every pattern of bytes is.
  std::string_view invalid;
};

/// Every type, the unmarked item first.
std::span<const TypeRow> TypeRows();

/// The row of `marker`.
const TypeRow& TypeOf(TypeMarker marker);

/// The type `item` is read as: its marker's, and a timer's S5TIME.
const TypeRow& TypeOf(const Item& item);

/// The class of values `marker` reads.
inline ValueClass ClassOf(TypeMarker marker) { return TypeOf(marker).valueClass; }

/// Bytes one read of `item` delivers: what its type takes, or its width's.
std::uint32_t ItemBytes(const Item& item);

/// Decodes the bytes one read of `item` delivered (a counter's too), by its
/// type. A point in time's value is its age at `clock`, the PLC's clock as
/// the run read it.
DecodedValue DecodeItemValue(const Item& item, Bytes bytes, const PlcClock& clock);

}  // namespace tolvimark
