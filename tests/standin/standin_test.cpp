// standin_test.cpp -- the PLC results a live peer cannot produce, driven
// through the Snap7 stand-in: odd result codes, failing library calls and a
// clock read that raises.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/profile_header.h"
#include "core/run_options.h"
#include "core/trace.h"
#include "platform/platform.h"
#include "fake_snap7.h"
#include "plc/check_result.h"
#include "output/document_writer.h"
#include "output/sink.h"
#include "plc/snap7_connection.h"
#include "plc/connect.h"
#include "profile/profile.h"
#include "run/run_sequence.h"
#include "support/sandbox.h"

using namespace tolvimark;

using testing_support::CrLf;
using testing_support::Sandbox;
using testing_support::SplitCrLf;

namespace {

// A run in the sandbox's directory, traced, with the stand-in as its PLC.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_snap7::Reset();
    options_.baseDirectory = box_.DirText();
    options_.argumentText = "Line3.prf Slct=All Profiler.Prf";
    profile_.header.ipAddress = "10.0.0.1";
    profile_.header.plcType = "S7-1500";
    profile_.header.description = "Line 3";
    settings_.address = "10.0.0.1";
    settings_.rack = 0;
    settings_.slot = 2;
    OpenTrace();
  }
  void TearDown() override { trace_.Close(); }

  void OpenTrace() {
    ASSERT_TRUE(trace_.OpenFile(box_.DirText() + std::string(platform::kPathSeparator) + "Profiler.Trc"));
  }

  // The run from its accepted profile on, with the stand-in as its PLC.
  void RunSensor() {
    ::RunSensor(profile_, settings_, options_, trace_, *writer_, [] { return std::make_unique<Snap7Connection>(); });
  }

  // The trace messages so far, their time stamps set aside.
  std::vector<std::string> TraceMessages() const { return testing_support::TraceMessages(box_); }

  // The run's items, from profile lines.
  void SetItems(std::initializer_list<const char*> lines) {
    for (const char* line : lines) profile_.items.push_back(ParseItemLine(line));
  }

  fake_snap7::Script& script = fake_snap7::Current();
  Sandbox box_;
  Trace trace_;
  Profile profile_;
  ConnectionSettings settings_;
  RunOptions options_;
  StringSink out_;
  std::unique_ptr<DocumentWriter> writer_ = MakeWriter(OutputDialect::Xml, out_, "Line3.prf");
  PlcReport report_{trace_, *writer_};
};

}  // namespace

TEST_F(StandInTest, NegativeCodeIsALibraryError) {
  EXPECT_FALSE(CheckResult(report_, Snap7Result(-5), "  Unit Connection "));
  EXPECT_EQ(out_.Take(),
            CrLf({"<Error>1</Error>", "<Text>Unit Connection: SPS Library Error (-1)</Text>", ""}));
  EXPECT_EQ(TraceMessages(), std::vector<std::string>{"SPS Unit Connection --> SPS Library Error (-1)"});
}

TEST_F(StandInTest, ErrorTextThatCannotBeHad) {
  EXPECT_EQ(ResultErrorText(0x00C00000), "SPS fake text for 12582912");
  script.errorTextResult = 1;
  EXPECT_EQ(LibraryErrorText(7), "LIB : Error getting text");
  EXPECT_FALSE(CheckResult(report_, Snap7Result(7), "Z-Read"));
  EXPECT_EQ(out_.Take(), CrLf({"<Error>1</Error>", "<Text>Z-Read: SPS LIB : Error getting text</Text>", ""}));
}

TEST_F(StandInTest, IsConnectedNeedsTheCallToSucceed) {
  Snap7Connection client;
  script.getConnectedResult = 1;  // the flag says 1 meanwhile
  EXPECT_FALSE(client.Connected());
  script.getConnectedResult = 0;
  script.connectedFlags = {0, 1};
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(client.Connected());
}

TEST_F(StandInTest, FailedCodeWhileConnectedMeansNoRetryAndAFailure) {
  Snap7Connection client;
  script.connectToResults = {0x00050000};
  EXPECT_FALSE(ConnectPlc(client, settings_, report_));
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Cli_ConnectTo 10.0.0.1 0 2"), 1);
  EXPECT_EQ(TraceMessages(), (std::vector<std::string>{"SPS Connection-Type: PG",
                                                       "SPS Unit Connection --> SPS fake text for 327680"}));
}

TEST_F(StandInTest, ConnectionTypeZeroIsPassedOnAndLabelled) {
  Snap7Connection client;
  settings_.connectionTypeCode = 0;
  EXPECT_TRUE(ConnectPlc(client, settings_, report_));
  EXPECT_EQ(script.calls[1], "Cli_SetConnectionType 0");
  EXPECT_EQ(TraceMessages(), (std::vector<std::string>{"SPS Connection-Type: unknown (0)",
                                                       "SPS Connected: 10.0.0.1 Rack=0, Slot=2",
                                                       "PDU Requested = 480", "PDU Negotiated = 240"}));
}

TEST_F(StandInTest, ClockReadThatRaisesAbortsTheRun) {
  script.clockRaises = true;
  SetItems({"* Z1:A;pcs"});
  RunSensor();
  const std::string out = out_.Take();
  EXPECT_EQ(out, CrLf({"", "<Prtg>", "<Error>1</Error>", "<Text>Error 1008: SPS Date/Time failed...</Text>",
                       "", "</Prtg>"}));
  EXPECT_EQ(script.calls, (std::vector<std::string>{"Cli_Create", "Cli_SetConnectionType 1",
                                                    "Cli_ConnectTo 10.0.0.1 0 2", "Cli_GetConnected",
                                                    "Cli_GetPlcDateTime", "Cli_Disconnect", "Cli_Destroy"}));
  EXPECT_EQ(script.liveHandles, 0);
  EXPECT_FALSE(trace_.IsOn());
  const std::vector<std::string> trace = TraceMessages();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2], "SPS Error 1008: SPS Date/Time failed...");
  EXPECT_EQ(trace.back(), "SPS Ending Connection...");
  testing_support::ExpectWellFormedXml(out);
}

TEST_F(StandInTest, ClockReadWithAnErrorCodeShowsTheZeroDate) {
  script.clockResult = 0x02000000;
  script.counters[1] = {0, {0x01, 0x2C}};
  SetItems({"* Z1:A;pcs"});
  RunSensor();
  const std::vector<std::string> trace = TraceMessages();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "PDU Date/Time: 30.12.99 00:00"), trace.end());
  const std::string out = out_.Take();
  EXPECT_NE(out.find("<Value>300</Value></Result>"), std::string::npos) << "the run goes on";
  EXPECT_NE(out.find("<Text>(SPS) Line 3: Counter-Values for Slct=All</Text>"), std::string::npos);
}

TEST_F(StandInTest, ClockReadTakesOnlyValidDates) {
  struct Case {
    std::tm record;
    DateTime expected;
  };
  auto tm = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm r{};
    r.tm_year = y - 1900;
    r.tm_mon = mo - 1;
    r.tm_mday = d;
    r.tm_hour = h;
    r.tm_min = mi;
    r.tm_sec = s;
    return r;
  };
  const Case cases[] = {
      {tm(2022, 1, 18, 9, 41, 0), {2022, 1, 18, 9, 41, 0}},
      {tm(2024, 2, 29, 0, 0, 0), {2024, 2, 29, 0, 0, 0}},  // leap year
      {tm(2000, 2, 29, 23, 59, 59), {2000, 2, 29, 23, 59, 59}},
      {tm(1900, 2, 29, 0, 0, 0), kZeroDateTime},  // no leap year
      {tm(2023, 4, 31, 0, 0, 0), kZeroDateTime},
      {tm(2023, 13, 1, 0, 0, 0), kZeroDateTime},
      {tm(2023, 1, 1, 24, 0, 0), kZeroDateTime},
      {tm(2023, 1, 1, 0, 60, 0), kZeroDateTime},
      {tm(2023, 1, 1, 0, 0, 60), kZeroDateTime},
      {tm(0, 1, 1, 0, 0, 0), kZeroDateTime},
  };
  Snap7Connection client;
  for (const Case& c : cases) {
    script.clock = c.record;
    ClockReading read{{2001, 1, 1, 1, 1, 1}, 0};
    EXPECT_TRUE(client.ReadClock(read).Ok());
    EXPECT_EQ(read.time, c.expected) << FormatDate(c.expected) << " " << c.record.tm_year;
  }
  script.clockResult = 5;
  ClockReading kept{{2001, 1, 1, 1, 1, 1}, 0};
  EXPECT_FALSE(client.ReadClock(kept).Ok());
  EXPECT_EQ(kept.time, (DateTime{2001, 1, 1, 1, 1, 1})) << "a failed read keeps the value";
}

TEST_F(StandInTest, ClockReadFailingAtTheConnectionSendsNoItemRead) {
  script.clockResult = 0x000A006E;  // TCP : Connection timed out
  SetItems({"* Z1:A;pcs", "* Z2:B;pcs"});
  RunSensor();
  EXPECT_EQ(std::count_if(script.calls.begin(), script.calls.end(),
                          [](const std::string& call) { return call.starts_with("Cli_CTRead"); }),
            0);
  const std::string failed = "<Text>Z-Read: SPS fake text for 655470</Text>";
  EXPECT_EQ(out_.Take(), CrLf({"", "<Prtg>", "<Error>1</Error>", failed, "", "<Error>1</Error>", failed, "",
                               "", "</Prtg>", ""}));
}

TEST_F(StandInTest, OnlyTheLowTwentyBitsMarkAFailedConnection) {
  const struct {
    int code;
    bool marks;
  } cases[] = {
      {0x00000001, true},  {0x00080000, true},  {0x000FFFFF, true}, {0x00100000, false},
      {0x00C00000, false}, {0x7FF00000, false}, {-1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsConnectionFailure(c.code), c.marks) << std::hex << c.code;

    fake_snap7::Reset();
    script.counters[1] = {c.code, {}};
    script.counters[2] = {0, {0x00, 0x02}};
    Snap7Connection client;
    std::uint8_t buffer[2]{};
    const PlcResult first = client.Read({PlcArea::Counters, 0, 1, 1}, buffer);
    EXPECT_EQ(first.Text(), ResultErrorText(c.code));
    EXPECT_EQ(first.AtConnection(), c.marks) << std::hex << c.code;
    const PlcResult second = client.Read({PlcArea::Counters, 0, 2, 1}, buffer);
    EXPECT_EQ(second.Ok(), !c.marks) << std::hex << c.code;
    if (c.marks) {
      EXPECT_EQ(second.Text(), first.Text()) << "the earlier failure, at once";
    }
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Cli_CTRead 2 1"), c.marks ? 0 : 1);
  }
}

TEST_F(StandInTest, ConnectionSettingsReachSnap7BeforeConnectingAndOnlyWhenGiven) {
  const struct {
    const char* what;
    std::int32_t port;
    std::int32_t timeoutMs;
    const char* plcType;
    std::vector<std::string> calls;  // up to the first connect
    std::string connected;           // the trace's "SPS Connected" line
  } cases[] = {
      {"no settings: Snap7 is not asked",
       102,
       0,
       "S7-1500",
       {"Cli_Create", "Cli_SetConnectionType 1", "Cli_ConnectTo 10.0.0.1 0 2"},
       "SPS Connected: 10.0.0.1 Rack=0, Slot=2"},
      {"a port",
       1102,
       0,
       "S7-1500",
       {"Cli_Create", "Cli_SetParam 2 1102", "Cli_SetConnectionType 1", "Cli_ConnectTo 10.0.0.1 0 2"},
       "SPS Connected: 10.0.0.1:1102 Rack=0, Slot=2"},
      {"the highest port",
       65535,
       0,
       "S7-1500",
       {"Cli_Create", "Cli_SetParam 2 65535", "Cli_SetConnectionType 1", "Cli_ConnectTo 10.0.0.1 0 2"},
       "SPS Connected: 10.0.0.1:65535 Rack=0, Slot=2"},
      {"a timeout bounds the connect and each reply",
       102,
       500,
       "S7-1500",
       {"Cli_Create", "Cli_SetParam 3 500", "Cli_SetParam 5 500", "Cli_SetConnectionType 1",
        "Cli_ConnectTo 10.0.0.1 0 2"},
       "SPS Connected: 10.0.0.1 Rack=0, Slot=2"},
      {"both, for a LOGO!",
       2102,
       60000,
       "LOGO!",
       {"Cli_Create", "Cli_SetParam 2 2102", "Cli_SetParam 3 60000", "Cli_SetParam 5 60000",
        "Cli_SetConnectionParams 10.0.0.1 4096 8193", "Cli_Connect"},
       "SPS Connected: 10.0.0.1:2102, LTsap=10.00, RTsap=20.01"},
  };
  for (const auto& c : cases) {
    fake_snap7::Reset();
    settings_.port = c.port;
    settings_.timeoutMs = c.timeoutMs;
    settings_.kind = c.plcType == std::string("LOGO!") ? PlcKind::Logo : PlcKind::S7;
    settings_.localTsap = "10.00";
    settings_.remoteTsap = "20.01";
    Snap7Connection client;
    EXPECT_TRUE(ConnectPlc(client, settings_, report_)) << c.what;
    ASSERT_GE(script.calls.size(), c.calls.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(script.calls.begin(), script.calls.begin() + c.calls.size()), c.calls)
        << c.what;
    EXPECT_EQ(std::count_if(script.calls.begin(), script.calls.end(),
                            [](const std::string& call) { return call.starts_with("Cli_SetParam"); }),
              std::count_if(c.calls.begin(), c.calls.end(),
                            [](const std::string& call) { return call.starts_with("Cli_SetParam"); }))
        << c.what << ": nothing is set after connecting";
    const std::vector<std::string> trace = TraceMessages();
    EXPECT_NE(std::find(trace.begin(), trace.end(), c.connected), trace.end()) << c.what;
  }
}

TEST_F(StandInTest, PasswordGoesOutRightAfterConnectingAndNowhereElse) {
  const std::string password = "Qz7#xK2w";
  settings_.password = password;
  script.counters[1] = {0, {0x00, 0x07}};
  SetItems({"* Z1:A;pcs"});
  RunSensor();
  EXPECT_EQ(script.calls,
            (std::vector<std::string>{"Cli_Create", "Cli_SetConnectionType 1", "Cli_ConnectTo 10.0.0.1 0 2",
                                      "Cli_GetConnected", "Cli_SetSessionPassword", "Cli_GetPlcDateTime",
                                      "Cli_ReadMultiVars 1", "Cli_Disconnect", "Cli_Destroy"}));
  const std::vector<std::string> trace = TraceMessages();
  const auto connected = std::find(trace.begin(), trace.end(), "SPS Connected: 10.0.0.1 Rack=0, Slot=2");
  ASSERT_NE(connected, trace.end());
  EXPECT_EQ(*(connected + 3), "SPS Password: set") << "after the PDU lengths, before the clock";
  EXPECT_TRUE((connected + 4)->starts_with("PDU Date/Time: "));
  for (const std::string& message : trace) EXPECT_EQ(message.find(password), std::string::npos) << message;
  EXPECT_EQ(out_.Take().find(password), std::string::npos);
}

TEST_F(StandInTest, PasswordResults) {
  const struct {
    const char* what;
    int passwordResult;
    long clockAndItemReads;
  } cases[] = {
      // The CPU's refusal is not reported itself: the reads it refuses are.
      {"refused by the CPU: the run goes on", 0x01E00000, 2},
      // A connection that failed on the password is not asked again, the clock included.
      {"the connection failed on it", 0x000A006E, 0},
  };
  for (const auto& c : cases) {
    fake_snap7::Reset();
    script.passwordResult = c.passwordResult;
    settings_.password = "secret";
    profile_.items.clear();
    SetItems({"* Z1:A;pcs"});
    RunSensor();
    OpenTrace();
    EXPECT_EQ(std::count_if(script.calls.begin(), script.calls.end(),
                            [](const std::string& call) {
                              return call == "Cli_GetPlcDateTime" || call.starts_with("Cli_ReadMultiVars");
                            }),
              c.clockAndItemReads)
        << c.what;
  }
  const std::string out = out_.Take();
  EXPECT_EQ(out.find("fake text for 31457280"), std::string::npos) << "no record of the refusal itself";
  EXPECT_NE(out.find("<Text>Z-Read: SPS fake text for 655470</Text>"), std::string::npos) << out;
}

TEST_F(StandInTest, EmptyPasswordIsNone) {
  Snap7Connection client;
  settings_.password = "";
  EXPECT_TRUE(ConnectPlc(client, settings_, report_));
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Cli_SetSessionPassword"), 0);
  const std::vector<std::string> trace = TraceMessages();
  EXPECT_EQ(std::find(trace.begin(), trace.end(), "SPS Password: set"), trace.end());
}

TEST_F(StandInTest, EachSnap7CodeHasTheKindOfItsCause) {
  const struct {
    int code;
    bool connecting;
    ErrorKind kind;
  } cases[] = {
      {0x0000006F, true, ErrorKind::Unreachable},          // TCP : Connection refused
      {0x00002EE1, true, ErrorKind::Unreachable},          // TCP : Invalid address
      {0x00010000, true, ErrorKind::ConnectionRefused},    // ISO : Connection error
      {0x0001006F, true, ErrorKind::ConnectionRefused},    // ISO first in Snap7's text, then TCP
      {0x000C0000, true, ErrorKind::MalformedReply},
      {0x008C0000, false, ErrorKind::MalformedReply},      // malformed whatever else the code says
      {0x00100000, true, ErrorKind::PlcError},             // PDU negotiation
      {platform::SocketTimedOutCode(), false, ErrorKind::Timeout},  // TCP : Connection timed out, on a read
      {0x000A006E, false, ErrorKind::ConnectionLost},      // ISO recv failed, TCP timed out: ISO first
      {0x00000068, false, ErrorKind::ConnectionLost},      // TCP : Connection reset by peer
      {0x00C00000, false, ErrorKind::ItemNotAvailable},
      {0x00900000, false, ErrorKind::AddressOutOfRange},
      {0x02100000, false, ErrorKind::PartialData},
      {0x01600000, false, ErrorKind::InvalidDataSize},
      {0x00800000, true, ErrorKind::InvalidAnswer},
      {0x02300000, false, ErrorKind::AccessDenied},
      {0x02000000, false, ErrorKind::Timeout},             // the client's job timeout
      {0x00200000, false, ErrorKind::PlcError},
      {-1, false, ErrorKind::PlcError},
  };
  EXPECT_TRUE(Snap7Result(0).Ok());
  for (const auto& c : cases) {
    const PlcResult result = Snap7Result(c.code, c.connecting);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(ErrorKindName(result.Kind()), ErrorKindName(c.kind)) << std::hex << c.code;
    EXPECT_EQ(result.Text(), ResultErrorText(c.code));
  }
}
