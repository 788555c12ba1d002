// ua_values.cpp -- an OPC UA value's elements as the S7 types' values.
#include "plc/ua_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "model/calendar.h"
#include "text/text.h"
#include "text/unicode.h"

namespace tolvimark {

namespace {

// Ties each UaType to its name and to the S7 type its values follow. An empty marker and
// TypeMarker::None differ: None is a real answer, used for Byte, UInt16 and UInt32, while the
// empty marker stands for a type that is not read.
struct UaTypeRow {
  UaType type;
  std::string_view name;
  std::optional<TypeMarker> marker;
};

// clang-format off
constexpr std::array kUaTypes = std::to_array<UaTypeRow>({
    {UaType::Boolean, "Boolean", TypeMarker::Bool},
    {UaType::SByte, "SByte", TypeMarker::Int},
    {UaType::Byte, "Byte", TypeMarker::None},
    {UaType::Int16, "Int16", TypeMarker::Int},
    {UaType::UInt16, "UInt16", TypeMarker::None},
    {UaType::Int32, "Int32", TypeMarker::Int},
    {UaType::UInt32, "UInt32", TypeMarker::None},
    {UaType::Int64, "Int64", TypeMarker::LInt},
    {UaType::UInt64, "UInt64", TypeMarker::ULInt},
    {UaType::Float, "Float", TypeMarker::Real},
    {UaType::Double, "Double", TypeMarker::LReal},
    {UaType::String, "String", TypeMarker::String},
    {UaType::DateTime, "DateTime", TypeMarker::DT},
    {UaType::LocalizedText, "LocalizedText", TypeMarker::String},
    {UaType::ByteString, "ByteString", TypeMarker::String},
    {UaType::StatusCode, "StatusCode", TypeMarker::String},
    {UaType::Other, "", std::nullopt},
});
// clang-format on

const UaTypeRow& RowOf(UaType type) {
  // The result is dereferenced without a test for the end, so every UaType needs its row in
  // kUaTypes; an enumerator added without one would read past the array.
  return *std::find_if(kUaTypes.begin(), kUaTypes.end(),
                       [&](const UaTypeRow& row) { return row.type == type; });
}

// A DateTime counts 100 ns ticks from 1601-01-01T00:00:00 UTC.
constexpr std::int64_t kTicksPerMs = 10000;
constexpr std::int64_t kMsPerDay = 86400000;

// The calendar's own day zero does not matter: this number is either subtracted from another day
// number or handed back to CivilFromDays with days added.
std::int64_t DaysFrom1601() { return DaysFromCivil(1601, 1, 1); }

// The last tick of 9999-12-31: a later DateTime is no point in time.
std::int64_t LastTick() {
  // One tick before 10000-01-01. The product is about 2.65e18, which still fits a signed 64-bit
  // number.
  return (DaysFromCivil(10000, 1, 1) - DaysFrom1601()) * kMsPerDay * kTicksPerMs - 1;
}

// A DateTime from 1601 on as a stamp, the ticks below a millisecond cut off.
Timestamp StampOf(std::int64_t ticks) {
  // Ticks must lie in 0 to LastTick(): a negative count would give negative remainders and so a
  // negative time of day. For example, 30600250 ms into a day gives 8 h, 30 min, 0 s and 250 ms.
  const std::int64_t ms = ticks / kTicksPerMs;
  const CivilDate date = CivilFromDays(DaysFrom1601() + ms / kMsPerDay);
  const std::int64_t ofDay = ms % kMsPerDay;
  return {{date.year, date.month, date.day, static_cast<int>(ofDay / 3600000),
           static_cast<int>(ofDay / 60000 % 60), static_cast<int>(ofDay / 1000 % 60)},
          static_cast<int>(ofDay % 1000)};
}

DecodedValue Problem(std::string problem, ErrorKind kind = ErrorKind::InvalidValue) {
  return {{}, {}, std::move(problem), kind};
}

DecodedValue AsNumber(const Value& value) { return {value, {}, {}}; }

DecodedValue AsText(std::string text) { return {{}, std::move(text), {}}; }

// A value's bytes, big-endian, as the REAL and LREAL problems show them.
template <typename Bits>
std::string BytesOf(Bits bits) {
  // The first byte takes the highest shift, 24 for four bytes, so the order does not depend on the
  // machine's. 0x7FC00000 becomes 7F, C0, 00, 00.
  std::array<std::uint8_t, sizeof(Bits)> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(bits >> (8 * (bytes.size() - 1 - i)));
  return ByteText(bytes);
}

std::string NotANumber(TypeMarker marker, std::string bytes) {
  return std::string(TypeOf(marker).invalid) + " (" + bytes + ")";
}

// Text as the server sent it, each byte that is no part of well-formed
// UTF-8 as U+FFFD: the documents get UTF-8 only.
std::string WellFormed(std::string_view text) {
  std::string converted;
  converted.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // A length of 0 means no well-formed sequence starts here. Stepping one byte then keeps the
    // loop moving and lets the next valid character be found: "A", the byte FF, "B" gives "A",
    // U+FFFD, "B".
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      AppendUtf8(converted, U'\uFFFD');
      ++at;
    } else {
      converted.append(text.substr(at, length));
      at += length;
    }
  }
  return converted;
}

// An integer element as a signed or unsigned 64-bit number, whichever the
// client carried it as; none when it is neither or does not fit.
std::optional<std::int64_t> SignedOf(const UaElement& element) {
  if (const auto* number = std::get_if<std::int64_t>(&element)) return *number;
  if (const auto* number = std::get_if<std::uint64_t>(&element)) {
    // The comparison comes before the cast, as a larger number would turn negative. A bool is not
    // taken here, unlike in UnsignedOf.
    if (*number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*number);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> UnsignedOf(const UaElement& element) {
  if (const auto* number = std::get_if<std::uint64_t>(&element)) return *number;
  if (const auto* number = std::get_if<std::int64_t>(&element)) {
    // A negative number is refused, since the cast would wrap it: -1 would become the largest
    // 64-bit number.
    if (*number >= 0) return static_cast<std::uint64_t>(*number);
  }
  if (const auto* bit = std::get_if<bool>(&element)) return *bit ? 1 : 0;
  return std::nullopt;
}

// The order of the tests decides which problem is reported: a value not set, then one out of
// range, then an unknown server clock. The range tests must also precede StampOf, which relies on
// them. For the age, both times are cut to milliseconds before the subtraction: server 25000 and
// value 19999 ticks give 2 - 1 = 1 ms.
DecodedValue DateTimeValue(std::int64_t ticks, std::int64_t serverTime) {
  if (ticks == 0) return Problem("DateTime value not set", ErrorKind::NoValue);
  if (ticks < 0 || ticks > LastTick())
    return Problem("DateTime value invalid (" + std::to_string(ticks) + ")");
  if (serverTime <= 0 || serverTime > LastTick())
    return Problem(std::string(kClockUnknown), ErrorKind::ClockUnknown);
  // A stamp in the server's future has a negative age.
  DecodedValue value = AsNumber(Value::Seconds(serverTime / kTicksPerMs - ticks / kTicksPerMs));
  // The reading carries both the age as its number and the UTC stamp as its text.
  value.text = StampText(StampOf(ticks));
  return value;
}

// For an element whose variant alternative or range does not suit the declared type; the kind
// InvalidAnswer sets it apart from a value that is merely not a number.
DecodedValue Mismatch(UaType type) {
  return Problem("value of type " + std::string(RowOf(type).name) + " not understood",
                 ErrorKind::InvalidAnswer);
}

// A status code without its name: "0x80340000".
std::string StatusCodeText(std::uint64_t code) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text = "0x";
  // Eight digits from the low 32 bits, highest first, leading zeros kept: for 0x80340000 the
  // shifts 28, 24, 20 and 16 give 8, 0, 3 and 4.
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(code >> shift) & 0xF];
  return text;
}

}  // namespace

std::optional<TypeMarker> MarkerOfUaType(UaType type) { return RowOf(type).marker; }

// The view may point into value.typeName, so it must not outlive `value` or a change to that
// string.
std::string_view UaTypeName(const UaValue& value) {
  if (value.type != UaType::Other) return RowOf(value.type).name;
  return value.typeName.empty() ? std::string_view("unknown") : std::string_view(value.typeName);
}

DecodedValue UaElementValue(UaType type, const UaElement& element, std::int64_t serverTime) {
  switch (type) {
    case UaType::Boolean: {
      const std::optional<std::uint64_t> bit = UnsignedOf(element);
      // The client may carry a Boolean as a bool or as an integer; of the integers just 0 and 1
      // pass.
      if (!bit || *bit > 1) return Mismatch(type);
      return AsNumber(Value::Unsigned(static_cast<std::int64_t>(*bit)));
    }
    case UaType::SByte:
    case UaType::Int16:
    case UaType::Int32:
    case UaType::Int64: {
      const std::optional<std::int64_t> number = SignedOf(element);
      if (!number) return Mismatch(type);
      return AsNumber(Value::Signed(*number));
    }
    case UaType::Byte:
    case UaType::UInt16:
    case UaType::UInt32: {
      const std::optional<std::uint64_t> number = UnsignedOf(element);
      // One bound, UInt32's largest number, serves all three types, and it keeps the cast to a
      // signed number from overflowing.
      if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return Mismatch(type);
      return AsNumber(Value::Unsigned(static_cast<std::int64_t>(*number)));
    }
    case UaType::UInt64: {
      const std::optional<std::uint64_t> number = UnsignedOf(element);
      if (!number) return Mismatch(type);
      // Kept unsigned, because numbers above the signed 64-bit maximum are valid here.
      return AsNumber(Value::Unsigned64(*number));
    }
    case UaType::Float: {
      const auto* number = std::get_if<double>(&element);
      if (number == nullptr) return Mismatch(type);
      // A Float arrives as a double. Narrowing it first makes the finite test and the bytes in the
      // problem those of the four-byte REAL.
      const auto real = static_cast<float>(*number);
      if (!std::isfinite(real))
        return Problem(NotANumber(TypeMarker::Real, BytesOf(std::bit_cast<std::uint32_t>(real))));
      return AsNumber(Value::Real(real));
    }
    case UaType::Double: {
      const auto* number = std::get_if<double>(&element);
      if (number == nullptr) return Mismatch(type);
      if (!std::isfinite(*number))
        return Problem(NotANumber(TypeMarker::LReal, BytesOf(std::bit_cast<std::uint64_t>(*number))));
      return AsNumber(Value::Double(*number));
    }
    case UaType::DateTime: {
      const std::optional<std::int64_t> ticks = SignedOf(element);
      if (!ticks) return Mismatch(type);
      return DateTimeValue(*ticks, serverTime);
    }
    case UaType::String:
    case UaType::LocalizedText: {
      const auto* text = std::get_if<std::string>(&element);
      if (text == nullptr) return Mismatch(type);
      return AsText(WellFormed(*text));
    }
    case UaType::ByteString: {
      const auto* bytes = std::get_if<std::string>(&element);
      if (bytes == nullptr) return Mismatch(type);
      // Shown as bytes, so it skips WellFormed, which would replace those that are not UTF-8.
      return AsText(ByteText(Bytes(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())));
    }
    case UaType::StatusCode: {
      // Its name, as the client names it; a code alone in hexadecimal.
      if (const auto* name = std::get_if<std::string>(&element)) return AsText(WellFormed(*name));
      const std::optional<std::uint64_t> code = UnsignedOf(element);
      if (!code) return Mismatch(type);
      return AsText(StatusCodeText(*code));
    }
    case UaType::Other:
      break;
  }
  return Mismatch(type);
}

std::vector<UaItemValue> UaItemValues(const Item& item, const UaValue& value, std::int64_t serverTime) {
  std::vector<UaItemValue> readings;
  // The type is tested before emptiness, so an unread type is reported as such even when no value
  // came. Each early return passes the line's item on unchanged.
  const std::optional<TypeMarker> marker = MarkerOfUaType(value.type);
  if (!marker) {
    readings.push_back({item, Problem("type " + std::string(UaTypeName(value)) + " not supported")});
    return readings;
  }
  // A text has no number to put in a range, as an S7 text item's.
  if (item.rangesGiven && ClassOf(*marker) == ValueClass::Text) {
    readings.push_back({item, Problem("ranges need a number", ErrorKind::ItemLine)});
    return readings;
  }
  if (value.empty || value.elements.empty()) {
    // "array empty" needs an array that did arrive; an array flagged as having no value gives "no
    // value".
    readings.push_back(
        {item, Problem(value.isArray && !value.empty ? "array empty" : "no value", ErrorKind::NoValue)});
    return readings;
  }
  // The marker and unit go into a copy, as `item` belongs to the caller; a unit given in the line
  // wins over the type's.
  Item typed = item;
  typed.marker = *marker;
  if (typed.unit.empty()) typed.unit = std::string(TypeOf(*marker).unit);
  // An element read by its index comes as an array of that one element.
  if (!value.isArray || item.node.element) {
    readings.push_back({std::move(typed), UaElementValue(value.type, value.elements.front(), serverTime)});
    return readings;
  }
  std::size_t count = value.elements.size();
  // An arrayCount of 0 sets no limit. With a count of 8 and 5 elements sent, 5 readings result;
  // with a count of 3, the first 3.
  if (item.arrayCount > 0) count = std::min<std::size_t>(count, item.arrayCount);
  readings.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Item element = typed;
    // arrayFirst changes the name alone, not which element is read: with a first index of -2,
    // elements[1] is named "[-1]".
    element.name += "[" + std::to_string(std::int64_t{item.arrayFirst} + static_cast<std::int64_t>(i)) + "]";
    readings.push_back({std::move(element), UaElementValue(value.type, value.elements[i], serverTime)});
  }
  return readings;
}

}  // namespace tolvimark
