// read_item.cpp -- one item per request: read it, dump it to the trace,
// decode it, and hand it to the output.
#include "plc/read_item.h"

#include <array>

#include "core/item.h"
#include "core/trace.h"
#include "output/output.h"
#include "plc/client.h"
#include "plc/decode.h"
#include "text/text.h"

namespace {

// The S7 protocol carries a counter number in 24 bits; Snap7 silently drops
// any higher bits, so such a number would read another counter.
constexpr int kHighestCounterNumber = 0xFFFFFF;
// Snap7's own code for "invalid param(s) supplied".
constexpr int kInvalidParameterCode = 0x00200000;

constexpr std::string_view kCounterReadOperation = "Z-Read";

int ReadCounter(TS7Client& client, int number, std::array<std::uint8_t, 2>& buffer) {
  if (number < 0 || number > kHighestCounterNumber) return kInvalidParameterCode;
  return client.ReadCounters(number, 1, buffer.data());
}

// A reading that is no number of its kind is reported, never replaced by
// another value.
void ReportInvalidValue(const std::string& message) {
  WriteTrace("SPS " + message);
  ReportOperationError(message);
}

void ReadCounterItem(TS7Client& client, const Item& item) {
  const int number = TextToInteger(item.numberText);
  WriteTrace("Set Start=" + std::to_string(number) + ", Items=1, Size=2");
  std::array<std::uint8_t, 2> buffer{};
  if (!CheckResult(ReadCounter(client, number, buffer), kCounterReadOperation)) return;

  WriteTrace("DMP " + HexDump(buffer));
  std::int64_t value = DecodeUnsigned(buffer);
  if (item.marker == TypeMarker::Bcd) {
    const std::optional<std::int64_t> bcd = DecodeCounterBcd(buffer);
    if (!bcd) return ReportInvalidValue(item.name + ": BCD value invalid (" + ByteText(buffer) + ")");
    value = *bcd;
  }
  WriteChannel(item.name, std::to_string(value), item.unit);
}

}  // namespace

void ReadItem(TS7Client& client, const Item& item) { ReadCounterItem(client, item); }
