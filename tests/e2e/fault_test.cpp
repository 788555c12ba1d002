// fault_test.cpp -- PLCs that are off, half dead, slow or go away mid-run,
// and many sensors at once. Each run must give the exact document, exit
// status 0 and end in bounded time.
#include <gtest/gtest.h>

#include "e2e/plc_runs.h"
#include "support/documents.h"
#include "support/silent_peer.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

const std::string kThreeItems = "* Z1:A;pcs\r\n* Z2:B;pcs\r\n* Z3:C;pcs\r\n";
const std::map<int, sim::CounterBytes> kThreeCounters = {{1, {0, 1}}, {2, {0, 2}}, {3, {0, 3}}};

const std::string kDescription = "(SPS) Line 3 press shop: Counter-Values for Slct=All";

std::string Channel(const std::string& name, int value) { return XmlChannel(name, value, "pcs"); }

std::string Document(const std::vector<std::string>& records, bool description) {
  return XmlDocument(records, description ? kDescription : "");
}

// One run of the sensor on the three-item profile for the PLC at `address`,
// and how long it took.
struct TimedRun {
  ProcessResult run;
  double seconds;
};

// `request` is a profile line such as "SPS-Request: Single\r\n", or empty.
TimedRun RunOnThreeItems(const std::string& address, const std::string& request = "") {
  Sandbox box;
  box.Write("Line3.prf", Header(address) + request + kThreeItems);
  const auto start = std::chrono::steady_clock::now();
  ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
  return {std::move(run), SecondsSince(start)};
}

// One item per request, as the sensor reads with "SPS-Request: Single".
const std::string kSingle = "SPS-Request: Single\r\n";

const std::string kTimedOut = "Z-Read: SPS ISO : An error occurred during recv TCP : Connection timed out";

}  // namespace

TEST(Fault, NoListener) {
  const auto [run, seconds] = RunOnThreeItems(Address(kAddresses, 0));
  EXPECT_LT(seconds, 6.0) << "a refused connection costs the 2 s retry pause, no timeout";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, Document({XmlErrorRecord("Unit Connection: SPS TCP : Connection refused")}, false));
}

TEST(Fault, ListenerThatNeverAnswers) {
  SilentPeer peer(Address(kAddresses, 1));
  ASSERT_TRUE(peer.Listening());
  const auto [run, seconds] = RunOnThreeItems(Address(kAddresses, 1));
  // Two attempts of one receive timeout (3 s) each and the 2 s pause between.
  EXPECT_GT(seconds, 7.0);
  EXPECT_LT(seconds, 12.0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            Document({XmlErrorRecord("Unit Connection: SPS ISO : An error occurred during recv TCP : "
                                     "Connection timed out")},
                     false));
  EXPECT_EQ(peer.Accepted(), 2);
}

TEST(Fault, PlcThatAnswersEachReadTooLate) {
  sim::Options options = PlcAt(Address(kAddresses, 2));
  options.counters = kThreeCounters;
  options.readDelayMs = 3300;  // just after the sensor's receive timeout
  auto plc = StartPlc(options);
  const auto [run, seconds] = RunOnThreeItems(Address(kAddresses, 2));
  // One receive timeout; the late answer is never taken for the next counter's.
  EXPECT_LT(seconds, 6.0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(
      run.out,
      Document({XmlErrorRecord(kTimedOut), XmlErrorRecord(kTimedOut), XmlErrorRecord(kTimedOut)}, false));
}

TEST(Fault, PlcThatGoesAwayMidRun) {
  sim::Options options = PlcAt(Address(kAddresses, 3));
  options.counters = kThreeCounters;
  options.stopAfterReads = 1;
  auto plc = StartPlc(options);
  const auto [run, seconds] = RunOnThreeItems(Address(kAddresses, 3), kSingle);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(run.exitCode, 0);
  // The second read finds the connection gone; the third is not tried on it.
  const std::vector<std::string> lines = SplitCrLf(run.out);
  ASSERT_EQ(lines.size(), 16u) << run.out;
  EXPECT_EQ(CrLf({lines.begin(), lines.begin() + 7}),
            CrLf({"", "<Prtg>", "", "<Result><Channel>Z1:A</Channel>", "<Unit>Custom</Unit>",
                  "<CustomUnit>pcs</CustomUnit>", "<Value>1</Value></Result>"}));
  EXPECT_EQ(lines[7], "<Error>1</Error>");
  EXPECT_TRUE(lines[8].starts_with("<Text>Z-Read: SPS ISO : An error occurred during recv TCP : "))
      << lines[8];
  EXPECT_EQ(lines[11], lines[8]) << "the third item reports the same failure";
  ExpectWellFormedXml(run.out);
}

TEST(Fault, PlcThatGoesAwayDuringACombinedRequest) {
  sim::Options options = PlcAt(Address(kAddresses, 6));
  options.counters = kThreeCounters;
  options.stopAfterReads = 0;  // the first read is never answered
  auto plc = StartPlc(options);
  const auto [run, seconds] = RunOnThreeItems(Address(kAddresses, 6));
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(run.exitCode, 0);
  // None of the three was answered: each reports the connection's failure at once.
  const std::vector<std::string> lines = SplitCrLf(run.out);
  ASSERT_EQ(lines.size(), 14u) << run.out;
  EXPECT_TRUE(lines[3].starts_with("<Text>Z-Read: SPS ISO : An error occurred during recv TCP : "))
      << lines[3];
  EXPECT_EQ(lines[6], lines[3]);
  EXPECT_EQ(lines[9], lines[3]);
  ExpectWellFormedXml(run.out);
}

TEST(Fault, SlowPlcGivesTheRightValues) {
  sim::Options options = PlcAt(Address(kAddresses, 4));
  options.counters = kThreeCounters;
  options.readDelayMs = 400;
  auto plc = StartPlc(options);
  const ProcessResult run = RunOnThreeItems(Address(kAddresses, 4)).run;
  EXPECT_EQ(run.out, Document({Channel("Z1:A", 1), Channel("Z2:B", 2), Channel("Z3:C", 3)}, true));
}

TEST(Fault, PlcWhoseReadsFail) {
  const auto refused = XmlErrorRecord("Z-Read: SPS CPU : Item not available");
  // One item per request: three reads. Combined: one range of the three,
  // which fails and is read again as three items.
  for (const auto& [request, reads] : {std::pair{kSingle, 3}, std::pair{std::string(), 4}}) {
    auto plc = StartPlc(Address(kAddresses, 5), kThreeCounters, {1, 2, 3});
    const ProcessResult run = RunOnThreeItems(Address(kAddresses, 5), request).run;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Document({refused, refused, refused}, false))
        << "a refusal does not end the connection";
    EXPECT_EQ(plc->ReadCount(), reads) << request;
  }
}

TEST(Load, FiftyRunsAtOnceAgainstOnePlc) {
  auto plc = StartPlc(Address(kAddresses, 10), kThreeCounters);
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 10)) + kThreeItems);
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (int i = 0; i < 50; ++i) {
    runs.push_back(std::make_unique<ChildProcess>(
        ExecutablePath("tolvimark"), std::vector<std::string>{"Line3.prf", "Slct=All"}, box.DirText()));
  }
  const std::string expected = Document({Channel("Z1:A", 1), Channel("Z2:B", 2), Channel("Z3:C", 3)}, true);
  int complete = 0;
  for (auto& child : runs) {
    const ProcessResult run = child->Wait();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, expected);
    complete += run.out == expected;
  }
  EXPECT_EQ(complete, 50);
}

TEST(Load, TracedRunsAtOnceShareNoTraceFile) {
  sim::Options options = PlcAt(Address(kAddresses, 11));
  options.counters = kThreeCounters;
  // The owner holds the file for about three seconds, so all four runs are
  // under way while it does, even when a loaded machine starts them slowly.
  options.readDelayMs = 1000;
  auto plc = StartPlc(options);
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 11)) + kThreeItems);
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(std::make_unique<ChildProcess>(
        ExecutablePath("tolvimark-context"),
        std::vector<std::string>{"Line3.prf", "Slct=All", "Profiler.Prf"}, box.DirText()));
  }
  int owners = 0;
  int refused = 0;
  for (auto& child : runs) {
    const ProcessResult run = child->Wait();
    EXPECT_EQ(run.exitCode, 0);
    if (run.out == "* Trace-File failed...\r\n") {
      ++refused;
    } else {
      ++owners;
      EXPECT_EQ(run.out, CrLf({"ConText.Z1_A 1, <Z1:A (pcs)>", "ConText.Z2_B 2, <Z2:B (pcs)>",
                               "ConText.Z3_C 3, <Z3:C (pcs)>",
                               "# (SPS) Line 3 press shop: Counter-Values for Slct=All", ""}));
    }
  }
  EXPECT_EQ(owners, 1);
  EXPECT_EQ(refused, 3);
  const std::vector<std::string> trace = TraceMessages(box);
  ASSERT_EQ(trace.size(), 16u) << "the owner's trace is whole";
  EXPECT_EQ(trace.front(), "ZRV Tolvimark Ver 3.2 / 18.01.22");
  EXPECT_EQ(trace.back(), "SPS Ending Connection...");
}
