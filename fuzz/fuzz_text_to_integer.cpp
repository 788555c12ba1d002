// fuzz_text_to_integer.cpp -- TextToInteger and IsIntegerText against a
// reference conversion written from their stated rules: optional blanks, at
// most one sign, then decimal digits (checked against strtoll and the 32-bit
// range) or up to 8 significant hexadecimal digits after "$", "x", "X", "0x"
// or "0X"; the same form with digits of any number, whatever the value, for
// IsIntegerText.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/text.h"

using namespace tolvimark;

namespace {

bool IsHexDigit(char c) {
  return c != '\0' && std::string_view("0123456789abcdefABCDEF").find(c) != std::string_view::npos;
}
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value TextToInteger gives, and whether the text has its form at all.
struct Expected {
  std::optional<std::int32_t> value;
  bool form = false;
};

Expected Reference(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view rest = text.substr(i);

  std::size_t prefix = 0;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    prefix = 2;
  } else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    prefix = 1;
  }
  if (prefix != 0) {
    std::string_view digits = rest.substr(prefix);
    if (digits.empty()) return {};
    for (char c : digits) {
      if (!IsHexDigit(c)) return {};
    }
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 8) return {std::nullopt, true};
    std::uint32_t pattern =
        static_cast<std::uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
    if (negative) pattern = 0u - pattern;
    return {static_cast<std::int32_t>(pattern), true};
  }

  if (rest.empty()) return {};
  for (char c : rest) {
    if (!IsDecimalDigit(c)) return {};
  }
  const std::string number = (negative ? "-" : "") + std::string(rest);
  errno = 0;
  const long long value = std::strtoll(number.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return {std::nullopt, true};
  return {static_cast<std::int32_t>(value), true};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Expected reference = Reference(text);
  const std::optional<std::int32_t>& expected = reference.value;
  FUZZ_CHECK(IsIntegerText(text) == reference.form);
  try {
    const int value = TextToInteger(text);
    FUZZ_CHECK(expected.has_value());
    FUZZ_CHECK(value == *expected);
  } catch (const ConversionError& failure) {
    FUZZ_CHECK(!expected.has_value());
    // The message holds the text byte for byte, a NUL written as "\0" so
    // that it cannot end the C string early.
    std::string shown;
    for (const char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    const std::string message = "'" + shown + "' is not a valid integer value";
    FUZZ_CHECK(std::string_view(failure.what()) == message);
  } catch (...) {
    FUZZ_CHECK(!"TextToInteger threw something other than ConversionError");
  }
  return 0;
}
