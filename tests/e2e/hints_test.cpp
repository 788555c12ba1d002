// hints_test.cpp -- what to do about an error of known cause, in the Nagios
// and JSON documents, and the README's table of errors as the code holds it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/plc_runs.h"
#include "output/error_advice.h"
#include "support/addresses.h"
#include "support/document_checks.h"
#include "support/silent_peer.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

ProcessResult RunProfile(const std::string& profile, const char* sensor) {
  Sandbox box;
  box.Write("Line3.prf", profile);
  return RunSensorIn(box, sensor, {"Line3.prf", "Slct=All"});
}

}  // namespace

TEST(Hints, EachKnownCauseInNagiosAndJson) {
  const std::string plcAddress = Address(kAddresses, 0);
  sim::Options options = PlcAt(plcAddress);
  options.dataBlocks[10] = {0x00, 0x01};  // two bytes: DBW2 runs past its end
  auto plc = StartPlc(options);
  sim::Options locked = PlcAt(Address(kAddresses, 1));
  locked.password = "secret";
  auto protectedPlc = StartPlc(locked);
  SilentPeer silent(Address(kAddresses, 2));
  ASSERT_TRUE(silent.Listening());

  const struct {
    const char* what;
    std::string profile;
    std::string error;
    std::string hint;
  } cases[] = {
      {"a protected CPU", Header(Address(kAddresses, 1)) + "* Z1:A\r\n",
       "Z1:A: Z-Read: SPS CLI : function refused by CPU (Unknown error)",
       "enable PUT/GET access in the CPU's protection settings, or give its protection password with SPS-Password: "
       ", spelled as the CPU has it"},
      {"a missing data block", Header(plcAddress) + "* DB13.DBW0:Level\r\n",
       "DB13.DBW0:Level: DB13.DBW0-Read: SPS CPU : Item not available",
       "check the block number; on an S7-1200/1500, enable PUT/GET access"},
      {"past the end of a block", Header(plcAddress) + "* DB10.DBW2:Level\r\n",
       "DB10.DBW2:Level: DB10.DBW2-Read: SPS CPU : Address out of range",
       "check offset and size; on an S7-1200/1500, switch off optimized block access for the block"},
      {"TCP stands, ISO fails", Header(Address(kAddresses, 2)) + "SPS-Timeout: 300\r\n* Z1:A\r\n",
       "Unit Connection: SPS ISO : An error occurred during recv TCP : Connection timed out",
       "check rack and slot (an S7-300 CPU is slot 2, an S7-1200/1500 slot 1 or 0); or the CPU has no free "
       "connection resources left: close a programming device or HMI connection, or watch CPU.ConnectionsFree"},
      {"nothing listens", Header(Address(kAddresses, 3)) + "* Z1:A\r\n",
       "Unit Connection: SPS TCP : Connection refused",
       "check the address, the port (102 unless SPS-Port...: says otherwise) and the firewall between probe and "
       "PLC"},
  };
  for (const auto& c : cases) {
    const ProcessResult nagios = RunProfile(c.profile, "tolvimark-nagios");
    EXPECT_NE(nagios.out.find("\n" + c.error + "\nhint: " + c.hint + "\n"), std::string::npos)
        << c.what << "\n" << nagios.out;
    const ProcessResult json = RunProfile(c.profile, "tolvimark-json");
    EXPECT_NE(json.out.find("],\"hints\":[\"" + c.hint + "\"]}"), std::string::npos) << c.what << "\n" << json.out;
    ExpectJsonObject(json.out);
  }

  // An error of no known cause has null at its place; a document without
  // any known cause has no hints at all.
  const ProcessResult mixed =
      RunProfile(Header(plcAddress) + "* DB13.DBW0:Level\r\n* DB10.DW4:Typo\r\n", "tolvimark-json");
  EXPECT_NE(mixed.out.find(",\"hints\":[\"check the block number; on an S7-1200/1500, enable PUT/GET access\",null]}"),
            std::string::npos)
      << mixed.out;
  const ProcessResult none = RunProfile(Header(plcAddress) + "* DB10.DW4:Typo\r\n", "tolvimark-json");
  EXPECT_EQ(none.out.find("hints"), std::string::npos) << none.out;
}

TEST(Hints, TheReadmeShowsTheTableAsTheCodeHoldsIt) {
  std::ifstream readme(TOLVIMARK_README, std::ios::binary);
  ASSERT_TRUE(readme) << TOLVIMARK_README;
  std::stringstream text;
  text << readme.rdbuf();
  EXPECT_NE(text.str().find("## Errors and what to do\n\n" + ErrorAdviceTable() + "\n"), std::string::npos)
      << "README.md's table differs from this one:\n"
      << ErrorAdviceTable();
}
