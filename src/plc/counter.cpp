// counter.cpp -- one counter per request: read it, dump it to the trace,
// decode it as binary or BCD, and hand it to the output.
#include "plc/counter.h"

#include <array>
#include <cstdio>

#include "output/output.h"
#include "plc/client.h"
#include "run/run_state.h"
#include "run/trace.h"
#include "text/text.h"

namespace {

// The S7 protocol carries a counter number in 24 bits; Snap7 silently drops
// any higher bits, so such a number would read another counter.
constexpr int kHighestCounterNumber = 0xFFFFFF;
// Snap7's own code for "invalid param(s) supplied".
constexpr int kInvalidParameterCode = 0x00200000;
// The dump pads the bytes with " .." up to this length.
constexpr std::size_t kHexTextMinLength = 40;

const std::string kReadOperation = std::string(kAreaCode) + "-Read";

int CounterNumber(std::string_view itemText) {
  const std::string_view rest = Mid(itemText, 2, 99);
  const std::size_t colon = rest.find(':');
  return TextToInteger(colon == std::string_view::npos ? std::string_view() : rest.substr(0, colon));
}

int ReadCounter(int number, std::array<std::uint8_t, 2>& buffer) {
  if (number < 0 || number > kHighestCounterNumber) return kInvalidParameterCode;
  // A connection that failed is not asked again: each further read would cost
  // a receive timeout, and a late answer to an earlier request would be taken
  // for the answer to the next one.
  if (g_run.connectionFailure != 0) return g_run.connectionFailure;
  const int code = Cli_CTRead(g_run.client->Handle(), number, 1, buffer.data());
  RememberConnectionFailure(code);
  return code;
}

// The three BCD digits: the low half of byte 0, then both halves of byte 1.
bool DecodeBcd(const std::string& hexText, std::int32_t& value) {
  try {
    value = TextToInteger(hexText.substr(1, 1) + hexText.substr(3, 2));
    return true;
  } catch (const ConversionError&) {
    return false;
  }
}

}  // namespace

std::string HexText(std::uint8_t high, std::uint8_t low) {
  char bytes[8];
  std::snprintf(bytes, sizeof bytes, "%02X %02X ", high, low);
  std::string text = bytes;
  while (text.size() < kHexTextMinLength) text += " ..";
  return text;
}

ChannelLabel SplitItemText(std::string_view itemText, bool bcd) {
  ChannelLabel label{std::string(itemText), bcd ? "Bcd.Val" : "Value"};
  const std::size_t semicolon = itemText.find(';');
  if (semicolon != std::string_view::npos) {
    label.name = std::string(itemText.substr(0, semicolon));
    label.unit = std::string(itemText.substr(semicolon + 1, 99));
    if (bcd) label.unit = std::string(Before(label.unit, ";"));
  }
  return label;
}

void ReadCounterItem(std::string_view itemText) {
  const int number = CounterNumber(itemText);
  WriteTrace("Set Start=" + std::to_string(number) + ", Items=1, Size=2");
  std::array<std::uint8_t, 2> buffer{};
  if (!CheckResult(ReadCounter(number, buffer), kReadOperation)) return;

  const std::string hexText = HexText(buffer[0], buffer[1]);
  WriteTrace("DMP " + hexText);
  const bool bcd = Contains(itemText, ";Bcd");
  const ChannelLabel label = SplitItemText(itemText, bcd);
  if (bcd) {
    std::int32_t value = 0;
    if (!DecodeBcd(hexText, value)) {
      // A reading that is no BCD number is reported, never replaced by an
      // earlier counter's value.
      const std::string message = label.name + ": BCD value invalid (" + hexText.substr(0, 5) + ")";
      WriteTrace("SPS " + message);
      ReportOperationError(message);
      return;
    }
    g_run.lastValue = value;
  } else {
    g_run.lastValue =
        ParseHexWord("00" + hexText.substr(0, 2)) * 256 + ParseHexWord("00" + hexText.substr(3, 2));
  }
  WriteChannel(label.name, std::to_string(g_run.lastValue), label.unit);
}
