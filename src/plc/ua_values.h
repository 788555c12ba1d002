// ua_values.h -- a value an OPC UA server sent, as the sensor shows it: each
// element as the value, text or stamp of the S7 type it matches, so that
// every document writes it as it writes that type's. Pure: no connection,
// no run state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/data_types.h"
#include "model/item.h"
#include "plc/ua_value.h"

namespace tolvimark {

/// The S7 type whose values, class and unit an OPC UA type's values take:
/// Boolean Bool; SByte, Int16, Int32 Int; Byte, UInt16, UInt32 unsigned
/// (None); Int64 LInt; UInt64 ULInt; Float Real; Double LReal; DateTime DT
/// (a point in time); String, LocalizedText, ByteString and StatusCode
/// String (a text). None for a type the sensor does not read.
std::optional<TypeMarker> MarkerOfUaType(UaType type);

/// The type's name as the server's type is named: "Int16", "DateTime"; for
/// Other the value's own `typeName`, "unknown" without one.
std::string_view UaTypeName(const UaValue& value);

/// One element of a value of `type` as the sensor shows it: a number (64-bit
/// integers exact, a Float as a REAL, a Double as an LREAL, NaN and the
/// infinities their problem as those types'), a text (a ByteString's bytes
/// in hex, "0A F5"; a StatusCode's name), or a point in time: its age at
/// `serverTime` (the server's clock, 100 ns ticks since 1601-01-01 UTC; 0
/// unknown), its stamp in UTC as text ("2024-05-17T08:30:00.250"). A
/// DateTime of 0 is none set; one before 1601 or after 9999 none at all.
DecodedValue UaElementValue(UaType type, const UaElement& element, std::int64_t serverTime);

/// One channel or text of an item's value.
struct UaItemValue {
  /// The item it is shown as: the line's, its marker the S7 type the
  /// server's type matches (so that every document treats it as that
  /// type's: class, unit of measure) and an empty unit that type's unit
  /// ("s" for a point in time); for an element of an array the element's,
  /// its name with its index appended ("\"Oven\".\"Levels\":Level[1]"). A
  /// reading of no value keeps the line's item as it is.
  Item item;
  DecodedValue value;
};

/// The readings of `item`'s value as the server sent it: a scalar, or the
/// one element an index read, under the item's name; an array one per
/// element, named from the item's array field's first index (0 without
/// one) and at most as many as the field counts. A type the sensor does not
/// read, ranges on a text ("ranges need a number"), a value that holds none
/// and an empty array give one reading, its problem. The value's status is
/// not looked at: the caller reads a value only when its status is Good or
/// Uncertain.
std::vector<UaItemValue> UaItemValues(const Item& item, const UaValue& value, std::int64_t serverTime);

}  // namespace tolvimark
