// bytes.cpp -- numbers, BCD digits, reals and stamps from a PLC's bytes.
#include "model/bytes.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "model/calendar.h"

namespace tolvimark {

// Turns big-endian PLC bytes into numbers and stamps, and both into text. DecodeUnsigned64 is the
// base of the binary decoders, while the BCD ones work on half bytes and give nothing when one is
// above 9. DecodeS5Time builds on DecodeCounterBcd, and DecodeDateAndTime on DecodeBcd and the
// calendar's day check. Several index or slice their bytes unchecked, so the caller must pass
// enough of them.
std::string ByteText(Bytes bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += hex;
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
  // The high half of byte 0 is no digit and is ignored here; DecodeS5Time takes its time base from
  // it.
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
  // No bytes would give a negative shift below; 64 bits already carry their sign through the cast.
  if (bits == 0 || bits >= 64) return value;
  const std::int64_t signBit = std::int64_t{1} << (bits - 1);
  // Takes off 2^bits when the sign bit is set: FF FE reads as 65534, less 65536 is -2.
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
  // Bytes 21 27 hold the digits 127 and base 2, so 127 * 1000 = 127000 ms.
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
  // The check above covered every byte read through this, so the optional holds a value.
  const auto field = [&](std::size_t at) { return static_cast<int>(*DecodeBcd(bytes.subspan(at, 1))); };
  const int year = field(0);
  // Byte 6 gives the upper two digits, byte 7's high half the last: 25 04 is 25 * 10 + 0 = 250 ms.
  Timestamp stamp{{year >= 90 ? 1900 + year : 2000 + year, field(1), field(2), field(3), field(4), field(5)},
                  withMilliseconds ? field(6) * 10 + (bytes[7] >> 4) : 0};
  const DateTime& t = stamp.time;
  // Valid digits can still name no date or time, such as month 13.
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

}  // namespace tolvimark
