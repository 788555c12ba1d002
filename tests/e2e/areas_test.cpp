// areas_test.cpp -- values beyond counters: timers, data blocks, V memory,
// merkers, inputs and outputs, with their markers and errors, read by the
// sensor executables from the simulator.
#include <gtest/gtest.h>

#include "e2e/plc_runs.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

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

// Every form, marker and error, in reading order; the documents below show
// them so.
const std::vector<std::string> kRows = {
    "* Z1:Pieces;pcs",
    "* T5:Pause",  // milliseconds, the unit unless the line names one
    "* T6:Short;ms",
    "* T7:Broken",
    "* T16777215:Last",  // the highest number the protocol carries
    "* DB0.DBB0:No block",
    "* V0.7:Valve",
    "* VW4:Level;cm",
    "* DB10.DBX0.0:First",
    "* DB10.DBX0.6:Off",
    "* DB10.DBX0.7:Last",
    "* DB10.DBB1:Byte",
    "* DB10.DBB1:Signed byte;Int",
    "* DB10.DBW2:Signed word;;Int",  // equal addresses by line
    "* DB10.DBW2:Word",
    "* DB10.DBD4:Oven;degC;Real",
    "* DB10.DBD8:Drift;Real",
    "* DB10.DBD12:Probe;Real",
    "* DB10.DBD16:Largest;Int",
    "* DB10.DBD20:All ones",
    "* DB10.DBD20:Minus one;Int",
    "* DB10.DBW24:Code;Bcd",
    "* DB10.DBW26:Bad code;Bcd",
    "* DB10.DBW27:Past the end",
    "* DB11.DBB0:Missing block",
    "* MB10:Flags",
    "* MW10:Temp;Real",
    "* M10.1:Flag",
    "* MD12:Two;Int;Bcd",
    "* MB2097152:Too far",
    "* E0.0:Door",
    "* IB1:Inputs",
    "* QW0:Outputs",
    "* A0.1:Lamp",
    "* DB10.DW4:Typo",
};

// The documents of the rows, read by Slct=All (the XML document opens with
// an empty line).
const ByDialect<std::string> kDocuments = {
    {OutputDialect::Xml, CrLfText(R"(
<Prtg>

<Result><Channel>Z1:Pieces</Channel>
<Unit>Custom</Unit>
<CustomUnit>pcs</CustomUnit>
<Value>300</Value></Result>

<Result><Channel>T5:Pause</Channel>
<Unit>Custom</Unit>
<CustomUnit>ms</CustomUnit>
<Value>127000</Value></Result>

<Result><Channel>T6:Short</Channel>
<Unit>Custom</Unit>
<CustomUnit>ms</CustomUnit>
<Value>1230</Value></Result>
<Error>1</Error>
<Text>T7:Broken: BCD value invalid (2A 00)</Text>


<Result><Channel>T16777215:Last</Channel>
<Unit>Custom</Unit>
<CustomUnit>ms</CustomUnit>
<Value>70</Value></Result>
<Error>1</Error>
<Text>DB0.DBB0-Read: SPS CLI : invalid param(s) supplied</Text>


<Result><Channel>V0.7:Valve</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>1</Value></Result>

<Result><Channel>VW4:Level</Channel>
<Unit>Custom</Unit>
<CustomUnit>cm</CustomUnit>
<Value>100</Value></Result>

<Result><Channel>DB10.DBX0.0:First</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>1</Value></Result>

<Result><Channel>DB10.DBX0.6:Off</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>0</Value></Result>

<Result><Channel>DB10.DBX0.7:Last</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>1</Value></Result>

<Result><Channel>DB10.DBB1:Byte</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>255</Value></Result>

<Result><Channel>DB10.DBB1:Signed byte</Channel>
<Unit>Custom</Unit>
<CustomUnit>Int</CustomUnit>
<Value>-1</Value></Result>

<Result><Channel>DB10.DBW2:Signed word</Channel>
<Value>-32768</Value></Result>

<Result><Channel>DB10.DBW2:Word</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>32768</Value></Result>

<Result><Channel>DB10.DBD4:Oven</Channel>
<Unit>Custom</Unit>
<CustomUnit>degC</CustomUnit>
<Float>1</Float>
<Value>21.5</Value></Result>

<Result><Channel>DB10.DBD8:Drift</Channel>
<Unit>Custom</Unit>
<CustomUnit>Real</CustomUnit>
<Float>1</Float>
<Value>-0.125</Value></Result>
<Error>1</Error>
<Text>DB10.DBD12:Probe: REAL value not a number (7F C0 00 00)</Text>


<Result><Channel>DB10.DBD16:Largest</Channel>
<Unit>Custom</Unit>
<CustomUnit>Int</CustomUnit>
<Value>2147483647</Value></Result>

<Result><Channel>DB10.DBD20:All ones</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>4294967295</Value></Result>

<Result><Channel>DB10.DBD20:Minus one</Channel>
<Unit>Custom</Unit>
<CustomUnit>Int</CustomUnit>
<Value>-1</Value></Result>

<Result><Channel>DB10.DBW24:Code</Channel>
<Unit>Custom</Unit>
<CustomUnit>Bcd</CustomUnit>
<Value>1234</Value></Result>
<Error>1</Error>
<Text>DB10.DBW26:Bad code: BCD value invalid (12 3A)</Text>

<Error>1</Error>
<Text>DB10.DBW27-Read: SPS CPU : Address out of range</Text>

<Error>1</Error>
<Text>DB11.DBB0-Read: SPS CPU : Item not available</Text>


<Result><Channel>MB10:Flags</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>90</Value></Result>
<Error>1</Error>
<Text>MW10:Temp: Real does not fit MW10</Text>


<Result><Channel>M10.1:Flag</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>1</Value></Result>
<Error>1</Error>
<Text>MD12:Two: more than one type marker</Text>

<Error>1</Error>
<Text>MB2097152-Read: SPS CLI : invalid param(s) supplied</Text>


<Result><Channel>E0.0:Door</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>1</Value></Result>

<Result><Channel>IB1:Inputs</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>240</Value></Result>

<Result><Channel>QW0:Outputs</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>258</Value></Result>

<Result><Channel>A0.1:Lamp</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>0</Value></Result>
<Error>1</Error>
<Text>DB10.DW4:Typo: address not understood</Text>


</Prtg>

)")},
    {OutputDialect::MessageStatistic,  // ten channels at most
     CrLfText(R"(Message.Z1_Pieces: Z1:Pieces (pcs)
Statistic.Z1_Pieces: 300

Message.T5_Pause: T5:Pause (ms)
Statistic.T5_Pause: 127000

Message.T6_Short: T6:Short (ms)
Statistic.T6_Short: 1230

# Error: T7:Broken: BCD value invalid (2A 00)
Message.T16777215_Last: T16777215:Last (ms)
Statistic.T16777215_Last: 70

# Error: DB0.DBB0-Read: SPS CLI : invalid param(s) supplied
Message.V0.7_Valve: V0.7:Valve (Value)
Statistic.V0.7_Valve: 1

Message.VW4_Level: VW4:Level (cm)
Statistic.VW4_Level: 100

Message.DB10.DBX0.0_First: DB10.DBX0.0:First (Value)
Statistic.DB10.DBX0.0_First: 1

Message.DB10.DBX0.6_Off: DB10.DBX0.6:Off (Value)
Statistic.DB10.DBX0.6_Off: 0

Message.DB10.DBX0.7_Last: DB10.DBX0.7:Last (Value)
Statistic.DB10.DBX0.7_Last: 1

Message.DB10.DBB1_Byte: DB10.DBB1:Byte (Value)
Statistic.DB10.DBB1_Byte: 255

# Error: DB10.DBD12:Probe: REAL value not a number (7F C0 00 00)
# Error: DB10.DBW26:Bad code: BCD value invalid (12 3A)
# Error: DB10.DBW27-Read: SPS CPU : Address out of range
# Error: DB11.DBB0-Read: SPS CPU : Item not available
# Error: MW10:Temp: Real does not fit MW10
# Error: MD12:Two: more than one type marker
# Error: MB2097152-Read: SPS CLI : invalid param(s) supplied
# Error: DB10.DW4:Typo: address not understood

)")},
    {OutputDialect::ConText, CrLfText(R"(ConText.Z1_Pieces 300, <Z1:Pieces (pcs)>
ConText.T5_Pause 127000, <T5:Pause (ms)>
ConText.T6_Short 1230, <T6:Short (ms)>
# Error: T7:Broken: BCD value invalid (2A 00)
ConText.T16777215_Last 70, <T16777215:Last (ms)>
# Error: DB0.DBB0-Read: SPS CLI : invalid param(s) supplied
ConText.V0.7_Valve 1, <V0.7:Valve (Value)>
ConText.VW4_Level 100, <VW4:Level (cm)>
ConText.DB10.DBX0.0_First 1, <DB10.DBX0.0:First (Value)>
ConText.DB10.DBX0.6_Off 0, <DB10.DBX0.6:Off (Value)>
ConText.DB10.DBX0.7_Last 1, <DB10.DBX0.7:Last (Value)>
ConText.DB10.DBB1_Byte 255, <DB10.DBB1:Byte (Value)>
ConText.DB10.DBB1_Signed_byte -1, <DB10.DBB1:Signed byte (Int)>
ConText.DB10.DBW2_Signed_word -32768, <DB10.DBW2:Signed word (#)>
ConText.DB10.DBW2_Word 32768, <DB10.DBW2:Word (Value)>
ConText.DB10.DBD4_Oven 21.5, <DB10.DBD4:Oven (degC)>
ConText.DB10.DBD8_Drift -0.125, <DB10.DBD8:Drift (Real)>
# Error: DB10.DBD12:Probe: REAL value not a number (7F C0 00 00)
ConText.DB10.DBD16_Largest 2147483647, <DB10.DBD16:Largest (Int)>
ConText.DB10.DBD20_All_ones 4294967295, <DB10.DBD20:All ones (Value)>
ConText.DB10.DBD20_Minus_one -1, <DB10.DBD20:Minus one (Int)>
ConText.DB10.DBW24_Code 1234, <DB10.DBW24:Code (Bcd)>
# Error: DB10.DBW26:Bad code: BCD value invalid (12 3A)
# Error: DB10.DBW27-Read: SPS CPU : Address out of range
# Error: DB11.DBB0-Read: SPS CPU : Item not available
ConText.MB10_Flags 90, <MB10:Flags (Value)>
# Error: MW10:Temp: Real does not fit MW10
ConText.M10.1_Flag 1, <M10.1:Flag (Value)>
# Error: MD12:Two: more than one type marker
# Error: MB2097152-Read: SPS CLI : invalid param(s) supplied
ConText.E0.0_Door 1, <E0.0:Door (Value)>
ConText.IB1_Inputs 240, <IB1:Inputs (Value)>
ConText.QW0_Outputs 258, <QW0:Outputs (Value)>
ConText.A0.1_Lamp 0, <A0.1:Lamp (Value)>
# Error: DB10.DW4:Typo: address not understood

)")},
};

}  // namespace

TEST(Areas, EveryFormMarkerAndErrorInEveryDialect) {
  Sandbox box;
  std::string profile =
      Header(Address(kAddresses, 0)) + "* MW 10 is spare\r\n* T10 Pause\r\n* Attention: x\r\n";
  for (auto row = kRows.rbegin(); row != kRows.rend(); ++row) profile += *row + "\r\n";  // any order
  box.Write("Line3.prf", profile);
  auto plc = StartPlc(AreasPlc(Address(kAddresses, 0)));
  for (const DialectRow& dialect : LineDialects()) {
    const std::string* expected = ExpectedFor(kDocuments, dialect);
    if (expected == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << dialect.executable;
    EXPECT_EQ(run.out, *expected) << dialect.executable;
    EXPECT_EQ(run.err, "") << dialect.executable;
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
  // One item per request gives the same document.
  box.Write("Line3.prf", "SPS-Request: Single\r\n" + profile);
  EXPECT_EQ(RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"}).out, kDocuments.at(OutputDialect::Xml));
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
