// data_types.cpp -- the table of S7 data types and each type's decoder.
#include "model/data_types.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "model/calendar.h"
#include "text/unicode.h"

namespace tolvimark {

namespace {

// A DATE counts its days from this one.
constexpr int kDateEpochYear = 1990;
constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kDtlLastNanosecond = 999999999;
constexpr int kDtlFirstYear = 1970;
constexpr int kDtlLastYear = 2262;

DecodedValue AsNumber(const Value& value, std::string text = {}) { return {value, std::move(text), {}}; }

DecodedValue AsText(std::string text) { return {{}, std::move(text), {}}; }

// A point in time: its age at the PLC clock, and the stamp as text.
DecodedValue Aged(const Timestamp& stamp, std::string text, const PlcClock& clock) {
  if (!ClockKnown(clock)) return {{}, {}, std::string(kClockUnknown), ErrorKind::ClockUnknown};
  // A stamp in the PLC's future has a negative age.
  return AsNumber(Value::Seconds(MillisecondsFromEpoch(clock.time, clock.milliseconds) -
                                 MillisecondsFromEpoch(stamp.time, stamp.milliseconds)),
                  std::move(text));
}

// A TIME_OF_DAY's milliseconds since midnight as "08:30:00.250".
std::string TimeOfDayText(std::int64_t ms) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return text;
}

// A DATE's day count as its stamp, midnight of that day.
Timestamp DateStamp(std::int64_t days) {
  const CivilDate date = CivilFromDays(DaysFromCivil(kDateEpochYear, 1, 1) + days);
  return {{date.year, date.month, date.day, 0, 0, 0}, 0};
}

// A DTL: year word, month, day, weekday (not checked), hour, minute and
// second bytes, nanoseconds double word. Nothing when it is no date and time.
std::optional<Timestamp> DecodeDtl(Bytes bytes) {
  const DateTime t{
      static_cast<int>(DecodeUnsigned(bytes.first(2))), bytes[2], bytes[3], bytes[5], bytes[6], bytes[7]};
  const std::int64_t ns = DecodeUnsigned(bytes.subspan(8, 4));
  if (t.year < kDtlFirstYear || t.year > kDtlLastYear || !IsDayOfMonth(t.year, t.month, t.day) ||
      t.hour > 23 || t.minute > 59 || t.second > 59 || ns > kDtlLastNanosecond) {
    return std::nullopt;
  }
  // The stamp's milliseconds; the nanoseconds below them are cut off.
  return Timestamp{t, static_cast<int>(ns / kNsPerMs)};
}

// The UTF-16 units of `bytes`, big-endian.
std::vector<std::uint16_t> Utf16Units(Bytes bytes) {
  std::vector<std::uint16_t> units(bytes.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return units;
}

std::string_view Characters(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A STRING's or a WSTRING's actual length, or its problem when it is more
// than the text holds: more than its maximum, or than the N the item reads.
std::optional<DecodedValue> TextLengthProblem(const ItemRead& read, std::uint32_t maximum,
                                              std::uint32_t actual) {
  if (actual <= maximum && actual <= read.item.textLength) return std::nullopt;
  return read.Invalid(std::to_string(actual) + " of " +
                      std::to_string(std::min(maximum, read.item.textLength)));
}

// The decoders, one per type, in the table's order.

// Unsigned binary: a bit of its byte, or the bytes as one number.
DecodedValue UnsignedValue(const ItemRead& read) {
  if (read.item.width == ItemWidth::Bit)
    return AsNumber(Value::Unsigned((read.bytes[0] >> read.item.bit) & 1));
  return AsNumber(Value::Unsigned(DecodeUnsigned(read.bytes)));
}

DecodedValue IntValue(const ItemRead& read) { return AsNumber(Value::Signed(DecodeSigned(read.bytes))); }

DecodedValue RealValue(const ItemRead& read) {
  const std::optional<float> real = DecodeReal(read.bytes);
  if (!real) return read.Invalid();
  return AsNumber(Value::Real(*real));
}

// Two digits per byte; a counter's three digits.
DecodedValue BcdValue(const ItemRead& read) {
  const std::optional<std::int64_t> bcd =
      read.item.width == ItemWidth::Counter ? DecodeCounterBcd(read.bytes) : DecodeBcd(read.bytes);
  if (!bcd) return read.Invalid();
  return AsNumber(Value::Unsigned(*bcd));
}

DecodedValue LRealValue(const ItemRead& read) {
  const double real = std::bit_cast<double>(DecodeUnsigned64(read.bytes));
  if (!std::isfinite(real)) return read.Invalid();
  return AsNumber(Value::Double(real));
}

DecodedValue LIntValue(const ItemRead& read) {
  return AsNumber(Value::Signed(static_cast<std::int64_t>(DecodeUnsigned64(read.bytes))));
}

DecodedValue ULIntValue(const ItemRead& read) {
  return AsNumber(Value::Unsigned64(DecodeUnsigned64(read.bytes)));
}

DecodedValue TimeValue(const ItemRead& read) {
  return AsNumber(Value::Milliseconds(DecodeSigned(read.bytes)));
}

DecodedValue LTimeValue(const ItemRead& read) {
  return AsNumber(Value::Nanoseconds(static_cast<std::int64_t>(DecodeUnsigned64(read.bytes))));
}

DecodedValue S5TimeValue(const ItemRead& read) {
  const std::optional<std::int64_t> ms = DecodeS5Time(read.bytes);
  if (!ms) return read.Invalid();
  return AsNumber(Value::Milliseconds(*ms));
}

DecodedValue TodValue(const ItemRead& read) {
  const std::int64_t ms = DecodeUnsigned(read.bytes);
  if (ms >= kMsPerDay) return read.Invalid();
  return AsNumber(Value::Milliseconds(ms), TimeOfDayText(ms));
}

DecodedValue DateValue(const ItemRead& read) {
  const Timestamp day = DateStamp(DecodeUnsigned(read.bytes));
  return Aged(day, StampText(day).substr(0, 10), read.clock);
}

// A stamp that is none is said before a clock that is unknown.
DecodedValue DtValue(const ItemRead& read) {
  const std::optional<Timestamp> stamp = DecodeDateAndTime(read.bytes);
  if (!stamp) return read.Invalid();
  return Aged(*stamp, StampText(*stamp), read.clock);
}

DecodedValue DtlValue(const ItemRead& read) {
  const std::optional<Timestamp> stamp = DecodeDtl(read.bytes);
  if (!stamp) return read.Invalid();
  return Aged(*stamp, StampText(*stamp), read.clock);
}

DecodedValue CharValue(const ItemRead& read) {
  return AsText(Windows1252ToUtf8(Characters(read.bytes.first(1))));
}

DecodedValue WCharValue(const ItemRead& read) { return AsText(Utf16ToUtf8(Utf16Units(read.bytes.first(2)))); }

// Its maximum and actual length bytes, then the characters.
DecodedValue StringValue(const ItemRead& read) {
  const std::uint32_t actual = read.bytes[1];
  if (auto problem = TextLengthProblem(read, read.bytes[0], actual)) return *problem;
  return AsText(Windows1252ToUtf8(Characters(read.bytes.subspan(2, actual))));
}

// Its maximum and actual length words, then the UTF-16 units.
DecodedValue WStringValue(const ItemRead& read) {
  const auto maximum = static_cast<std::uint32_t>(DecodeUnsigned(read.bytes.first(2)));
  const auto actual = static_cast<std::uint32_t>(DecodeUnsigned(read.bytes.subspan(2, 2)));
  if (auto problem = TextLengthProblem(read, maximum, actual)) return *problem;
  return AsText(Utf16ToUtf8(Utf16Units(read.bytes.subspan(4, 2 * actual))));
}

using enum ItemWidth;
using enum ValueClass;

constexpr WidthSet kAnyWidth{Bit, Byte, Word, DoubleWord, Timer, Counter, Health};
constexpr WidthSet kBytes{Byte, Word, DoubleWord};
constexpr std::uint32_t kMaxStringLength = 254;
constexpr std::uint32_t kMaxWStringLength = 16382;

// Each but Bool (a bit), S5Time, Date and WChar (a word) and Real, Time and
// TOD (a double word) is written on its first byte, whatever its size.
// clang-format off
constexpr std::array kTypes = std::to_array<TypeRow>({
    // marker, name, most N, fits, bytes, per character, class, unit, decoder, invalid value
    {TypeMarker::None, "", 0, kAnyWidth, 0, 0, Number, "", UnsignedValue, ""},
    {TypeMarker::Int, "Int", 0, kBytes, 0, 0, Number, "", IntValue, ""},
    {TypeMarker::Real, "Real", 0, {DoubleWord}, 4, 0, Number, "", RealValue, "REAL value not a number"},
    {TypeMarker::Bcd, "Bcd", 0, kBytes, 0, 0, Number, "", BcdValue, "BCD value invalid"},
    {TypeMarker::Bool, "Bool", 0, {Bit}, 0, 0, Number, "", UnsignedValue, ""},
    {TypeMarker::LReal, "LReal", 0, {Byte}, 8, 0, Number, "", LRealValue, "LREAL value not a number"},
    {TypeMarker::LInt, "LInt", 0, {Byte}, 8, 0, Number, "", LIntValue, ""},
    {TypeMarker::ULInt, "ULInt", 0, {Byte}, 8, 0, Number, "", ULIntValue, ""},
    {TypeMarker::Time, "Time", 0, {DoubleWord}, 4, 0, Number, "ms", TimeValue, ""},
    {TypeMarker::LTime, "LTime", 0, {Byte}, 8, 0, Number, "ms", LTimeValue, ""},
    {TypeMarker::S5Time, "S5Time", 0, {Word}, 2, 0, Number, "ms", S5TimeValue, "BCD value invalid"},
    {TypeMarker::TOD, "TOD", 0, {DoubleWord}, 4, 0, Number, "ms", TodValue, "TOD value invalid"},
    {TypeMarker::Date, "Date", 0, {Word}, 2, 0, Stamp, "s", DateValue, ""},
    {TypeMarker::DT, "DT", 0, {Byte}, 8, 0, Stamp, "s", DtValue, "DT value invalid"},
    {TypeMarker::DTL, "DTL", 0, {Byte}, 12, 0, Stamp, "s", DtlValue, "DTL value invalid"},
    {TypeMarker::Char, "Char", 0, {Byte}, 1, 0, Text, "", CharValue, ""},
    {TypeMarker::WChar, "WChar", 0, {Word}, 2, 0, Text, "", WCharValue, ""},
    {TypeMarker::String, "String", kMaxStringLength, {Byte}, 2, 1, Text, "", StringValue,
     "STRING length invalid"},
    {TypeMarker::WString, "WString", kMaxWStringLength, {Byte}, 4, 2, Text, "", WStringValue,
     "STRING length invalid"},
});
// clang-format on

}  // namespace

DecodedValue ItemRead::Invalid() const { return Invalid(ByteText(bytes)); }

DecodedValue ItemRead::Invalid(std::string_view detail) const {
  return {{}, {}, std::string(type.invalid) + " (" + std::string(detail) + ")", ErrorKind::InvalidValue};
}

std::span<const TypeRow> TypeRows() { return kTypes; }

const TypeRow& TypeOf(TypeMarker marker) {
  const auto row =
      std::find_if(kTypes.begin(), kTypes.end(), [&](const TypeRow& t) { return t.marker == marker; });
  if (row == kTypes.end()) throw std::logic_error("a type marker without its row");
  return *row;
}

const TypeRow& TypeOf(const Item& item) {
  // A timer's two bytes are an S5TIME.
  return TypeOf(item.width == ItemWidth::Timer ? TypeMarker::S5Time : item.marker);
}

std::uint32_t ItemBytes(const Item& item) {
  const TypeRow& type = TypeOf(item);
  if (type.bytes == 0) return ItemSize(item.width);
  return type.bytes + type.bytesPerCharacter * item.textLength;
}

DecodedValue DecodeItemValue(const Item& item, Bytes bytes, const PlcClock& clock) {
  const TypeRow& type = TypeOf(item);
  return type.decode({type, item, bytes, clock});
}

}  // namespace tolvimark
