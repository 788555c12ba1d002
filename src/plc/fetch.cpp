// fetch.cpp -- items' values from the PLC, in requests of their own or in
// combined requests ahead of their turn.
#include "plc/fetch.h"

#include <algorithm>
#include <stdexcept>

#include "model/data_types.h"
#include "model/item.h"
#include "core/trace.h"

namespace tolvimark {

namespace {

// The S7 protocol carries a counter or timer number, and a bit address
// (byte * 8 + bit), in 24 bits; Snap7 silently drops any higher bits, so such
// an address would read something else.
constexpr std::uint64_t kHighestNumber = 0xFFFFFF;
constexpr std::uint64_t kHighestByte = 2097151;
constexpr std::uint64_t kHighestBlock = 65535;

PlcArea AreaOf(ItemArea area) {
  switch (area) {
    case ItemArea::Counter:
      return PlcArea::Counters;
    case ItemArea::Timer:
      return PlcArea::Timers;
    case ItemArea::DataBlock:
      return PlcArea::DataBlock;
    case ItemArea::Merker:
      return PlcArea::Merkers;
    case ItemArea::Input:
      return PlcArea::Inputs;
    case ItemArea::Output:
    case ItemArea::Cpu:  // never read as an area
    case ItemArea::Node:  // read over OPC UA
      break;
  }
  return PlcArea::Outputs;
}

// True when every byte of the item's value can be addressed.
bool InRange(const Item& item) {
  if (item.area == ItemArea::Timer) return item.offset <= kHighestNumber;
  if (item.area == ItemArea::DataBlock && (item.block < 1 || item.block > kHighestBlock)) return false;
  return item.offset + ItemBytes(item) - 1 <= kHighestByte;
}

}  // namespace

bool ReadsAsCounter(const Item& item) { return item.area == ItemArea::Counter && item.problem.empty(); }

bool EndsTheRun(const Item& item) { return ReadsAsCounter(item) && !item.numberFailure.empty(); }

std::optional<Location> LocationOf(const Item& item) {
  if (ReadsAsCounter(item)) {
    if (!item.counterNumber || *item.counterNumber < 0 ||
        static_cast<std::uint64_t>(*item.counterNumber) > kHighestNumber) {
      return std::nullopt;
    }
    return Location{PlcArea::Counters, 0, *item.counterNumber, 1};
  }
  if (!item.problem.empty() || !InRange(item)) return std::nullopt;
  if (item.area == ItemArea::Timer) return Location{PlcArea::Timers, 0, static_cast<int>(item.offset), 1};
  return Location{AreaOf(item.area), static_cast<int>(item.block), static_cast<int>(item.offset),
                  static_cast<int>(ItemBytes(item))};
}

PlcResult FetchValue(PlcConnection& connection, const std::optional<Location>& location, const Fetched* fetched,
                     std::span<std::uint8_t> buffer) {
  if (!location) return PlcResult::Failure(ErrorKind::OutOfRange, std::string(kNotSentText));
  if (fetched != nullptr) {
    std::copy_n(fetched->bytes.begin(), location->Bytes(), buffer.begin());
    return fetched->result;
  }
  return connection.Read(*location, buffer);
}

CombinedFetcher::CombinedFetcher(PlcConnection& connection, const std::vector<const Item*>& items, int pduLength,
                                 Trace& trace)
    : connection_(connection), trace_(trace), items_(items), fetched_(items.size()), pduLength_(pduLength) {
  locations_.reserve(items.size());
  for (const Item* item : items) locations_.push_back(LocationOf(*item));
}

const Fetched* CombinedFetcher::For(std::size_t i) {
  if (mode_ == Mode::Combined && i >= readAhead_ && !EndsTheRun(*items_[i])) FetchFrom(i);
  // An item whose pieces were not all fetched (the PLC refused a later
  // request) is read on its own.
  const bool whole = fetched_[i] && fetched_[i]->Whole();
  return whole ? &*fetched_[i] : nullptr;
}

// Fetches the values of the items from `first` up to the end, or up to a
// counter whose number ends the run: nothing from it on is read ahead.
void CombinedFetcher::FetchFrom(std::size_t first) {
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
// its failure. Returns the values of the ranges that failed as a whole.
std::vector<PlannedValue> CombinedFetcher::Fetch(const std::vector<ReadUnit>& units) {
  std::vector<PlannedValue> failed;
  for (const std::vector<std::size_t>& request : PlanRequests(units, pduLength_)) {
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<CombinedItem> read;
    buffers.reserve(request.size());
    for (const std::size_t u : request) {
      const Location& at = units[u].location;
      buffers.emplace_back(static_cast<std::size_t>(at.Bytes()));
      read.push_back({at, buffers.back(), {}});
    }
    const PlcResult result = connection_.ReadCombined(read);
    if (!result.Ok() && !result.AtConnection()) {
      // The PLC does not take several items in one request.
      trace_.Write("SPS Combined read refused --> " + result.Text() + ", reading one item per request");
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
// of them, or one piece), or the unit's failure. False, giving nothing, when
// a range of several items failed as a whole (not at the connection): each
// of them is to be read on its own.
bool CombinedFetcher::Deliver(const ReadUnit& unit, const PlcResult& result, std::span<const std::uint8_t> data) {
  if (!result.Ok() && unit.items.size() > 1 && !result.AtConnection()) return false;
  const Location& range = unit.location;
  const int elementBytes = ElementBytes(range.area);
  for (const std::size_t i : unit.items) {
    const Location& at = *locations_[i];
    std::optional<Fetched>& fetched = fetched_[i];
    if (!fetched) fetched = Fetched{{}, std::vector<std::uint8_t>(static_cast<std::size_t>(at.Bytes())), 0};
    // The bytes of the value that lie in the range, counted from the
    // value's first.
    const int first = (std::max(at.start, range.start) - at.start) * elementBytes;
    const int end = (std::min(at.start + at.amount, range.start + range.amount) - at.start) * elementBytes;
    // The planner puts each value inside its range, or its pieces in order
    // into consecutive ranges; anything else is a fault of the plan, never
    // a reason to copy other bytes.
    if (end <= first || first != static_cast<int>(fetched->filled) ||
        range.Bytes() != static_cast<int>(data.size())) {
      throw std::logic_error("read plan: " + items_[i]->address + " lies outside its range");
    }
    if (result.Ok()) {
      std::copy(data.begin() + (at.start - range.start) * elementBytes + first,
                data.begin() + (at.start - range.start) * elementBytes + end, fetched->bytes.begin() + first);
    } else if (fetched->result.Ok()) {
      fetched->result = result;
    }
    fetched->filled = static_cast<std::size_t>(end);
  }
  return true;
}

}  // namespace tolvimark
