// decode.cpp -- from a PLC's bytes to numbers and texts.
#include "plc/decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/item.h"
#include "plc/health.h"
#include "text/unicode.h"

namespace {

// The dump pads the bytes with " .." up to this length.
constexpr std::size_t kHexDumpMinLength = 40;

std::string HexByte(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

}  // namespace

std::string HexDump(Bytes bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) text.append(HexByte(byte)).append(" ");
  while (text.size() < kHexDumpMinLength) text += " ..";
  return text;
}

std::string ByteText(Bytes bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += HexByte(byte);
  }
  return text;
}

std::uint64_t DecodeUnsigned64(Bytes bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

std::int64_t DecodeUnsigned(Bytes bytes) { return static_cast<std::int64_t>(DecodeUnsigned64(bytes)); }

std::optional<std::int64_t> DecodeCounterBcd(Bytes bytes) {
  const int digits[] = {bytes[0] & 0x0F, bytes[1] >> 4, bytes[1] & 0x0F};
  std::int64_t value = 0;
  for (const int digit : digits) {
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::int64_t DecodeSigned(Bytes bytes) {
  const std::int64_t value = DecodeUnsigned(bytes);
  const int bits = static_cast<int>(bytes.size()) * 8;
  if (bits == 0 || bits >= 64) return value;
  const std::int64_t signBit = std::int64_t{1} << (bits - 1);
  return (value & signBit) != 0 ? value - (signBit << 1) : value;
}

std::optional<std::int64_t> DecodeBcd(Bytes bytes) {
  std::int64_t value = 0;
  for (const std::uint8_t byte : bytes) {
    for (const int digit : {byte >> 4, byte & 0x0F}) {
      if (digit > 9) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  return value;
}

std::optional<std::int64_t> DecodeS5Time(Bytes bytes) {
  static constexpr std::int64_t kBaseMs[] = {10, 100, 1000, 10000};
  const std::optional<std::int64_t> digits = DecodeCounterBcd(bytes);
  if (!digits) return std::nullopt;
  return *digits * kBaseMs[(bytes[0] >> 4) & 0x03];
}

std::optional<float> DecodeReal(Bytes bytes) {
  const auto pattern = static_cast<std::uint32_t>(DecodeUnsigned(bytes));
  const float value = std::bit_cast<float>(pattern);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<Timestamp> DecodeDateAndTime(Bytes bytes, bool withMilliseconds) {
  // Every half is a digit, the weekday's too.
  if (!DecodeBcd(bytes.first(withMilliseconds ? 8 : 6))) return std::nullopt;
  const auto field = [&](std::size_t at) { return static_cast<int>(*DecodeBcd(bytes.subspan(at, 1))); };
  const int year = field(0);
  Timestamp stamp{{year >= 90 ? 1900 + year : 2000 + year, field(1), field(2), field(3), field(4), field(5)},
                  withMilliseconds ? field(6) * 10 + (bytes[7] >> 4) : 0};
  const DateTime& t = stamp.time;
  if (!IsDayOfMonth(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return stamp;
}

std::string StampText(const Timestamp& stamp) {
  const DateTime& t = stamp.time;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, stamp.milliseconds);
  return text;
}

namespace {

// A DATE counts its days from this one.
constexpr int kDateEpochYear = 1990;
constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kDtlLastNanosecond = 999999999;
constexpr int kDtlFirstYear = 1970;
constexpr int kDtlLastYear = 2262;

// A STRING's and a WSTRING's two length fields come before the characters.
struct TextLengths {
  std::uint32_t maximum = 0;
  std::uint32_t actual = 0;
};

// The problem of a text whose actual length is more than it holds: more
// than its maximum, or than the N the item reads.
std::string TextLengthProblem(const TextLengths& lengths, std::uint32_t readLength) {
  if (lengths.actual <= lengths.maximum && lengths.actual <= readLength) return {};
  return "STRING length invalid (" + std::to_string(lengths.actual) + " of " +
         std::to_string(std::min(lengths.maximum, readLength)) + ")";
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

// A text item's characters in UTF-8, or its problem.
DecodedValue DecodeText(const Item& item, Bytes bytes) {
  DecodedValue decoded;
  switch (item.marker) {
    case TypeMarker::Char:
      decoded.text = Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), 1));
      break;
    case TypeMarker::WChar:
      decoded.text = Utf16ToUtf8(Utf16Units(bytes.first(2)));
      break;
    case TypeMarker::String: {
      const TextLengths lengths{bytes[0], bytes[1]};
      decoded.problem = TextLengthProblem(lengths, item.textLength);
      if (decoded.problem.empty())
        decoded.text = Windows1252ToUtf8(
            std::string_view(reinterpret_cast<const char*>(bytes.data() + 2), lengths.actual));
      break;
    }
    case TypeMarker::WString: {
      const TextLengths lengths{static_cast<std::uint32_t>(DecodeUnsigned(bytes.first(2))),
                                static_cast<std::uint32_t>(DecodeUnsigned(bytes.subspan(2, 2)))};
      decoded.problem = TextLengthProblem(lengths, item.textLength);
      if (decoded.problem.empty())
        decoded.text = Utf16ToUtf8(Utf16Units(bytes.subspan(4, 2 * lengths.actual)));
      break;
    }
    default:  // no text
      break;
  }
  return decoded;
}

// A point in time: its age at the PLC clock, and the stamp as text.
DecodedValue Aged(const Timestamp& stamp, std::string text, const PlcClock& clock) {
  DecodedValue decoded;
  // Without the PLC's clock there is no age (a LOGO! has none read).
  if (clock.time == kZeroDateTime) {
    decoded.problem = "PLC clock unknown";
    return decoded;
  }
  // A stamp in the PLC's future has a negative age.
  decoded.value = Value::Seconds(MillisecondsFromEpoch(clock.time, clock.milliseconds) -
                                 MillisecondsFromEpoch(stamp.time, stamp.milliseconds));
  decoded.text = std::move(text);
  return decoded;
}

}  // namespace

DecodedValue DecodeItemValue(const Item& item, Bytes bytes, const PlcClock& clock) {
  DecodedValue decoded;
  const auto invalid = [&](std::string_view what) {
    decoded.problem = std::string(what) + " (" + ByteText(bytes) + ")";
    return decoded;
  };
  if (item.width == ItemWidth::Bit) {
    decoded.value = Value::Unsigned((bytes[0] >> item.bit) & 1);
    return decoded;
  }
  const auto timer = [&] {
    const std::optional<std::int64_t> ms = DecodeS5Time(bytes);
    if (!ms) return invalid("BCD value invalid");
    decoded.value = Value::Milliseconds(*ms);
    return decoded;
  };
  if (item.width == ItemWidth::Timer) return timer();
  switch (item.marker) {
    case TypeMarker::None:
      decoded.value = Value::Unsigned(DecodeUnsigned(bytes));
      break;
    case TypeMarker::Int:
      decoded.value = Value::Signed(DecodeSigned(bytes));
      break;
    case TypeMarker::Bcd: {
      const std::optional<std::int64_t> bcd = DecodeBcd(bytes);
      if (!bcd) return invalid("BCD value invalid");
      decoded.value = Value::Unsigned(*bcd);
      break;
    }
    case TypeMarker::Real: {
      const std::optional<float> real = DecodeReal(bytes);
      if (!real) return invalid("REAL value not a number");
      decoded.value = Value::Real(*real);
      break;
    }
    case TypeMarker::LReal: {
      const double real = std::bit_cast<double>(DecodeUnsigned64(bytes));
      if (!std::isfinite(real)) return invalid("LREAL value not a number");
      decoded.value = Value::Double(real);
      break;
    }
    case TypeMarker::LInt:
      decoded.value = Value::Signed(static_cast<std::int64_t>(DecodeUnsigned64(bytes)));
      break;
    case TypeMarker::ULInt:
      decoded.value = Value::Unsigned64(DecodeUnsigned64(bytes));
      break;
    case TypeMarker::Time:
      decoded.value = Value::Milliseconds(DecodeSigned(bytes));
      break;
    case TypeMarker::LTime:
      decoded.value = Value::Nanoseconds(static_cast<std::int64_t>(DecodeUnsigned64(bytes)));
      break;
    case TypeMarker::S5Time:
      return timer();
    case TypeMarker::TOD: {
      const std::int64_t ms = DecodeUnsigned(bytes);
      if (ms >= kMsPerDay) return invalid("TOD value invalid");
      decoded.value = Value::Milliseconds(ms);
      decoded.text = TimeOfDayText(ms);
      break;
    }
    case TypeMarker::Date: {
      const Timestamp day = DateStamp(DecodeUnsigned(bytes));
      return Aged(day, StampText(day).substr(0, 10), clock);
    }
    case TypeMarker::DT: {
      const std::optional<Timestamp> stamp = DecodeDateAndTime(bytes);
      if (!stamp) return invalid("DT value invalid");
      return Aged(*stamp, StampText(*stamp), clock);
    }
    case TypeMarker::DTL: {
      const std::optional<Timestamp> stamp = DecodeDtl(bytes);
      if (!stamp) return invalid("DTL value invalid");
      return Aged(*stamp, StampText(*stamp), clock);
    }
    case TypeMarker::Char:
    case TypeMarker::WChar:
    case TypeMarker::String:
    case TypeMarker::WString:
      return DecodeText(item, bytes);
  }
  return decoded;
}
