// sensor_runs_test.cpp -- the sensor's executables against the node-opcua
// servers, a stack apart from its own: an S7-1500's standard interface with
// anonymous access off and SignAndEncrypt only, read by name in every
// dialect; an S7-1200's own interface by numeric ids; a server's
// MaxNodesPerRead; a PLC that does not trust the sensor's certificate, one
// that drops the connection in the middle of a Read, and one that never
// answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/node_opcua.h"
#include "support/process.h"
#include "support/sandbox.h"

using namespace tolvimark;
using namespace tolvimark::testing_support;

namespace {

// Each server in this file gets its own address out of this block, by index: 0 for the test by
// names, 1 for the numeric ids, 2 for the Read limit, and 3 to 5 for the three failure cases. All
// of them listen on the same port, so two servers with one index would collide.
constexpr AddressBlock kAddresses = BlockOf(__FILE__);
// The profiles built by Header name no port, so the sensor has to come here by its own default.
// Another number would leave it knocking where no server listens.
constexpr int kPort = 4840;

// Server options that refuse anonymous sessions and unencrypted channels. The user and password
// after `--user` must agree with the UA-User and UA-Password lines of kEncrypted, or the sensor's
// login fails.
const std::vector<std::string> kLocked{"--no-anonymous", "--modes", "SignAndEncrypt", "--user", "monitor:oven-pw"};

// A sandbox holding the sensor's certificate and key, made by the documented
// command, and `server`'s certificate in the folder the profile trusts.
struct Box {
  // The server must exist first, because its certificate is copied from it. The file names made
  // here, client.der, client.key and the folder trust, are those kEncrypted gives as relative
  // names, so a rename has to be made in both places.
  explicit Box(const NodeOpcUaServer& server) {
    const ProcessResult made = RunChild("/bin/bash",
                                        {TOLVIMARK_SOURCE_DIR "/tools/ua-client-cert.sh",
                                         (box.Dir() / "client.der").string(), (box.Dir() / "client.key").string()},
                                        box.DirText());
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // script is only recorded, with its error output, and the test goes on without a usable
    // certificate.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // The folder has to come before the copy, since copy_file creates no directories and throws
    // when the target's folder is missing.
    std::filesystem::create_directory(box.Dir() / "trust");
    std::filesystem::copy_file(server.CertificatePath(), box.Dir() / "trust" / "server.der");
  }
  Sandbox box;
};

// Builds the head of a profile; callers append the item lines straight after it. `security` must
// therefore be empty, for a server without encryption, or end in CRLF, or its last line would run
// into the first item. The Description returns in the expected documents as "(SPS) Oven line:
// Counter-Values for Slct=All". The type line stays S7-1500 whichever server shape is addressed.
std::string Header(const std::string& address, const std::string& security) {
  return "IP-Addr....: " + address + "\r\nSPS-Proto..: OPC UA\r\nSPS-Type...: S7-1500\r\nSPS-Timeout: 2000\r\n"
         "SPS-Profile: Oven\r\nDescription: Oven line\r\n" + security;
}

// The client side of kLocked: the same mode and the same login. The certificate, key and trust
// folder are relative names, so they must lie in the sandbox that also holds the profile.
const std::string kEncrypted =
    "UA-Security: SignAndEncrypt\r\nUA-Policy..: Basic256Sha256\r\nUA-User....: monitor\r\n"
    "UA-Password: oven-pw\r\nUA-Cert....: client.der\r\nUA-Key.....: client.key\r\nUA-Trust...: trust\r\n";

// One item for each kind of result. Levels asks for elements 1 to 4 and becomes four channels,
// Level[1] to Level[4]. Count and Probe give no unit and get "Value". Name is text, so it is no
// numeric channel, and Probe is answered with an uncertain status beside its value. CPU.State and
// CPU.Identity have no quoted name; the second yields an identity instead of a channel. The order
// here is the order of the channels in the expected documents.
const std::string kOvenItems =
    "* \"Oven\".\"Temp\":Temp;degC\r\n"
    "* \"Oven\".\"Levels\":Level;mm;[1..4]\r\n"
    "* \"Oven\".\"Count\":Count\r\n"
    "* \"Oven\".\"Name\":Name\r\n"
    "* \"Oven\".Recipe.\"Minutes\":Minutes;min\r\n"
    "* \"Oven\".\"Probe\":Probe\r\n"
    "* CPU.State:Run\r\n"
    "* CPU.Identity:Server\r\n";


}  // namespace

// One server and one profile serve all the runs: the executable of each dialect reads the same
// values, and its output is compared byte for byte with the document written down for it. The
// values on the server therefore have to stay the same from run to run.
TEST(SensorOverOpcUa, LockedS7_1500ReadByNameInEveryDialect) {
  NodeOpcUaServer server("s7-1500", Address(kAddresses, 0), kPort, kLocked);
  ASSERT_TRUE(server.Listening());
  Box b(server);
  b.box.Write("Oven.prf", Header(Address(kAddresses, 0), kEncrypted) + kOvenItems);
  // Whole documents, line ends included: Nagios and Prometheus end lines with LF, the others with
  // CRLF. The text of Name shows the encoding: its dash and umlaut are UTF-8 in Xml, Nagios,
  // Prometheus and Json, but the single bytes 0x96 and 0xFC of Windows-1252 in MessageStatistic
  // and ConText. The literal is split before the final "d" because d is a hex digit and would be
  // swallowed by the escape in front of it. Count is 2^64-1, which a detour through a double would
  // round to 18446744073709551616.
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml,
       std::string("\r\n"
                   "<Prtg>\r\n"
                   "\r\n"
                   "<Result><Channel>\"Oven\".\"Temp\":Temp</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>degC</CustomUnit>\r\n"
                   "<Float>1</Float>\r\n"
                   "<Value>72.5</Value></Result>\r\n"
                   "\r\n"
                   "<Result><Channel>\"Oven\".\"Levels\":Level[1]</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>mm</CustomUnit>\r\n"
                   "<Value>1</Value></Result>\r\n"
                   "\r\n"
                   "<Result><Channel>\"Oven\".\"Levels\":Level[2]</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>mm</CustomUnit>\r\n"
                   "<Value>-2</Value></Result>\r\n"
                   "\r\n"
                   "<Result><Channel>\"Oven\".\"Levels\":Level[3]</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>mm</CustomUnit>\r\n"
                   "<Value>300</Value></Result>\r\n"
                   "\r\n"
                   "<Result><Channel>\"Oven\".\"Levels\":Level[4]</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>mm</CustomUnit>\r\n"
                   "<Value>-32768</Value></Result>\r\n"
                   "\r\n"
                   "<Result><Channel>\"Oven\".\"Count\":Count</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>Value</CustomUnit>\r\n"
                   "<Value>18446744073709551615</Value></Result>\r\n"
                   "\r\n"
                   "<Result><Channel>\"Oven\".Recipe.\"Minutes\":Minutes</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>min</CustomUnit>\r\n"
                   "<Value>45</Value></Result>\r\n"
                   "\r\n"
                   "<Result><Channel>\"Oven\".\"Probe\":Probe</Channel>\r\n"
                   "<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>Value</CustomUnit>\r\n"
                   "<Float>1</Float>\r\n"
                   "<Value>3.25</Value></Result>\r\n"
                   "\r\n"
                   "<Result><Channel>CPU.State:Run</Channel>\r\n"
                   "<ValueLookup>tolvimark.cpustate</ValueLookup>\r\n"
                   "<Value>1</Value></Result>\r\n"
                   "\r\n"
                   "<Text>(SPS) Oven line: Counter-Values for Slct=All - \"Oven\".\"Name\":Name: Ofen 3 \xe2\x80\x93 S\xc3\xbc" "d - \"Oven\".\"Probe\":Probe: UncertainLastUsableValue - tolvimark tests test s7-1500 2.186.4</Text>\r\n"
                   "\r\n"
                   "</Prtg>\r\n"
                   "\r\n")},
      {OutputDialect::MessageStatistic,
       std::string("Message.\"Oven\".\"Temp\"_Temp: \"Oven\".\"Temp\":Temp (degC)\r\n"
                   "Statistic.\"Oven\".\"Temp\"_Temp: 72.5\r\n"
                   "\r\n"
                   "Message.\"Oven\".\"Levels\"_Level_1_: \"Oven\".\"Levels\":Level[1] (mm)\r\n"
                   "Statistic.\"Oven\".\"Levels\"_Level_1_: 1\r\n"
                   "\r\n"
                   "Message.\"Oven\".\"Levels\"_Level_2_: \"Oven\".\"Levels\":Level[2] (mm)\r\n"
                   "Statistic.\"Oven\".\"Levels\"_Level_2_: -2\r\n"
                   "\r\n"
                   "Message.\"Oven\".\"Levels\"_Level_3_: \"Oven\".\"Levels\":Level[3] (mm)\r\n"
                   "Statistic.\"Oven\".\"Levels\"_Level_3_: 300\r\n"
                   "\r\n"
                   "Message.\"Oven\".\"Levels\"_Level_4_: \"Oven\".\"Levels\":Level[4] (mm)\r\n"
                   "Statistic.\"Oven\".\"Levels\"_Level_4_: -32768\r\n"
                   "\r\n"
                   "Message.\"Oven\".\"Count\"_Count: \"Oven\".\"Count\":Count (Value)\r\n"
                   "Statistic.\"Oven\".\"Count\"_Count: 18446744073709551615\r\n"
                   "\r\n"
                   "# \"Oven\".\"Name\":Name: Ofen 3 \x96 S\xfc" "d\r\n"
                   "Message.\"Oven\".Recipe.\"Minutes\"_Minutes: \"Oven\".Recipe.\"Minutes\":Minutes (min)\r\n"
                   "Statistic.\"Oven\".Recipe.\"Minutes\"_Minutes: 45\r\n"
                   "\r\n"
                   "Message.\"Oven\".\"Probe\"_Probe: \"Oven\".\"Probe\":Probe (Value)\r\n"
                   "Statistic.\"Oven\".\"Probe\"_Probe: 3.25\r\n"
                   "\r\n"
                   "# \"Oven\".\"Probe\":Probe: UncertainLastUsableValue\r\n"
                   "Message.CPU.State_Run: CPU.State:Run (#)\r\n"
                   "Statistic.CPU.State_Run: 1\r\n"
                   "\r\n"
                   "# CPU.Identity:Server: tolvimark tests test s7-1500 2.186.4\r\n"
                   "# (SPS) Oven line: Counter-Values for Slct=All\r\n"
                   "\r\n")},
      {OutputDialect::ConText,
       std::string("ConText.\"Oven\".\"Temp\"_Temp 72.5, <\"Oven\".\"Temp\":Temp (degC)>\r\n"
                   "ConText.\"Oven\".\"Levels\"_Level_1_ 1, <\"Oven\".\"Levels\":Level[1] (mm)>\r\n"
                   "ConText.\"Oven\".\"Levels\"_Level_2_ -2, <\"Oven\".\"Levels\":Level[2] (mm)>\r\n"
                   "ConText.\"Oven\".\"Levels\"_Level_3_ 300, <\"Oven\".\"Levels\":Level[3] (mm)>\r\n"
                   "ConText.\"Oven\".\"Levels\"_Level_4_ -32768, <\"Oven\".\"Levels\":Level[4] (mm)>\r\n"
                   "ConText.\"Oven\".\"Count\"_Count 18446744073709551615, <\"Oven\".\"Count\":Count (Value)>\r\n"
                   "# \"Oven\".\"Name\":Name: Ofen 3 \x96 S\xfc" "d\r\n"
                   "ConText.\"Oven\".Recipe.\"Minutes\"_Minutes 45, <\"Oven\".Recipe.\"Minutes\":Minutes (min)>\r\n"
                   "ConText.\"Oven\".\"Probe\"_Probe 3.25, <\"Oven\".\"Probe\":Probe (Value)>\r\n"
                   "# \"Oven\".\"Probe\":Probe: UncertainLastUsableValue\r\n"
                   "ConText.CPU.State_Run 1, <CPU.State:Run (#)>\r\n"
                   "# CPU.Identity:Server: tolvimark tests test s7-1500 2.186.4\r\n"
                   "# (SPS) Oven line: Counter-Values for Slct=All\r\n"
                   "\r\n")},
      {OutputDialect::Nagios,
       std::string("OK - (SPS) Oven line: Counter-Values for Slct=All | '\"Oven\".\"Temp\":Temp'=72.5 '\"Oven\".\"Levels\":Level[1]'=1 '\"Oven\".\"Levels\":Level[2]'=-2 '\"Oven\".\"Levels\":Level[3]'=300 '\"Oven\".\"Levels\":Level[4]'=-32768 '\"Oven\".\"Count\":Count'=18446744073709551615 '\"Oven\".Recipe.\"Minutes\":Minutes'=45 '\"Oven\".\"Probe\":Probe'=3.25 'CPU.State:Run'=1\n"
                   "\"Oven\".\"Temp\":Temp = 72.5 degC\n"
                   "\"Oven\".\"Levels\":Level[1] = 1 mm\n"
                   "\"Oven\".\"Levels\":Level[2] = -2 mm\n"
                   "\"Oven\".\"Levels\":Level[3] = 300 mm\n"
                   "\"Oven\".\"Levels\":Level[4] = -32768 mm\n"
                   "\"Oven\".\"Count\":Count = 18446744073709551615 Value\n"
                   "\"Oven\".\"Name\":Name = Ofen 3 \xe2\x80\x93 S\xc3\xbc" "d\n"
                   "\"Oven\".Recipe.\"Minutes\":Minutes = 45 min\n"
                   "\"Oven\".\"Probe\":Probe = 3.25 Value (UncertainLastUsableValue)\n"
                   "CPU.State:Run = 1\n"
                   "CPU.Identity:Server = tolvimark tests test s7-1500 2.186.4\n")},
      {OutputDialect::Prometheus,
       std::string("# HELP tolvimark_value Value of each channel the PLC sensor read. PLC counters wrap and reset, so they are gauges.\n"
                   "# TYPE tolvimark_value gauge\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".\\\"Temp\\\":Temp\",unit=\"degC\"} 72.5\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".\\\"Levels\\\":Level[1]\",unit=\"mm\"} 1\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".\\\"Levels\\\":Level[2]\",unit=\"mm\"} -2\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".\\\"Levels\\\":Level[3]\",unit=\"mm\"} 300\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".\\\"Levels\\\":Level[4]\",unit=\"mm\"} -32768\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".\\\"Count\\\":Count\",unit=\"Value\"} 18446744073709551615\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".Recipe.\\\"Minutes\\\":Minutes\",unit=\"min\"} 45\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".\\\"Probe\\\":Probe\",unit=\"Value\"} 3.25\n"
                   "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"CPU.State:Run\",unit=\"\"} 1\n"
                   "# HELP tolvimark_up 1 when the connection to the PLC stood, 0 when it failed or the run was aborted.\n"
                   "# TYPE tolvimark_up gauge\n"
                   "tolvimark_up{profile=\"Oven.prf\",select=\"All\"} 1\n"
                   "# HELP tolvimark_errors Number of error records the run reported.\n"
                   "# TYPE tolvimark_errors gauge\n"
                   "tolvimark_errors{profile=\"Oven.prf\",select=\"All\"} 0\n"
                   "# HELP tolvimark_plc_info Identity of the PLC's CPU: its order number and firmware version.\n"
                   "# TYPE tolvimark_plc_info gauge\n"
                   "tolvimark_plc_info{profile=\"Oven.prf\",select=\"All\",order_number=\"tolvimark tests test s7-1500\",firmware=\"2.186.4\"} 1\n"
                   "# HELP tolvimark_text_info One sample per text the PLC holds: the channel and its text as labels.\n"
                   "# TYPE tolvimark_text_info gauge\n"
                   "tolvimark_text_info{profile=\"Oven.prf\",select=\"All\",channel=\"\\\"Oven\\\".\\\"Name\\\":Name\",text=\"Ofen 3 \xe2\x80\x93 S\xc3\xbc" "d\"} 1\n"
                   "# HELP tolvimark_description_info The run's closing description, written when no error was reported.\n"
                   "# TYPE tolvimark_description_info gauge\n"
                   "tolvimark_description_info{profile=\"Oven.prf\",select=\"All\",text=\"(SPS) Oven line: Counter-Values for Slct=All\"} 1\n")},
      {OutputDialect::Json,
       std::string("{\"ok\":true,\"state\":\"ok\",\"description\":\"(SPS) Oven line: Counter-Values for Slct=All\",\"channels\":[{\"name\":\"\\\"Oven\\\".\\\"Temp\\\":Temp\",\"value\":72.5,\"unit\":\"degC\"},{\"name\":\"\\\"Oven\\\".\\\"Levels\\\":Level[1]\",\"value\":1,\"unit\":\"mm\"},{\"name\":\"\\\"Oven\\\".\\\"Levels\\\":Level[2]\",\"value\":-2,\"unit\":\"mm\"},{\"name\":\"\\\"Oven\\\".\\\"Levels\\\":Level[3]\",\"value\":300,\"unit\":\"mm\"},{\"name\":\"\\\"Oven\\\".\\\"Levels\\\":Level[4]\",\"value\":-32768,\"unit\":\"mm\"},{\"name\":\"\\\"Oven\\\".\\\"Count\\\":Count\",\"value\":18446744073709551615,\"unit\":\"Value\"},{\"name\":\"\\\"Oven\\\".\\\"Name\\\":Name\",\"value\":\"Ofen 3 \xe2\x80\x93 S\xc3\xbc" "d\",\"unit\":\"Value\"},{\"name\":\"\\\"Oven\\\".Recipe.\\\"Minutes\\\":Minutes\",\"value\":45,\"unit\":\"min\"},{\"name\":\"\\\"Oven\\\".\\\"Probe\\\":Probe\",\"value\":3.25,\"unit\":\"Value\",\"text\":\"UncertainLastUsableValue\"},{\"name\":\"CPU.State:Run\",\"value\":1,\"unit\":\"\"}],\"identity\":{\"name\":\"CPU.Identity:Server\",\"order_number\":\"tolvimark tests test s7-1500\",\"firmware\":\"2.186.4\"},\"errors\":[]}\r\n")},
  };
  for (const DialectRow& dialect : kDialects) {
    const std::string* expected = ExpectedFor(documents, dialect);
    // A row of the table without a document above is passed over, not failed, so a new dialect is
    // tested here only once its document is added to the list.
    if (expected == nullptr) continue;
    const ProcessResult run = RunSensorIn(b.box, dialect.executable, {"Oven.prf", "Slct=All"});
    // These are EXPECTs so that one wrong dialect does not hide the results of those after it; the
    // executable's name in the message tells which run failed. Probe's uncertain status must not
    // count as an error: exit code 0, nothing on stderr, and the Prometheus document has
    // tolvimark_errors at 0.
    EXPECT_EQ(run.out, *expected) << dialect.executable;
    EXPECT_EQ(run.exitCode, 0) << dialect.executable;
    EXPECT_EQ(run.err, "") << dialect.executable;
    // The byte comparison only proves the output equal to the text above; this also has the
    // dialect's own reader accept it, so a malformed expected document cannot pass.
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
}

// An S7-1200's own server interface: numeric, GUID and opaque ids in a
// namespace by its URI and by its index, an array of UInt32 to its top.
TEST(SensorOverOpcUa, S7_1200ReadByNumericIds) {
  // Started without options, in contrast to kLocked, so the profile needs no UA lines and a plain
  // Sandbox without certificates is enough.
  NodeOpcUaServer server("s7-1200", Address(kAddresses, 1), kPort);
  ASSERT_TRUE(server.Listening());
  Sandbox box;
  // The first five items are good and address nodes by URI or index and by i=, g= and b= ids. The
  // last two must fail, each in its own way: 9999 is a node the server does not know, and a quoted
  // name needs the Siemens namespace, which this server does not offer. Counts gives no range, so
  // the whole array is read and its channels are numbered from 0.
  box.Write("Line.prf", Header(Address(kAddresses, 1), "") +
                            "* {nsu=urn:tolvimark:test:line;i=1001}:Speed;rpm\r\n"
                            "* {ns=2;i=1003}:Counts\r\n"
                            "* {ns=2;i=1005}:Offset\r\n"
                            "* {ns=2;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63}:Guid\r\n"
                            "* {ns=2;b=AAEC}:Opaque\r\n"
                            "* {ns=2;i=9999}:Missing\r\n"
                            "* \"Oven\".\"Temp\":No such namespace\r\n");
  const ProcessResult run = RunSensorIn(box, "tolvimark-json", {"Line.prf", "Slct=All"});
  // Items that fail do not change the exit code; they show only in the document, as "ok":false and
  // the state "warning".
  EXPECT_EQ(run.exitCode, 0);
  // Cuts the document before its hints, whose wording is not compared here. They still have to be
  // present: without them find gives npos, substr keeps the closing brace, and the comparison
  // fails. Seven channels stand beside two errors, so a bad item does not cost the good ones their
  // values. The last element of Counts, 4294967295, is 2^32-1 and would come out as -1 if it were
  // read as signed.
  EXPECT_EQ(run.out.substr(0, run.out.find(",\"hints\"")),
            "{\"ok\":false,\"state\":\"warning\",\"channels\":["
            "{\"name\":\"{nsu=urn:tolvimark:test:line;i=1001}:Speed\",\"value\":1450.25,\"unit\":\"rpm\"},"
            "{\"name\":\"{ns=2;i=1003}:Counts[0]\",\"value\":10,\"unit\":\"Value\"},"
            "{\"name\":\"{ns=2;i=1003}:Counts[1]\",\"value\":20,\"unit\":\"Value\"},"
            "{\"name\":\"{ns=2;i=1003}:Counts[2]\",\"value\":4294967295,\"unit\":\"Value\"},"
            "{\"name\":\"{ns=2;i=1005}:Offset\",\"value\":-17,\"unit\":\"Value\"},"
            "{\"name\":\"{ns=2;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63}:Guid\",\"value\":4711,\"unit\":\"Value\"},"
            "{\"name\":\"{ns=2;b=AAEC}:Opaque\",\"value\":3,\"unit\":\"Value\"}],\"errors\":["
            "{\"text\":\"{ns=2;i=9999}-Read: OPC UA : BadNodeIdUnknown\",\"channel\":\"{ns=2;i=9999}:Missing\"},"
            "{\"text\":\"\\\"Oven\\\".\\\"Temp\\\"-Read: OPC UA : namespace http://www.siemens.com/simatic-s7-opcua "
            "unknown\",\"channel\":\"\\\"Oven\\\".\\\"Temp\\\":No such namespace\"}]");
  ExpectParsedAsItsDialect(OutputDialect::Json, run.out);
}

// A server that takes at most 3 nodes a Read: 7 nodes in 3 Reads, 3 in one.
TEST(SensorOverOpcUa, ReadsSplitByTheServersMaxNodesPerRead) {
  NodeOpcUaServer server("limits", Address(kAddresses, 2), kPort);
  ASSERT_TRUE(server.Listening());
  // 7 leaves a remainder after two full Reads, 3 fits exactly and must not cause an empty second
  // Read, and 4 is the first count over the limit.
  for (const int nodes : {7, 3, 4}) {
    // A new sandbox for each count, so that the trace examined below belongs to this run alone.
    Sandbox box;
    std::string items;
    std::string channels;
    // Items and expected channels grow in one loop so that they cannot drift apart. Node i holds
    // 11 * i on the server: for i = 4 the item is named N4 and its value is 44. A different value
    // per node exposes results that were assigned to the wrong item.
    for (int i = 1; i <= nodes; ++i) {
      items += "* {nsu=urn:tolvimark:test:plant;i=" + std::to_string(i) + "}:N" + std::to_string(i) + "\r\n";
      channels += std::string(i == 1 ? "" : ",") + "{\"name\":\"{nsu=urn:tolvimark:test:plant;i=" +
                  std::to_string(i) + "}:N" + std::to_string(i) + "\",\"value\":" + std::to_string(11 * i) +
                  ",\"unit\":\"Value\"}";
    }
    box.Write("Plant.prf", Header(Address(kAddresses, 2), "") + items);
    const ProcessResult run = RunSensorIn(box, "tolvimark-json", {"Plant.prf", "Slct=All", "Profiler.Prf"});
    // The full document is compared, since a split must not show in it: same order, no gaps, no
    // errors, whether one Read was sent or three.
    EXPECT_EQ(run.out, "{\"ok\":true,\"state\":\"ok\",\"description\":\"(SPS) Oven line: Counter-Values for "
                       "Slct=All\",\"channels\":[" + channels + "],\"errors\":[]}\r\n")
        << nodes;
    std::vector<std::string> reads;
    for (const std::string& line : TraceMessages(box)) {
      if (line.starts_with("Set Read Nodes=")) reads.push_back(line);
    }
    std::vector<std::string> expected;
    // `at` is the 1-based position of the first node in a Read, and the step 3 has to match the
    // limit of the server. For 7 nodes it runs 1, 4, 7 and gives "3 from 1", "3 from 4" and "1
    // from 7"; for 3 nodes it ends after "3 from 1", because 4 is already past the count.
    for (int at = 1; at <= nodes; at += 3) {
      expected.push_back("Set Read Nodes=" + std::to_string(std::min(3, nodes - at + 1)) + " from " +
                         std::to_string(at));
    }
    // Compares number, size and order of the Reads together, so a surplus Read fails as much as a
    // missing one.
    EXPECT_EQ(reads, expected) << nodes << ": ceil(" << nodes << "/3) Reads";
  }
}

// Failures a live PLC gives: it does not trust the sensor's certificate,
// drops the connection in the middle of a Read, or never answers; each the
// run's record with its hint, the document complete.
TEST(SensorOverOpcUa, PlcFailuresAreRecordsWithTheirHints) {
  Sandbox none;  // a trust folder without the sensor's certificate
  // One failure: the server to start, what it is told beyond kLocked, and the beginning of the
  // document the sensor must write.
  struct Case {
    std::string shape;
    std::vector<std::string> options;
    // Compared as a prefix. Two cases reach into the first words of the hint and so pin which hint
    // is given, but not its full text. The dropped connection's text runs to the closing brace and
    // line end, which also proves that no hints follow there.
    std::string expected;  // the JSON document up to its hints
  };
  // With the sensor's certificate refused, the status the sensor reports is BadDecodingError,
  // which says nothing of trust, so the hint has to name it. In the dropped Read, Levels gives one
  // record under its plain name, not four, because the range is only spread over channels once
  // values have arrived.
  const Case cases[] = {
      {"s7-1500", {"--trust", none.DirText()},
       "{\"ok\":false,\"state\":\"critical\",\"channels\":[],\"errors\":[{\"text\":\"Unit Connection: OPC UA : "
       "BadDecodingError\"}],\"hints\":[\"trust the server's certificate"},
      // The server's status and namespace array read, the items' Read dropped:
      // every item its record, the health from the status read before.
      {"s7-1500", {"--drop-after", "2"},
       "{\"ok\":false,\"state\":\"critical\",\"channels\":[{\"name\":\"CPU.State:Run\",\"value\":1,\"unit\":\"\"}],"
       "\"identity\":{\"name\":\"CPU.Identity:Server\",\"order_number\":\"tolvimark tests test s7-1500\","
       "\"firmware\":\"2.186.4\"},\"errors\":["
       "{\"text\":\"\\\"Oven\\\".\\\"Temp\\\"-Read: OPC UA : BadSecureChannelClosed\",\"channel\":\"\\\"Oven\\\".\\\"Temp\\\":Temp\"},"
       "{\"text\":\"\\\"Oven\\\".\\\"Levels\\\"-Read: OPC UA : BadSecureChannelClosed\",\"channel\":\"\\\"Oven\\\".\\\"Levels\\\":Level\"},"
       "{\"text\":\"\\\"Oven\\\".\\\"Count\\\"-Read: OPC UA : BadSecureChannelClosed\",\"channel\":\"\\\"Oven\\\".\\\"Count\\\":Count\"},"
       "{\"text\":\"\\\"Oven\\\".\\\"Name\\\"-Read: OPC UA : BadSecureChannelClosed\",\"channel\":\"\\\"Oven\\\".\\\"Name\\\":Name\"},"
       "{\"text\":\"\\\"Oven\\\".Recipe.\\\"Minutes\\\"-Read: OPC UA : BadSecureChannelClosed\","
       "\"channel\":\"\\\"Oven\\\".Recipe.\\\"Minutes\\\":Minutes\"},"
       "{\"text\":\"\\\"Oven\\\".\\\"Probe\\\"-Read: OPC UA : BadSecureChannelClosed\",\"channel\":\"\\\"Oven\\\".\\\"Probe\\\":Probe\"}]}\r\n"},
      {"silent", {},
       "{\"ok\":false,\"state\":\"critical\",\"channels\":[],\"errors\":[{\"text\":\"Unit Connection: OPC UA : "
       "BadTimeout\"}],\"hints\":[\"check the address, the port (4840 unless"},
  };
  // Indexes 0 to 2 belong to the tests above. The number moves on once per case, so no server has
  // to take over an address that the one before it has just left.
  int n = 3;
  for (const Case& c : cases) {
    // The shape alone would not tell the two s7-1500 cases apart, so the first option is added.
    // The check for empty is needed because front() on an empty vector is undefined, and the
    // silent case has none.
    SCOPED_TRACE(c.shape + " " + (c.options.empty() ? "" : c.options.front()));
    std::vector<std::string> options = kLocked;
    options.insert(options.end(), c.options.begin(), c.options.end());
    // The silent server gets its own options only, without those of kLocked; the other shapes get
    // kLocked with the case's options after them.
    NodeOpcUaServer server(c.shape, Address(kAddresses, n), kPort, c.shape == "silent" ? c.options : options);
    ASSERT_TRUE(server.Listening());
    Sandbox box;
    std::string security = kEncrypted;
    // The silent case tests the timeout alone, so its profile asks for no encryption and no
    // certificates are prepared.
    if (c.shape == "silent") {
      security = "";
    } else {
      // `b` lives only to the end of this block, so its files are copied into the sandbox the
      // sensor runs in. The server's certificate goes into the trust folder even in the first
      // case: there the sensor trusts the server, and the refusal comes from the server's side
      // alone.
      Box b(server);
      for (const char* file : {"client.der", "client.key", "trust/server.der"}) {
        // For the two client files the parent is the sandbox itself, which exists and is left as
        // it is; for trust/server.der this creates the folder that copy_file needs.
        std::filesystem::create_directories((box.Dir() / file).parent_path());
        std::filesystem::copy_file(b.box.Dir() / file, box.Dir() / file);
      }
    }
    // The increment must stay behind the start of the server, which uses the same n: in the first
    // case both get 3, and only then does n become 4.
    box.Write("Oven.prf", Header(Address(kAddresses, n++), security) + kOvenItems);
    const ProcessResult run = RunSensorIn(box, "tolvimark-json", {"Oven.prf", "Slct=All"});
    // Even a connection that never came about ends with exit code 0; the failure is told by the
    // document.
    EXPECT_EQ(run.exitCode, 0);
    // An output shorter than the expected text is no problem for substr, which then returns what
    // there is, and the comparison fails with the whole output printed.
    EXPECT_EQ(run.out.substr(0, c.expected.size()), c.expected) << run.out;
    // Where only a prefix was compared, this is the check on the rest: the document must still be
    // complete and readable after the failure.
    ExpectParsedAsItsDialect(OutputDialect::Json, run.out);
  }
}
