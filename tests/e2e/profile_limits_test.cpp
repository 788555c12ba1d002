// profile_limits_test.cpp -- profile values no run may stumble over: counter
// numbers of any length, and addresses with something after them.
#include <gtest/gtest.h>

#include "e2e/plc_runs.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/documents.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

// Feeds whole sensor runs with profile values that cannot be used as they stand, and checks that
// each bad one is reported while everything still readable is read. Each test starts one simulated
// PLC at its own index of the address block, writes a profile into a sandbox, runs an executable
// on it and compares the output in full. The PLC outlives the runs of its test, so its read count
// at the end adds them up and shows which items or addresses got through to it.
constexpr AddressBlock kAddresses = BlockOf(__FILE__);

// Only the XML and the two line dialects below are built from this constant. The Nagios,
// Prometheus and JSON documents spell the text out, so a change of wording has to be made in both
// places.
const std::string kRefused = "Z-Read: SPS CLI : invalid param(s) supplied";

}  // namespace

TEST(ProfileLimits, CounterNumbersOfAnyLengthAreOutOfRangeInEveryDialect) {
  // Numbers beyond 32 bits are refused as every number the protocol cannot
  // carry, and the run goes on: the merker after them is read.
  Sandbox box;
  // 2147483648 is one more than a signed 32-bit number holds. 0x100000001 cut to 32 bits would be
  // 1, so it would pass for Z1 and show 5 where an error belongs. The row of nines is too long
  // even for a signed 64-bit number.
  box.Write("Line3.prf", Header(Address(kAddresses, 0)) +
                             "* Z1:A;pcs\r\n* Z2147483648:Big\r\n* Z99999999999999999999:Huge\r\n"
                             "* Z0x100000001:Hex\r\n* MW0:Word\r\n");
  sim::Options options = PlcAt(Address(kAddresses, 0));
  options.counters = {{1, {0x00, 0x05}}};
  // MW0 is made of merker bytes 0 and 1, high byte first: 0x01 * 256 + 0x02 = 258.
  options.merkers[0] = 0x01;
  options.merkers[1] = 0x02;
  auto plc = StartPlc(options);
  // By sort key (the last 8 characters of the number) and line: Z0x100000001, Z1, Z2147483648, Z999...
  const std::string xmlRefused = XmlErrorRecord(kRefused);
  const std::string lineRefused = "# Error: " + kRefused;
  struct Expected {
    std::string out;
    int exitCode;
  };
  // Three refused items leave the exit code at 0 except for Nagios, where 1 goes with the WARNING
  // its text begins with. The XML and line documents lack the closing description because items
  // failed.
  const ByDialect<Expected> documents = {
      {OutputDialect::Xml,
       {XmlDocument({xmlRefused, XmlChannel("Z1:A", 5, "pcs"), xmlRefused, xmlRefused,
                     XmlChannel("MW0:Word", 258, "Value")},
                    ""),
        0}},
      {OutputDialect::MessageStatistic,
       {CrLf({lineRefused, "Message.Z1_A: Z1:A (pcs)", "Statistic.Z1_A: 5", "", lineRefused, lineRefused,
              "Message.MW0_Word: MW0:Word (Value)", "Statistic.MW0_Word: 258", "", ""}),
        0}},
      {OutputDialect::ConText,
       {CrLf({lineRefused, "ConText.Z1_A 5, <Z1:A (pcs)>", lineRefused, lineRefused,
              "ConText.MW0_Word 258, <MW0:Word (Value)>", ""}),
        0}},
      {OutputDialect::Nagios,
       {R"(WARNING - Z0x100000001:Hex: Z-Read: SPS CLI : invalid param(s) supplied (+2 more) | 'Z1:A'=5 'MW0:Word'=258
Z0x100000001:Hex: Z-Read: SPS CLI : invalid param(s) supplied
Z1:A = 5 pcs
Z2147483648:Big: Z-Read: SPS CLI : invalid param(s) supplied
Z99999999999999999999:Huge: Z-Read: SPS CLI : invalid param(s) supplied
MW0:Word = 258 Value
)",
        1}},
      {OutputDialect::Prometheus,
       {GaugeHead("tolvimark_value") +
           R"(tolvimark_value{profile="Line3.prf",select="All",channel="Z1:A",unit="pcs"} 5)" "\n"
           R"(tolvimark_value{profile="Line3.prf",select="All",channel="MW0:Word",unit="Value"} 258)" "\n" +
       GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 3)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",channel="Z0x100000001:Hex",text="Z-Read: SPS CLI : invalid param(s) supplied"} 1)" "\n"
           R"(tolvimark_error_info{profile="Line3.prf",select="All",channel="Z2147483648:Big",text="Z-Read: SPS CLI : invalid param(s) supplied"} 1)" "\n"
           R"(tolvimark_error_info{profile="Line3.prf",select="All",channel="Z99999999999999999999:Huge",text="Z-Read: SPS CLI : invalid param(s) supplied"} 1)" "\n",
        0}},
      {OutputDialect::Json,
       {R"({"ok":false,"state":"warning","channels":[{"name":"Z1:A","value":5,"unit":"pcs"},)"
        R"({"name":"MW0:Word","value":258,"unit":"Value"}],"errors":[)"
        R"({"text":"Z-Read: SPS CLI : invalid param(s) supplied","channel":"Z0x100000001:Hex"},)"
        R"({"text":"Z-Read: SPS CLI : invalid param(s) supplied","channel":"Z2147483648:Big"},)"
        R"({"text":"Z-Read: SPS CLI : invalid param(s) supplied","channel":"Z99999999999999999999:Huge"}]})"
        "\r\n",
        0}},
  };
  for (const DialectRow& dialect : kDialects) {
    const Expected* expected = ExpectedFor(documents, dialect);
    // A dialect without an entry is passed over here, but the read count at the end is reckoned
    // from all of kDialects, so a skipped one still makes the test fail there.
    if (expected == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, expected->exitCode) << dialect.executable;
    EXPECT_EQ(run.out, expected->out) << dialect.executable;
    EXPECT_EQ(run.err, "") << dialect.executable;
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
  EXPECT_EQ(plc->ReadCount(), static_cast<long>(kDialects.size()) * 2)
      << "Z1 and MW0 in each run, nothing of the others";
}

TEST(ProfileLimits, AnAddressWithSomethingAfterItIsNoAddress) {
  // A PLC listens at the address the texts start with: one with anything but
  // blanks after it reaches it no more than a text that is no address at all.
  const std::string address = Address(kAddresses, 1);
  sim::Options options = PlcAt(address);
  options.counters = {{1, {0x00, 0x05}}};
  auto plc = StartPlc(options);
  const std::string invalid = XmlDocument({XmlErrorRecord("Unit Connection: SPS TCP : Invalid address")}, "");
  const std::string logo = "LOGO!";  // connects by TSAPs, the other way to hand Snap7 the address
  // In the first case 999 takes the place of the first three characters, which makes the address's
  // first number larger than 255. The NUL case hands std::string the length 5, because a literal
  // taken without a length ends at its first NUL: nothing would be appended, and the case would
  // test the plain address.
  const struct {
    const char* what;
    std::string value;
    std::string type;
    std::string out;
  } cases[] = {
      {"no address at all", "999" + address.substr(3), "S7-300", invalid},
      {"a NUL byte and more", address + std::string("\0junk", 5), "S7-300", invalid},
      {"a blank and more", address + " junk", "S7-300", invalid},
      {"a blank and more, LOGO!", address + " junk", logo, invalid},
      {"blanks only, which are passed over", address + "   ", "S7-300",
       XmlDocument({XmlChannel("Z1:A", 5, "pcs")}, "(SPS) Line 3 press shop: Counter-Values for Slct=All")},
  };
  for (const auto& c : cases) {
    Sandbox box;
    // The local and remote lines are there for the LOGO! case. The S7-300 cases carry them too,
    // and the last one shows that they do not get in the way there.
    box.Write("Line3.prf",
              Header(c.value, c.type) + "SPS-Local..: 10.00\r\nSPS-Remote.: 20.01\r\n* Z1:A;pcs\r\n");
    const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
    // A refused address does not change the exit code; in this dialect the failure shows in the
    // document alone.
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
  }
  // Each case runs against the same PLC, so the four bad addresses must add nothing and the last
  // case adds the single read of Z1.
  EXPECT_EQ(plc->ReadCount(), 1) << "only the address with blanks after it was reached";
}
