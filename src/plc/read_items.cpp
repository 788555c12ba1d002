// read_items.cpp -- reporting the run's items: dump each to the trace, decode
// it, and hand it on as a reading. Each item is reported at its turn, in
// item order, exactly as a read of its own would report it, whether its
// value came in a request of its own or in a combined request ahead of it.
#include "plc/read_items.h"

#include <array>
#include <optional>
#include <vector>

#include "model/data_types.h"
#include "model/item.h"
#include "model/readings.h"
#include "core/trace.h"
#include "plc/check_result.h"
#include "plc/connection.h"
#include "plc/decode.h"
#include "plc/fetch.h"
#include "plc/health.h"
#include "plc/read_plan.h"
#include "text/text.h"

namespace tolvimark {

namespace {

constexpr std::string_view kCounterReadOperation = "Z-Read";

// A counter's value is its word, decoded as every other item's; the line
// names the counter by number, and a number beyond 32 bits is traced as the
// line writes it.
void ReadCounterItem(PlcConnection& connection, const Item& item, const Fetched* fetched, const PlcClock& clock,
                     const PlcReport& report) {
  if (!item.numberFailure.empty()) throw ConversionError::WithMessage(item.numberFailure);
  // Each item's lines are made only while the trace is on.
  if (report.trace.IsOn()) {
    const std::string number = item.counterNumber ? std::to_string(*item.counterNumber) : item.numberText;
    report.trace.Write("Set Start=" + number + ", Items=1, Size=2");
  }
  std::array<std::uint8_t, 2> buffer{};
  if (!CheckResult(report, FetchValue(connection, LocationOf(item), fetched, buffer), kCounterReadOperation, &item)) {
    return;
  }
  if (report.trace.IsOn()) report.trace.Write("DMP " + HexDump(buffer));
  const DecodedValue value = DecodeItemValue(item, buffer, clock);
  if (!value.problem.empty()) return ReportItemProblem(report, item, value.problem, value.problemKind);
  report.readings.Channel(ReadingOf(item, value.value));
}

// Hands on an item's decoded value: a channel, with the stamp or the time
// of day as text beside it, or a text reading.
void ReportValue(const Item& item, DecodedValue value, const PlcReport& report) {
  if (ClassOf(item.marker) == ValueClass::Text) {
    report.readings.Text({TextReading::Kind::Text, &item, {}, {}, std::move(value.text)});
    return;
  }
  ChannelReading reading = ReadingOf(item, value.value);
  reading.text = std::move(value.text);
  report.readings.Channel(reading);
}

void ReadAddressItem(PlcConnection& connection, const Item& item, const Fetched* fetched, const PlcClock& clock,
                     const PlcReport& report) {
  if (!item.problem.empty()) return ReportItemProblem(report, item, item.problem, item.problemKind);
  const std::uint32_t size = ItemBytes(item);
  if (report.trace.IsOn()) report.trace.Write("Set " + item.address + ", Items=1, Size=" + std::to_string(size));
  std::vector<std::uint8_t> buffer(size);
  if (!CheckResult(report, FetchValue(connection, LocationOf(item), fetched, buffer), item.address + "-Read",
                   &item)) {
    return;
  }

  if (report.trace.IsOn()) report.trace.Write("DMP " + HexDump(buffer));
  DecodedValue value = DecodeItemValue(item, buffer, clock);
  if (!value.problem.empty()) return ReportItemProblem(report, item, value.problem, value.problemKind);
  ReportValue(item, std::move(value), report);
}

void ReadOneItem(PlcConnection& connection, const Item& item, const Fetched* fetched, const PlcClock& clock,
                 const PlcReport& report) {
  // An address that fits no form (any area's) is reported, never read.
  if (ReadsAsCounter(item)) return ReadCounterItem(connection, item, fetched, clock, report);
  ReadAddressItem(connection, item, fetched, clock, report);
}

}  // namespace

void ReadItem(PlcConnection& connection, const Item& item, const PlcReport& report, const PlcClock& plcClock) {
  ReadOneItem(connection, item, nullptr, plcClock, report);
}

void ReadItems(PlcConnection& connection, const std::vector<Item>& items, RequestMode mode,
               const PlcClock& plcClock, const PlcReport& report) {
  // The CPU's health comes last, from its system status lists.
  std::vector<const Item*> values;
  std::vector<const Item*> healthItems;
  for (const Item& item : items) {
    if (IsHealthItem(item)) {
      healthItems.push_back(&item);
    } else {
      values.push_back(&item);
    }
  }

  const int negotiated = connection.Pdu().negotiated;
  if (mode == RequestMode::Single || negotiated < kSmallestPdu) {
    for (const Item* item : values) ReadItem(connection, *item, report, plcClock);
  } else {
    // Values are fetched ahead of their turn, each reported at its turn.
    CombinedFetcher fetcher(connection, values, negotiated, report.trace);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Fetched* fetched = fetcher.For(i);
      ReadOneItem(connection, *values[i], fetched, plcClock, report);
    }
  }
  ReadHealthItems(connection, healthItems, plcClock, report);
}

}  // namespace tolvimark
