// decode.cpp -- from a PLC's bytes to numbers and texts.
#include "plc/decode.h"

#include <cstdio>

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
