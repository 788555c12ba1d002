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

// The S7 protocol carries a counter or timer number, and a bit address
// (byte * 8 + bit), in 24 bits; Snap7 silently drops any higher bits, so such
// an address would read something else.
constexpr std::uint64_t kHighestNumber = 0xFFFFFF;
constexpr std::uint64_t kHighestByte = 2097151;
constexpr std::uint64_t kHighestBlock = 65535;
// Snap7's own code for "invalid param(s) supplied".
constexpr int kInvalidParameterCode = 0x00200000;

// Snap7's area codes and word lengths.
constexpr int kAreaInputs = 0x81;
constexpr int kAreaOutputs = 0x82;
constexpr int kAreaMerkers = 0x83;
constexpr int kAreaDataBlock = 0x84;
constexpr int kAreaTimers = 0x1D;
constexpr int kWordLengthByte = 0x02;
constexpr int kWordLengthTimer = 0x1D;

constexpr std::string_view kCounterReadOperation = "Z-Read";

int ReadCounter(TS7Client& client, int number, std::array<std::uint8_t, 2>& buffer) {
  if (number < 0 || static_cast<std::uint64_t>(number) > kHighestNumber) return kInvalidParameterCode;
  return client.ReadCounters(number, 1, buffer.data());
}

// A reading that is no number of its kind, or an item that cannot be read,
// is reported, never replaced by another value.
void ReportItemError(const std::string& message) {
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
    if (!bcd) return ReportItemError(item.name + ": BCD value invalid (" + ByteText(buffer) + ")");
    value = *bcd;
  }
  WriteChannel({item.name, std::to_string(value), item.unit, item.area});
}

bool InRange(const Item& item) {
  if (item.area == ItemArea::Timer) return item.offset <= kHighestNumber;
  if (item.area == ItemArea::DataBlock && (item.block < 1 || item.block > kHighestBlock)) return false;
  return item.offset <= kHighestByte;
}

int AreaCode(ItemArea area) {
  switch (area) {
    case ItemArea::Timer:
      return kAreaTimers;
    case ItemArea::DataBlock:
      return kAreaDataBlock;
    case ItemArea::Merker:
      return kAreaMerkers;
    case ItemArea::Input:
      return kAreaInputs;
    case ItemArea::Output:
    case ItemArea::Counter:
      break;
  }
  return kAreaOutputs;
}

int ReadAddress(TS7Client& client, const Item& item, std::uint32_t size, std::uint8_t* buffer) {
  if (!InRange(item)) return kInvalidParameterCode;
  if (item.area == ItemArea::Timer) {
    return client.ReadArea(kAreaTimers, 0, static_cast<int>(item.offset), 1, kWordLengthTimer, buffer);
  }
  // A bit is read as its whole byte.
  return client.ReadArea(AreaCode(item.area), static_cast<int>(item.block), static_cast<int>(item.offset),
                         static_cast<int>(size), kWordLengthByte, buffer);
}

void ReadAddressItem(TS7Client& client, const Item& item) {
  if (!item.problem.empty()) return ReportItemError(item.name + ": " + item.problem);
  const std::uint32_t size = ItemSize(item.width);
  WriteTrace("Set " + item.address + ", Items=1, Size=" + std::to_string(size));
  std::array<std::uint8_t, 4> buffer{};
  if (!CheckResult(ReadAddress(client, item, size, buffer.data()), item.address + "-Read")) return;

  const Bytes bytes(buffer.data(), size);
  WriteTrace("DMP " + HexDump(bytes));
  const DecodedValue value = DecodeItemValue(item, bytes);
  if (!value.problem.empty()) return ReportItemError(item.name + ": " + value.problem);
  WriteChannel({item.name, value.text, item.unit, item.area, value.decimal});
}

}  // namespace

void ReadItem(TS7Client& client, const Item& item) {
  if (item.area == ItemArea::Counter) return ReadCounterItem(client, item);
  ReadAddressItem(client, item);
}
