// decode.cpp -- the trace's dump of a PLC's bytes.
#include "plc/decode.h"

#include <cstdio>

namespace tolvimark {

namespace {

// The dump pads the bytes with " .." up to this length.
constexpr std::size_t kHexDumpMinLength = 40;

}  // namespace

std::string HexDump(Bytes bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", byte);
    text += hex;
  }
  while (text.size() < kHexDumpMinLength) text += " ..";
  return text;
}

}  // namespace tolvimark
