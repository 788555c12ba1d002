// decode.cpp -- from a PLC's bytes to numbers and texts.
#include "plc/decode.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>

#include "core/item.h"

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

std::int64_t DecodeUnsigned(Bytes bytes) {
  std::int64_t value = 0;
  for (const std::uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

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

DecodedValue DecodeItemValue(const Item& item, Bytes bytes) {
  DecodedValue decoded;
  const auto invalid = [&](std::string_view what) {
    decoded.problem = std::string(what) + " (" + ByteText(bytes) + ")";
    return decoded;
  };
  if (item.width == ItemWidth::Bit) {
    decoded.value = Value::Unsigned((bytes[0] >> item.bit) & 1);
    return decoded;
  }
  if (item.width == ItemWidth::Timer) {
    const std::optional<std::int64_t> ms = DecodeS5Time(bytes);
    if (!ms) return invalid("BCD value invalid");
    decoded.value = Value::Milliseconds(*ms);
    return decoded;
  }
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
    default:
      return invalid("type not decoded");
  }
  return decoded;
}
