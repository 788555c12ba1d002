// read_plan.cpp -- merging values into ranges and ranges into requests.
#include "plc/read_plan.h"

#include <algorithm>

namespace tolvimark {

namespace {

// Reading the bytes between two values costs less than a request item and a
// reply item of their own up to this gap.
constexpr int kMergeGapBytes = kRequestItemBytes + kReplyItemBytes;

// A reply item's data, with the fill byte an odd length may get.
int ReplyItemBytes(const Location& location) {
  const int bytes = location.Bytes();
  return kReplyItemBytes + bytes + bytes % 2;
}

bool SameMemory(const Location& a, const Location& b) {
  return a.area == b.area && a.block == b.block;
}

// The range of `unit` grown to take in `next`, when that is worth it and fits.
bool TryMerge(Location& unit, const Location& next, int pduLength) {
  if (!SameMemory(unit, next) || next.start < unit.start) return false;
  const int end = unit.start + unit.amount;
  const int elementBytes = ElementBytes(unit.area);
  if ((next.start - end) * elementBytes > kMergeGapBytes) return false;
  const int newEnd = std::max(end, next.start + next.amount);
  if ((newEnd - unit.start) * elementBytes > MaxUnitBytes(pduLength)) return false;
  unit.amount = newEnd - unit.start;
  return true;
}

// A value as one unit, or one longer than a reply carries as consecutive
// pieces: as many of the longest units as it fills, then the rest.
void AddValue(std::vector<ReadUnit>& units, const PlannedValue& value, int pduLength) {
  const Location& whole = value.location;
  const int most = std::max(1, MaxUnitBytes(pduLength) / ElementBytes(whole.area));
  const int end = whole.start + whole.amount;
  int start = whole.start;
  do {
    Location piece = whole;
    piece.start = start;
    piece.amount = std::min(most, end - start);
    units.push_back({piece, {value.item}});
    start += piece.amount;
  } while (start < end);
}

}  // namespace

int MaxUnitBytes(int pduLength) { return pduLength - kReplyHeaderBytes - kReplyItemBytes - 1; }

std::vector<ReadUnit> PlanUnits(const std::vector<PlannedValue>& values, int pduLength, bool merge) {
  std::vector<ReadUnit> units;
  for (const PlannedValue& value : values) {
    if (merge && !units.empty() && TryMerge(units.back().location, value.location, pduLength)) {
      units.back().items.push_back(value.item);
    } else {
      AddValue(units, value, pduLength);
    }
  }
  return units;
}

std::vector<std::vector<std::size_t>> PlanRequests(const std::vector<ReadUnit>& units, int pduLength) {
  std::vector<std::vector<std::size_t>> requests;
  int requestBytes = 0;
  int replyBytes = 0;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const int itemReply = ReplyItemBytes(units[u].location);
    const bool fits = !requests.empty() && static_cast<int>(requests.back().size()) < kMaxItemsPerRequest &&
                      requestBytes + kRequestItemBytes <= pduLength && replyBytes + itemReply <= pduLength;
    if (!fits) {
      requests.emplace_back();
      requestBytes = kRequestHeaderBytes;
      replyBytes = kReplyHeaderBytes;
    }
    requests.back().push_back(u);
    requestBytes += kRequestItemBytes;
    replyBytes += itemReply;
  }
  return requests;
}

std::vector<ReadUnit> PlanFewestRequests(const std::vector<PlannedValue>& values, int pduLength) {
  // Merging saves request bytes and costs reply bytes: when the PDU is small
  // and the values far apart, separate items may fit into fewer requests.
  std::vector<ReadUnit> merged = PlanUnits(values, pduLength, true);
  std::vector<ReadUnit> separate = PlanUnits(values, pduLength, false);
  if (PlanRequests(separate, pduLength).size() < PlanRequests(merged, pduLength).size()) return separate;
  return merged;
}

}  // namespace tolvimark
