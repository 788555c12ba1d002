// run_test.cpp -- whole runs of the sensor executables against the simulator
// over loopback, documents compared byte for byte and traces line by line.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/plc_runs.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/documents.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

// The six counters of the example profile and the bytes the PLC holds.
const std::string kItems =
    "* Z1:Pieces;pcs\r\n* Z2:Rejects;pcs\r\n* Z3:Good parts;pcs;Bcd\r\n* Z7:Cycles;1/min\r\n"
    "* Z12:Press strokes\r\n* Z20:Lot;Bcd\r\n";
const std::map<int, sim::CounterBytes> kCounters = {{1, {0x01, 0x42}},  {2, {0x00, 0x17}},
                                                    {3, {0x02, 0x99}},  {7, {0x00, 0x2A}},
                                                    {12, {0x01, 0x2C}}, {20, {0x02, 0x15}}};

const std::vector<std::string> kSixChannelsXml = {
    "",
    "<Prtg>",
    "",
    "<Result><Channel>Z1:Pieces</Channel>",
    "<Unit>Custom</Unit>",
    "<CustomUnit>pcs</CustomUnit>",
    "<Value>322</Value></Result>",
    "",
    "<Result><Channel>Z2:Rejects</Channel>",
    "<Unit>Custom</Unit>",
    "<CustomUnit>pcs</CustomUnit>",
    "<Value>23</Value></Result>",
    "",
    "<Result><Channel>Z3:Good parts</Channel>",
    "<Unit>Custom</Unit>",
    "<CustomUnit>pcs</CustomUnit>",
    "<Value>299</Value></Result>",
    "",
    "<Result><Channel>Z7:Cycles</Channel>",
    "<Unit>Custom</Unit>",
    "<CustomUnit>1/min</CustomUnit>",
    "<Value>42</Value></Result>",
    "",
    "<Result><Channel>Z12:Press strokes</Channel>",
    "<Unit>Custom</Unit>",
    "<CustomUnit>Value</CustomUnit>",
    "<Value>300</Value></Result>",
    "",
    "<Result><Channel>Z20:Lot</Channel>",
    "<Unit>Custom</Unit>",
    "<CustomUnit>Bcd</CustomUnit>",
    "<Value>215</Value></Result>",
    "",
    "<Text>(SPS) Line 3 press shop: Counter-Values for Slct=All</Text>",
    "",
    "</Prtg>",
    ""};

}  // namespace

TEST(Run, TypicalRunInEveryLineDialect) {
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 0)) + "Free text is ignored\r\n" + kItems);
  auto plc = StartPlc(Address(kAddresses, 0), kCounters);
  const ByDialect<std::vector<std::string>> documents = {
      {OutputDialect::Xml, kSixChannelsXml},
      {OutputDialect::MessageStatistic,
       {"Message.Z1_Pieces: Z1:Pieces (pcs)",
        "Statistic.Z1_Pieces: 322",
        "",
        "Message.Z2_Rejects: Z2:Rejects (pcs)",
        "Statistic.Z2_Rejects: 23",
        "",
        "Message.Z3_Good_parts: Z3:Good parts (pcs)",
        "Statistic.Z3_Good_parts: 299",
        "",
        "Message.Z7_Cycles: Z7:Cycles (1/min)",
        "Statistic.Z7_Cycles: 42",
        "",
        "Message.Z12_Press_strokes: Z12:Press strokes (Value)",
        "Statistic.Z12_Press_strokes: 300",
        "",
        "Message.Z20_Lot: Z20:Lot (Bcd)",
        "Statistic.Z20_Lot: 215",
        "",
        "# (SPS) Line 3 press shop: Counter-Values for Slct=All",
        ""}},
      {OutputDialect::ConText,
       {"ConText.Z1_Pieces 322, <Z1:Pieces (pcs)>", "ConText.Z2_Rejects 23, <Z2:Rejects (pcs)>",
        "ConText.Z3_Good_parts 299, <Z3:Good parts (pcs)>", "ConText.Z7_Cycles 42, <Z7:Cycles (1/min)>",
        "ConText.Z12_Press_strokes 300, <Z12:Press strokes (Value)>", "ConText.Z20_Lot 215, <Z20:Lot (Bcd)>",
        "# (SPS) Line 3 press shop: Counter-Values for Slct=All", ""}},
  };
  for (const DialectRow& dialect : LineDialects()) {
    const std::vector<std::string>* lines = ExpectedFor(documents, dialect);
    if (lines == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << dialect.executable;
    EXPECT_EQ(run.out, CrLf(*lines)) << dialect.executable;
    EXPECT_EQ(run.err, "") << dialect.executable;
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
  EXPECT_FALSE(box.Exists("Profiler.Trc"));
}

TEST(Run, TracedRunWritesEveryStepInOrder) {
  const std::string address = Address(kAddresses, 1);
  Sandbox box;
  box.Write("Line3.prf", Header(address) + "* Z12:Pieces;pcs\r\n* Z7:Rejects\r\n");
  // An earlier run's longer trace: the new one starts the file anew.
  box.Write("Profiler.Trc", std::string(5000, 'x') + "\r\n");
  auto plc = StartPlc(address, {{7, {0x00, 0x0A}}, {12, {0x01, 0x2C}}});
  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=Z", "Profiler.Prf"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            CrLf({"", "<Prtg>", "", "<Result><Channel>Z7:Rejects</Channel>", "<Unit>Custom</Unit>",
                  "<CustomUnit>Value</CustomUnit>", "<Value>10</Value></Result>", "",
                  "<Result><Channel>Z12:Pieces</Channel>", "<Unit>Custom</Unit>",
                  "<CustomUnit>pcs</CustomUnit>", "<Value>300</Value></Result>", "",
                  "<Text>(SPS) Line 3 press shop: Counter-Values for Slct=Z</Text>", "", "</Prtg>", ""}));
  ExpectWellFormedXml(run.out);
  std::vector<std::string> trace = TraceMessages(box);
  ASSERT_EQ(trace.size(), 14u);
  // The clock line carries the PLC's (here: the host's) time; check its form, then set it aside.
  EXPECT_TRUE(std::regex_match(trace[8], std::regex(R"(PDU Date/Time: \d\d\.\d\d\.\d\d \d\d:\d\d)")))
      << trace[8];
  EXPECT_TRUE(trace[7].starts_with("PDU Negotiated = ")) << trace[7];
  trace[7] = trace[8] = "";
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "ZRV Tolvimark Ver 3.2 / 18.01.22", "ZRV Params: Line3.prf Slct=Z Profiler.Prf",
                       "ZRV IP=" + address + ",SPS=S7-1500", "SPS Starting Connection...",
                       "SPS Connection-Type: PG", "SPS Connected: " + address + " Rack=0, Slot=2",
                       "PDU Requested = 480", "", "", "Set Start=7, Items=1, Size=2",
                       "DMP 00 0A  .. .. .. .. .. .. .. .. .. .. .. ..", "Set Start=12, Items=1, Size=2",
                       "DMP 01 2C  .. .. .. .. .. .. .. .. .. .. .. ..", "SPS Ending Connection..."}));
  EXPECT_EQ(trace[10].size(), 46u);
}

TEST(Run, LogoRunSkipsTheClock) {
  Sandbox box;
  box.Write("Logo.prf", Header(Address(kAddresses, 2), "LOGO!") +
                            "SPS-Local..: 10.00\r\nSPS-Remote.: 20.01\r\n* Z1:Pieces;pcs\r\n");
  auto plc = StartPlc(Address(kAddresses, 2), {{1, {0x00, 0x05}}});
  const ProcessResult run = RunSensorIn(box, "tolvimark-context", {"Logo.prf", "Slct=All", "Profiler.Prf"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, CrLf({"ConText.Z1_Pieces 5, <Z1:Pieces (pcs)>",
                           "# (SPS) Line 3 press shop: Counter-Values for Slct=All", ""}));
  const std::vector<std::string> trace = TraceMessages(box);
  ASSERT_EQ(trace.size(), 10u);
  EXPECT_EQ(trace[2], "ZRV IP=" + Address(kAddresses, 2) + ",SPS=LOGO!");
  EXPECT_EQ(trace[4], "SPS Connected: " + Address(kAddresses, 2) + ", LTsap=10.00, RTsap=20.01");
  EXPECT_EQ(trace[7], "Set Start=1, Items=1, Size=2") << "no clock line before the first read";
}

TEST(Run, NoSelectedItemStillConnectsAndDescribes) {
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 3)) + kItems);
  auto plc = StartPlc(Address(kAddresses, 3), kCounters);
  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=", "Profiler.Prf"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, CrLf({"", "<Prtg>", "", "<Text>(SPS) Line 3 press shop: Counter-Values for Slct=</Text>",
                           "", "</Prtg>", ""}));
  ExpectWellFormedXml(run.out);
  const std::vector<std::string> trace = TraceMessages(box);
  EXPECT_EQ(trace[5], "SPS Connected: " + Address(kAddresses, 3) + " Rack=0, Slot=2");
  EXPECT_EQ(trace.back(), "SPS Ending Connection...");
  EXPECT_EQ(plc->ReadCount(), 0);
}

TEST(Run, FailedMiddleCounterSuppressesTheDescription) {
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 4)) + "* Z1:A;pcs\r\n* Z2:B;pcs\r\n* Z3:C;pcs\r\n");
  auto plc = StartPlc(Address(kAddresses, 4), {{1, {0, 1}}, {2, {0, 2}}, {3, {0, 3}}}, {2});
  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, CrLf({"", "<Prtg>", "", "<Result><Channel>Z1:A</Channel>", "<Unit>Custom</Unit>",
                           "<CustomUnit>pcs</CustomUnit>", "<Value>1</Value></Result>", "<Error>1</Error>",
                           "<Text>Z-Read: SPS CPU : Item not available</Text>", "", "",
                           "<Result><Channel>Z3:C</Channel>", "<Unit>Custom</Unit>",
                           "<CustomUnit>pcs</CustomUnit>", "<Value>3</Value></Result>", "", "</Prtg>", ""}));
  ExpectWellFormedXml(run.out);
}

TEST(Run, RefusedConnectionClosesTheDocument) {
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 5)) + kItems);  // nothing listens here
  const ByDialect<std::vector<std::string>> documents = {
      {OutputDialect::Xml,
       {"", "<Prtg>", "<Error>1</Error>", "<Text>Unit Connection: SPS TCP : Connection refused</Text>", "", "",
        "</Prtg>", ""}},
      {OutputDialect::MessageStatistic, {"# Error: Unit Connection: SPS TCP : Connection refused", ""}},
      {OutputDialect::ConText, {"# Error: Unit Connection: SPS TCP : Connection refused", ""}},
  };
  for (const DialectRow& dialect : LineDialects()) {
    const std::vector<std::string>* lines = ExpectedFor(documents, dialect);
    if (lines == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, CrLf(*lines)) << dialect.executable;
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
}

TEST(Run, ProfileNamedProfilerPrfTracesItsOwnName) {
  Sandbox box;
  box.Write("Profiler.Prf", Header(Address(kAddresses, 6)) + "* Z1:A\r\n");
  auto plc = StartPlc(Address(kAddresses, 6), {});
  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Profiler.Prf", "Slct=All"});
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> trace = TraceMessages(box);
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[1], "ZRV Params: Line3 Slct=All");
}

TEST(Run, QuotedProfileNameWithABlankShiftsTheLabel) {
  Sandbox box;
  box.Write("My Line.prf", Header(Address(kAddresses, 7)));
  auto plc = StartPlc(Address(kAddresses, 7), {});
  const ProcessResult run = RunSensorIn(box, "tolvimark-context", {"My Line.prf", "Slct=All"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, CrLf({"# (SPS) Line 3 press shop: Counter-Values for Line.prf", ""}));
}

TEST(Run, MessageStatisticWritesTenPairsAtMost) {
  Sandbox box;
  std::string items;
  for (int i = 1; i <= 12; ++i) items += "* Z" + std::to_string(i) + ":C" + std::to_string(i) + ";pcs\r\n";
  // One item per request, so that the simulator's count shows every read.
  box.Write("Line3.prf", Header(Address(kAddresses, 8)) + "SPS-Request: Single\r\n" + items);
  auto plc = StartPlc(Address(kAddresses, 8), {});
  const ProcessResult run = RunSensorIn(box, "tolvimark-msgstat", {"Line3.prf", "Slct=All"});
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> lines = SplitCrLf(run.out);
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[27], "Message.Z10_C10: Z10:C10 (pcs)");
  EXPECT_EQ(lines[30], "# (SPS) Line 3 press shop: Counter-Values for Slct=All");
  EXPECT_EQ(plc->ReadCount(), 12) << "every counter is still read";
}

TEST(Profile, Error1007InEveryLineDialect) {
  Sandbox box;
  box.Write("Line3.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Rack...: 0\r\n" + kItems);
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml, XmlStartupError("Error 1007: Profile Parameters invalid...")},
      {OutputDialect::MessageStatistic, CrLf({"Error 1007: Profile Parameters invalid..."})},
      {OutputDialect::ConText, CrLf({"Error 1007: Profile Parameters invalid..."})},
  };
  for (const DialectRow& dialect : LineDialects()) {
    const std::string* expected = ExpectedFor(documents, dialect);
    if (expected == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All", "Profiler.Prf"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, *expected) << dialect.executable;
    EXPECT_TRUE(box.Exists("Profiler.Trc"));
    EXPECT_EQ(box.Read("Profiler.Trc"), "") << "an empty trace file";
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
}

TEST(Run, EightBitTextsPassUnchanged) {
  Sandbox box;
  // Latin-1 as Windows' ANSI code page writes it: umlauts, a degree sign.
  const std::string name =
      "Z1:St\xfc"
      "ck \xc4\xd6\xdc\xdf";
  box.Write("Line3.prf", Header(Address(kAddresses, 9)) + "Description: Pr\xe4gelinie\r\n* " + name +
                             ";\xb0"
                             "C\r\n");
  auto plc = StartPlc(Address(kAddresses, 9), {{1, {0x00, 0x2A}}});
  const ProcessResult run = RunSensorIn(box, "tolvimark-context",
                                        {"Line3.prf",
                                         "Slct=St\xfc"
                                         "ck",
                                         "\xa7\xe9\xff"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, CrLf({"ConText.Z1_St\xfc"
                           "ck_\xc4\xd6\xdc\xdf 42, <" +
                               name +
                               " (\xb0"
                               "C)>",
                           "# (SPS) Pr\xe4gelinie: Counter-Values for Slct=St\xfc"
                           "ck",
                           ""}));
}
