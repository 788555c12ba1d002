// ua_security_runs_test.cpp -- OPC UA runs of the sensor's executables
// against the simulator's server with a user and the client certificate of
// the documented command: over None, the password encrypted by the server's
// token policy and its certificate trusted by a folder, and over
// SignAndEncrypt with Basic256Sha256, trusted by its thumbprint. Each
// document byte for byte as without security. The certificate is made on the
// build machine (tools/ua-client-cert.sh, by tests/CMakeLists.txt), so that
// these runs are the Windows programs' too.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plc/open62541_connection.h"
#include "support/addresses.h"
#include "support/document_checks.h"
#include "support/plc.h"
#include "support/sandbox.h"
#include "ua_server.h"

using namespace tolvimark;
using namespace testing_support;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);
constexpr std::string_view kPassword = "oven-pw-31";

const std::string kItems =
    "* \"Oven\".\"Temp\":Temp;degC\r\n"
    "* \"Oven\".\"Levels\":Level;mm;[1..2]\r\n"
    "* \"Oven\".\"Name\":Recipe\r\n"
    "* {ns=5;i=1001}:Count\r\n"
    "* CPU.State:Run\r\n";

const std::string kXml = CrLfText(R"doc(
<Prtg>

<Result><Channel>"Oven"."Temp":Temp</Channel>
<Unit>Custom</Unit>
<CustomUnit>degC</CustomUnit>
<Float>1</Float>
<Value>21.5</Value></Result>

<Result><Channel>"Oven"."Levels":Level[1]</Channel>
<Unit>Custom</Unit>
<CustomUnit>mm</CustomUnit>
<Value>1</Value></Result>

<Result><Channel>"Oven"."Levels":Level[2]</Channel>
<Unit>Custom</Unit>
<CustomUnit>mm</CustomUnit>
<Value>-2</Value></Result>

<Result><Channel>{ns=5;i=1001}:Count</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>18446744073709551615</Value></Result>

<Result><Channel>CPU.State:Run</Channel>
<ValueLookup>tolvimark.cpustate</ValueLookup>
<Value>1</Value></Result>

<Text>(SPS) Oven line: Counter-Values for Slct=All - "Oven"."Name":Recipe: Bread</Text>

</Prtg>

)doc");

const std::string kJson = CrLfText(
    R"doc({"ok":true,"state":"ok","description":"(SPS) Oven line: Counter-Values for Slct=All","channels":[{"name":"\"Oven\".\"Temp\":Temp","value":21.5,"unit":"degC"},{"name":"\"Oven\".\"Levels\":Level[1]","value":1,"unit":"mm"},{"name":"\"Oven\".\"Levels\":Level[2]","value":-2,"unit":"mm"},{"name":"\"Oven\".\"Name\":Recipe","value":"Bread","unit":"Value"},{"name":"{ns=5;i=1001}:Count","value":18446744073709551615,"unit":"Value"},{"name":"CPU.State:Run","value":1,"unit":""}],"errors":[]}
)doc");

// The simulator's server shaped like the oven's S7-1500, offering only
// `endpoints`, with one user and no anonymous access; its certificate
// written to `certOut`.
std::unique_ptr<sim::UaServer> Oven(const std::string& address, const std::string& endpoints,
                                    const std::filesystem::path& certOut) {
  sim::UaOptions options;
  options.address = address;
  options.certOut = certOut.string();
  for (const char* entry : {"\"Oven\".\"Temp\"=Float:21.5", "\"Oven\".\"Levels\"=Int16:1,-2,300,4",
                            "\"Oven\".\"Name\"=String:Bread", "ns=5;i=1001=UInt64:18446744073709551615"}) {
    EXPECT_EQ(sim::ApplyUaVariable(entry, options), std::nullopt) << entry;
  }
  EXPECT_EQ(sim::ApplyUaUser("monitor:" + std::string(kPassword), options), std::nullopt);
  EXPECT_EQ(sim::ApplyUaSecurity(endpoints, options), std::nullopt);
  auto server = std::make_unique<sim::UaServer>(std::move(options));
  EXPECT_TRUE(server->Start()) << server->Error();
  return server;
}

}  // namespace

// Each way of securing the run reads the same values into the same
// documents; the server offers only the mode the profile asks for, and the
// trace names it. The password shows nowhere.
TEST(UaSecurityRuns, NoneAndSignAndEncryptWithAUserGiveTheDocumentsOfAnOpenServer) {
  const struct {
    const char* name;
    std::string endpoints;  // the server's
    std::string security;   // the profile's lines, but the trust
    bool byThumbprint;      // else by a trust folder
    std::string connectionType;
  } cases[] = {
      {"None, the password encrypted by the token policy", "None", "UA-Security: None\r\n", false,
       "SPS Connection-Type: OPC UA None, user monitor"},
      {"SignAndEncrypt with Basic256Sha256", "Basic256Sha256:SignAndEncrypt",
       "UA-Security: SignAndEncrypt\r\nUA-Policy..: Basic256Sha256\r\n", true,
       "SPS Connection-Type: OPC UA SignAndEncrypt Basic256Sha256, user monitor"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = Address(kAddresses, n++);
    Sandbox box;
    std::filesystem::create_directory(box.Dir() / "trust");
    const auto server = Oven(address, c.endpoints, box.Dir() / "trust" / "sim.der");
    for (const char* file : {"client.der", "client.key"}) {
      std::filesystem::copy_file(std::filesystem::path(TOLVIMARK_UA_CLIENT_DIR) / file, box.Dir() / file);
    }
    std::string trust = "UA-Trust...: trust\r\n";
    if (c.byThumbprint) {
      const std::string der = ReadFileBytes(box.Dir() / "trust" / "sim.der");
      trust = "UA-Server..: " + Sha1Hex({reinterpret_cast<const std::uint8_t*>(der.data()), der.size()}) + "\r\n";
      std::filesystem::remove_all(box.Dir() / "trust");
    }
    box.Write("Oven.prf", "IP-Addr....: " + address + "\r\nSPS-Proto..: OPC UA\r\nSPS-Type...: S7-1500\r\n"
                          "SPS-Timeout: 2000\r\nSPS-Profile: Oven\r\nDescription: Oven line\r\n" + c.security +
                          "UA-User....: monitor\r\nUA-Password: " + std::string(kPassword) + "\r\n"
                          "UA-Cert....: client.der\r\nUA-Key.....: client.key\r\n" + trust + kItems);
    for (const auto& [executable, expected] :
         {std::pair<std::string, std::string>{"tolvimark", kXml}, {"tolvimark-json", kJson}}) {
      const ProcessResult run = RunSensorIn(box, executable, {"Oven.prf", "Slct=All", "Profiler.Prf"});
      EXPECT_EQ(run.exitCode, 0) << executable;
      EXPECT_EQ(run.out, expected) << executable;
      EXPECT_EQ(run.err, "") << executable;
      const std::vector<std::string> trace = TraceMessages(box);
      EXPECT_NE(std::find(trace.begin(), trace.end(), c.connectionType), trace.end()) << executable;
      for (const std::string& text : trace) EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
      EXPECT_EQ(run.out.find(kPassword), std::string::npos);
    }
  }
}
