// decode.cpp -- the trace's dump of a PLC's bytes.
#include "plc/decode.h"

#include <algorithm>
#include <string_view>

namespace tolvimark {

namespace {

// The dump pads the bytes with " .." up to this length.
constexpr std::size_t kHexDumpMinLength = 40;

}  // namespace

std::string HexDump(Bytes bytes) {
  // Each byte as two upper-case hex digits and a blank.
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  text.reserve(std::max(bytes.size() * 3, kHexDumpMinLength) + 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
    text += ' ';
  }
  while (text.size() < kHexDumpMinLength) text += " ..";
  return text;
}

}  // namespace tolvimark
