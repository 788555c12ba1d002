// fuzz_parse_hex_word.cpp -- ParseHexWord always gives 0..65535, and the
// value a reference computes: after an optional "$" the next four characters
// (at most), exactly four of them or 0, each hex digit by its value and any
// other character as 0.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "plc/connect.h"

using namespace tolvimark;

namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int Reference(std::string_view text) {
  if (text.starts_with('$')) text = text.substr(1, 4);
  if (text.size() != 4) return 0;
  int value = 0;
  for (char c : text) value = value * 16 + Nibble(c);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int value = ParseHexWord(text);
  FUZZ_CHECK(value >= 0 && value <= 65535);
  FUZZ_CHECK(value == Reference(text));
  return 0;
}
