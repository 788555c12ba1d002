// requests_test.cpp -- combined reads: how many requests a run takes, and
// that its document and trace are those of one item per request.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/plc_runs.h"
#include "support/dialect_table.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

const std::string kSingle = "SPS-Request: Single\r\n";

std::string Counters(int first, int count, int step) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    const int n = first + i * step;
    lines += "* Z" + std::to_string(n) + ":C" + std::to_string(n) + ";pcs\r\n";
  }
  return lines;
}

// Forty data-block values of several sizes and types over three blocks, a
// few merkers and inputs.
std::string MixedItems() {
  std::string lines;
  for (int i = 0; i < 10; ++i)
    lines += "* DB10.DBW" + std::to_string(2 * i) + ":W" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 10; ++i)
    lines += "* DB11.DBD" + std::to_string(4 * i) + ":R" + std::to_string(i) + ";degC;Real\r\n";
  for (int i = 0; i < 8; ++i) lines += "* DB12.DBX3." + std::to_string(i) + ":B" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 6; ++i)
    lines += "* DB12.DBB" + std::to_string(10 + 7 * i) + ":Byte" + std::to_string(i) + ";;Int\r\n";
  for (int i = 0; i < 6; ++i) lines += "* MW" + std::to_string(20 * i) + ":M" + std::to_string(i) + "\r\n";
  return lines + "* I0.1:Door\r\n* QB1:Lamps\r\n";
}

// Two values in each of data blocks 21 to 40, each pair one range of 11
// bytes: an odd length, whose reply item carries a fill byte.
std::string OddRanges() {
  std::string lines;
  for (int b = 21; b <= 40; ++b)
    lines += "* DB" + std::to_string(b) + ".DBW0:W" + std::to_string(b) + "\r\n* DB" + std::to_string(b) +
             ".DBB10:B" + std::to_string(b) + "\r\n";
  return lines;
}

sim::Options MixedPlc(const std::string& address) {
  sim::Options options = PlcAt(address);
  options.dataBlocks[10] = std::vector<std::uint8_t>(20, 0x11);
  std::vector<std::uint8_t> reals;
  for (int i = 0; i < 10; ++i) reals.insert(reals.end(), {0x41, 0xAC, 0x00, 0x00});
  options.dataBlocks[11] = reals;
  options.dataBlocks[12] = std::vector<std::uint8_t>(60, 0xA5);
  options.merkers[40] = 0x12;
  options.inputs[0] = 0x02;
  options.outputs[1] = 0x80;
  return options;
}

struct TracedRun {
  ProcessResult process;
  std::vector<std::string> trace;  // without time stamps and the clock's line
  long requests = 0;
};

// One traced run of `profile` against a fresh PLC made by `plc`.
TracedRun RunWith(const std::string& profile, const sim::Options& plcOptions,
            const std::string& sensor = "tolvimark") {
  auto plc = StartPlc(plcOptions);
  Sandbox box;
  box.Write("Line3.prf", profile);
  TracedRun run{RunSensorIn(box, sensor, {"Line3.prf", "Slct=All", "Profiler.Prf"}), TraceMessages(box), 0};
  std::erase_if(run.trace, [](const std::string& line) { return line.starts_with("PDU Date/Time: "); });
  run.requests = plc->RequestCount();
  return run;
}

// Runs `items` combined and one per request; both must write the same
// document and trace. Returns the combined run.
TracedRun ExpectSameAsSingle(const std::string& address, const std::string& items, const sim::Options& plc,
                       const std::string& header = "") {
  const TracedRun single = RunWith(Header(address) + header + kSingle + items, plc);
  const TracedRun combined = RunWith(Header(address) + header + items, plc);
  EXPECT_EQ(combined.process.exitCode, single.process.exitCode);
  EXPECT_EQ(combined.process.out, single.process.out);
  EXPECT_EQ(combined.process.err, single.process.err);
  EXPECT_EQ(combined.trace, single.trace);
  return combined;
}

}  // namespace

TEST(Requests, FewerRequestsSameDocuments) {
  const struct {
    const char* what;
    std::string items;
    int pdu;
    long maxRequests;
    const char* shows = nullptr;  // in the combined document, when set
  } cases[] = {
      {"6 counters of the example", Counters(1, 6, 1), 0, 1},
      {"128 contiguous counters", Counters(1, 128, 1), 0, 2},
      {"128 contiguous counters, PDU 240", Counters(1, 128, 1), 240, 2},
      {"128 counters, every 7th", Counters(1, 128, 7), 0, 7},
      {"128 counters, every 7th, PDU 240", Counters(1, 128, 7), 240, 7},
      {"128 counters, every 100th", Counters(1, 128, 100), 0, 7},
      {"40 mixed data-block values", MixedItems(), 0, 3},
      {"40 mixed data-block values, PDU 240", MixedItems(), 240, 3},
      {"20 ranges of odd length, PDU 240", OddRanges(), 240, 2},
      // "0x13" sorts after "22": the range of counter 22 is not grown backwards.
      {"counter 19 written in hex after counter 22", "* Z22:C22;pcs\r\n* Z0x13:C19;pcs\r\n", 0, 1,
       "<Value>19</Value>"},
  };
  for (const auto& c : cases) {
    sim::Options plc = MixedPlc(Address(kAddresses, 0));
    for (int n = 1; n <= 128 * 100; n += 3)
      plc.counters[n] = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    for (int b = 21; b <= 40; ++b)
      plc.dataBlocks[b] = std::vector<std::uint8_t>(11, static_cast<std::uint8_t>(b));
    plc.pduLength = c.pdu;
    const TracedRun combined = ExpectSameAsSingle(Address(kAddresses, 0), c.items, plc);
    EXPECT_LE(combined.requests, c.maxRequests) << c.what;
    EXPECT_EQ(combined.process.exitCode, 0) << c.what;
    EXPECT_NE(combined.process.out.find("<Text>(SPS) Line 3"), std::string::npos) << c.what;
    if (c.shows != nullptr) {
      EXPECT_NE(combined.process.out.find(c.shows), std::string::npos) << c.what;
    }
  }
}

TEST(Requests, FailuresInsideRangesAndRequestsReportOnlyTheirItems) {
  sim::Options plc = MixedPlc(Address(kAddresses, 1));
  for (int n = 1; n <= 40; ++n) plc.counters[n] = {0, static_cast<std::uint8_t>(n)};
  plc.failing = {5, 17};          // inside the counter range
  plc.failingBlocks = {11};       // one whole block inside the request
  plc.dataBlocks[10].resize(15);  // DBW14 runs past the end of DB10
  const std::string items = Counters(1, 40, 1) + MixedItems() + "* DB13.DBW0:No such block\r\n";
  const TracedRun combined = ExpectSameAsSingle(Address(kAddresses, 1), items, plc);
  const std::string& out = combined.process.out;
  EXPECT_NE(out.find("<Text>Z-Read: SPS CPU : Item not available</Text>"), std::string::npos);
  EXPECT_NE(out.find("<Channel>Z6:C6</Channel>"), std::string::npos) << "the range's other counters are read";
  EXPECT_NE(out.find("<Text>DB10.DBW14-Read: SPS CPU : Address out of range</Text>"), std::string::npos);
  EXPECT_NE(out.find("<Channel>DB10.DBW12:W6</Channel>"), std::string::npos);
  EXPECT_NE(out.find("<Text>DB11.DBD0-Read: SPS CPU : Item not available</Text>"), std::string::npos);
  EXPECT_NE(out.find("<Text>DB13.DBW0-Read: SPS CPU : Item not available</Text>"), std::string::npos);
  ExpectWellFormedXml(out);
}

TEST(Requests, PlcThatRefusesCombinedRequestsIsReadOneItemEach) {
  sim::Options plc = MixedPlc(Address(kAddresses, 2));
  for (int n = 1; n <= 6; ++n) plc.counters[n] = {0, static_cast<std::uint8_t>(n)};
  plc.singleItemOnly = true;
  const std::string items = Counters(1, 6, 1) + "* DB10.DBW0:W\r\n* DB10.DBW4:W2\r\n";
  const TracedRun single = RunWith(Header(Address(kAddresses, 2)) + kSingle + items, plc);
  const TracedRun combined = RunWith(Header(Address(kAddresses, 2)) + items, plc);
  EXPECT_EQ(combined.process.out, single.process.out);
  EXPECT_EQ(combined.process.out.find("<Error>"), std::string::npos);
  // The same trace, but for the one line that says why.
  std::vector<std::string> trace = combined.trace;
  const auto refused = std::find_if(trace.begin(), trace.end(),
                                    [](const std::string& line) { return line.starts_with("SPS Combined"); });
  ASSERT_NE(refused, trace.end());
  EXPECT_EQ(*refused,
            "SPS Combined read refused --> SPS CPU : Function not available, reading one item per request");
  trace.erase(refused);
  EXPECT_EQ(trace, single.trace);
  EXPECT_EQ(combined.requests, single.requests + 1) << "one refused request, then one per item";
}

TEST(Requests, PlcThatGoesAwayDuringACombinedReadRefusedNothing) {
  // A lost connection is no PLC that takes one item per request: no trace
  // line may send the user looking for one.
  sim::Options plc = MixedPlc(Address(kAddresses, 4));
  plc.stopAfterReads = 0;  // the first read is never answered
  const TracedRun combined =
      RunWith(Header(Address(kAddresses, 4)) + Counters(1, 3, 1) + "* MB40:Flags\r\n", plc);
  ASSERT_FALSE(combined.trace.empty());
  for (const std::string& line : combined.trace) EXPECT_FALSE(line.starts_with("SPS Combined")) << line;
}

TEST(Requests, DialectsAgreeInBothModes) {
  sim::Options plc = MixedPlc(Address(kAddresses, 3));
  for (int n = 1; n <= 12; ++n) plc.counters[n] = {0x01, static_cast<std::uint8_t>(n)};
  plc.failing = {3};
  const std::string items = Counters(1, 12, 1) + "* Z20:Lot;Bcd\r\n" + MixedItems();
  for (const DialectRow& dialect : kDialects) {
    const std::string sensor(dialect.executable);
    const TracedRun single = RunWith(Header(Address(kAddresses, 3)) + kSingle + items, plc, sensor);
    const TracedRun combined = RunWith(Header(Address(kAddresses, 3)) + items, plc, sensor);
    EXPECT_EQ(combined.process.out, single.process.out) << sensor;
    EXPECT_EQ(combined.trace, single.trace) << sensor;
    EXPECT_LT(combined.requests, single.requests) << sensor;
  }
}

TEST(Requests, SlowPlcGivesTheSameDocumentInBothModes) {
  // A CPU answers a request late once, however many items it holds: two
  // items (of two areas, so not one range) in one request wait 1.6 s as one
  // item does, inside the 3 s receive timeout.
  sim::Options plc = MixedPlc(Address(kAddresses, 7));
  plc.readDelayMs = 1600;
  const TracedRun combined =
      ExpectSameAsSingle(Address(kAddresses, 7), "* MB40:Flags\r\n* IB0:Inputs\r\n", plc);
  EXPECT_EQ(combined.requests, 1);
  EXPECT_EQ(combined.process.out.find("<Error>"), std::string::npos) << combined.process.out;
  EXPECT_NE(combined.process.out.find("<Value>18</Value>"), std::string::npos) << combined.process.out;
}
