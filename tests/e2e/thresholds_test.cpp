// thresholds_test.cpp -- warning and critical ranges against the simulator:
// values in each zone in the Nagios, PRTG, JSON and Prometheus documents,
// ranges that alert inside, an alarm bit and a stopped CPU.
#include <gtest/gtest.h>

#include "e2e/plc_runs.h"
#include "support/addresses.h"
#include "support/document_checks.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

const std::string kOven = "* DB10.DBD4:Oven;\xc2\xb0"
                          "C;Real;Warn=~:200;Crit=~:250\r\n";

// The REAL bytes of a few temperatures.
const std::map<std::string, std::vector<std::uint8_t>> kReals = {
    {"21.5", {0x41, 0xAC, 0x00, 0x00}}, {"220", {0x43, 0x5C, 0x00, 0x00}}, {"260", {0x43, 0x82, 0x00, 0x00}}};

ProcessResult RunProfile(const std::string& address, const std::string& items, const char* sensor) {
  Sandbox box;
  box.Write("Line3.prf", Header(address, "S7-300") + items);
  return RunSensorIn(box, sensor, {"Line3.prf", "Slct=All"});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Thresholds, TheOvenInEachZone) {
  const std::string degrees =
      "\xc2\xb0"
      "C";
  const struct {
    const char* value;
    int nagiosStatus;
    std::string statusLine;
    const char* state;
    int stateNumber;
  } cases[] = {
      {"21.5", 0, "OK - (SPS) Line 3 press shop: Counter-Values for Slct=All", "ok", 0},
      {"220", 1, "WARNING - DB10.DBD4:Oven = 220 " + degrees + " (warning ~:200)", "warning", 1},
      {"260", 2, "CRITICAL - DB10.DBD4:Oven = 260 " + degrees + " (critical ~:250)", "critical", 2},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string address = Address(kAddresses, static_cast<int>(i));
    sim::Options options = PlcAt(address);
    std::vector<std::uint8_t> block(4, 0);
    const std::vector<std::uint8_t>& real = kReals.at(c.value);
    block.insert(block.end(), real.begin(), real.end());
    options.dataBlocks[10] = block;
    auto plc = StartPlc(options);

    const ProcessResult nagios = RunProfile(address, kOven, "tolvimark-nagios");
    EXPECT_EQ(nagios.exitCode, c.nagiosStatus) << c.value;
    EXPECT_TRUE(nagios.out.starts_with(c.statusLine + " | 'DB10.DBD4:Oven'=" + c.value + ";~:200;~:250\n"))
        << nagios.out;

    // PRTG gets the bounds as limits and judges by itself.
    const ProcessResult prtg = RunProfile(address, kOven, "tolvimark");
    EXPECT_TRUE(Has(prtg.out, "<Float>1</Float>\r\n<LimitMode>1</LimitMode>\r\n<LimitMaxWarning>200</LimitMaxWarning>\r\n"
                              "<LimitMaxError>250</LimitMaxError>\r\n<LimitWarningMsg>warning range "
                              "~:200</LimitWarningMsg>\r\n<LimitErrorMsg>critical range ~:250</LimitErrorMsg>\r\n"
                              "<Value>" +
                                  std::string(c.value) + "</Value></Result>"))
        << prtg.out;
    EXPECT_FALSE(Has(prtg.out, "<Warning>")) << prtg.out;
    ExpectWellFormedXml(prtg.out);

    const ProcessResult json = RunProfile(address, kOven, "tolvimark-json");
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_TRUE(json.out.starts_with(std::string("{\"ok\":true,\"state\":\"") + c.state + "\",")) << json.out;
    EXPECT_TRUE(Has(json.out, std::string("\"value\":") + c.value + ",\"unit\":\"" + degrees + "\",\"state\":\"" +
                                  c.state + "\",\"warn\":\"~:200\",\"crit\":\"~:250\"}"))
        << json.out;
    ExpectJsonObject(json.out);

    const ProcessResult prom = RunProfile(address, kOven, "tolvimark-prom");
    EXPECT_TRUE(
        Has(prom.out, "tolvimark_state{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD4:Oven\"} " +
                          std::to_string(c.stateNumber) + "\n"))
        << prom.out;
    ExpectPromtoolAccepts(prom.out);
  }
}

TEST(Thresholds, InsideRangesAnAlarmBitAndAStoppedCpu) {
  const std::string address = Address(kAddresses, 3);
  sim::Options options = PlcAt(address);
  options.cpu.state = sim::CpuState::kStop;
  options.merkers[0] = 0x01;               // the alarm bit is set
  options.dataBlocks[10] = {0x00, 0x0F};  // level 15
  auto plc = StartPlc(options);
  const std::string items =
      "* DB10.DBW0:Level;cm;Warn=@10:20\r\n* M0.0:Door alarm;Crit=0:0\r\n* CPU.State:CPU;Crit=1:1\r\n"
      "* DB10.DBW0:Level ok;cm;Warn=@30:40\r\n";

  const ProcessResult nagios = RunProfile(address, items, "tolvimark-nagios");
  EXPECT_EQ(nagios.exitCode, 2);
  // The critical channels first, in reading order, then the warning one.
  EXPECT_TRUE(nagios.out.starts_with("CRITICAL - M0.0:Door alarm = 1 Value (critical 0:0) (+2 more) | "
                                     "'DB10.DBW0:Level ok'=15;@30:40 'DB10.DBW0:Level'=15;@10:20 "
                                     "'M0.0:Door alarm'=1;;0:0 'CPU.State:CPU'=0;;1:1\n"))
      << nagios.out;
  EXPECT_TRUE(Has(nagios.out, "\nCPU.State:CPU = 0 (critical 1:1)\n")) << nagios.out;
  EXPECT_TRUE(Has(nagios.out, "\nDB10.DBW0:Level = 15 cm (warning @10:20)\n")) << nagios.out;
  EXPECT_TRUE(Has(nagios.out, "\nDB10.DBW0:Level ok = 15 cm\n")) << nagios.out;

  // An inside range cannot be a PRTG limit: the sensor flags the channel itself.
  const ProcessResult prtg = RunProfile(address, items, "tolvimark");
  EXPECT_TRUE(Has(prtg.out, "<CustomUnit>cm</CustomUnit>\r\n<Warning>1</Warning>\r\n<Value>15</Value>")) << prtg.out;
  EXPECT_TRUE(Has(prtg.out, "<LimitMode>1</LimitMode>\r\n<LimitMaxError>0</LimitMaxError>\r\n<LimitMinError>0"))
      << prtg.out;
  // PRTG lets the lookup decide the state: no limits beside it.
  EXPECT_TRUE(Has(prtg.out,
                  "<Result><Channel>CPU.State:CPU</Channel>\r\n"
                  "<ValueLookup>tolvimark.cpustate</ValueLookup>\r\n<Value>0</Value></Result>"))
      << prtg.out;
  EXPECT_EQ(prtg.out.find("<Warning>1</Warning>"), prtg.out.rfind("<Warning>1</Warning>"))
      << "the level outside its inside range is not flagged";
  ExpectWellFormedXml(prtg.out);

  const ProcessResult json = RunProfile(address, items, "tolvimark-json");
  EXPECT_TRUE(json.out.starts_with("{\"ok\":true,\"state\":\"critical\",")) << json.out;
  EXPECT_TRUE(Has(json.out,
                  "{\"name\":\"CPU.State:CPU\",\"value\":0,\"unit\":\"\",\"state\":\"critical\","
                  "\"crit\":\"1:1\"}"))
      << json.out;
  ExpectJsonObject(json.out);
}

// A lookup and ranges on one line: the lookup stands in PRTG, and the trace
// says so for the line with ranges only; the other dialects keep the ranges.
TEST(Thresholds, ALookupLeavesTheRangesOutForPrtg) {
  const std::string address = Address(kAddresses, 5);
  sim::Options options = PlcAt(address);
  options.cpu.state = sim::CpuState::kStop;
  auto plc = StartPlc(options);
  Sandbox box;
  box.Write("Line3.prf",
            Header(address, "S7-300") +
                "* CPU.State:CPU;Crit=1:1\r\n* CPU.State:CPU inside;Warn=@0:0\r\n* CPU.State:Bare\r\n");
  const ProcessResult prtg = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All", "Profiler.Prf"});
  for (const std::string name : {"CPU", "CPU inside", "Bare"}) {
    EXPECT_TRUE(
        Has(prtg.out, "<Result><Channel>CPU.State:" + name +
                          "</Channel>\r\n<ValueLookup>tolvimark.cpustate</ValueLookup>\r\n"
                          "<Value>0</Value></Result>"))
        << name << "\n"
        << prtg.out;
  }
  EXPECT_FALSE(Has(prtg.out, "<Limit")) << prtg.out;
  EXPECT_FALSE(Has(prtg.out, "<Warning>")) << prtg.out;
  ExpectWellFormedXml(prtg.out);
  std::vector<std::string> leftOut;
  for (const std::string& line : TraceMessages(box)) {
    if (Has(line, "left out")) leftOut.push_back(line);
  }
  EXPECT_EQ(
      leftOut,
      (std::vector<std::string>{
          "SPS CPU.State:CPU inside: ranges left out for PRTG, the value lookup tolvimark.cpustate sets "
          "the state",
          "SPS CPU.State:CPU: ranges left out for PRTG, the value lookup tolvimark.cpustate sets the "
          "state"}));

  const ProcessResult json = RunProfile(address, "* CPU.State:CPU;Crit=1:1\r\n", "tolvimark-json");
  EXPECT_TRUE(Has(json.out, "\"state\":\"critical\",\"crit\":\"1:1\"")) << json.out;
  const ProcessResult nagios = RunProfile(address, "* CPU.State:CPU;Crit=1:1\r\n", "tolvimark-nagios");
  EXPECT_EQ(nagios.exitCode, 2) << nagios.out;
}

TEST(Thresholds, ProfilesWithoutThemAndInvalidRanges) {
  const std::string address = Address(kAddresses, 4);
  sim::Options options = PlcAt(address);
  options.counters = {{1, {0x00, 0x07}}};
  auto plc = StartPlc(options);
  // Without ranges nothing changes: no state, no limits.
  const ProcessResult plain = RunProfile(address, "* Z1:Pieces;pcs\r\n", "tolvimark-json");
  EXPECT_TRUE(plain.out.starts_with("{\"ok\":true,\"state\":\"ok\",\"description\"")) << plain.out;
  // An invalid range is the item's error; nothing is sent for it.
  const ProcessResult invalid =
      RunProfile(address, "* Z1:Pieces;pcs;Warn=10:5\r\n* Z1:Again;Crit=1;Crit=2\r\n", "tolvimark-json");
  EXPECT_TRUE(Has(invalid.out, "\"channels\":[]")) << invalid.out;
  EXPECT_TRUE(Has(invalid.out, "{\"text\":\"Z1:Pieces: invalid range Warn=10:5\",\"channel\":\"Z1:Pieces\"}"))
      << invalid.out;
  EXPECT_TRUE(Has(invalid.out, "{\"text\":\"Z1:Again: invalid range Crit=2\",\"channel\":\"Z1:Again\"}"))
      << invalid.out;
  EXPECT_TRUE(Has(invalid.out, "\"state\":\"warning\"")) << invalid.out;
  EXPECT_EQ(plc->RequestCount(), 1) << "only the plain run read its counter";
}
