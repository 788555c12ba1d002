// exact_values_test.cpp -- inputs that once gave a wrong value or a wrong
// document with no error at all: item lines longer than the 99 characters
// kept of them, UTF-8 texts cut inside a character, rack and slot beyond
// what the S7 address carries, a NUL in a failing number.
#include <gtest/gtest.h>

#include "e2e/plc_runs.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

// `n` copies of `text`.
std::string Repeat(std::string_view text, int n) {
  std::string repeated;
  for (int i = 0; i < n; ++i) repeated += text;
  return repeated;
}

const std::string kAddress = Address(kAddresses, 0);

}  // namespace

TEST(ExactValues, EveryRowTheValueOrTheErrorItCallsFor) {
  sim::Options options = PlcAt(kAddress);
  options.counters = {{3, {0x02, 0x99}}};
  options.dataBlocks[10] = {0x41, 0xAC, 0x00, 0x00, 0xFF, 0xFE};
  auto plc = StartPlc(options);
  const std::string euro = "\xe2\x82\xac";
  const std::string aUmlaut = "\xc3\xa4";
  const struct {
    const char* what;
    std::string profile;  // after the address line
    const char* sensor;
    std::vector<std::string> expected;  // each somewhere in the output
    std::string err = "";
    int exitCode = 0;
  } rows[] = {
      // The marker past the 99th character still counts; name and unit are cut as ever.
      {"a Real marker past character 99",
       "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\n* DB10.DBD0:Oven " + Repeat("N", 77) + ";degC;Real\r\n",
       "tolvimark",
       {"<Channel>DB10.DBD0:Oven " + Repeat("N", 77) + "</Channel>", "<CustomUnit>degC</CustomUnit>",
        "<Float>1</Float>\r\n<Value>21.5</Value>"}},
      {"a counter's Bcd past character 99",
       "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\n* Z3:Lot " + Repeat("L", 85) + ";pcs;Bcd\r\n", "tolvimark-json",
       {"\"value\":299,\"unit\":\"pcs\""}},
      {"an Int marker past character 99",
       "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\n* DB10.DBW4:Level " + Repeat("L", 77) + ";cm;Int\r\n",
       "tolvimark-json",
       {"\"value\":-2,\"unit\":\"cm\""}},
      // Cut at 99 bytes inside the euro sign: the rest is still UTF-8.
      {"a description cut inside a character",
       "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\nDescription: Ofen " + aUmlaut + " " + Repeat("x", 90) + euro +
           "\r\n",
       "tolvimark-json", {"\"description\":\"(SPS) Ofen " + aUmlaut + " " + Repeat("x", 90) + ": Counter"}},
      {"a channel name cut inside a character",
       "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\n* Z3:Ofen " + aUmlaut + " " + Repeat("x", 85) + euro + ";pcs\r\n",
       "tolvimark-nagios", {"'Z3:Ofen " + aUmlaut + " " + Repeat("x", 85) + "'=665"}},
      // The three bits of the rack and five of the slot.
      {"rack -1", "SPS-Rack...: -1\r\nSPS-Slot...: 2\r\n", "tolvimark",
       {"<Text>Error 1007: Profile Parameters invalid...</Text>"}},
      {"rack 8", "SPS-Rack...: 8\r\nSPS-Slot...: 2\r\n", "tolvimark",
       {"<Text>Error 1007: Profile Parameters invalid...</Text>"}},
      {"slot 32", "SPS-Rack...: 0\r\nSPS-Slot...: 32\r\n", "tolvimark",
       {"<Text>Error 1007: Profile Parameters invalid...</Text>"}},
      {"slot 65538", "SPS-Rack...: 0\r\nSPS-Slot...: 65538\r\n", "tolvimark",
       {"<Text>Error 1007: Profile Parameters invalid...</Text>"}},
      {"rack 7 and slot 31 are sent", "SPS-Rack...: 7\r\nSPS-Slot...: 31\r\n", "tolvimark",
       {"<Text>(SPS) Line 3 press shop: Counter-Values for Slct=All</Text>"}},
      {"a LOGO! sends neither",
       "SPS-Rack...: 9\r\nSPS-Slot...: 99\r\nSPS-Type...: LOGO!\r\nSPS-Local..: 10.00\r\nSPS-Remote.: "
       "20.00\r\n",
       "tolvimark", {"<Text>(SPS) Line 3 press shop: Counter-Values for Slct=All</Text>"}},
      // The message keeps its bytes; the NUL shows.
      {"a NUL in a counter number",
       "SPS-Rack...: 0\r\nSPS-Slot...: 2\r\n* Z1" + std::string(1, '\0') + ":x\r\n", "tolvimark", {},
       "tolvimark: item line \"* Z1\\0:x\": '1\\0' is not a valid integer value\r\n", 1},
  };
  for (const auto& row : rows) {
    Sandbox box;
    // A later line with the same key wins: the row's own description, if any.
    box.Write("Line3.prf", "IP-Addr....: " + kAddress + "\r\nDescription: Line 3 press shop\r\n" + row.profile);
    const ProcessResult run = RunSensorIn(box, row.sensor, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, row.exitCode) << row.what;
    EXPECT_EQ(run.err, row.err) << row.what;
    for (const std::string& part : row.expected) {
      EXPECT_NE(run.out.find(part), std::string::npos) << row.what << ": " << part << "\nin: " << run.out;
    }
    EXPECT_EQ(run.out.find("\xc3\x83"), std::string::npos) << row.what << ": UTF-8 read as Windows-1252";
  }
}

// A REAL in each dialect's form: all digits of the float where the three
// original dialects always wrote them, the shortest decimal that reads back
// the same elsewhere, with an exponent only where the format allows one. A
// range is judged on the number each document shows.
TEST(ExactValues, ARealInEachDialectsForm) {
  sim::Options options = PlcAt(Address(kAddresses, 1));
  options.dataBlocks[10] = {0x60, 0xAD, 0x78, 0xEC,   // 1e20
                            0x37, 0x27, 0xC5, 0xAC,   // 1e-05
                            0xB4, 0x86, 0x37, 0xBD,   // -2.5e-07
                            0x41, 0xAC, 0x00, 0x00,   // 21.5
                            0x41, 0x40, 0x00, 0x00};  // 12
  auto plc = StartPlc(options);
  Sandbox box;
  box.Write("Line3.prf",
            Header(Address(kAddresses, 1)) +
                "* DB10.DBD0:Big;Real;Warn=@0:100000000000000000000\r\n"
                "* DB10.DBD4:Small;Real\r\n* DB10.DBD8:Negative;Real\r\n* DB10.DBD12:Plain;Real\r\n"
                "* DB10.DBD16:Whole;Real\r\n");
  // Each somewhere in the output.
  const ByDialect<std::vector<std::string>> parts = {
      {OutputDialect::Xml,
       {"<Value>100000002004087734272</Value>", "<Value>0.00001</Value>", "<Value>-0.00000025</Value>",
        "<Value>21.5</Value>", "<Value>12</Value>"}},
      {OutputDialect::MessageStatistic,
       {"Statistic.DB10.DBD0_Big: 100000002004087734272\r\n", "Statistic.DB10.DBD4_Small: 0.00001\r\n",
        "Statistic.DB10.DBD8_Negative: -0.00000025\r\n", "Statistic.DB10.DBD12_Plain: 21.5\r\n",
        "Statistic.DB10.DBD16_Whole: 12\r\n"}},
      {OutputDialect::ConText,
       {"ConText.DB10.DBD0_Big 100000002004087734272, ", "ConText.DB10.DBD4_Small 0.00001, ",
        "ConText.DB10.DBD8_Negative -0.00000025, ", "ConText.DB10.DBD12_Plain 21.5, ",
        "ConText.DB10.DBD16_Whole 12, "}},
      {OutputDialect::Nagios,
       {"'DB10.DBD0:Big'=100000000000000000000;@0:100000000000000000000 ", "'DB10.DBD4:Small'=0.00001 ",
        "'DB10.DBD8:Negative'=-0.00000025 ", "'DB10.DBD12:Plain'=21.5 ", "'DB10.DBD16:Whole'=12\n",
        "WARNING - DB10.DBD0:Big = 100000000000000000000 Real (warning @0:100000000000000000000) | "}},
      // Each sample line of a channel ends with its value, whatever its labels.
      {OutputDialect::Prometheus,
       {"tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD0:Big\"\t} 1e+20\n",
        "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD4:Small\"\t} 1e-05\n",
        "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD8:Negative\"\t} -2.5e-07\n",
        "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD12:Plain\"\t} 21.5\n",
        "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD16:Whole\"\t} 12\n"}},
      {OutputDialect::Json,
       {"{\"name\":\"DB10.DBD0:Big\",\"value\":1e+20,\"unit\":\"Real\",\"state\":\"warning\"",
        "{\"name\":\"DB10.DBD4:Small\",\"value\":1e-05,",
        "{\"name\":\"DB10.DBD8:Negative\",\"value\":-2.5e-07,",
        "{\"name\":\"DB10.DBD12:Plain\",\"value\":21.5,", "{\"name\":\"DB10.DBD16:Whole\",\"value\":12,"}},
  };
  for (const DialectRow& dialect : kDialects) {
    const std::vector<std::string>* expected = ExpectedFor(parts, dialect);
    if (expected == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All"});
    for (const std::string& part : *expected) {
      // "start\tend": a line that starts with start and ends with end.
      const std::size_t bar = part.find('\t');
      std::size_t found = run.out.find(part.substr(0, bar));
      if (bar != std::string::npos && found != std::string::npos) {
        const std::size_t lineEnd = run.out.find('\n', found);
        const std::string end = part.substr(bar + 1);
        if (lineEnd == std::string::npos || run.out.compare(lineEnd + 1 - end.size(), end.size(), end) != 0)
          found = std::string::npos;
      }
      EXPECT_NE(found, std::string::npos) << dialect.executable << ": " << part << "\nin: " << run.out;
    }
    if (dialect.dialect == OutputDialect::Xml) {
      // PRTG shows more than the inside range's end: no warning of its own.
      EXPECT_EQ(run.out.find("<Warning>"), std::string::npos) << run.out;
    }
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
}
