// exporter_run_test.cpp -- the exporter's run of a profile against a real
// simulated PLC: the target and port in place of the profile's, the profile's
// SPS-Timeout when shorter than the bound's waits, the document the sensor
// writes less its profile label, the trace in memory and never in a file. The
// simulator listens on 127.0.0.1 at a port of each test's own
// (ctest runs the tests side by side), which no other test takes: they all
// listen on port 102.
#include <gtest/gtest.h>

#include "exporter/modules.h"
#include "exporter/prober.h"
#include "output/sink.h"
#include "run/run.h"
#include "simulator.h"
#include "support/plc.h"
#include "support/sandbox.h"

using namespace tolvimark;

using namespace exporter;

namespace {

// The port of the running test: 10902 and on, one per test below.
std::uint16_t PortOfThisTest() {
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  const char* const tests[] = {"TheSensorsDocumentWithoutItsProfileLabel",
                               "TheTraceStaysInMemoryWhateverTheModulesName",
                               "OverridesAreCheckedAsTheProfileLinesTheyReplace",
                               "APlcThatIsNotThereIsTheRunsOwnErrorRecord",
                               "TheProfilesTimeoutWhenShorterIsTheRunsOwn",
                               "TheAuthSetsPasswordInPlaceOfTheProfiles",
                               "TheTraceOnlyWhenItIsAskedFor"};
  for (std::size_t i = 0; i < std::size(tests); ++i) {
    if (name == tests[i]) return static_cast<std::uint16_t>(10902 + i);
  }
  ADD_FAILURE() << name << " has no port";
  return 10901;
}

std::string ProfileText(const std::string& address, const std::string& portLine) {
  return "Line 3\nIP-Addr....: " + address + "\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-Type...: S7-300\n" +
         portLine + "Description: Line 3 press shop\n* Z1:Pieces;pcs\n* Z2:Rejects;pcs\n";
}

class ExporterRunTest : public testing::Test {
 protected:
  void SetUp() override {
    tolvimark::sim::Options options = testing_support::PlcAt("127.0.0.1");
    options.port = kPort;
    options.counters[1] = {0x01, 0x42};
    options.counters[2] = {0x00, 0x17};
    plc_ = std::make_unique<tolvimark::sim::Simulator>(options);
    ASSERT_TRUE(plc_->Start()) << plc_->Error();
  }

  ProbeOrder Order(const std::string& name, const std::string& headerLines = "") {
    // The profile names a PLC that is not there: the target is.
    auto checked = CheckModule(name, ProfileText("192.0.2.1", headerLines), box_.DirText());
    EXPECT_TRUE(std::holds_alternative<Module>(checked));
    modules_ = std::make_shared<const ModuleSet>(ModuleSet{{name, std::get<Module>(checked)}});
    ProbeOrder order;
    order.modules = modules_;
    order.module = &modules_->at(name);
    order.address = "127.0.0.1";
    order.port = kPort;
    order.keepTrace = true;  // as the history asks for it
    return order;
  }

  const std::uint16_t kPort = PortOfThisTest();
  testing_support::Sandbox box_;
  std::unique_ptr<tolvimark::sim::Simulator> plc_;
  std::shared_ptr<const ModuleSet> modules_;
};

}  // namespace

TEST_F(ExporterRunTest, TheSensorsDocumentWithoutItsProfileLabel) {
  const RunOutcome outcome = RunProfile(Order("Line3"), ::Run);

  // What tolvimark-prom writes for a profile that names the PLC itself.
  RunRequest request;
  request.dialect = OutputDialect::Prometheus;
  request.arguments = {"Line3.prf", "Slct=All"};
  request.baseDirectory = box_.DirText();
  request.profileText = ProfileText("127.0.0.1", "SPS-Port...: " + std::to_string(kPort) + "\n");
  StringSink out;
  StringSink errors;
  EXPECT_EQ(::Run(request, out, errors).exitStatus, 0);
  std::string expected = out.Text();
  ASSERT_NE(
      expected.find(
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 322\n"),
      std::string::npos)
      << expected;
  for (std::size_t at; (at = expected.find("profile=\"Line3.prf\",")) != std::string::npos;) {
    expected.erase(at, std::string_view("profile=\"Line3.prf\",").size());
  }
  EXPECT_EQ(outcome.document, expected);
  EXPECT_TRUE(outcome.summary.Clean());
  EXPECT_EQ(ResultOf(outcome.summary), ProbeResult::Success);

  EXPECT_NE(outcome.trace.find(" ZRV IP=127.0.0.1,SPS=S7-300\r\n"), std::string::npos) << outcome.trace;
  EXPECT_NE(outcome.trace.find(" SPS Connected: 127.0.0.1:" + std::to_string(kPort) + " Rack=0, Slot=2\r\n"),
            std::string::npos);
  EXPECT_FALSE(box_.Exists("Profiler.Trc"));
}

TEST_F(ExporterRunTest, TheTraceStaysInMemoryWhateverTheModulesName) {
  ProbeOrder order = Order("Profiler.Prf");
  order.select = "Z2";
  const RunOutcome outcome = RunProfile(order, ::Run);
  EXPECT_NE(outcome.document.find("tolvimark_value{select=\"Z2\",channel=\"Z2:Rejects\",unit=\"pcs\"} 23\n"),
            std::string::npos)
      << outcome.document;
  EXPECT_EQ(outcome.document.find("Z1:Pieces"), std::string::npos);
  EXPECT_NE(outcome.trace.find("SPS Ending Connection..."), std::string::npos);
  EXPECT_FALSE(box_.Exists("Profiler.Trc"));
}

TEST_F(ExporterRunTest, TheTraceOnlyWhenItIsAskedFor) {
  ProbeOrder order = Order("Line3");
  order.keepTrace = false;
  EXPECT_EQ(RunProfile(order, ::Run).trace, "");
  order.debug = true;
  EXPECT_NE(RunProfile(order, ::Run).trace.find("SPS Ending Connection..."), std::string::npos);
}

TEST_F(ExporterRunTest, TheAuthSetsPasswordInPlaceOfTheProfiles) {
  // A CPU protected by a session password, and profiles that hold none or a wrong one.
  plc_->Stop();
  tolvimark::sim::Options options = testing_support::PlcAt("127.0.0.1");
  options.port = kPort;
  options.counters[1] = {0x01, 0x42};
  options.counters[2] = {0x00, 0x17};
  options.password = "pw4711";
  plc_ = std::make_unique<tolvimark::sim::Simulator>(options);
  ASSERT_TRUE(plc_->Start()) << plc_->Error();
  const std::string pieces = "tolvimark_value{select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 322\n";
  const struct {
    const char* profilePassword;             // empty: no SPS-Password line
    std::optional<std::string> setPassword;  // none: no auth set
    bool read;
  } cases[] = {
      {"", std::nullopt, false},    {"", "pw4711", true},           {"bad4711", "pw4711", true},
      {"pw4711", "bad4711", false}, {"pw4711", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.profilePassword) + " / " + c.setPassword.value_or("(no set)"));
    ProbeOrder order =
        Order("Line3", *c.profilePassword ? "SPS-Password: " + std::string(c.profilePassword) + "\n" : "");
    order.password = c.setPassword;
    order.debug = true;
    const RunOutcome outcome = RunProfile(order, ::Run);
    EXPECT_EQ(outcome.document.find(pieces) != std::string::npos, c.read) << outcome.document;
    EXPECT_EQ(outcome.summary.Clean(), c.read) << outcome.document;
    for (const char* secret : {"pw4711", "bad4711"}) {
      EXPECT_EQ(outcome.trace.find(secret), std::string::npos) << outcome.trace;
      EXPECT_EQ(outcome.document.find(secret), std::string::npos) << outcome.document;
    }
  }
}

TEST_F(ExporterRunTest, APlcThatIsNotThereIsTheRunsOwnErrorRecord) {
  // Unreachable, a plc_error, and tolvimark_up 0 in the document.
  ProbeOrder order = Order("Profiler.Prf");
  order.select = "Z2";
  plc_->Stop();
  order.bound = std::chrono::milliseconds(2500);  // connection waits of 125 ms
  const RunOutcome refused = RunProfile(order, ::Run);
  EXPECT_EQ(ResultOf(refused.summary), ProbeResult::PlcError);
  EXPECT_FALSE(refused.summary.connected);
  EXPECT_EQ(refused.summary.errors, std::vector<ErrorKind>{ErrorKind::Unreachable});
  EXPECT_NE(refused.document.find("tolvimark_up{select=\"Z2\"} 0\n"), std::string::npos) << refused.document;
}

// A PLC that answers each read after a second: a profile whose SPS-Timeout
// is shorter gives up on it, though the probe's bound leaves the run seconds
// for each wait; without one the run waits and reads.
TEST_F(ExporterRunTest, TheProfilesTimeoutWhenShorterIsTheRunsOwn) {
  plc_->Stop();
  tolvimark::sim::Options options = testing_support::PlcAt("127.0.0.1");
  options.port = kPort;
  options.counters[1] = {0x01, 0x42};
  options.readDelayMs = 1000;
  plc_ = std::make_unique<tolvimark::sim::Simulator>(options);
  ASSERT_TRUE(plc_->Start()) << plc_->Error();

  for (const bool ownTimeout : {true, false}) {
    SCOPED_TRACE(ownTimeout ? "SPS-Timeout: 200" : "no SPS-Timeout");
    ProbeOrder order = Order("Line3", ownTimeout ? "SPS-Timeout: 200\n" : "");
    order.bound = std::chrono::seconds(30);  // connection waits of 7 s
    const RunOutcome outcome = RunProfile(order, ::Run);
    const bool read = outcome.document.find("channel=\"Z1:Pieces\",unit=\"pcs\"} 322\n") != std::string::npos;
    EXPECT_EQ(read, !ownTimeout) << outcome.document;
    EXPECT_EQ(ResultOf(outcome.summary), ownTimeout ? ProbeResult::PlcError : ProbeResult::Success);
  }
}

TEST_F(ExporterRunTest, OverridesAreCheckedAsTheProfileLinesTheyReplace) {
  // Out of SPS-Timeout's and SPS-Port's ranges: Error 1007, nothing connected.
  const struct {
    std::optional<std::int32_t> timeoutMs;
    std::optional<std::int32_t> port;
  } cases[] = {{50, std::nullopt}, {60001, std::nullopt}, {std::nullopt, 0}, {std::nullopt, 65536}};
  for (const auto& c : cases) {
    RunRequest request;
    request.dialect = OutputDialect::Prometheus;
    request.arguments = {"Line3.prf", "Slct=All"};
    request.baseDirectory = box_.DirText();
    request.profileText = ProfileText("192.0.2.1", "");
    request.target = PlcTarget{"127.0.0.1", c.port.value_or(kPort)};
    request.timeoutMs = c.timeoutMs;
    request.profileLabel = false;
    StringSink out;
    StringSink errors;
    ::Run(request, out, errors);
    EXPECT_NE(
        out.Text().find(
            "tolvimark_error_info{select=\"All\",text=\"Error 1007: Profile Parameters invalid...\"} 1"),
        std::string::npos)
        << c.timeoutMs.value_or(0) << " " << c.port.value_or(0) << "\n"
        << out.Text();
  }
  EXPECT_EQ(plc_->RequestCount(), 0);
}
