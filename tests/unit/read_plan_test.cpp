// read_plan_test.cpp -- merging values into ranges and packing ranges into
// requests that fit the PDU; no PLC needed.
#include "plc/read_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvimark;

namespace {

constexpr PlcArea kCounters = PlcArea::Counters;
constexpr PlcArea kDataBlock = PlcArea::DataBlock;
constexpr PlcArea kMerkers = PlcArea::Merkers;

Location Counter(int number) { return {kCounters, 0, number, 1}; }
Location Bytes(PlcArea area, int block, int start, int amount) { return {area, block, start, amount}; }

std::vector<PlannedValue> Values(const std::vector<Location>& locations) {
  std::vector<PlannedValue> values;
  for (std::size_t i = 0; i < locations.size(); ++i) values.push_back({i, locations[i]});
  return values;
}

// The request and reply sizes of one request of `units`.
std::pair<int, int> Sizes(const std::vector<ReadUnit>& units, const std::vector<std::size_t>& request) {
  int requestBytes = kRequestHeaderBytes;
  int replyBytes = kReplyHeaderBytes;
  for (const std::size_t u : request) {
    requestBytes += kRequestItemBytes;
    replyBytes += kReplyItemBytes + units[u].location.Bytes() + units[u].location.Bytes() % 2;
  }
  return {requestBytes, replyBytes};
}

}  // namespace

TEST(ReadPlan, MergesNeighboursOfOneMemoryOnly) {
  const std::vector<ReadUnit> units =
      PlanUnits(Values({Counter(1), Counter(2), Counter(10), Counter(19), Bytes(kDataBlock, 10, 0, 2),
                        Bytes(kDataBlock, 10, 2, 2), Bytes(kDataBlock, 10, 4, 4), Bytes(kDataBlock, 10, 2, 1),
                        Bytes(kDataBlock, 11, 8, 2), Bytes(kDataBlock, 11, 26, 2),
                        Bytes(kDataBlock, 11, 45, 1), Bytes(kMerkers, 0, 46, 1)}),
                480);
  ASSERT_EQ(units.size(), 5u);
  // Counters 1 to 10 (a gap of 7 counters, 14 bytes) merge; 19 is 8 counters on, 16 bytes: merged too.
  EXPECT_EQ(units[0].location.start, 1);
  EXPECT_EQ(units[0].location.amount, 19);
  EXPECT_EQ(units[0].items, (std::vector<std::size_t>{0, 1, 2, 3}));
  // DBW0, DBW2, DBD4 and an overlapping DBB2 of DB10 as one range of 8 bytes.
  EXPECT_EQ(units[1].location.block, 10);
  EXPECT_EQ(units[1].location.amount, 8);
  EXPECT_EQ(units[1].items, (std::vector<std::size_t>{4, 5, 6, 7}));
  // DB11: a gap of 16 bytes merges, one of 17 does not.
  EXPECT_EQ(units[2].location.start, 8);
  EXPECT_EQ(units[2].location.amount, 20);
  EXPECT_EQ(units[3].location.start, 45);
  // Another area is never merged.
  EXPECT_EQ(units[4].location.area, kMerkers);
  EXPECT_EQ(units[4].items, (std::vector<std::size_t>{11}));
}

TEST(ReadPlan, RangesStayWithinOneReply) {
  std::vector<Location> counters;
  for (int n = 1; n <= 300; ++n) counters.push_back(Counter(n));
  for (const int pdu : {240, 480, 960}) {
    const std::vector<ReadUnit> units = PlanUnits(Values(counters), pdu);
    int covered = 0;
    for (const ReadUnit& unit : units) {
      EXPECT_LE(kReplyHeaderBytes + kReplyItemBytes + unit.location.Bytes(), pdu);
      covered += unit.location.amount;
    }
    EXPECT_EQ(covered, 300) << pdu;
  }
}

TEST(ReadPlan, RequestsFitThePduAndSnap7) {
  std::vector<Location> scattered;
  for (int n = 0; n < 128; ++n) scattered.push_back(Counter(n * 100));
  std::vector<Location> words;
  for (int i = 0; i < 60; ++i) words.push_back(Bytes(kDataBlock, i + 1, 0, 11));  // odd: a fill byte each
  for (const auto& locations : {scattered, words}) {
    for (const int pdu : {240, 480}) {
      const std::vector<ReadUnit> units = PlanUnits(Values(locations), pdu);
      const auto requests = PlanRequests(units, pdu);
      std::size_t total = 0;
      for (const auto& request : requests) {
        EXPECT_LE(request.size(), static_cast<std::size_t>(kMaxItemsPerRequest));
        const auto [requestBytes, replyBytes] = Sizes(units, request);
        EXPECT_LE(requestBytes, pdu);
        EXPECT_LE(replyBytes, pdu);
        total += request.size();
      }
      EXPECT_EQ(total, units.size());
    }
  }
  // A 240-byte PDU carries 19 request items, not 20.
  EXPECT_EQ(PlanRequests(PlanUnits(Values(scattered), 240), 240)[0].size(), 19u);
  EXPECT_EQ(PlanRequests(PlanUnits(Values(scattered), 480), 480)[0].size(), 20u);
}

TEST(ReadPlan, FewestRequestsMergesOnlyWhenItPays) {
  std::vector<Location> everySeventh;
  for (int n = 0; n < 128; ++n) everySeventh.push_back(Counter(1 + 7 * n));
  EXPECT_EQ(PlanRequests(PlanFewestRequests(Values(everySeventh), 240), 240).size(), 7u);
  EXPECT_LE(PlanRequests(PlanFewestRequests(Values(everySeventh), 480), 480).size(), 4u);
  std::vector<Location> contiguous;
  for (int n = 1; n <= 128; ++n) contiguous.push_back(Counter(n));
  EXPECT_EQ(PlanRequests(PlanFewestRequests(Values(contiguous), 480), 480).size(), 1u);
  EXPECT_EQ(PlanRequests(PlanFewestRequests(Values(contiguous), 240), 240).size(), 2u);
}

TEST(ReadPlan, RepliesThatFillThePduExactlyAreOneRequest) {
  std::vector<Location> largestRange;  // 221 neighbouring bytes: 14 + 4 + 221 + a fill byte = 240
  for (int offset = 0; offset < 221; ++offset) largestRange.push_back(Bytes(kDataBlock, 10, offset, 1));
  std::vector<Location> oneBytePast = largestRange;
  oneBytePast.push_back(Bytes(kDataBlock, 10, 221, 1));
  const struct {
    const char* what;
    std::vector<Location> values;
    std::size_t requests;
  } cases[] = {
      {"two ranges whose replies fill it: 14 + (4 + 110) + (4 + 108)",
       {Bytes(kDataBlock, 10, 0, 110), Bytes(kDataBlock, 11, 0, 108)},
       1},
      {"two bytes more", {Bytes(kDataBlock, 10, 0, 110), Bytes(kDataBlock, 11, 0, 110)}, 2},
      {"the largest range one reply carries", largestRange, 1},
      {"one byte past it", oneBytePast, 2},
  };
  for (const auto& c : cases) {
    const std::vector<ReadUnit> units = PlanFewestRequests(Values(c.values), 240);
    EXPECT_EQ(PlanRequests(units, 240).size(), c.requests) << c.what;
  }
}

TEST(ReadPlan, ValuesLongerThanOneReplyAreReadInPieces) {
  // A STRING[N] is N + 2 bytes, a WSTRING[N] 2N + 4. At a PDU of 240 one
  // reply carries 221 bytes (14 + 4 + 221 + a fill byte).
  ASSERT_EQ(MaxUnitBytes(240), 221);
  std::vector<int> longest(34, 941);  // 32768 bytes at a PDU of 960
  longest.push_back(32768 - 34 * 941);
  const struct {
    const char* what;
    int pdu;
    std::vector<Location> values;
    std::vector<int> pieces;  // the bytes of each unit, in order
    std::size_t requests;
  } cases[] = {
      {"a STRING[219] fills one reply", 240, {Bytes(kDataBlock, 10, 0, 221)}, {221}, 1},
      {"a STRING[220] is one byte more", 240, {Bytes(kDataBlock, 10, 0, 222)}, {221, 1}, 2},
      {"two whole pieces", 240, {Bytes(kDataBlock, 10, 0, 442)}, {221, 221}, 2},
      {"and one byte more", 240, {Bytes(kDataBlock, 10, 0, 443)}, {221, 221, 1}, 3},
      {"a piece per request at 480", 480, {Bytes(kDataBlock, 10, 0, 922)}, {461, 461}, 2},
      {"a WSTRING[16382]", 960, {Bytes(kDataBlock, 10, 0, 32768)}, longest, 35},
      {"a big value between small ones: the one after joins its last piece",
       240,
       {Bytes(kDataBlock, 10, 0, 2), Bytes(kDataBlock, 10, 2, 500), Bytes(kDataBlock, 10, 502, 2)},
       {2, 221, 221, 60},
       4},
      {"small values of other memories around it keep to themselves",
       240,
       {Bytes(kMerkers, 0, 0, 2), Bytes(kDataBlock, 10, 0, 300), Counter(1)},
       {2, 221, 79, 2},
       3},
  };
  for (const auto& c : cases) {
    const std::vector<ReadUnit> units = PlanFewestRequests(Values(c.values), c.pdu);
    std::vector<int> pieces;
    for (const ReadUnit& unit : units) pieces.push_back(unit.location.Bytes());
    EXPECT_EQ(pieces, c.pieces) << c.what;
    // Each value lies in its units whole, piece after piece from its first
    // byte, and each unit's reply fits.
    for (std::size_t v = 0; v < c.values.size(); ++v) {
      int next = c.values[v].start;
      for (const ReadUnit& unit : units) {
        if (std::find(unit.items.begin(), unit.items.end(), v) == unit.items.end()) continue;
        EXPECT_LE(unit.location.start, next) << c.what;
        next = std::max(next, unit.location.start + unit.location.amount);
        EXPECT_LE(unit.location.Bytes(), MaxUnitBytes(c.pdu)) << c.what;
      }
      EXPECT_GE(next, c.values[v].start + c.values[v].amount) << c.what << ", value " << v;
    }
    const auto requests = PlanRequests(units, c.pdu);
    EXPECT_EQ(requests.size(), c.requests) << c.what;
    for (const auto& request : requests) {
      const auto [requestBytes, replyBytes] = Sizes(units, request);
      EXPECT_LE(requestBytes, c.pdu) << c.what;
      EXPECT_LE(replyBytes, c.pdu) << c.what;
    }
  }
}
