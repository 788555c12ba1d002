// read_item.cpp -- reading the run's items: dump each to the trace, decode
// it, and hand it on as a reading. Values are fetched one per request, or in as
// few combined requests as the PDU allows; either way each item is reported
// at its turn, in item order, exactly as a read of its own would report it.
#include "plc/read_item.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/calendar.h"
#include "core/item.h"
#include "core/readings.h"
#include "core/trace.h"
#include "platform/platform.h"
#include "plc/check_result.h"
#include "plc/client.h"
#include "plc/decode.h"
#include "plc/health.h"
#include "plc/read_plan.h"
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
constexpr int kAreaCounters = 0x1C;
constexpr int kAreaTimers = 0x1D;
constexpr int kWordLengthByte = 0x02;
constexpr int kWordLengthCounter = 0x1C;
constexpr int kWordLengthTimer = 0x1D;

constexpr std::string_view kCounterReadOperation = "Z-Read";

int AreaCode(ItemArea area) {
  switch (area) {
    case ItemArea::Counter:
      return kAreaCounters;
    case ItemArea::Timer:
      return kAreaTimers;
    case ItemArea::DataBlock:
      return kAreaDataBlock;
    case ItemArea::Merker:
      return kAreaMerkers;
    case ItemArea::Input:
      return kAreaInputs;
    case ItemArea::Output:
    case ItemArea::Cpu:  // never read as an area
      break;
  }
  return kAreaOutputs;
}

// True when every byte of the item's value can be addressed.
bool InRange(const Item& item) {
  if (item.area == ItemArea::Timer) return item.offset <= kHighestNumber;
  if (item.area == ItemArea::DataBlock && (item.block < 1 || item.block > kHighestBlock)) return false;
  return item.offset + ItemBytes(item) - 1 <= kHighestByte;
}

// Where the value of a counter with this number lies; nothing when the
// number cannot be sent.
std::optional<Location> CounterLocation(int number) {
  if (number < 0 || static_cast<std::uint64_t>(number) > kHighestNumber) return std::nullopt;
  return Location{kAreaCounters, kWordLengthCounter, 0, number, 1, 2};
}

// Where the value of an item other than a counter lies; nothing when it is
// not read at all. A bit is read as its whole byte.
std::optional<Location> AddressLocation(const Item& item) {
  if (!item.problem.empty() || !InRange(item)) return std::nullopt;
  if (item.area == ItemArea::Timer) {
    return Location{kAreaTimers, kWordLengthTimer, 0, static_cast<int>(item.offset), 1, 2};
  }
  return Location{AreaCode(item.area),
                  kWordLengthByte,
                  static_cast<int>(item.block),
                  static_cast<int>(item.offset),
                  static_cast<int>(ItemBytes(item)),
                  1};
}

// An item's bytes as combined requests fetched them, in one piece or in
// several: the item's result code (the first failed piece's), and on 0 its
// bytes.
struct Fetched {
  int code = 0;
  std::vector<std::uint8_t> bytes;
  std::size_t filled = 0;  // bytes fetched so far, from the first: a piece follows the one before

  bool Whole() const { return filled == bytes.size(); }
};

// Gives an item its bytes: `fetched` when combined requests have read them,
// else a read of its own now (Snap7 splits a value longer than one reply
// carries into as many requests as it needs).
int ReadValue(TS7Client& client, const Location& location, const Fetched* fetched, std::uint8_t* buffer) {
  if (fetched != nullptr) {
    std::copy_n(fetched->bytes.begin(), location.Bytes(), buffer);
    return fetched->code;
  }
  if (location.area == kAreaCounters) return client.ReadCounters(location.start, location.amount, buffer);
  return client.ReadArea(location.area, location.block, location.start, location.amount, location.wordLength,
                         buffer);
}

// True for a counter whose number is no number at all: its turn ends the run.
bool EndsTheRun(const Item& item) {
  return item.area == ItemArea::Counter && item.problem.empty() && !item.numberFailure.empty();
}

// Where an item's value lies; nothing when it is not sent (an address that
// is not understood or out of range, a counter number beyond 32 bits or no
// number at all).
std::optional<Location> LocationOf(const Item& item) {
  if (item.area != ItemArea::Counter || !item.problem.empty()) return AddressLocation(item);
  if (!item.counterNumber) return std::nullopt;
  return CounterLocation(*item.counterNumber);
}

void ReadCounterItem(TS7Client& client, const Item& item, const Fetched* fetched, const PlcReport& report) {
  if (!item.numberFailure.empty()) throw ConversionError::WithMessage(item.numberFailure);
  // A number beyond 32 bits is traced as the line writes it.
  report.trace.Write("Set Start=" + (item.counterNumber ? std::to_string(*item.counterNumber) : item.numberText) +
                     ", Items=1, Size=2");
  std::array<std::uint8_t, 2> buffer{};
  const std::optional<Location> location = LocationOf(item);
  const int code = location ? ReadValue(client, *location, fetched, buffer.data()) : kInvalidParameterCode;
  if (!CheckResult(report, code, kCounterReadOperation, item.name)) return;

  report.trace.Write("DMP " + HexDump(buffer));
  std::int64_t value = DecodeUnsigned(buffer);
  if (item.marker == TypeMarker::Bcd) {
    const std::optional<std::int64_t> bcd = DecodeCounterBcd(buffer);
    if (!bcd) return ReportItemProblem(report, item, "BCD value invalid (" + ByteText(buffer) + ")");
    value = *bcd;
  }
  report.readings.Channel(ReadingOf(item, Value::Unsigned(value)));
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

void ReadAddressItem(TS7Client& client, const Item& item, const Fetched* fetched, const PlcClock& clock,
                     const PlcReport& report) {
  if (!item.problem.empty()) return ReportItemProblem(report, item, item.problem);
  const std::uint32_t size = ItemBytes(item);
  report.trace.Write("Set " + item.address + ", Items=1, Size=" + std::to_string(size));
  std::vector<std::uint8_t> buffer(size);
  const std::optional<Location> location = AddressLocation(item);
  const int code = location ? ReadValue(client, *location, fetched, buffer.data()) : kInvalidParameterCode;
  if (!CheckResult(report, code, item.address + "-Read", item.name)) return;

  report.trace.Write("DMP " + HexDump(buffer));
  DecodedValue value = DecodeItemValue(item, buffer, clock);
  if (!value.problem.empty()) return ReportItemProblem(report, item, value.problem);
  ReportValue(item, std::move(value), report);
}

void ReadOneItem(TS7Client& client, const Item& item, const Fetched* fetched, const PlcClock& clock,
                 const PlcReport& report) {
  // An address that fits no form (any area's) is reported, never read.
  if (item.area == ItemArea::Counter && item.problem.empty()) return ReadCounterItem(client, item, fetched, report);
  ReadAddressItem(client, item, fetched, clock, report);
}

// Reads the items in as few requests as the PDU allows, ahead of their turn,
// and reports each at its turn.
class CombinedReader {
 public:
  CombinedReader(TS7Client& client, const std::vector<const Item*>& items, int pduLength,
                 const PlcClock& clock, const PlcReport& report)
      : client_(client),
        report_(report),
        clock_(clock),
        items_(items),
        fetched_(items.size()),
        pduLength_(pduLength) {
    locations_.reserve(items.size());
    for (const Item* item : items) locations_.push_back(LocationOf(*item));
  }

  void ReadAll() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (mode_ == Mode::Combined && i >= readAhead_ && !EndsTheRun(*items_[i])) FetchFrom(i);
      // An item whose pieces were not all fetched (the PLC refused a later
      // request) is read on its own.
      const bool whole = fetched_[i] && fetched_[i]->Whole();
      ReadOneItem(client_, *items_[i], whole ? &*fetched_[i] : nullptr, clock_, report_);
    }
  }

 private:
  // Combined until the PLC refuses a combined request; from then on every
  // item is read at its turn in a request of its own.
  enum class Mode { Combined, OnePerRequest };

  // Fetches the values of the items from `first` up to the end, or up to a
  // counter whose number ends the run: nothing from it on is read ahead.
  void FetchFrom(std::size_t first) {
    std::vector<PlannedValue> values;
    std::size_t end = first;
    for (; end < items_.size() && !EndsTheRun(*items_[end]); ++end) {
      if (locations_[end]) values.push_back({end, *locations_[end]});
    }
    readAhead_ = end;
    const std::vector<PlannedValue> again = Fetch(PlanFewestRequests(values, pduLength_));
    // A range that failed as a whole is read again value by value, so that
    // only the values that fail report it; a value in pieces is read again
    // whole, each piece.
    if (mode_ == Mode::Combined && !again.empty()) {
      for (const PlannedValue& value : again) fetched_[value.item].reset();
      Fetch(PlanUnits(again, pduLength_, false));
    }
  }

  // Reads `units` in as few requests as fit and hands each item its bytes or
  // its code. Returns the values of the ranges that failed as a whole.
  std::vector<PlannedValue> Fetch(const std::vector<ReadUnit>& units) {
    std::vector<PlannedValue> failed;
    for (const std::vector<std::size_t>& request : PlanRequests(units, pduLength_)) {
      std::vector<std::vector<std::uint8_t>> buffers;
      std::vector<ReadRequestItem> read;
      for (const std::size_t u : request) {
        const Location& at = units[u].location;
        buffers.emplace_back(static_cast<std::size_t>(at.Bytes()));
        read.push_back({at.area, at.wordLength, at.block, at.start, at.amount, buffers.back().data(), 0});
      }
      const int code = client_.ReadMultiple(read);
      if (code != 0 && !IsConnectionFailure(code)) {
        // The PLC does not take several items in one request.
        report_.trace.Write("SPS Combined read refused --> " + ResultErrorText(code) +
                   ", reading one item per request");
        mode_ = Mode::OnePerRequest;
        return {};
      }
      for (std::size_t k = 0; k < request.size(); ++k) {
        const ReadUnit& unit = units[request[k]];
        if (Deliver(unit, read[k].result, buffers[k])) continue;
        for (const std::size_t i : unit.items) {
          const bool listed =
              std::any_of(failed.begin(), failed.end(), [&](const PlannedValue& v) { return v.item == i; });
          if (!listed) failed.push_back({i, *locations_[i]});
        }
      }
    }
    return failed;
  }

  // Gives each item of `unit` the bytes of its value that lie in `data` (all
  // of them, or one piece), or the unit's code. False, giving nothing, when a
  // range of several items failed as a whole (not at the connection): each
  // of them is to be read on its own.
  bool Deliver(const ReadUnit& unit, int result, const std::vector<std::uint8_t>& data) {
    if (result != 0 && unit.items.size() > 1 && !IsConnectionFailure(result)) return false;
    const Location& range = unit.location;
    for (const std::size_t i : unit.items) {
      const Location& at = *locations_[i];
      std::optional<Fetched>& fetched = fetched_[i];
      if (!fetched) fetched = Fetched{0, std::vector<std::uint8_t>(static_cast<std::size_t>(at.Bytes())), 0};
      // The bytes of the value that lie in the range, counted from the
      // value's first.
      const int first = (std::max(at.start, range.start) - at.start) * at.elementBytes;
      const int end =
          (std::min(at.start + at.amount, range.start + range.amount) - at.start) * at.elementBytes;
      // The planner puts each value inside its range, or its pieces in order
      // into consecutive ranges; anything else is a fault of the plan, never
      // a reason to copy other bytes.
      if (end <= first || first != static_cast<int>(fetched->filled) ||
          range.Bytes() != static_cast<int>(data.size())) {
        throw std::logic_error("read plan: " + items_[i]->address + " lies outside its range");
      }
      if (result == 0) {
        std::copy(data.begin() + (at.start - range.start) * at.elementBytes + first,
                  data.begin() + (at.start - range.start) * at.elementBytes + end,
                  fetched->bytes.begin() + first);
      } else if (fetched->code == 0) {
        fetched->code = result;
      }
      fetched->filled = static_cast<std::size_t>(end);
    }
    return true;
  }

  TS7Client& client_;
  const PlcReport report_;
  const PlcClock& clock_;
  const std::vector<const Item*>& items_;
  std::vector<std::optional<Location>> locations_;  // where each item's value lies, if it is sent
  std::vector<std::optional<Fetched>> fetched_;     // what was read ahead for each item
  const int pduLength_;
  std::size_t readAhead_ = 0;  // the items before this one are fetched or need no read
  Mode mode_ = Mode::Combined;
};

}  // namespace

std::optional<PlcClock> ReadClock(TS7Client& client, const PlcReport& report) {
  // A non-zero code leaves the zero date and time: the clock is read once.
  // A connection that failed here is not trusted for the items either.
  PlcClock clock;
  int code = 0;
  int plcMs = 0;
  int beforeMs = 0;
  int afterMs = 0;
  const DateTime before = platform::LocalTimeNow(beforeMs);
  try {
    code = client.ReadPlcClock(clock.time, plcMs);
  } catch (...) {
    report.trace.Write("SPS " + std::string(kClockFailed));
    report.readings.Abort(kClockFailed);
    return std::nullopt;
  }
  const DateTime after = platform::LocalTimeNow(afterMs);
  if (code == 0 && clock.time != kZeroDateTime) {
    // The PLC's clock against the host's halfway through the read.
    const std::int64_t start = MillisecondsFromEpoch(before, beforeMs);
    const std::int64_t host = start + (MillisecondsFromEpoch(after, afterMs) - start) / 2;
    clock.milliseconds = plcMs;
    clock.offsetMs = MillisecondsFromEpoch(clock.time, plcMs) - host;
  }
  report.trace.Write("PDU Date/Time: " + FormatDate(clock.time) + " " + FormatTime(clock.time).substr(0, 5));
  return clock;
}

void ReadItem(TS7Client& client, const Item& item, const PlcReport& report, const PlcClock& plcClock) {
  ReadOneItem(client, item, nullptr, plcClock, report);
}

void ReadItems(TS7Client& client, const std::vector<Item>& items, RequestMode mode, const PlcClock& plcClock,
               const PlcReport& report) {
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

  int requested = 0;
  int negotiated = 0;
  client.PduLength(requested, negotiated);
  if (mode == RequestMode::Single || negotiated < kSmallestPdu) {
    for (const Item* item : values) ReadItem(client, *item, report, plcClock);
  } else {
    CombinedReader(client, values, negotiated, plcClock, report).ReadAll();
  }
  ReadHealthItems(client, healthItems, plcClock, report);
}
