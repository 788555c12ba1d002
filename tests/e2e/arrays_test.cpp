// arrays_test.cpp -- array lines read by every sensor executable from the
// simulator: each element a channel (or a text, or a record) of its own,
// in combined requests and one by one, across request boundaries, exactly
// as one line per element reads.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "e2e/plc_runs.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/documents.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

using Bytes = std::vector<std::uint8_t>;

const std::string kSingle = "SPS-Request: Single\r\n";

void Put(Bytes& block, std::size_t at, const Bytes& bytes) {
  if (block.size() < at + bytes.size()) block.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
}

Bytes RealBytes(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

// A STRING[max] holding `text`, padded to its max.
Bytes StringBytes(std::uint8_t max, const std::string& text) {
  Bytes bytes{max, static_cast<std::uint8_t>(text.size())};
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.resize(max + 2u, 0);
  return bytes;
}

// A WSTRING[max] holding ASCII `text`, padded to its max.
Bytes WStringBytes(std::uint16_t max, const std::string& text) {
  Bytes bytes{static_cast<std::uint8_t>(max >> 8), static_cast<std::uint8_t>(max), 0,
              static_cast<std::uint8_t>(text.size())};
  for (const char c : text) bytes.insert(bytes.end(), {0, static_cast<std::uint8_t>(c)});
  bytes.resize(2u * max + 4u, 0);
  return bytes;
}

// One run of a sensor against a fresh simulated PLC, with the read requests it took.
struct CountedRun {
  ProcessResult process;
  std::vector<std::string> trace;  // without time stamps and the clock's line
  long requests = 0;
};

CountedRun RunAgainst(const sim::Options& options, const std::string& profile, std::string_view sensor) {
  auto plc = StartPlc(options);
  Sandbox box;
  box.Write("Line3.prf", profile);
  CountedRun run{RunSensorIn(box, sensor, {"Line3.prf", "Slct=All", "Profiler.Prf"}), TraceMessages(box), 0};
  std::erase_if(run.trace, [](const std::string& line) { return line.starts_with("PDU Date/Time: "); });
  run.requests = plc->RequestCount();
  return run;
}

// `document` with each element line's channel names written as the array
// line names them: "DB10.DBD4:Zone[2]" as "DB10.DBD0:Zone[2]", and so the
// keys the line dialects make of them ("DB10.DBD4_Zone_2_").
struct Renamed {
  std::string element;  // the element's address
  std::string line;     // the array line's
  std::string name;     // the channel name after the address, without blanks
};

std::string WithArrayNames(std::string document, const std::vector<Renamed>& names) {
  for (const Renamed& n : names) {
    for (const char separator : {':', '_'}) {
      const std::string from = n.element + separator + n.name + (separator == ':' ? "[" : "_");
      const std::string to = n.line + separator + n.name + (separator == ':' ? "[" : "_");
      for (std::size_t at = 0; (at = document.find(from, at)) != std::string::npos; at += to.size())
        document.replace(at, from.size(), to);
    }
  }
  return document;
}

// Three arrays as PLC programs keep them: an ARRAY[1..8] OF
// REAL, an ARRAY[0..15] OF BOOL and an ARRAY[1..4] OF STRING[16] in DB10.
sim::Options ZonesPlc(const std::string& address) {
  sim::Options options = PlcAt(address);
  Bytes db;
  for (int i = 0; i < 8; ++i) Put(db, 4u * i, RealBytes(20.5f + static_cast<float>(i)));
  Put(db, 32, {0xA5, 0x3C});
  const char* const grains[] = {"Rye", "Wheat", "Oat", "Spelt"};
  for (int i = 0; i < 4; ++i) Put(db, 34u + 18u * i, StringBytes(16, grains[i]));
  options.dataBlocks[10] = db;
  return options;
}

const std::string kZones =
    "* DB10.DBD0:Zone;degC;Real[1..8];Warn=~:25;Crit=~:27\r\n"
    "* DB10.DBX32.0:Valve;;Bool[0..15]\r\n"
    "* DB10.DBB34:Grain;;String[16][1..4]\r\n";

// The same values, one line per element, named as the elements are.
std::string ZonesOneLineEach() {
  std::string lines;
  for (int i = 0; i < 8; ++i)
    lines += "* DB10.DBD" + std::to_string(4 * i) + ":Zone[" + std::to_string(i + 1) +
             "];degC;Real;Warn=~:25;Crit=~:27\r\n";
  for (int i = 0; i < 16; ++i)
    lines += "* DB10.DBX" + std::to_string(32 + i / 8) + "." + std::to_string(i % 8) + ":Valve[" +
             std::to_string(i) + "];\r\n";
  for (int i = 0; i < 4; ++i)
    lines +=
        "* DB10.DBB" + std::to_string(34 + 18 * i) + ":Grain[" + std::to_string(i + 1) + "];;String[16]\r\n";
  return lines;
}

std::vector<Renamed> ZonesNames() {
  std::vector<Renamed> names;
  for (int i = 0; i < 8; ++i) names.push_back({"DB10.DBD" + std::to_string(4 * i), "DB10.DBD0", "Zone"});
  for (int i = 0; i < 16; ++i)
    names.push_back(
        {"DB10.DBX" + std::to_string(32 + i / 8) + "." + std::to_string(i % 8), "DB10.DBX32.0", "Valve"});
  for (int i = 0; i < 4; ++i)
    names.push_back({"DB10.DBB" + std::to_string(34 + 18 * i), "DB10.DBB34", "Grain"});
  return names;
}

}  // namespace

// A few elements of each kind in every dialect, byte for byte: REALs with a
// warning range, one of them no number; bits from the middle of a byte on
// into the next; STRINGs, one longer than its N. The bad elements are
// records of their own; every other element is read.
TEST(Arrays, ElementsInEveryDialectEachItsOwnChannelOrRecord) {
  const std::string address = Address(kAddresses, 0);
  sim::Options options = PlcAt(address);
  Bytes db;
  Put(db, 0, {0x41, 0xAC, 0x00, 0x00, 0x7F, 0xC0, 0x00, 0x00, 0x41, 0xF8, 0x00, 0x00});  // 21.5, NaN, 31
  Put(db, 12, {0x40, 0x01});                                                             // bits 12.6 and 13.0
  Put(db, 14, {3, 2, 'A', 'B', 0, 0, 3, 9, 'A', 'B', 'C', 0, 3, 3, 'X', 'Y', 'Z'});  // "AB", 9 of 3, "XYZ"
  options.dataBlocks[10] = db;
  auto plc = StartPlc(options);
  const std::string items =
      "* DB10.DBD0:Zone;C;Real[1..3];Warn=~:30\r\n"
      "* DB10.DBX12.6:Valve;;Bool[3]\r\n"
      "* DB10.DBB14:Tag;;String[3][0..2]\r\n";
  const std::string nan = "DB10.DBD0:Zone[2]: REAL value not a number (7F C0 00 00)";
  const std::string tooLong = "DB10.DBB14:Tag[1]: STRING length invalid (9 of 3)";
  const std::string warning =
      "<LimitMode>1</LimitMode>\r\n<LimitMaxWarning>30</LimitMaxWarning>\r\n"
      "<LimitWarningMsg>warning range ~:30</LimitWarningMsg>\r\n";
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml,
       "\r\n<Prtg>\r\n\r\n"
       "<Result><Channel>DB10.DBD0:Zone[1]</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>C</CustomUnit>\r\n"
       "<Float>1</Float>\r\n" +
           warning + "<Value>21.5</Value></Result>\r\n" + XmlErrorRecord(nan) +
           "\r\n<Result><Channel>DB10.DBD0:Zone[3]</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>C</"
           "CustomUnit>\r\n"
           "<Float>1</Float>\r\n" +
           warning +
           "<Value>31</Value></Result>\r\n"
           "\r\n<Result><Channel>DB10.DBX12.6:Valve[0]</Channel>\r\n<Value>1</Value></Result>\r\n"
           "\r\n<Result><Channel>DB10.DBX12.6:Valve[1]</Channel>\r\n<Value>0</Value></Result>\r\n"
           "\r\n<Result><Channel>DB10.DBX12.6:Valve[2]</Channel>\r\n<Value>1</Value></Result>\r\n" +
           XmlErrorRecord(tooLong) + "\r\n</Prtg>\r\n\r\n"},
      {OutputDialect::MessageStatistic, CrLf({"Message.DB10.DBD0_Zone_1_: DB10.DBD0:Zone[1] (C)",
                                              "Statistic.DB10.DBD0_Zone_1_: 21.5",
                                              "",
                                              "# Error: " + nan,
                                              "Message.DB10.DBD0_Zone_3_: DB10.DBD0:Zone[3] (C)",
                                              "Statistic.DB10.DBD0_Zone_3_: 31",
                                              "",
                                              "Message.DB10.DBX12.6_Valve_0_: DB10.DBX12.6:Valve[0] (#)",
                                              "Statistic.DB10.DBX12.6_Valve_0_: 1",
                                              "",
                                              "Message.DB10.DBX12.6_Valve_1_: DB10.DBX12.6:Valve[1] (#)",
                                              "Statistic.DB10.DBX12.6_Valve_1_: 0",
                                              "",
                                              "Message.DB10.DBX12.6_Valve_2_: DB10.DBX12.6:Valve[2] (#)",
                                              "Statistic.DB10.DBX12.6_Valve_2_: 1",
                                              "",
                                              "# DB10.DBB14:Tag[0]: AB",
                                              "# Error: " + tooLong,
                                              "# DB10.DBB14:Tag[2]: XYZ",
                                              ""})},
      {OutputDialect::ConText,
       CrLf({"ConText.DB10.DBD0_Zone_1_ 21.5, <DB10.DBD0:Zone[1] (C)>", "# Error: " + nan,
             "ConText.DB10.DBD0_Zone_3_ 31, <DB10.DBD0:Zone[3] (C)>",
             "ConText.DB10.DBX12.6_Valve_0_ 1, <DB10.DBX12.6:Valve[0] (#)>",
             "ConText.DB10.DBX12.6_Valve_1_ 0, <DB10.DBX12.6:Valve[1] (#)>",
             "ConText.DB10.DBX12.6_Valve_2_ 1, <DB10.DBX12.6:Valve[2] (#)>", "# DB10.DBB14:Tag[0]: AB",
             "# Error: " + tooLong, "# DB10.DBB14:Tag[2]: XYZ", ""})},
      {OutputDialect::Nagios,
       "WARNING - DB10.DBD0:Zone[3] = 31 C (warning ~:30) (+2 more) | 'DB10.DBD0:Zone[1]'=21.5;~:30 "
       "'DB10.DBD0:Zone[3]'=31;~:30 'DB10.DBX12.6:Valve[0]'=1 'DB10.DBX12.6:Valve[1]'=0 "
       "'DB10.DBX12.6:Valve[2]'=1\n"
       "DB10.DBD0:Zone[1] = 21.5 C\n" +
           nan +
           "\nDB10.DBD0:Zone[3] = 31 C (warning ~:30)\n"
           "DB10.DBX12.6:Valve[0] = 1\nDB10.DBX12.6:Valve[1] = 0\nDB10.DBX12.6:Valve[2] = 1\n"
           "DB10.DBB14:Tag[0] = AB\n" +
           tooLong + "\nDB10.DBB14:Tag[2] = XYZ\n"},
      {OutputDialect::Prometheus,
       GaugeHead("tolvimark_value") +
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD0:Zone[1]\",unit=\"C\"} "
           "21.5\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD0:Zone[3]\",unit=\"C\"} "
           "31\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBX12.6:Valve[0]\",unit=\"\"}"
           " 1\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBX12.6:Valve[1]\",unit=\"\"}"
           " 0\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBX12.6:Valve[2]\",unit=\"\"}"
           " 1\n" +
           GaugeHead("tolvimark_state") +
           "tolvimark_state{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD0:Zone[1]\"} 0\n"
           "tolvimark_state{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD0:Zone[3]\"} 1\n" +
           GaugeHead("tolvimark_up") + "tolvimark_up{profile=\"Line3.prf\",select=\"All\"} 1\n" +
           GaugeHead("tolvimark_errors") + "tolvimark_errors{profile=\"Line3.prf\",select=\"All\"} 2\n" +
           GaugeHead("tolvimark_error_info") +
           "tolvimark_error_info{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD0:Zone[2]\",text=\"" +
           nan +
           "\"} 1\n"
           "tolvimark_error_info{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBB14:Tag[1]\",text=\"" +
           tooLong + "\"} 1\n" + GaugeHead("tolvimark_text_info") +
           "tolvimark_text_info{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBB14:Tag[0]\",text="
           "\"AB\"} 1\n"
           "tolvimark_text_info{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBB14:Tag[2]\",text="
           "\"XYZ\"} 1\n"},
      {OutputDialect::Json,
       "{\"ok\":false,\"state\":\"warning\",\"channels\":["
       "{\"name\":\"DB10.DBD0:Zone[1]\",\"value\":21.5,\"unit\":\"C\",\"state\":\"ok\",\"warn\":\"~:30\"},"
       "{\"name\":\"DB10.DBD0:Zone[3]\",\"value\":31,\"unit\":\"C\",\"state\":\"warning\",\"warn\":\"~:30\"},"
       "{\"name\":\"DB10.DBX12.6:Valve[0]\",\"value\":1,\"unit\":\"\"},"
       "{\"name\":\"DB10.DBX12.6:Valve[1]\",\"value\":0,\"unit\":\"\"},"
       "{\"name\":\"DB10.DBX12.6:Valve[2]\",\"value\":1,\"unit\":\"\"},"
       "{\"name\":\"DB10.DBB14:Tag[0]\",\"value\":\"AB\",\"unit\":\"\"},"
       "{\"name\":\"DB10.DBB14:Tag[2]\",\"value\":\"XYZ\",\"unit\":\"\"}],"
       "\"errors\":[{\"text\":\"" +
           nan +
           "\",\"channel\":\"DB10.DBD0:Zone[2]\"},"
           "{\"text\":\"" +
           tooLong + "\",\"channel\":\"DB10.DBB14:Tag[1]\"}]}\r\n"},
  };
  Sandbox box;
  for (const std::string& mode : {std::string(), kSingle}) {
    box.Write("Line3.prf", Header(address) + mode + items);
    for (const DialectRow& dialect : kDialects) {
      const std::string* document = ExpectedFor(documents, dialect);
      if (document == nullptr) continue;
      const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All"});
      // The Nagios plugin warns: Zone[3] lies in its warning range.
      EXPECT_EQ(run.exitCode, dialect.exitStatus == ExitStatusRule::Plugin ? 1 : 0)
          << dialect.executable << " " << mode;
      EXPECT_EQ(run.out, *document) << dialect.executable << " " << mode;
      EXPECT_EQ(run.err, "") << dialect.executable;
      ExpectParsedAsItsDialect(dialect.dialect, run.out);
    }
  }
}

// An ARRAY[1..8] OF REAL with ranges, an ARRAY[0..15] OF BOOL and an
// ARRAY[1..4] OF STRING[16]: in every dialect, combined and single, the
// document and trace of one line per element, byte for byte, and the
// values the PLC holds.
TEST(Arrays, ReadAsOneLinePerElementInEveryDialectAndMode) {
  const std::string address = Address(kAddresses, 1);
  const sim::Options plc = ZonesPlc(address);
  for (const std::string& mode : {std::string(), kSingle}) {
    for (const DialectRow& dialect : kDialects) {
      SCOPED_TRACE(std::string(dialect.executable) + (mode.empty() ? " combined" : " single"));
      const CountedRun array = RunAgainst(plc, Header(address) + mode + kZones, dialect.executable);
      const CountedRun lines =
          RunAgainst(plc, Header(address) + mode + ZonesOneLineEach(), dialect.executable);
      EXPECT_EQ(array.process.exitCode, lines.process.exitCode);
      EXPECT_EQ(array.process.out, WithArrayNames(lines.process.out, ZonesNames()));
      EXPECT_EQ(array.process.err, lines.process.err);
      std::vector<std::string> trace = lines.trace;
      for (std::string& line : trace) line = WithArrayNames(line, ZonesNames());
      EXPECT_EQ(array.trace, trace);
      EXPECT_EQ(array.requests, lines.requests);
    }
  }
  // The values themselves, in the compact dialect; Zone[6] to [8] warn, [8] is critical.
  const CountedRun context = RunAgainst(plc, Header(address) + kZones, "tolvimark-context");
  std::vector<std::string> expected;
  for (int i = 1; i <= 8; ++i)
    expected.push_back("ConText.DB10.DBD0_Zone_" + std::to_string(i) + "_ " + std::to_string(19 + i) +
                       ".5, <DB10.DBD0:Zone[" + std::to_string(i) + "] (degC)>");
  const int bits[16] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0};  // A5 3C, bit 0 first
  for (int i = 0; i < 16; ++i)
    expected.push_back("ConText.DB10.DBX32.0_Valve_" + std::to_string(i) + "_ " + std::to_string(bits[i]) +
                       ", <DB10.DBX32.0:Valve[" + std::to_string(i) + "] (#)>");
  for (const char* grain : {"[1]: Rye", "[2]: Wheat", "[3]: Oat", "[4]: Spelt"})
    expected.push_back(std::string("# DB10.DBB34:Grain") + grain);
  expected.push_back("# (SPS) Line 3 press shop: Counter-Values for Slct=All");
  expected.push_back("");
  EXPECT_EQ(context.process.out, CrLf(expected));
  const CountedRun nagios = RunAgainst(plc, Header(address) + kZones, "tolvimark-nagios");
  EXPECT_EQ(nagios.process.exitCode, 2);
  EXPECT_TRUE(
      nagios.process.out.starts_with("CRITICAL - DB10.DBD0:Zone[8] = 27.5 degC (critical ~:27) (+2 more) | "))
      << nagios.process.out;
}

// Arrays larger than a request carries, against a PLC of PDU 240: 100 REALs
// (400 bytes), 2000 bits (250 bytes) and two WSTRING[120] of 244 bytes
// each, more than one reply holds. Combined requests read them in fewer
// requests than one per element, with the document and trace of one per
// element, and the values the PLC holds.
TEST(Arrays, AcrossRequestBoundaries) {
  const std::string address = Address(kAddresses, 2);
  sim::Options plc = PlcAt(address);
  plc.pduLength = 240;
  Bytes reals;
  for (int i = 0; i < 100; ++i) Put(reals, 4u * i, RealBytes(static_cast<float>(i) / 2));
  plc.dataBlocks[20] = reals;
  Bytes bits(250, 0);
  for (int i = 0; i < 2000; ++i)
    if (i % 3 == 0) bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | 1 << (i % 8));
  plc.dataBlocks[21] = bits;
  Bytes texts;
  Put(texts, 0, WStringBytes(120, "Line A"));
  Put(texts, 244, WStringBytes(120, "Line B"));
  plc.dataBlocks[22] = texts;
  const std::string items =
      "* DB20.DBD0:R;;Real[100]\r\n"
      "* DB21.DBX0.0:B;;Bool[1..2000]\r\n"
      "* DB22.DBB0:T;;WString[120][2]\r\n";
  const CountedRun single = RunAgainst(plc, Header(address) + kSingle + items, "tolvimark-context");
  const CountedRun combined = RunAgainst(plc, Header(address) + items, "tolvimark-context");
  EXPECT_EQ(combined.process.exitCode, 0);
  EXPECT_EQ(combined.process.out, single.process.out);
  EXPECT_EQ(combined.trace, single.trace);
  // One request per element and two per WSTRING one by one; each array
  // over more than one combined request.
  EXPECT_EQ(single.requests, 100 + 2000 + 2 * 2);
  EXPECT_GT(combined.requests, 3);
  EXPECT_LE(combined.requests, 8);

  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    const std::string value = std::to_string(i / 2) + (i % 2 ? ".5" : "");
    expected.push_back("ConText.DB20.DBD0_R_" + std::to_string(i) + "_ " + value + ", <DB20.DBD0:R[" +
                       std::to_string(i) + "] (#)>");
  }
  for (int i = 0; i < 2000; ++i)
    expected.push_back("ConText.DB21.DBX0.0_B_" + std::to_string(i + 1) + "_ " + (i % 3 == 0 ? "1" : "0") +
                       ", <DB21.DBX0.0:B[" + std::to_string(i + 1) + "] (#)>");
  expected.push_back("# DB22.DBB0:T[0]: Line A");
  expected.push_back("# DB22.DBB0:T[1]: Line B");
  expected.push_back("# (SPS) Line 3 press shop: Counter-Values for Slct=All");
  expected.push_back("");
  EXPECT_EQ(combined.process.out, CrLf(expected));
}
