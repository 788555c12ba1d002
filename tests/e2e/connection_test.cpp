// connection_test.cpp -- the profile's connection settings against the
// simulator and a silent peer: a port of the PLC's own, timeouts shorter and
// longer than Snap7's, and the CPU's protection password, which no output may
// show.
#include <gtest/gtest.h>

#include "e2e/plc_runs.h"
#include "support/dialect_table.h"
#include "support/documents.h"
#include "support/silent_peer.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

const std::string kOneItem = "* Z1:A;pcs\r\n";

std::string Described(const std::string& record) {
  return XmlDocument({record}, "(SPS) Line 3 press shop: Counter-Values for Slct=All");
}

// The trace's "SPS Connected: " line, or "" when there is none.
std::string ConnectedLine(const Sandbox& box) {
  for (const std::string& message : TraceMessages(box)) {
    if (message.starts_with("SPS Connected: ")) return message;
  }
  return "";
}

}  // namespace

TEST(Connection, PortOfThePlcsOwn) {
  sim::Options options = PlcAt(Address(kAddresses, 0));
  options.port = 1102;
  options.counters = {{1, {0x00, 0x07}}};
  auto plc = StartPlc(options);
  sim::Options logoOptions = PlcAt(Address(kAddresses, 1));
  logoOptions.port = 1102;
  logoOptions.counters = {{1, {0x00, 0x08}}};
  auto logo = StartPlc(logoOptions);
  const std::string logoHeader = Header(Address(kAddresses, 1), "LOGO!") +
                                 "SPS-Local..: 10.00\r\nSPS-Remote.: 20.01\r\nSPS-Port...: 1102\r\n";

  const struct {
    const char* what;
    std::string profile;
    std::string out;
    std::string connected;
  } cases[] = {
      {"S7 on port 1102", Header(Address(kAddresses, 0)) + "SPS-Port...: 1102\r\n" + kOneItem,
       Described(XmlChannel("Z1:A", 7, "pcs")),
       "SPS Connected: " + Address(kAddresses, 0) + ":1102 Rack=0, Slot=2"},
      {"LOGO! on port 1102", logoHeader + kOneItem, Described(XmlChannel("Z1:A", 8, "pcs")),
       "SPS Connected: " + Address(kAddresses, 1) + ":1102, LTsap=10.00, RTsap=20.01"},
      {"without the key: port 102, where nothing listens", Header(Address(kAddresses, 0)) + kOneItem,
       XmlDocument({XmlErrorRecord("Unit Connection: SPS TCP : Connection refused")}, ""), ""},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.Write("Line3.prf", c.profile);
    const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All", "Profiler.Prf"});
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(ConnectedLine(box), c.connected) << c.what;
  }
}

TEST(Connection, ShortTimeoutBoundsASilentPeer) {
  SilentPeer peer(Address(kAddresses, 2));
  ASSERT_TRUE(peer.Listening());
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 2)) + "SPS-Timeout: 500\r\n" + kOneItem);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
  const double seconds = SecondsSince(start);
  // Two attempts of 0.5 s and the 2 s pause between, against 8 s with Snap7's own 3 s.
  EXPECT_LT(seconds, 2.0 + 2 * 0.5 + 2.0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            XmlDocument({XmlErrorRecord("Unit Connection: SPS ISO : An error occurred during recv TCP "
                                        ": Connection timed out")},
                        ""));
  EXPECT_EQ(peer.Accepted(), 2);
}

TEST(Connection, TimeoutDecidesWhetherASlowAnswerCounts) {
  const std::string timedOut = "Z-Read: SPS ISO : An error occurred during recv TCP : Connection timed out";
  const struct {
    std::string address;
    const char* timeout;
    int readDelayMs;
    std::string out;
  } cases[] = {
      {Address(kAddresses, 3), "500", 1500, XmlDocument({XmlErrorRecord(timedOut)}, "")},
      // Later than Snap7's own 3 s, within the profile's 5 s.
      {Address(kAddresses, 4), "5000", 3300, Described(XmlChannel("Z1:A", 9, "pcs"))},
  };
  for (const auto& c : cases) {
    sim::Options options = PlcAt(c.address);
    options.counters = {{1, {0x00, 0x09}}};
    options.readDelayMs = c.readDelayMs;
    auto plc = StartPlc(options);
    Sandbox box;
    box.Write("Line3.prf", Header(c.address) + "SPS-Timeout: " + c.timeout + "\r\n" + kOneItem);
    const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << c.timeout;
    EXPECT_EQ(run.out, c.out) << c.timeout;
  }
}

TEST(Connection, PasswordOpensTheProtectedCpuAndIsNeverShown) {
  const std::string password = "Qz7#xK2w";
  sim::Options options = PlcAt(Address(kAddresses, 5));
  options.password = password;
  options.counters = {{1, {0x00, 0x2A}}, {2, {0x00, 0x2B}}};
  auto plc = StartPlc(options);
  const std::string items = "* Z1:A;pcs\r\n* Z2:B;pcs\r\n";
  const std::string refused = XmlErrorRecord("Z-Read: SPS CLI : function refused by CPU (Unknown error)");

  const struct {
    const char* what;
    std::string line;
    std::string out;
    bool traced;
  } cases[] = {
      {"the right password", "SPS-Password: " + password + "\r\n",
       XmlDocument({XmlChannel("Z1:A", 42, "pcs"), XmlChannel("Z2:B", 43, "pcs")},
                   "(SPS) Line 3 press shop: Counter-Values for Slct=All"),
       true},
      {"a wrong password", "SPS-Password: Qz7#xK2\r\n", XmlDocument({refused, refused}, ""), true},
      {"no password", "", XmlDocument({refused, refused}, ""), false},
      {"an emptied password", "SPS-Password: " + password + "\r\nSPS-Password: \r\n",
       XmlDocument({refused, refused}, ""), false},
  };
  for (const auto& c : cases) {
    for (const DialectRow& dialect : LineDialects()) {
      const std::string_view sensor = dialect.executable;
      Sandbox box;
      box.Write("Line3.prf", Header(Address(kAddresses, 5)) + c.line + items);
      const ProcessResult run = RunSensorIn(box, sensor, {"Line3.prf", "Slct=All", "Profiler.Prf"});
      EXPECT_EQ(run.exitCode, 0) << c.what << ", " << sensor;
      if (dialect.dialect == OutputDialect::Xml) {
        EXPECT_EQ(run.out, c.out) << c.what;
      }
      EXPECT_EQ(run.err, "") << c.what << ", " << sensor;
      const std::vector<std::string> trace = TraceMessages(box);
      EXPECT_EQ(std::count(trace.begin(), trace.end(), "SPS Password: set"), c.traced ? 1 : 0) << c.what;
      // Not even the first seven characters, which the wrong password shares.
      const std::string part = password.substr(0, 7);
      EXPECT_EQ(run.out.find(part), std::string::npos) << c.what << ", " << sensor << ": document";
      EXPECT_EQ(run.err.find(part), std::string::npos) << c.what << ", " << sensor << ": standard error";
      EXPECT_EQ(box.Read("Profiler.Trc").find(part), std::string::npos)
          << c.what << ", " << sensor << ": trace";
    }
  }
}
