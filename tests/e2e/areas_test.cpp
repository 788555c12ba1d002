// areas_test.cpp -- values beyond counters: timers, data blocks, V memory,
// merkers, inputs and outputs, with their markers and errors, read by the
// sensor executables from the simulator.
#include <gtest/gtest.h>

#include "e2e/plc_runs.h"
#include "support/run_script.h"
#include "support/documents.h"

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

// One item line and what the document shows for it: a channel (value, unit,
// decimal) or, when `error` is set, an error record.
struct Row {
  Row(std::string line, std::string value, std::string unit, bool decimal = false, std::string error = "")
      : line(std::move(line)),
        value(std::move(value)),
        unit(std::move(unit)),
        decimal(decimal),
        error(std::move(error)) {}
  std::string line;
  std::string value;
  std::string unit;
  bool decimal;
  std::string error;
};

// The rows in reading order, as the writer of `dialect` makes them into a
// document: each row's item with the unit the row shows.
std::string Expected(OutputDialect dialect, const std::vector<Row>& rows, const std::string& label) {
  RunScript run;
  bool error = false;
  for (const Row& row : rows) {
    if (!row.error.empty()) {
      run.records.push_back(ErrorOf(row.error, ""));
      error = true;
    } else {
      const std::string name = row.line.substr(2, row.line.find(';') - 2);
      run.records.push_back(ChannelOf("* " + name + ";" + row.unit, ValueShown(row.value, row.decimal)));
    }
  }
  if (!error) run.records.push_back(DescriptionOf("(SPS) Line 3 press shop: Counter-Values for " + label));
  return WriteDocument(dialect, run).out;
}

sim::Options AreasPlc(const std::string& address) {
  sim::Options options = PlcAt(address);
  options.counters = {{1, {0x01, 0x2C}}};
  options.timers = {{5, {0x21, 0x27}}, {6, {0x01, 0x23}}, {7, {0x2A, 0x00}}, {16777215, {0x00, 0x07}}};
  options.dataBlocks[1] = {0x80, 0x00, 0x00, 0x00, 0x00, 0x64};
  options.dataBlocks[10] = {0x81, 0xFF, 0x80, 0x00, 0x41, 0xAC, 0x00, 0x00, 0xBE, 0x00,
                            0x00, 0x00, 0x7F, 0xC0, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x12, 0x3A};
  options.merkers[10] = 0x5A;
  options.inputs[0] = 0x01;
  options.inputs[1] = 0xF0;
  options.outputs[0] = 0x01;
  options.outputs[1] = 0x02;
  return options;
}

// Every form, marker and error, in reading order.
const std::vector<Row> kRows = {
    {"* Z1:Pieces;pcs", "300", "pcs"},
    {"* T5:Pause", "127000", "ms"},  // milliseconds, the unit unless the line names one
    {"* T6:Short;ms", "1230", "ms"},
    {"* T7:Broken", "", "", false, "T7:Broken: BCD value invalid (2A 00)"},
    {"* T16777215:Last", "70", "ms"},  // the highest number the protocol carries
    {"* DB0.DBB0:No block", "", "", false, "DB0.DBB0-Read: SPS CLI : invalid param(s) supplied"},
    {"* V0.7:Valve", "1", "Value"},
    {"* VW4:Level;cm", "100", "cm"},
    {"* DB10.DBX0.0:First", "1", "Value"},
    {"* DB10.DBX0.6:Off", "0", "Value"},
    {"* DB10.DBX0.7:Last", "1", "Value"},
    {"* DB10.DBB1:Byte", "255", "Value"},
    {"* DB10.DBB1:Signed byte;Int", "-1", "Int"},
    {"* DB10.DBW2:Signed word;;Int", "-32768", ""},  // equal addresses by line
    {"* DB10.DBW2:Word", "32768", "Value"},
    {"* DB10.DBD4:Oven;degC;Real", "21.5", "degC", true},
    {"* DB10.DBD8:Drift;Real", "-0.125", "Real", true},
    {"* DB10.DBD12:Probe;Real", "", "", false, "DB10.DBD12:Probe: REAL value not a number (7F C0 00 00)"},
    {"* DB10.DBD16:Largest;Int", "2147483647", "Int"},
    {"* DB10.DBD20:All ones", "4294967295", "Value"},
    {"* DB10.DBD20:Minus one;Int", "-1", "Int"},
    {"* DB10.DBW24:Code;Bcd", "1234", "Bcd"},
    {"* DB10.DBW26:Bad code;Bcd", "", "", false, "DB10.DBW26:Bad code: BCD value invalid (12 3A)"},
    {"* DB10.DBW27:Past the end", "", "", false, "DB10.DBW27-Read: SPS CPU : Address out of range"},
    {"* DB11.DBB0:Missing block", "", "", false, "DB11.DBB0-Read: SPS CPU : Item not available"},
    {"* MB10:Flags", "90", "Value"},
    {"* MW10:Temp;Real", "", "", false, "MW10:Temp: Real does not fit MW10"},
    {"* M10.1:Flag", "1", "Value"},
    {"* MD12:Two;Int;Bcd", "", "", false, "MD12:Two: more than one type marker"},
    {"* MB2097152:Too far", "", "", false, "MB2097152-Read: SPS CLI : invalid param(s) supplied"},
    {"* E0.0:Door", "1", "Value"},
    {"* IB1:Inputs", "240", "Value"},
    {"* QW0:Outputs", "258", "Value"},
    {"* A0.1:Lamp", "0", "Value"},
    {"* DB10.DW4:Typo", "", "", false, "DB10.DW4:Typo: address not understood"},
};

}  // namespace

TEST(Areas, EveryFormMarkerAndErrorInEveryDialect) {
  Sandbox box;
  std::string profile =
      Header(Address(kAddresses, 0)) + "* MW 10 is spare\r\n* T10 Pause\r\n* Attention: x\r\n";
  for (auto row = kRows.rbegin(); row != kRows.rend(); ++row) profile += row->line + "\r\n";  // any order
  box.Write("Line3.prf", profile);
  auto plc = StartPlc(AreasPlc(Address(kAddresses, 0)));
  const struct {
    const char* sensor;
    OutputDialect dialect;
  } sensors[] = {{"tolvimark", OutputDialect::Xml},
                 {"tolvimark-msgstat", OutputDialect::MessageStatistic},
                 {"tolvimark-context", OutputDialect::ConText}};
  for (const auto& s : sensors) {
    const ProcessResult run = RunSensorIn(box, s.sensor, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << s.sensor;
    EXPECT_EQ(run.out, Expected(s.dialect, kRows, "Slct=All")) << s.sensor;
    EXPECT_EQ(run.err, "") << s.sensor;
    if (s.dialect == OutputDialect::Xml) ExpectWellFormedXml(run.out);
  }
  // One item per request gives the same document.
  box.Write("Line3.prf", "SPS-Request: Single\r\n" + profile);
  EXPECT_EQ(RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"}).out,
            Expected(OutputDialect::Xml, kRows, "Slct=All"));
}

TEST(Areas, OvenTemperatureAsPrtgReadsIt) {
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 1)) + "* DB10.DBD4:Oven;\xb0" + "C;Real\r\n");
  sim::Options options = PlcAt(Address(kAddresses, 1));
  options.dataBlocks[10] = {0, 0, 0, 0, 0x41, 0xAC, 0x00, 0x00};
  auto plc = StartPlc(options);
  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All", "Profiler.Prf"});
  EXPECT_EQ(run.out,
            CrLf({"", "<Prtg>", "", "<Result><Channel>DB10.DBD4:Oven</Channel>", "<Unit>Custom</Unit>",
                  "<CustomUnit>\xb0"
                  "C</CustomUnit>",
                  "<Float>1</Float>", "<Value>21.5</Value></Result>", "",
                  "<Text>(SPS) Line 3 press shop: Counter-Values for Slct=All</Text>", "", "</Prtg>", ""}));
  const std::vector<std::string> trace = TraceMessages(box);
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[trace.size() - 3], "Set DB10.DBD4, Items=1, Size=4");
  EXPECT_EQ(trace[trace.size() - 2], "DMP 41 AC 00 00  .. .. .. .. .. .. .. .. .. ..");
}

TEST(Areas, FailuresAreTracedUnderTheirAddress) {
  Sandbox box;
  box.Write("Line3.prf",
            Header(Address(kAddresses, 2)) + "* DB11.DBW0:Missing\r\n* M0.0:Bit\r\n* MW0:x;Real\r\n");
  sim::Options options = PlcAt(Address(kAddresses, 2));
  options.merkers[0] = 0x01;
  auto plc = StartPlc(options);
  const ProcessResult run = RunSensorIn(box, "tolvimark-context", {"Line3.prf", "Slct=All", "Profiler.Prf"});
  EXPECT_EQ(run.out,
            CrLf({"# Error: DB11.DBW0-Read: SPS CPU : Item not available",
                  "ConText.M0.0_Bit 1, <M0.0:Bit (Value)>", "# Error: MW0:x: Real does not fit MW0", ""}));
  std::vector<std::string> trace = TraceMessages(box);
  ASSERT_GE(trace.size(), 6u);
  trace.erase(trace.begin(), trace.end() - 6);
  EXPECT_EQ(trace,
            (std::vector<std::string>{
                "Set DB11.DBW0, Items=1, Size=2", "SPS DB11.DBW0-Read --> SPS CPU : Item not available",
                "Set M0.0, Items=1, Size=1", "DMP 01  .. .. .. .. .. .. .. .. .. .. .. .. ..",
                "SPS MW0:x: Real does not fit MW0", "SPS Ending Connection..."}));
}

TEST(Areas, LogoReadsVMemoryByTsaps) {
  Sandbox box;
  box.Write("Logo.prf", "IP-Addr....: " + Address(kAddresses, 3) +
                            "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 1\r\nSPS-Type...: LOGO!\r\n"
                            "SPS-Local..: 10.00\r\nSPS-Remote.: 20.00\r\nDescription: Pump house\r\n"
                            "* VW0:Level;cm\r\n* V2.3:Pump running\r\n* VD4:Hours;h\r\n");
  sim::Options options = PlcAt(Address(kAddresses, 3));
  options.dataBlocks[1] = {0x01, 0xF4, 0x08, 0x00, 0x00, 0x00, 0x27, 0x10};
  auto plc = StartPlc(options);
  const ProcessResult run = RunSensorIn(box, "tolvimark-context", {"Logo.prf", "Slct=All"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, CrLf({"ConText.VW0_Level 500, <VW0:Level (cm)>",
                           "ConText.V2.3_Pump_running 1, <V2.3:Pump running (Value)>",
                           "ConText.VD4_Hours 10000, <VD4:Hours (h)>",
                           "# (SPS) Pump house: Counter-Values for Slct=All", ""}));
}
