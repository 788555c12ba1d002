// ua_runs_test.cpp -- OPC UA profiles run by the executables against the
// simulator's OPC UA server: every dialect's document of one run by name,
// Uncertain and Bad statuses among good values, and the failures at
// connecting within their bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e/plc_runs.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/documents.h"
#include "support/process.h"
#include "ua_server.h"

using namespace tolvimark;
using namespace testing_support;
using namespace e2e;

namespace {

// The block is worked out from this file's path, and the tests below take index 0 and index 1 of
// it through Address. A further test here needs an index of its own, so that its server does not
// ask for an address already in use.
constexpr AddressBlock kAddresses = BlockOf(__FILE__);

// Builds the head of a profile, which every caller continues directly with kOvenItems. `extra`
// lands between the Description line and the first item, so it must be empty or consist of whole
// lines that each end in CRLF; otherwise its last line would run into the first "* " item. The
// Description text comes back in the documents as "(SPS) Oven line: ...".
std::string UaHeader(const std::string& address, const std::string& extra = {}) {
  return "IP-Addr....: " + address + "\r\nSPS-Proto..: OPC UA\r\nSPS-Type...: S7-1500\r\nSPS-Timeout: 1000\r\n"
         "SPS-Profile: Oven\r\nDescription: Oven line\r\n" + extra;
}

// The simulator's OPC UA server at `address`, shaped like the oven's S7-1500.
std::unique_ptr<sim::UaServer> Oven(const std::string& address, sim::UaOptions options = {}) {
  // `options` is taken by value, so the caller's copy keeps its own address and gets none of the
  // variables added here. An address the caller had set is overwritten.
  options.address = address;
  // Each entry reads name=Type:value. The name may hold equals signs itself, as in
  // "ns=5;i=1001=UInt64:...", where the node is "ns=5;i=1001". Its value is the largest 64-bit
  // unsigned number, 2^64-1: a detour through a double would round it to 18446744073709551616, so
  // the expected documents show whether the count stays exact.
  for (const char* entry : {"\"Oven\".\"Temp\"=Float:21.5", "\"Oven\".\"Levels\"=Int16:1,-2,300,4",
                            "\"Oven\".\"Name\"=String:Bread", "ns=5;i=1001=UInt64:18446744073709551615",
                            "\"Oven\".\"Probe\"=Double:3.25", "\"Oven\".\"Hidden\"=Float:1"}) {
    // The Apply functions return an empty optional when they accept an entry, so anything else is
    // a refusal, reported here together with the entry that caused it.
    EXPECT_EQ(sim::ApplyUaVariable(entry, options), std::nullopt) << entry;
  }
  // The status goes on top of the value set above: Probe still delivers 3.25, and the name
  // UncertainLastUsableValue appears as the channel's text in the dialects that show one.
  EXPECT_EQ(sim::ApplyUaStatus("\"Oven\".\"Probe\"=UncertainLastUsableValue", options), std::nullopt);
  EXPECT_EQ(sim::ApplyUaStatus("\"Oven\".\"Hidden\"=BadNotReadable", options), std::nullopt);
  // This is the last use of `options` here, so the certificate path, users and security a caller
  // put in move into the server along with the variables.
  auto server = std::make_unique<sim::UaServer>(std::move(options));
  // A fatal ASSERT_TRUE cannot stand in a function that returns a value, so a failed start is
  // recorded with the server's own error and the function carries on. The caller's runs then fail
  // as well; the first message names the cause.
  EXPECT_TRUE(server->Start()) << server->Error();
  return server;
}

// The items both tests read, in the order the channels appear in the documents. [1..4] spreads the
// array over four channels counted from 1, so Level[2] is the second element, -2. The braces
// enclose a node id instead of a quoted name. CPU.State is not among the variables Oven adds, yet
// the running server answers it with 1.
const std::string kOvenItems =
    "* \"Oven\".\"Temp\":Temp;degC\r\n"
    "* \"Oven\".\"Levels\":Level;mm;[1..4]\r\n"
    "* \"Oven\".\"Name\":Recipe\r\n"
    "* {ns=5;i=1001}:Count\r\n"
    "* \"Oven\".\"Probe\":Probe\r\n"
    "* CPU.State:Run\r\n";

}  // namespace

// One run by name in every dialect: an array's elements as channels, a
// 64-bit count exact, a text, and an Uncertain value with its status's name
// wherever the dialect shows a channel's text (PRTG's text, the line
// dialects' comment, Nagios's long output, JSON's "text"; Prometheus has no
// place for it).
TEST(UaRuns, EveryDialectReadsTheSimulatorByName) {
  const std::string address = Address(kAddresses, 0);
  auto server = Oven(address);
  Sandbox box;
  box.Write("Oven.prf", UaHeader(address) + kOvenItems);
  // Four of the documents pass through CrLfText, while Nagios and Prometheus are compared as
  // written. Names change with the dialect's syntax: the line dialects turn Level[1] into
  // Level_1_, and Nagios writes {ns_5;i_1001} in its performance data, where an equals sign
  // separates label from value, but keeps {ns=5;i=1001} in the long output. Recipe is a text, so
  // it gets no numeric channel and shows up as a comment, a text line or a label instead.
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml, CrLfText(R"doc(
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

<Result><Channel>"Oven"."Levels":Level[3]</Channel>
<Unit>Custom</Unit>
<CustomUnit>mm</CustomUnit>
<Value>300</Value></Result>

<Result><Channel>"Oven"."Levels":Level[4]</Channel>
<Unit>Custom</Unit>
<CustomUnit>mm</CustomUnit>
<Value>4</Value></Result>

<Result><Channel>{ns=5;i=1001}:Count</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Value>18446744073709551615</Value></Result>

<Result><Channel>"Oven"."Probe":Probe</Channel>
<Unit>Custom</Unit>
<CustomUnit>Value</CustomUnit>
<Float>1</Float>
<Value>3.25</Value></Result>

<Result><Channel>CPU.State:Run</Channel>
<ValueLookup>tolvimark.cpustate</ValueLookup>
<Value>1</Value></Result>

<Text>(SPS) Oven line: Counter-Values for Slct=All - "Oven"."Name":Recipe: Bread - "Oven"."Probe":Probe: UncertainLastUsableValue</Text>

</Prtg>

)doc")},
      {OutputDialect::MessageStatistic, CrLfText(R"doc(Message."Oven"."Temp"_Temp: "Oven"."Temp":Temp (degC)
Statistic."Oven"."Temp"_Temp: 21.5

Message."Oven"."Levels"_Level_1_: "Oven"."Levels":Level[1] (mm)
Statistic."Oven"."Levels"_Level_1_: 1

Message."Oven"."Levels"_Level_2_: "Oven"."Levels":Level[2] (mm)
Statistic."Oven"."Levels"_Level_2_: -2

Message."Oven"."Levels"_Level_3_: "Oven"."Levels":Level[3] (mm)
Statistic."Oven"."Levels"_Level_3_: 300

Message."Oven"."Levels"_Level_4_: "Oven"."Levels":Level[4] (mm)
Statistic."Oven"."Levels"_Level_4_: 4

# "Oven"."Name":Recipe: Bread
Message.{ns=5;i=1001}_Count: {ns=5;i=1001}:Count (Value)
Statistic.{ns=5;i=1001}_Count: 18446744073709551615

Message."Oven"."Probe"_Probe: "Oven"."Probe":Probe (Value)
Statistic."Oven"."Probe"_Probe: 3.25

# "Oven"."Probe":Probe: UncertainLastUsableValue
Message.CPU.State_Run: CPU.State:Run (#)
Statistic.CPU.State_Run: 1

# (SPS) Oven line: Counter-Values for Slct=All

)doc")},
      {OutputDialect::ConText, CrLfText(R"doc(ConText."Oven"."Temp"_Temp 21.5, <"Oven"."Temp":Temp (degC)>
ConText."Oven"."Levels"_Level_1_ 1, <"Oven"."Levels":Level[1] (mm)>
ConText."Oven"."Levels"_Level_2_ -2, <"Oven"."Levels":Level[2] (mm)>
ConText."Oven"."Levels"_Level_3_ 300, <"Oven"."Levels":Level[3] (mm)>
ConText."Oven"."Levels"_Level_4_ 4, <"Oven"."Levels":Level[4] (mm)>
# "Oven"."Name":Recipe: Bread
ConText.{ns=5;i=1001}_Count 18446744073709551615, <{ns=5;i=1001}:Count (Value)>
ConText."Oven"."Probe"_Probe 3.25, <"Oven"."Probe":Probe (Value)>
# "Oven"."Probe":Probe: UncertainLastUsableValue
ConText.CPU.State_Run 1, <CPU.State:Run (#)>
# (SPS) Oven line: Counter-Values for Slct=All

)doc")},
      {OutputDialect::Nagios, R"doc(OK - (SPS) Oven line: Counter-Values for Slct=All | '"Oven"."Temp":Temp'=21.5 '"Oven"."Levels":Level[1]'=1 '"Oven"."Levels":Level[2]'=-2 '"Oven"."Levels":Level[3]'=300 '"Oven"."Levels":Level[4]'=4 '{ns_5;i_1001}:Count'=18446744073709551615 '"Oven"."Probe":Probe'=3.25 'CPU.State:Run'=1
"Oven"."Temp":Temp = 21.5 degC
"Oven"."Levels":Level[1] = 1 mm
"Oven"."Levels":Level[2] = -2 mm
"Oven"."Levels":Level[3] = 300 mm
"Oven"."Levels":Level[4] = 4 mm
"Oven"."Name":Recipe = Bread
{ns=5;i=1001}:Count = 18446744073709551615 Value
"Oven"."Probe":Probe = 3.25 Value (UncertainLastUsableValue)
CPU.State:Run = 1
)doc"},
      {OutputDialect::Prometheus, R"doc(# HELP tolvimark_value Value of each channel the PLC sensor read. PLC counters wrap and reset, so they are gauges.
# TYPE tolvimark_value gauge
tolvimark_value{profile="Oven.prf",select="All",channel="\"Oven\".\"Temp\":Temp",unit="degC"} 21.5
tolvimark_value{profile="Oven.prf",select="All",channel="\"Oven\".\"Levels\":Level[1]",unit="mm"} 1
tolvimark_value{profile="Oven.prf",select="All",channel="\"Oven\".\"Levels\":Level[2]",unit="mm"} -2
tolvimark_value{profile="Oven.prf",select="All",channel="\"Oven\".\"Levels\":Level[3]",unit="mm"} 300
tolvimark_value{profile="Oven.prf",select="All",channel="\"Oven\".\"Levels\":Level[4]",unit="mm"} 4
tolvimark_value{profile="Oven.prf",select="All",channel="{ns=5;i=1001}:Count",unit="Value"} 18446744073709551615
tolvimark_value{profile="Oven.prf",select="All",channel="\"Oven\".\"Probe\":Probe",unit="Value"} 3.25
tolvimark_value{profile="Oven.prf",select="All",channel="CPU.State:Run",unit=""} 1
# HELP tolvimark_up 1 when the connection to the PLC stood, 0 when it failed or the run was aborted.
# TYPE tolvimark_up gauge
tolvimark_up{profile="Oven.prf",select="All"} 1
# HELP tolvimark_errors Number of error records the run reported.
# TYPE tolvimark_errors gauge
tolvimark_errors{profile="Oven.prf",select="All"} 0
# HELP tolvimark_text_info One sample per text the PLC holds: the channel and its text as labels.
# TYPE tolvimark_text_info gauge
tolvimark_text_info{profile="Oven.prf",select="All",channel="\"Oven\".\"Name\":Recipe",text="Bread"} 1
# HELP tolvimark_description_info The run's closing description, written when no error was reported.
# TYPE tolvimark_description_info gauge
tolvimark_description_info{profile="Oven.prf",select="All",text="(SPS) Oven line: Counter-Values for Slct=All"} 1
)doc"},
      {OutputDialect::Json, CrLfText(R"doc({"ok":true,"state":"ok","description":"(SPS) Oven line: Counter-Values for Slct=All","channels":[{"name":"\"Oven\".\"Temp\":Temp","value":21.5,"unit":"degC"},{"name":"\"Oven\".\"Levels\":Level[1]","value":1,"unit":"mm"},{"name":"\"Oven\".\"Levels\":Level[2]","value":-2,"unit":"mm"},{"name":"\"Oven\".\"Levels\":Level[3]","value":300,"unit":"mm"},{"name":"\"Oven\".\"Levels\":Level[4]","value":4,"unit":"mm"},{"name":"\"Oven\".\"Name\":Recipe","value":"Bread","unit":"Value"},{"name":"{ns=5;i=1001}:Count","value":18446744073709551615,"unit":"Value"},{"name":"\"Oven\".\"Probe\":Probe","value":3.25,"unit":"Value","text":"UncertainLastUsableValue"},{"name":"CPU.State:Run","value":1,"unit":""}],"errors":[]}
)doc")},
  };
  for (const DialectRow& dialect : kDialects) {
    // A dialect in the table without a document above is skipped, so a new dialect is checked here
    // only once its document has been added to the map.
    const std::string* expected = ExpectedFor(documents, dialect);
    if (expected == nullptr) continue;
    // All dialects read the same profile from the same running server, so differences between
    // their documents come from the output alone.
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Oven.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << dialect.executable;
    EXPECT_EQ(run.out, *expected) << dialect.executable;
    EXPECT_EQ(run.err, "") << dialect.executable;
    // The exact comparison shows that the text is the expected one; this shows that it also parses
    // in its own format, which would catch a mistake made alike in the expected document and the
    // output.
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
}

#ifndef _WIN32
// Each refusal at connecting, against a server with one user and
// SignAndEncrypt: the run's one record, critical, with its hint.
TEST(UaRuns, EachRefusalAtConnectingIsTheRunsRecord) {
  const std::string address = Address(kAddresses, 1);
  Sandbox box;
  // Both directories must exist before the server is set up: "trust" receives the server's
  // certificate, while "empty" stays without one and serves the case in which the server is not
  // trusted.
  std::filesystem::create_directories(box.Dir() / "trust");
  std::filesystem::create_directories(box.Dir() / "empty");
  sim::UaOptions options;
  options.certOut = (box.Dir() / "trust" / "sim.der").string();
  ASSERT_EQ(sim::ApplyUaUser("monitor:oven-pw", options), std::nullopt);
  // Two ways in are offered: None, and Basic256Sha256 with SignAndEncrypt. The unencrypted one has
  // to be there for the case that sends a password without a certificate.
  ASSERT_EQ(sim::ApplyUaSecurity("None,Basic256Sha256:SignAndEncrypt", options), std::nullopt);
  auto server = Oven(address, options);
  // The script writes the client's certificate and key into the sandbox, where the profiles name
  // them by their bare file names. It needs bash, which is why this test is left out on Windows.
  const ProcessResult made = RunChild(
      "/bin/bash", {TOLVIMARK_SOURCE_DIR "/tools/ua-client-cert.sh", "client.der", "client.key"}, box.DirText());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // UA-Trust and the user lines are left out on purpose, so that each case adds its own and
  // differs from the others only in what it is meant to get wrong.
  const std::string encrypted = "UA-Security: SignAndEncrypt\r\nUA-Policy..: Basic256Sha256\r\n"
                                "UA-Cert....: client.der\r\nUA-Key.....: client.key\r\n";
  const struct {
    const char* what;
    std::string security;
    std::string record;  // after "Unit Connection: OPC UA : "
    const char* hint;    // how the hint begins
  } cases[] = {
      {"the server's certificate not trusted", encrypted + "UA-Trust...: empty\r\nUA-User....: monitor\r\nUA-Password: oven-pw\r\n",
       "BadCertificateUntrusted", "trust the server's certificate"},
      {"a wrong password", encrypted + "UA-Trust...: trust\r\nUA-User....: monitor\r\nUA-Password: wrong\r\n",
       "BadUserAccessDenied", "check UA-User and UA-Password"},
      {"anonymous refused", encrypted + "UA-Trust...: trust\r\n", "BadIdentityTokenRejected",
       "check UA-User and UA-Password"},
      {"a password over None without a certificate", "UA-User....: monitor\r\nUA-Password: oven-pw\r\n",
       "password not sent unencrypted", "read with UA-Security: SignAndEncrypt"},
      {"a policy not offered", "UA-Security: Sign\r\nUA-Policy..: Aes256_Sha256_RsaPss\r\nUA-Cert....: client.der\r\n"
                               "UA-Key.....: client.key\r\nUA-Trust...: trust\r\nUA-User....: monitor\r\nUA-Password: oven-pw\r\n",
       "BadIdentityTokenRejected", "check UA-User and UA-Password"},
  };
  for (const auto& c : cases) {
    // The profile is overwritten for each case under the same name, while the server keeps running
    // unchanged.
    box.Write("Oven.prf", UaHeader(address, c.security) + kOvenItems);
    const ProcessResult run = RunSensorIn(box, "tolvimark-json", {"Oven.prf", "Slct=All"});
    // The expected text ends inside the hint. Everything before it must match exactly: no
    // channels, and a single error record, since the bracket closes right after it. The hint is
    // compared only by its beginning, so its remaining words may change freely.
    const std::string expected = "{\"ok\":false,\"state\":\"critical\",\"channels\":[],\"errors\":[{\"text\":"
                                 "\"Unit Connection: OPC UA : " + c.record + "\"}],\"hints\":[\"" + c.hint;
    // With output shorter than expected, substr returns what there is, so even an empty document
    // ends as a readable mismatch and not as an exception.
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << c.what << "\n" << run.out;
    // The exit code stays 0 although the state is critical: the failure is told in the document,
    // not by the process.
    EXPECT_EQ(run.exitCode, 0) << c.what;
  }
}
#endif
