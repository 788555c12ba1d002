// ua_run_test.cpp -- whole runs of OPC UA profiles on a scripted server,
// in-process: what each status becomes, arrays and their names, the Reads
// MaxNodesPerRead splits into, each failure at connecting, a connection
// lost mid-read, and the server's health.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/error_advice.h"
#include "output/sink.h"
#include "run/run.h"
#include "support/scripted_plc.h"
#include "support/scripted_ua.h"

using namespace tolvimark;
using namespace tolvimark::testing_support;

namespace {

// Oven() registers this index under kSimaticUri and Symbol() writes it into the node ids, so a
// symbol is found on the scripted server only if the run asked for the index by URI. With a
// built-in index the reads would miss the script's nodes.
constexpr std::uint16_t kSimatic = 7;  // never the 3 a fixed index would guess
const std::string kSimaticUri = "http://www.siemens.com/simatic-s7-opcua";
// 2026-05-17T08:30:00.000 UTC in 100 ns ticks since 1601.
constexpr std::int64_t kServerTime = 134234802000000000;

// The header lines come first, then `extra`, then the items, so `extra` is the place for further
// header lines. Lines passed in need their own \r\n, as the pieces are joined without any
// separator.
std::string Profile(const std::string& items, const std::string& extra = {}) {
  return "IP-Addr....: 10.0.0.1\r\nSPS-Proto..: OPC UA\r\nSPS-Type...: S7-1500\r\n"
         "SPS-Profile: Oven\r\nDescription: Oven\r\n" +
         extra + items;
}

// Gives the id both as the key in script.nodes and as the text of a recorded Read. The symbol
// keeps its quotes: "Oven"."Temp" becomes ns=7;s="Oven"."Temp".
std::string Symbol(const std::string& id) { return "ns=" + std::to_string(kSimatic) + ";s=" + id; }

// An S7-1500 as its standard server interface shows it.
UaScript Oven() {
  UaScript script;
  script.namespaces[kSimaticUri] = kSimatic;
  // A second namespace at another index, for items that name their node by nsu= instead of by
  // symbol. The node ns=5;i=1001 below belongs to it.
  script.namespaces["urn:acme:line"] = 5;
  script.status.stateName = "Running";
  // DateTime values are shown as their age against this clock, not the test machine's, which keeps
  // the expected ages fixed.
  script.status.currentTime = kServerTime;
  // The expected identity joins manufacturerName and productName with a space as its order_number
  // and takes softwareVersion as its firmware, so a change here must be made in the expected
  // document too.
  script.status.productName = "SIMATIC S7-1500";
  script.status.manufacturerName = "Siemens AG";
  script.status.softwareVersion = "V3.1.0";
  script.status.currentSessions = 2;
  script.nodes[Symbol("\"Oven\".\"Temp\"")] = UaScalar(UaType::Float, 21.5);
  // The highest UInt64. A double would round it, so the exact digits in the document show that the
  // value never went through one.
  script.nodes[Symbol("\"Oven\".\"Count\"")] = UaScalar(UaType::UInt64, std::uint64_t{18446744073709551615u});
  script.nodes[Symbol("\"Oven\".\"Name\"")] = UaScalar(UaType::String, std::string("Bread"));
  script.nodes[Symbol("\"Oven\".\"On\"")] = UaScalar(UaType::Boolean, true);
  // 2026-05-17T08:29:00.250: 59.75 s before the server's clock.
  script.nodes[Symbol("\"Oven\".\"Done\"")] = UaScalar(UaType::DateTime, std::int64_t{kServerTime - 597500000});
  // Four elements, so that a field of [1..4] covers the array exactly and an item without a field
  // yields the names [0] to [3].
  script.nodes[Symbol("\"Oven\".\"Levels\"")] =
      UaArray(UaType::Int16, {std::int64_t{10}, std::int64_t{-20}, std::int64_t{30}, std::int64_t{40}});
  script.nodes["ns=5;i=1001"] = UaScalar(UaType::UInt32, std::uint64_t{7});
  return script;
}

struct Outcome {
  std::string document;
  std::string trace;
  RunResult result;
};

// Takes the script by mutable reference because the run records its calls and open connections
// there, which the tests check afterwards. The returned Outcome holds the document, the trace and
// the result of that one run.
Outcome RunOn(UaScript& script, const std::string& profile, OutputDialect dialect = OutputDialect::Json) {
  RunRequest request;
  request.dialect = dialect;
  request.arguments = {"Oven.prf", "Slct=All"};
  request.profileText = profile;
  Outcome outcome;
  // Run writes the trace through this pointer, so `outcome` must exist before the run and stay in
  // place until it ends.
  request.traceText = &outcome.trace;
  StringSink out;
  StringSink errors;
  PlcScript s7;  // never used: the profile reads over OPC UA
  outcome.result = Run(request, out, errors, Connectors{ScriptedConnector(s7), ScriptedUaConnector(script)});
  outcome.document = out.Take();
  // Checked here so that it holds for each test that goes through RunOn. It has to be an EXPECT:
  // gtest's ASSERT macros return without a value and don't compile in a function that returns one.
  EXPECT_TRUE(s7.calls.empty()) << "an OPC UA profile made an S7 call";
  return outcome;
}

// Compares kinds by name, so that a failed expectation prints readable words. Order and duplicates
// are kept: two items failing alike give two entries.
std::vector<std::string> Names(const std::vector<ErrorKind>& kinds) {
  std::vector<std::string> names;
  for (const ErrorKind kind : kinds) names.emplace_back(ErrorKindName(kind));
  return names;
}

// The JSON document of a clean run with these channels and identity.
std::string Json(const std::string& channels, const std::string& identity = {}) {
  // The identity stands between the channels and the errors and is left out, key and comma
  // included, when empty. Documents with errors carry no description and are spelled out in their
  // tests instead.
  return "{\"ok\":true,\"state\":\"ok\",\"description\":\"(SPS) Oven: Counter-Values for Slct=All\","
         "\"channels\":[" + channels + "]" + (identity.empty() ? "" : ",\"identity\":" + identity) +
         ",\"errors\":[]}\r\n";
}

// An item's hint as the JSON document carries it.
std::string Hint(ErrorKind kind) {
  Item item;
  item.area = ItemArea::Node;
  const std::optional<std::string> hint = HintFor(kind, &item);
  EXPECT_TRUE(hint) << ErrorKindName(kind) << " has no hint";
  std::string quoted = "\"";
  // A quote inside the hint becomes \" as in a JSON string. value_or keeps a missing hint from
  // being dereferenced after the EXPECT above has already reported it.
  for (const char c : hint.value_or("")) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// Nine items, but seven nodes to read: CPU.State and CPU.Identity are answered from the server
// status. The order matters to the lost-connection test, which splits these nodes into Reads of
// three: Temp, Count, Name, then On, Done, Levels, then Pieces.
const std::string kOvenItems =
    "* \"Oven\".\"Temp\":Temp;degC\r\n"
    "* \"Oven\".\"Count\":Count\r\n"
    "* \"Oven\".\"Name\":Name\r\n"
    "* \"Oven\".\"On\":On\r\n"
    "* \"Oven\".\"Done\":Done\r\n"
    "* \"Oven\".\"Levels\":Level;mm;[1..4]\r\n"
    "* {nsu=urn:acme:line;i=1001}:Pieces\r\n"
    "* CPU.State:Run\r\n"
    "* CPU.Identity:CPU\r\n";

TEST(UaRun, ReadsEveryTypeAnArrayAndTheHealthInOneRead) {
  UaScript script = Oven();
  const Outcome run = RunOn(script, Profile(kOvenItems));
  // Levels gives four channels and the identity none, so nine items make eleven channels. Done
  // lies 597500000 ticks of 100 ns before the server's clock, which is 59.75 s and shows as
  // 59.750.
  EXPECT_EQ(run.document,
            Json("{\"name\":\"\\\"Oven\\\".\\\"Temp\\\":Temp\",\"value\":21.5,\"unit\":\"degC\"},"
                 "{\"name\":\"\\\"Oven\\\".\\\"Count\\\":Count\",\"value\":18446744073709551615,\"unit\":\"Value\"},"
                 "{\"name\":\"\\\"Oven\\\".\\\"Name\\\":Name\",\"value\":\"Bread\",\"unit\":\"Value\"},"
                 "{\"name\":\"\\\"Oven\\\".\\\"On\\\":On\",\"value\":1,\"unit\":\"Value\"},"
                 "{\"name\":\"\\\"Oven\\\".\\\"Done\\\":Done\",\"value\":59.750,\"unit\":\"Value\","
                 "\"text\":\"2026-05-17T08:29:00.250\"},"
                 "{\"name\":\"\\\"Oven\\\".\\\"Levels\\\":Level[1]\",\"value\":10,\"unit\":\"mm\"},"
                 "{\"name\":\"\\\"Oven\\\".\\\"Levels\\\":Level[2]\",\"value\":-20,\"unit\":\"mm\"},"
                 "{\"name\":\"\\\"Oven\\\".\\\"Levels\\\":Level[3]\",\"value\":30,\"unit\":\"mm\"},"
                 "{\"name\":\"\\\"Oven\\\".\\\"Levels\\\":Level[4]\",\"value\":40,\"unit\":\"mm\"},"
                 "{\"name\":\"{nsu=urn:acme:line;i=1001}:Pieces\",\"value\":7,\"unit\":\"Value\"},"
                 "{\"name\":\"CPU.State:Run\",\"value\":1,\"unit\":\"\"}",
                 "{\"name\":\"CPU.Identity:CPU\",\"order_number\":\"Siemens AG SIMATIC S7-1500\","
                 "\"firmware\":\"V3.1.0\"}"));
  // The SIMATIC namespace looked up by its URI, once; every node in one Read.
  EXPECT_EQ(script.calls,
            (std::vector<std::string>{
                "Connect opc.tcp://10.0.0.1:4840 None anonymous", "ReadServerStatus",
                "NamespaceIndex " + kSimaticUri, "NamespaceIndex urn:acme:line",
                "Read " + Symbol("\"Oven\".\"Temp\"") + ", " + Symbol("\"Oven\".\"Count\"") + ", " +
                    Symbol("\"Oven\".\"Name\"") + ", " + Symbol("\"Oven\".\"On\"") + ", " + Symbol("\"Oven\".\"Done\"") +
                    ", " + Symbol("\"Oven\".\"Levels\"") + "[0:3], ns=5;i=1001",
                "Disconnect"}));
  EXPECT_EQ(script.connections, 0) << "the connection is gone with the run";
  EXPECT_TRUE(run.result.summary.Clean());
}

TEST(UaRun, BadIsTheItemsRecordUncertainKeepsTheValueAndSaysSo) {
  UaScript script = Oven();
  // The top two bits of an OPC UA status give its severity: 0x80... is Bad, 0x40... is Uncertain.
  // The Bad nodes carry a value of 1.0 on purpose, which must not appear among the channels.
  script.nodes[Symbol("\"Oven\".\"Secret\"")] = UaScalar(UaType::Float, 1.0, 0x801F0000, "BadUserAccessDenied");
  script.nodes[Symbol("\"Oven\".\"Broken\"")] = UaScalar(UaType::Float, 1.0, 0x803A0000, "BadNotReadable");
  script.nodes[Symbol("\"Oven\".\"Stale\"")] =
      UaScalar(UaType::Float, 2.5, 0x40900000, "UncertainLastUsableValue");
  // Its text is already taken by the time stamp, so the status is expected after it in
  // parentheses. A plain number such as Stale has its text free and shows the status alone.
  script.nodes[Symbol("\"Oven\".\"StaleDone\"")] =
      UaScalar(UaType::DateTime, std::int64_t{kServerTime - 597500000}, 0x40920000, "UncertainInitialValue");
  script.nodes[Symbol("\"Oven\".\"StaleName\"")] =
      UaScalar(UaType::String, std::string("Rye"), 0x40900000, "UncertainLastUsableValue");
  // "Missing" has no node in the script, and its item is expected to fail with BadNodeIdUnknown
  // while the others are still read.
  const Outcome run = RunOn(script, Profile("* \"Oven\".\"Temp\":Temp;degC\r\n"
                                            "* \"Oven\".\"Missing\":Missing\r\n"
                                            "* \"Oven\".\"Secret\":Secret\r\n"
                                            "* \"Oven\".\"Broken\":Broken\r\n"
                                            "* \"Oven\".\"Stale\":Stale\r\n"
                                            "* \"Oven\".\"StaleDone\":Stale done\r\n"
                                            "* \"Oven\".\"StaleName\":Stale name\r\n"));
  // Errors keep the order of the items and the hints run parallel to them. Secret and Broken share
  // a kind, so the same hint is expected twice. With some values read, the state is warning rather
  // than critical.
  EXPECT_EQ(run.document,
            "{\"ok\":false,\"state\":\"warning\",\"channels\":["
            "{\"name\":\"\\\"Oven\\\".\\\"Temp\\\":Temp\",\"value\":21.5,\"unit\":\"degC\"},"
            "{\"name\":\"\\\"Oven\\\".\\\"Stale\\\":Stale\",\"value\":2.5,\"unit\":\"Value\","
            "\"text\":\"UncertainLastUsableValue\"},"
            "{\"name\":\"\\\"Oven\\\".\\\"StaleDone\\\":Stale done\",\"value\":59.750,\"unit\":\"Value\","
            "\"text\":\"2026-05-17T08:29:00.250 (UncertainInitialValue)\"},"
            "{\"name\":\"\\\"Oven\\\".\\\"StaleName\\\":Stale name\",\"value\":\"Rye\",\"unit\":\"Value\"}],"
            "\"errors\":["
            "{\"text\":\"\\\"Oven\\\".\\\"Missing\\\"-Read: OPC UA : BadNodeIdUnknown\","
            "\"channel\":\"\\\"Oven\\\".\\\"Missing\\\":Missing\"},"
            "{\"text\":\"\\\"Oven\\\".\\\"Secret\\\"-Read: OPC UA : BadUserAccessDenied\","
            "\"channel\":\"\\\"Oven\\\".\\\"Secret\\\":Secret\"},"
            "{\"text\":\"\\\"Oven\\\".\\\"Broken\\\"-Read: OPC UA : BadNotReadable\","
            "\"channel\":\"\\\"Oven\\\".\\\"Broken\\\":Broken\"}],\"hints\":[" +
                Hint(ErrorKind::NodeUnknown) + "," + Hint(ErrorKind::NodeNotReadable) + "," +
                Hint(ErrorKind::NodeNotReadable) + "]}\r\n");
  EXPECT_EQ(Names(run.result.summary.errors),
            (std::vector<std::string>{"NodeUnknown", "NodeNotReadable", "NodeNotReadable"}));
  // A text has no room for the status: the trace says it.
  EXPECT_NE(run.trace.find(" SPS \"Oven\".\"StaleName\"-Read --> OPC UA : UncertainLastUsableValue\r\n"),
            std::string::npos);
  // Seven nodes, three of them failing, still take a single Read: a Bad status on one node causes
  // no retry and no separate Read.
  EXPECT_EQ(UaReads(script).size(), 1u);
}

TEST(UaRun, ReadsAreSplitOnlyWhereMaxNodesPerReadDemands) {
  const struct {
    // Zero stands for no limit, as in the first case, where all seven nodes go out together.
    std::uint32_t limit;
    std::size_t nodes;
    std::vector<std::size_t> reads;  // nodes in each Read
  } cases[] = {
      {0, 7, {7}}, {3, 7, {3, 3, 1}}, {3, 6, {3, 3}}, {1, 2, {1, 1}}, {7, 7, {7}}, {8, 7, {7}}, {3, 0, {}},
  };
  for (const auto& c : cases) {
    UaScript script = Oven();
    script.status.maxNodesPerRead = c.limit;
    std::string items;
    std::string channels;
    for (std::size_t i = 0; i < c.nodes; ++i) {
      // Each node's value is its own index, so a value that lands on the wrong item after a split
      // shows up in the document.
      script.nodes["ns=5;i=" + std::to_string(100 + i)] = UaScalar(UaType::Int32, std::int64_t(i));
      items += "* {ns=5;i=" + std::to_string(100 + i) + "}:N" + std::to_string(i) + "\r\n";
      channels += std::string(i == 0 ? "" : ",") + "{\"name\":\"{ns=5;i=" + std::to_string(100 + i) + "}:N" +
                  std::to_string(i) + "\",\"value\":" + std::to_string(i) + ",\"unit\":\"Value\"}";
    }
    // CPU.State needs no Read, so it gives the case without nodes something to report and leaves
    // the counted Reads unchanged.
    const Outcome run = RunOn(script, Profile(items + "* CPU.State:Run\r\n"));
    const std::string where = "limit " + std::to_string(c.limit) + ", nodes " + std::to_string(c.nodes);
    std::vector<std::size_t> sizes;
    for (const std::string& read : UaReads(script)) {
      // A recorded Read lists its nodes separated by commas, and these numeric ids contain none,
      // so three nodes mean two commas plus one.
      sizes.push_back(static_cast<std::size_t>(std::count(read.begin(), read.end(), ',')) + 1);
    }
    EXPECT_EQ(sizes, c.reads) << where;
    EXPECT_EQ(run.document, Json(channels + (c.nodes ? "," : "") +
                                 "{\"name\":\"CPU.State:Run\",\"value\":1,\"unit\":\"\"}"))
        << where;
  }
}

TEST(UaRun, AnArrayIsOneChannelPerElementNamedFromItsField) {
  const struct {
    const char* line;
    // Counted from zero with both ends included, whatever bounds the field has: [1..4] and [-1..0]
    // are read as [0:3] and [0:1]. Empty means the whole array is asked for.
    const char* range;          // the index range read
    std::vector<std::string> names;  // of the channels, in order
  } cases[] = {
      {"* \"Oven\".\"Levels\":L\r\n", "", {":L[0]", ":L[1]", ":L[2]", ":L[3]"}},
      {"* \"Oven\".\"Levels\":L;mm;[1..4]\r\n", "[0:3]", {":L[1]", ":L[2]", ":L[3]", ":L[4]"}},
      {"* \"Oven\".\"Levels\":L;mm;[-1..0]\r\n", "[0:1]", {":L[-1]", ":L[0]"}},
      {"* \"Oven\".\"Levels\":L;mm;[2]\r\n", "[0:1]", {":L[0]", ":L[1]"}},
      {"* \"Oven\".\"Levels\"[2]:L\r\n", "[2]", {"[2]:L"}},
  };
  for (const auto& c : cases) {
    UaScript script = Oven();
    const Outcome run = RunOn(script, Profile(c.line));
    EXPECT_EQ(UaReads(script), std::vector<std::string>{"Read " + Symbol("\"Oven\".\"Levels\"") + c.range})
        << c.line;
    std::vector<std::string> names;
    const std::string name = "\"name\":\"\\\"Oven\\\".\\\"Levels\\\"";
    // Collects what follows the symbol in each channel name, up to the closing quote, such as
    // :L[0]. Moving `at` past the match is what lets the next search go on and the loop end.
    for (std::size_t at = 0; (at = run.document.find(name, at)) != std::string::npos;) {
      at += name.size();
      names.push_back(run.document.substr(at, run.document.find('"', at) - at));
    }
    EXPECT_EQ(names, c.names) << c.line << run.document;
    EXPECT_TRUE(run.result.summary.Clean()) << c.line << run.document;
  }
}

TEST(UaRun, EachFailureAtConnectingIsTheRunsRecord) {
  const struct {
    ErrorKind kind;
    const char* status;
    const char* hint;  // how the hint begins
  } cases[] = {
      {ErrorKind::EndpointUnreachable, "BadConnectionRejected", "check the address, the port (4840 unless"},
      {ErrorKind::EndpointUnreachable, "BadTimeout", "check the address, the port (4840 unless"},
      {ErrorKind::SecurityRejected, "BadSecurityPolicyRejected", "choose a mode and policy the server offers"},
      {ErrorKind::CertificateUntrusted, "BadCertificateUntrusted", "trust the server's certificate"},
      {ErrorKind::CertificateUntrusted, "BadDecodingError", "trust the server's certificate"},
      {ErrorKind::IdentityRejected, "BadIdentityTokenRejected", "check UA-User and UA-Password"},
      {ErrorKind::IdentityRejected, "BadUserAccessDenied", "check UA-User and UA-Password"},
      {ErrorKind::PasswordInClear, "password not sent unencrypted", "read with UA-Security: SignAndEncrypt"},
  };
  for (const auto& c : cases) {
    UaScript script = Oven();
    // The kind is set by the script, so this test covers what a run makes of a failed connect, not
    // how a status is sorted into a kind.
    script.connect = PlcResult::Failure(c.kind, UaFailureText(c.status), true);
    const Outcome run = RunOn(script, Profile(kOvenItems));
    // Compares the document up to the end of the hint's opening words, leaving the rest of the
    // hint free to change. If the hint is missing, npos plus its length wraps to a small number
    // and the short prefix fails the comparison.
    EXPECT_EQ(run.document.substr(0, run.document.find(c.hint) + std::string_view(c.hint).size()),
              "{\"ok\":false,\"state\":\"critical\",\"channels\":[],\"errors\":[{\"text\":"
                            "\"Unit Connection: OPC UA : " + std::string(c.status) + "\"}],\"hints\":[\"" + c.hint)
        << c.status;
    // One record for the whole run, although the profile has nine items: they add none of their
    // own.
    EXPECT_EQ(Names(run.result.summary.errors), std::vector<std::string>{std::string(ErrorKindName(c.kind))});
    EXPECT_FALSE(run.result.summary.connected) << c.status;
    // Nothing is read once connecting failed.
    EXPECT_EQ(script.calls.size(), 1u) << c.status;
    EXPECT_EQ(script.connections, 0) << c.status;
  }
}

TEST(UaRun, AConnectionLostMidReadEndsReadingEveryLaterNodeItsRecord) {
  UaScript script = Oven();
  script.status.maxNodesPerRead = 3;
  // The key counts Reads from one, so 2 fails the Read of On, Done and Levels after the first has
  // delivered its values.
  script.readFailures[2] = PlcResult::Failure(ErrorKind::ConnectionLost, UaFailureText("BadSecureChannelClosed"), true);
  const Outcome run = RunOn(script, Profile(kOvenItems));
  // The first three nodes came; the second Read failed, and no third went out.
  EXPECT_EQ(UaReads(script).size(), 2u);
  EXPECT_NE(run.document.find("\"channels\":[{\"name\":\"\\\"Oven\\\".\\\"Temp\\\":Temp\",\"value\":21.5"),
            std::string::npos)
      << run.document;
  // On and Levels were in the failed Read; Pieces would have been in the third, which is never
  // sent, yet it gets a record with the same status.
  for (const char* record : {"\\\"Oven\\\".\\\"On\\\"-Read: OPC UA : BadSecureChannelClosed",
                             "\\\"Oven\\\".\\\"Levels\\\"-Read: OPC UA : BadSecureChannelClosed",
                             "{nsu=urn:acme:line;i=1001}-Read: OPC UA : BadSecureChannelClosed"}) {
    EXPECT_NE(run.document.find(record), std::string::npos) << record << "\n" << run.document;
  }
  EXPECT_EQ(run.document.find("\"state\":\"ok\""), std::string::npos);
  // False although connecting succeeded: losing the connection during the run clears it as well.
  EXPECT_FALSE(run.result.summary.connected);
  EXPECT_EQ(script.connections, 0);
}

TEST(UaRun, WithoutTheSimaticNamespaceSymbolsFailAndNodeIdsAreRead) {
  UaScript script = Oven();
  // Without this entry the lookup by URI finds nothing, so a symbol has no index from which to
  // form its node id.
  script.namespaces.erase(kSimaticUri);
  const Outcome run = RunOn(script, Profile("* \"Oven\".\"Temp\":Temp\r\n* {nsu=urn:acme:line;i=1001}:Pieces\r\n"));
  EXPECT_EQ(run.document,
            "{\"ok\":false,\"state\":\"warning\",\"channels\":["
            "{\"name\":\"{nsu=urn:acme:line;i=1001}:Pieces\",\"value\":7,\"unit\":\"Value\"}],\"errors\":["
            "{\"text\":\"\\\"Oven\\\".\\\"Temp\\\"-Read: OPC UA : BadNoMatch\","
            "\"channel\":\"\\\"Oven\\\".\\\"Temp\\\":Temp\"}],\"hints\":[" + Hint(ErrorKind::NodeUnknown) +
            "]}\r\n");
  // The symbol is left out of the Read, as it has no node id to send. Its BadNoMatch comes from
  // the failed lookup, and the other namespace's node is read as usual.
  EXPECT_EQ(UaReads(script), std::vector<std::string>{"Read ns=5;i=1001"});
}

