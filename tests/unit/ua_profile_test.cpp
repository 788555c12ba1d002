// ua_profile_test.cpp -- OPC UA profiles: the header lines and their
// checks, which lines are items, the item forms and the nodes they name.
#include <gtest/gtest.h>

#include "model/health_values.h"
#include "platform/platform.h"
#include "profile/node_line.h"
#include "profile/profile.h"

using namespace tolvimark;

namespace tolvimark {

// A node as a failed expectation shows it.
void PrintTo(const NodeAddress& node, std::ostream* out) {
  *out << "{by " << static_cast<int>(node.namespaceBy) << ", ns " << node.namespaceIndex << ", uri "
       << node.namespaceUri << ", kind " << static_cast<int>(node.kind) << ", i " << node.numeric << ", text "
       << node.text << ", element " << (node.element ? std::to_string(*node.element) : "none") << "}";
}

}  // namespace tolvimark

namespace {

// The smallest header an OPC UA profile gets by with: no port, which then is 4840, and no
// UA-Security, which then is None. It ends in a line break so that the tests can append further
// lines directly.
constexpr std::string_view kUa = "IP-Addr....: 10.0.0.5\nSPS-Proto..: OPC UA\n";
// What a secured profile needs beside its mode and policy.
constexpr std::string_view kFiles =
    "UA-Cert....: client.der\nUA-Key.....: client.pem\nUA-Trust...: /etc/tolvimark/pki/trusted\n";

// Reads the text into header and items only. Whether the header is acceptable is decided
// separately by CheckHeader, so the item tests can parse without checking it.
Profile Parse(std::string_view text, std::string_view selection = "All") {
  return ParseProfile(text, selection, false);
}

// The base directory is what relative file names in the header are joined to. The tests create
// neither this folder nor the files named in it; they compare the resulting paths as text.
HeaderCheck Check(std::string_view text, std::string_view baseDirectory = "/srv/prf") {
  return CheckHeader(Parse(text).header, baseDirectory);
}

}  // namespace

TEST(UaProfile, AcceptedHeaders) {
  const std::string base(kUa);
  // The separator differs between platforms, so the expected paths are put together with it and
  // not written out.
  const std::string sep(platform::kPathSeparator);
  // Each row is appended to the smallest header and lists what must come out. The first row adds
  // nothing and so pins the defaults: port 4840, mode None, no policy and no thumbprint. The last
  // two rows show that a thumbprint is taken and brought into its plain form even without
  // security.
  const struct {
    std::string lines;
    int port;
    UaSecurityMode mode;
    std::string policy;
    std::string thumbprint;
  } cases[] = {
      {"", 4840, UaSecurityMode::None, "", ""},
      {"SPS-Port...: 4841\nUA-Security: None\n", 4841, UaSecurityMode::None, "", ""},
      {"UA-Security: Sign\nUA-Policy..: Basic256Sha256\n" + std::string(kFiles), 4840, UaSecurityMode::Sign,
       "Basic256Sha256", ""},
      {"UA-Security: SignAndEncrypt\nUA-Policy..: Aes128_Sha256_RsaOaep\n" + std::string(kFiles), 4840,
       UaSecurityMode::SignAndEncrypt, "Aes128_Sha256_RsaOaep", ""},
      // A thumbprint in any of its three spellings, in capitals.
      {"UA-Security: SignAndEncrypt\nUA-Policy..: Aes256_Sha256_RsaPss\nUA-Cert....: c.der\nUA-Key.....: "
       "k.pem\n"
       "UA-Server..: 0123456789abcdef0123456789ABCDEF01234567\n",
       4840, UaSecurityMode::SignAndEncrypt, "Aes256_Sha256_RsaPss",
       "0123456789ABCDEF0123456789ABCDEF01234567"},
      {"UA-Server..: 01:23:45:67:89:ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67\n", 4840,
       UaSecurityMode::None, "", "0123456789ABCDEF0123456789ABCDEF01234567"},
      {"UA-Server..: 01 23 45 67 89 ab cd ef 01 23 45 67 89 AB CD EF 01 23 45 67\n", 4840,
       UaSecurityMode::None, "", "0123456789ABCDEF0123456789ABCDEF01234567"},
  };
  for (const auto& c : cases) {
    const HeaderCheck check = Check(base + c.lines);
    // `settings` has a value only if the header was accepted, so this must be an ASSERT: the next
    // line dereferences it. On a refusal `problem` tells which line was at fault.
    ASSERT_TRUE(check.settings) << c.lines << check.problem;
    const ConnectionSettings& settings = *check.settings;
    EXPECT_EQ(settings.protocol, Protocol::OpcUa);
    EXPECT_EQ(settings.address, "10.0.0.5");
    EXPECT_EQ(settings.port, c.port) << c.lines;
    EXPECT_EQ(settings.ua.mode, c.mode) << c.lines;
    EXPECT_EQ(settings.ua.policy, c.policy) << c.lines;
    EXPECT_EQ(settings.ua.thumbprint, c.thumbprint) << c.lines;
  }
  // Files in the profile's folder unless absolute; user and password whole,
  // past the 99 characters other values are cut to.
  const std::string user(120, 'u');
  // The password holds a ";", a ":" and a blank at its end. All three must survive, as the value
  // runs to the end of the line and is not trimmed; the user of 120 characters shows that the cut
  // at 99 does not apply.
  const HeaderCheck check = Check(base + "UA-Security: Sign\nUA-Policy..: Basic256Sha256\n" +
                                  std::string(kFiles) + "UA-User....: " + user + "\nUA-Password: p;w:d \n");
  ASSERT_TRUE(check.settings) << check.problem;
  const UaSettings& ua = check.settings->ua;
  EXPECT_EQ(ua.certificateFile, "/srv/prf" + sep + "client.der");
  EXPECT_EQ(ua.keyFile, "/srv/prf" + sep + "client.pem");
  // Where the platform does not count a path with a leading "/" as absolute, it is joined to the
  // profile's folder like a relative name, and its own slash stays.
  EXPECT_EQ(ua.trustFolder, platform::IsAbsolutePath("/etc/tolvimark/pki/trusted")
                                ? "/etc/tolvimark/pki/trusted"
                                : "/srv/prf" + sep + "/etc/tolvimark/pki/trusted");
  EXPECT_EQ(ua.user, user);
  EXPECT_EQ(ua.password, "p;w:d ");
  // With no problem recorded the message is the bare text. The refusals in the next test have a
  // blank and the problem after it.
  EXPECT_EQ(ParametersInvalidMessage(check), "Error 1007: Profile Parameters invalid...");
}

TEST(UaProfile, RefusedHeadersNameTheirLine) {
  const std::string base(kUa);
  // Deliberately incomplete: security is on, but certificate, key and trust are missing. The rows
  // add them one by one, and each time the next missing line is the one named.
  const std::string secured = base + "UA-Security: SignAndEncrypt\nUA-Policy..: Basic256Sha256\n";
  // The blank at the end belongs to the expected message; it stands between the fixed text and the
  // problem.
  const std::string refused = "Error 1007: Profile Parameters invalid... ";
  // Where a row has several faults, the message shows which check comes first. In the last row the
  // certificate is missing too, yet the password without a user is reported. The thumbprint rows
  // try 39 digits, 41 digits and 40 characters with a G, then separators in the wrong places.
  const struct {
    std::string profile;
    std::string message;
  } cases[] = {
      {"IP-Addr....: 10.0.0.5\nSPS-Rack...: 0\nSPS-Slot...: 1\nSPS-Proto..: OPCUA\n",
       "SPS-Proto..: \"OPCUA\" is no protocol (S7, OPC UA)"},
      {"IP-Addr....: 10.0.0.5\nSPS-Rack...: 0\nSPS-Slot...: 1\nSPS-Proto..: OPC UA \n",
       "SPS-Proto..: \"OPC UA \" is no protocol (S7, OPC UA)"},
      {base + "UA-Security: SignEncrypt\n",
       "UA-Security: \"SignEncrypt\" is no security mode (None, Sign, SignAndEncrypt)"},
      {base + "UA-Security: none\n",
       "UA-Security: \"none\" is no security mode (None, Sign, SignAndEncrypt)"},
      {base + "UA-Security: Sign\nUA-Policy..: Basic128Rsa15\n" + std::string(kFiles),
       "UA-Policy..: \"Basic128Rsa15\" is no security policy (Basic256Sha256, Aes128_Sha256_RsaOaep, "
       "Aes256_Sha256_RsaPss)"},
      {base + "UA-Security: Sign\n" + std::string(kFiles),
       "UA-Policy..: missing, required with UA-Security Sign"},
      {base + "UA-Policy..: Basic256Sha256\n",
       "UA-Policy..: Basic256Sha256 needs UA-Security Sign or SignAndEncrypt"},
      {base + "UA-Password: secret\n", "UA-Password: given without UA-User"},
      {secured + "UA-Trust...: pki\n", "UA-Cert....: missing, required with UA-Security SignAndEncrypt"},
      {secured + "UA-Cert....: c.der\nUA-Trust...: pki\n", "UA-Key.....: missing, required with UA-Cert"},
      {base + "UA-Key.....: k.pem\n", "UA-Key.....: given without UA-Cert"},
      {secured + "UA-Cert....: c.der\nUA-Key.....: k.pem\n",
       "UA-Trust...: missing, and no UA-Server: the server's certificate must be trusted with UA-Security "
       "SignAndEncrypt"},
      {base + "UA-Server..: 0123456789ABCDEF0123456789ABCDEF0123456\n",
       "UA-Server..: \"0123456789ABCDEF0123456789ABCDEF0123456\" is no SHA-1 thumbprint (40 hex digits)"},
      {base + "UA-Server..: 0123456789ABCDEF0123456789ABCDEF012345678\n",
       "UA-Server..: \"0123456789ABCDEF0123456789ABCDEF012345678\" is no SHA-1 thumbprint (40 hex digits)"},
      {base + "UA-Server..: 0123456789ABCDEF0123456789ABCDEF0123456G\n",
       "UA-Server..: \"0123456789ABCDEF0123456789ABCDEF0123456G\" is no SHA-1 thumbprint (40 hex digits)"},
      // A separator only between two pairs, one at a time.
      {base + "UA-Server..: 0:123456789ABCDEF0123456789ABCDEF01234567\n",
       "UA-Server..: \"0:123456789ABCDEF0123456789ABCDEF01234567\" is no SHA-1 thumbprint (40 hex digits)"},
      {base + "UA-Server..: 01::23456789ABCDEF0123456789ABCDEF01234567\n",
       "UA-Server..: \"01::23456789ABCDEF0123456789ABCDEF01234567\" is no SHA-1 thumbprint (40 hex digits)"},
      {base + "UA-Server..: 0123456789ABCDEF0123456789ABCDEF01234567:\n",
       "UA-Server..: \"0123456789ABCDEF0123456789ABCDEF01234567:\" is no SHA-1 thumbprint (40 hex digits)"},
      {base + "UA-Server..: :0123456789ABCDEF0123456789ABCDEF01234567\n",
       "UA-Server..: \":0123456789ABCDEF0123456789ABCDEF01234567\" is no SHA-1 thumbprint (40 hex digits)"},
      // The lines in their order: the first fault decides.
      {base + "UA-Security: Sign\nUA-Policy..: Basic128\n" + "UA-Server..: x\n",
       "UA-Policy..: \"Basic128\" is no security policy (Basic256Sha256, Aes128_Sha256_RsaOaep, "
       "Aes256_Sha256_RsaPss)"},
      {base + "UA-Security: Sign\nUA-Policy..: Basic256Sha256\nUA-Password: pw\n",
       "UA-Password: given without UA-User"},
  };
  for (const auto& c : cases) {
    // A refusal must show in both ways: no settings to connect with, and a message that names the
    // line.
    const HeaderCheck check = Check(c.profile);
    EXPECT_FALSE(check.settings) << c.profile;
    EXPECT_EQ(ParametersInvalidMessage(check), refused + c.message) << c.profile;
  }
}

TEST(UaProfile, TheS7LinesAsTheyAre) {
  // These rows record only whether the profile is accepted, because faults in the lines shared
  // with S7 carry no explanation of their own.
  const struct {
    std::string profile;
    bool accepted;
  } cases[] = {
      // Rack and slot are neither required nor read with OPC UA, nor the S7 password.
      {"IP-Addr....: 10.0.0.5\nSPS-Proto..: OPC UA\nSPS-Rack...: x\nSPS-Password: 123456789\n", true},
      {"SPS-Proto..: OPC UA\n", false},
      {"IP-Addr....: 10.0.0.5\nSPS-Proto..: OPC UA\nSPS-Port...: 0\n", false},
      {"IP-Addr....: 10.0.0.5\nSPS-Proto..: OPC UA\nSPS-Timeout: 99\n", false},
      // S7, by name or without the line: the OPC UA lines are not looked at.
      {"IP-Addr....: 10.0.0.5\nSPS-Rack...: 0\nSPS-Slot...: 1\nSPS-Proto..: S7\nUA-Security: x\n", true},
      {"IP-Addr....: 10.0.0.5\nSPS-Rack...: 0\nSPS-Slot...: 1\nUA-Policy..: x\nUA-Server..: y\n", true},
      // Any protocol but OPC UA is checked as S7 first: rack and slot required.
      {"IP-Addr....: 10.0.0.5\nSPS-Proto..: OPC-UA\n", false},
  };
  for (const auto& c : cases) {
    const HeaderCheck check = Check(c.profile);
    EXPECT_EQ(check.settings.has_value(), c.accepted) << c.profile;
    // `problem` stays empty for the refused rows too, so their message is the bare one. That
    // includes "OPC-UA": without rack and slot the S7 check refuses first. With both lines given,
    // as in the first row of the test above, the unknown protocol is named.
    EXPECT_EQ(check.problem, "") << c.profile;
  }
  // CheckProfile hands back the settings without a problem text. Without an SPS-Proto line the
  // protocol is S7 and the port 102, where the same gap gives 4840 over OPC UA.
  const std::optional<ConnectionSettings> s7 =
      CheckProfile(Parse("IP-Addr....: 10.0.0.5\nSPS-Rack...: 0\nSPS-Slot...: 1\n").header);
  ASSERT_TRUE(s7);
  EXPECT_EQ(s7->protocol, Protocol::S7);
  EXPECT_EQ(s7->port, 102);
  // The blank after 4840 makes the value no number. This is reported by an exception, not by a
  // HeaderCheck without settings, so callers of the check must be ready for both.
  EXPECT_THROW(Check(std::string(kUa) + "SPS-Port...: 4840 \n"), ConversionError);
}

TEST(UaProfile, ItemFormsAndTheirNodes) {
  // The node's fields are, in order: how the namespace is given, its index, its URI, the kind of
  // id, the numeric id, the text and the element. A quoted symbol always names the Simatic
  // namespace by URI, with index 0 in the item. The name keeps the address in front, and a line
  // without a unit gets "Value".
  const struct {
    std::string line;
    std::string address;
    std::string name;
    std::string unit;
    NodeAddress node;
  } cases[] = {
      {"* \"Oven\".\"Temp\":Oven temperature;°C",
       "\"Oven\".\"Temp\"",
       "\"Oven\".\"Temp\":Oven temperature",
       "°C",
       {NamespaceBy::Simatic,
        0,
        std::string(kSimaticNamespaceUri),
        NodeIdKind::String,
        0,
        "\"Oven\".\"Temp\"",
        {}}},
      {"* \"Oven\".\"Levels\"[2]:Level 2;mm",
       "\"Oven\".\"Levels\"[2]",
       "\"Oven\".\"Levels\"[2]:Level 2",
       "mm",
       {NamespaceBy::Simatic, 0, std::string(kSimaticNamespaceUri), NodeIdKind::String, 0,
        "\"Oven\".\"Levels\"", 2}},
      {"* \"Oven\".Recipe.\"Name\":Recipe",
       "\"Oven\".Recipe.\"Name\"",
       "\"Oven\".Recipe.\"Name\":Recipe",
       "Value",
       {NamespaceBy::Simatic,
        0,
        std::string(kSimaticNamespaceUri),
        NodeIdKind::String,
        0,
        "\"Oven\".\"Recipe\".\"Name\"",
        {}}},
      // Quotes hold blanks, ":" and ";"; an index inside the symbol stays in it.
      {"* \"Line 3\".\"a:b;c\"[0]:X",
       "\"Line 3\".\"a:b;c\"[0]",
       "\"Line 3\".\"a:b;c\"[0]:X",
       "Value",
       {NamespaceBy::Simatic, 0, std::string(kSimaticNamespaceUri), NodeIdKind::String, 0,
        "\"Line 3\".\"a:b;c\"", 0}},
      {"* \"Oven\".\"Zones\"[3].\"Temp\":Z3",
       "\"Oven\".\"Zones\"[3].\"Temp\"",
       "\"Oven\".\"Zones\"[3].\"Temp\":Z3",
       "Value",
       {NamespaceBy::Simatic,
        0,
        std::string(kSimaticNamespaceUri),
        NodeIdKind::String,
        0,
        "\"Oven\".\"Zones\"[3].\"Temp\"",
        {}}},
      {"* {ns=2;i=1001}:Speed;rpm",
       "{ns=2;i=1001}",
       "{ns=2;i=1001}:Speed",
       "rpm",
       {NamespaceBy::Index, 2, "", NodeIdKind::Numeric, 1001, "", {}}},
      {"* {i=2258}:Time",
       "{i=2258}",
       "{i=2258}:Time",
       "Value",
       {NamespaceBy::Index, 0, "", NodeIdKind::Numeric, 2258, "", {}}},
      {"* {ns=65535;i=4294967295}:Top",
       "{ns=65535;i=4294967295}",
       "{ns=65535;i=4294967295}:Top",
       "Value",
       {NamespaceBy::Index, 65535, "", NodeIdKind::Numeric, 4294967295u, "", {}}},
      {"* {ns=3;s=\"Oven\".\"Temp\"}:T",
       "{ns=3;s=\"Oven\".\"Temp\"}",
       "{ns=3;s=\"Oven\".\"Temp\"}:T",
       "Value",
       {NamespaceBy::Index, 3, "", NodeIdKind::String, 0, "\"Oven\".\"Temp\"", {}}},
      {"* {nsu=urn:acme:plc;s=Line.Speed; x}:S;m/s",
       "{nsu=urn:acme:plc;s=Line.Speed; x}",
       "{nsu=urn:acme:plc;s=Line.Speed; x}:S",
       "m/s",
       {NamespaceBy::Uri, 0, "urn:acme:plc", NodeIdKind::String, 0, "Line.Speed; x", {}}},
      {"* {ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63}:G",
       "{ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63}",
       "{ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63}:G",
       "Value",
       {NamespaceBy::Index, 1, "", NodeIdKind::Guid, 0, "72962B91-FA75-4AE6-8D28-B404DC7DAF63", {}}},
      {"* {ns=1;b=AAEC}[4]:B",
       "{ns=1;b=AAEC}[4]",
       "{ns=1;b=AAEC}[4]:B",
       "Value",
       {NamespaceBy::Index, 1, "", NodeIdKind::Opaque, 0, "AAEC", 4}},
      {"* {ns=2;i=7}[2147483647]:Last",
       "{ns=2;i=7}[2147483647]",
       "{ns=2;i=7}[2147483647]:Last",
       "Value",
       {NamespaceBy::Index, 2, "", NodeIdKind::Numeric, 7, "", 2147483647u}},
      {"* {ns=1;b=AA==}:B",
       "{ns=1;b=AA==}",
       "{ns=1;b=AA==}:B",
       "Value",
       {NamespaceBy::Index, 1, "", NodeIdKind::Opaque, 0, "AA==", {}}},
  };
  // The rows together show what is rewritten and what is kept. An unquoted part such as Recipe
  // gets quotes in the node's text but not in the address. An index at the end, as in "Levels"[2],
  // moves to `element`, while "Zones"[3]."Temp" keeps its index in the text. A GUID turns to
  // capitals, and an id without ns= gets namespace 0.
  for (const auto& c : cases) {
    ASSERT_TRUE(IsNodeItemLine(c.line)) << c.line;
    // The two tests for item lines must not both claim a node line; otherwise an S7 profile, too,
    // would pick it up as an item.
    EXPECT_FALSE(IsItemLine(c.line)) << "no item of an S7 profile: " << c.line;
    const Item item = ParseNodeLine(c.line);
    EXPECT_EQ(item.problem, "") << c.line;
    EXPECT_EQ(item.area, ItemArea::Node) << c.line;
    EXPECT_EQ(item.address, c.address) << c.line;
    EXPECT_EQ(item.name, c.name) << c.line;
    EXPECT_EQ(item.unit, c.unit) << c.line;
    // Compares every field of the node at once; if they differ, PrintTo above shows both nodes
    // field by field.
    EXPECT_EQ(item.node, c.node) << c.line;
  }
}

TEST(UaProfile, RefusedItemFormsAreTheirRecords) {
  // `understood` is true unless a row says otherwise. The rows that leave it out have an address
  // whose form was recognised, but a number out of range or a field that does not fit; the others
  // could not be used as an address over OPC UA.
  const struct {
    std::string line;
    std::string problem;
    bool understood = true;
  } cases[] = {
      {"* \"Oven\".\"Temp:T", "address not understood", false},   // a quote left open
      {"* {ns=2;i=1001:Speed", "address not understood", false},  // a brace left open
      {"* \"Oven\"..\"Temp\":T", "address not understood", false},
      {"* \"Oven\".\"\":T", "address not understood", false},
      {"* \"Oven\".9x:T", "address not understood", false},
      {"* \"Oven\"\"Temp\":T", "address not understood", false},
      {"* \"Oven\".\"Levels\"[x]:L", "address not understood", false},
      {"* \"Oven\".\"Levels\"[]:L", "address not understood", false},
      {"* \"Oven\".\"Levels\"[1][2]:L", "address not understood", false},
      {"* \"Oven\".\"Levels\"[-1]:L", "address not understood", false},
      {"* \"Oven\".\"Levels\"[2147483648]:L", "element index 2147483648 out of range (0 to 2147483647)"},
      {"* {ns=2;x=1}:X", "address not understood", false},
      {"* {ns=2;i=}:X", "address not understood", false},
      {"* {ns=2;i=-1}:X", "address not understood", false},
      {"* {ns=;i=1}:X", "address not understood", false},
      {"* {ns=2}:X", "address not understood", false},
      {"* {nsu=;i=1}:X", "address not understood", false},
      {"* {ns=2;s=}:X", "address not understood", false},
      {"* {ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF6}:G", "address not understood", false},
      {"* {ns=1;g=72962B91FFA75-4AE6-8D28-B404DC7DAF63}:G", "address not understood", false},
      {"* {ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF6G}:G", "address not understood", false},
      {"* {ns=1;b=AAE}:B", "address not understood", false},
      {"* {ns=1;b=A===}:B", "address not understood", false},
      {"* {ns=1;b=AA.C}:B", "address not understood", false},
      {"* {ns=1;i=1}x:X", "address not understood", false},
      {"* {ns=1;i=1}[1]x:X", "address not understood", false},
      {"* {ns=65536;i=1}:X", "namespace index 65536 out of range (0 to 65535)"},
      {"* {ns=1;i=4294967296}:X", "numeric id 4294967296 out of range (0 to 4294967295)"},
      // S7 addresses and S7 health values an OPC UA profile cannot read.
      {"* DB10.DBD4:Oven;°C;Real", "address not understood", false},
      {"* Z12:Pieces", "address not understood", false},
      {"* Z12 Oven", "address not understood", false},
      {"* CPU.CycleMax:Cycle", "CPU.CycleMax not available over OPC UA", false},
      {"* CPU.Temperature:T", "address not understood", false},
      // The fields after the name, in their order.
      {"* \"Oven\".\"Temp\":T;°C;Real", "type marker Real not used over OPC UA"},
      {"* \"Oven\".\"Temp\":T;°C;String[8];[4]", "type marker String[8] not used over OPC UA"},
      {"* \"Oven\".\"Temp\":T;°C;Int[4]", "type marker Int[4] not used over OPC UA"},
      {"* \"Oven\".\"Levels\":L;mm;[4];[1..4]", "more than one array field"},
      {"* \"Oven\".\"Levels\"[2]:L;mm;[1..4]", "[1..4] does not fit \"Oven\".\"Levels\"[2]"},
      {"* CPU.State:CPU;[4]", "[4] does not fit CPU.State"},
      {"* \"Oven\".\"Levels\":L;mm;[0]", "count 0 out of range (1 to 4096)"},
      {"* \"Oven\".\"Levels\":L;mm;[4097]", "count 4097 out of range (1 to 4096)"},
      {"* \"Oven\".\"Levels\":L;mm;[4..1]", "count 4..1 out of range (1 to 4096)"},
      {"* \"Oven\".\"Levels\":L;mm;[1..40000]", "bound 40000 out of range (-32768 to 32767)"},
      {"* \"Oven\".\"Temp\":T;°C;Warn=x", "invalid range Warn=x"},
      {"* \"Oven\".\"Temp\":T;°C;Real;Warn=x", "type marker Real not used over OPC UA"},
      {"* {ns=2;i=x}:T;Real;Warn=x", "address not understood", false},
  };
  // The order of the checks shows where a line has two faults. [1..40000] breaks both the bound of
  // 32767 and the count of 4096, and the bound is named. "Real;Warn=x" names the type marker
  // before the range, and with {ns=2;i=x} the address comes before both.
  for (const auto& c : cases) {
    // A refused line is still an item line. It must become an item that carries its problem; if it
    // were taken for a remark, the mistake in the profile would go unnoticed.
    ASSERT_TRUE(IsNodeItemLine(c.line)) << c.line;
    const Item item = ParseNodeLine(c.line);
    EXPECT_EQ(item.problem, c.problem) << c.line;
    EXPECT_EQ(item.addressUnderstood, c.understood) << c.line;
  }
}

TEST(UaProfile, WhichLinesAreItems) {
  // An item needs the star and one blank, an address, and the ":" directly after that address.
  // Addresses in S7 form count as well, although OPC UA cannot read them: they are to be reported
  // as not understood and not skipped.
  const struct {
    std::string line;
    bool item;
  } cases[] = {
      {"* \"Oven\".\"Temp\":T", true},
      {"* {ns=2;i=1}:S", true},
      {"* CPU.State:CPU", true},
      {"* DB10.DBW4:Level", true},
      {"* Z1:Pieces", true},
      {"* \"Oven\".\"Temp\"", false},                 // no ":"
      {"* \"Oven\" is hot: mind your hands", false},  // a blank outside the quotes
      {"* {ns=2;i=1} :S", false},
      {"* {ns=2;i=1}", false},
      {"*\"Oven\".\"Temp\":T", false},
      {"* Attention: spare", false},
      {"\"Oven\".\"Temp\":T", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNodeItemLine(c.line), c.item) << c.line;
}

TEST(UaProfile, ArrayFieldsUnitsAndIndexRanges) {
  // `first` and `count` keep the numbering the profile uses, while the index range sent to the
  // server counts from 0. So [1..4] gives first 1 and count 4, but the range "0:3"; [8] gives
  // first 0 and "0:7".
  const struct {
    std::string line;
    std::string unit;
    std::int32_t first;
    std::uint32_t count;
    std::string indexRange;
  } cases[] = {
      {"* \"Oven\".\"Levels\":Level;mm;[1..4];Warn=~:80", "mm", 1, 4, "0:3"},
      {"* \"Oven\".\"Levels\":Level;mm;[8]", "mm", 0, 8, "0:7"},
      {"* \"Oven\".\"Levels\":Level;;[-1..-1]", "", -1, 1, "0"},
      {"* \"Oven\".\"Levels\":Level;mm;Hall 3", "mm;Hall 3", 0, 0, ""},  // no array field: the unit as S7's
      {"* \"Oven\".\"Levels\"[3]:Level;mm", "mm", 0, 0, "3"},
      {"* \"Oven\".\"Levels\":Level;mm;[1..4];Hall 3", "mm", 1, 4, "0:3"},  // as a marker: the first field
  };
  // A single element is written as one number: [-1..-1] has count 1 and becomes "0", not "0:0". An
  // index in the address, as in "Levels"[3], is no array field: first and count stay 0 and the
  // range is "3".
  for (const auto& c : cases) {
    const Item item = ParseNodeLine(c.line);
    // An ASSERT, since unit, bounds and range are worth comparing only for an item that was read
    // without a problem.
    ASSERT_EQ(item.problem, "") << c.line;
    EXPECT_EQ(item.unit, c.unit) << c.line;
    EXPECT_EQ(item.arrayFirst, c.first) << c.line;
    EXPECT_EQ(item.arrayCount, c.count) << c.line;
    EXPECT_EQ(IndexRangeOf(item), c.indexRange) << c.line;
  }
  // Both ranges are taken off the end of the line, so the unit is "°C" alone. In ~:80 the "~"
  // leaves the lower side open, so only values above 80 are outside.
  const Item ranged = ParseNodeLine("* \"Oven\".\"Temp\":T;°C;Warn=~:80;Crit=~:90");
  EXPECT_TRUE(ranged.rangesGiven);
  EXPECT_TRUE(ranged.thresholds.warning && ranged.thresholds.critical);
  EXPECT_EQ(ranged.unit, "°C");
}

TEST(UaProfile, HealthOfTheServer) {
  // Health values have units of their own: seconds for the clock offset and none for the rest, not
  // the "Value" that node items get. A unit written in the line takes precedence, as "sec" does.
  const struct {
    std::string line;
    ServerHealth source;
    std::string unit;
  } cases[] = {
      {"* CPU.State:CPU", ServerHealth::State, ""},
      {"* CPU.ClockOffset:Clock", ServerHealth::ClockOffset, "s"},
      {"* CPU.ClockOffset:Clock;sec", ServerHealth::ClockOffset, "sec"},
      {"* CPU.Identity:CPU", ServerHealth::Identity, ""},
      {"* CPU.Sessions:Sessions", ServerHealth::Sessions, ""},
      {"* CPU.SessionsTotal:Since start", ServerHealth::SessionsTotal, ""},
  };
  for (const auto& c : cases) {
    const Item item = ParseNodeLine(c.line);
    EXPECT_EQ(item.problem, "") << c.line;
    EXPECT_EQ(item.area, ItemArea::Cpu) << c.line;
    EXPECT_EQ(item.serverHealth, c.source) << c.line;
    // An ASSERT, because without a table row the item is no proper health value and the checks
    // after it would have nothing to go by.
    ASSERT_NE(item.health, nullptr) << c.line;
    EXPECT_TRUE(IsHealthItem(item)) << c.line;
    EXPECT_EQ(item.unit, c.unit) << c.line;
  }
  // The S7 rows where the meaning is the same: the documents show them so.
  EXPECT_EQ(ParseNodeLine("* CPU.State:CPU").health, HealthRowOf("State"));
  EXPECT_EQ(ParseNodeLine("* CPU.Identity:CPU").health->meaning, HealthMeaning::Identity);
  // Never an S7 item: an S7 profile keeps "CPU.Sessions" not understood.
  EXPECT_EQ(HealthRowOf("Sessions"), nullptr);
}

TEST(UaProfile, ReadsItemsOfTheProtocolItChooses) {
  // One text for both protocols, mixing lines each can read with lines it cannot. It has no
  // header, so every check below adds its own.
  const std::string items =
      "* CPU.State:CPU\n"
      "* {ns=2;i=1001}:Speed;rpm\n"
      "* DB10.DBD4:Oven;°C;Real[2]\n"
      "* \"Oven\".\"Temp\":T;°C\n"
      "* CPU.Sessions:Sessions\n"
      "* \"Oven\".\"Levels\":L;mm;[1..4]\n"
      "* Z3:Pieces\n"
      "* CPU.CycleMax:Cycle\n";
  // The source lines of the items in their resulting order. A line that was split into several
  // items appears once for each of them.
  const auto lines = [](const Profile& profile) {
    std::vector<std::string> found;
    for (const Item& item : profile.items) found.push_back(item.line);
    return found;
  };
  // The SPS-Proto line decides wherever it stands; the nodes in the
  // profile's order, the lines not understood by their text, the health
  // values last, in their table's order.
  const std::vector<std::string> ua = {
      "* {ns=2;i=1001}:Speed;rpm", "* \"Oven\".\"Temp\":T;°C",    "* \"Oven\".\"Levels\":L;mm;[1..4]",
      "* CPU.CycleMax:Cycle",      "* DB10.DBD4:Oven;°C;Real[2]", "* Z3:Pieces",
      "* CPU.State:CPU",           "* CPU.Sessions:Sessions"};
  // All eight lines come back, each exactly once: three nodes, three lines not understood and two
  // health values. The array of levels stays one item, as its elements are read together.
  EXPECT_EQ(lines(Parse(std::string(kUa) + items)), ua);
  // With the protocol line at the very end the result must be the same, so the lines cannot be
  // sorted into items before the whole header is known.
  EXPECT_EQ(lines(Parse(items + "SPS-Proto..: OPC UA\n")), ua);
  // An S7 profile: its items as ever, the array's elements each an item.
  const Profile s7 = Parse(items + "SPS-Proto..: S7\n");
  // The three node lines are left out, being no items for S7. Five lines remain, and Real[2]
  // yields two items, which makes six. CPU.Sessions is not understood here and so stands ahead of
  // the health values, while CPU.CycleMax, refused over OPC UA, is a regular one.
  EXPECT_EQ(lines(s7), (std::vector<std::string>{"* Z3:Pieces", "* DB10.DBD4:Oven;°C;Real[2]",
                                                 "* DB10.DBD4:Oven;°C;Real[2]", "* CPU.Sessions:Sessions",
                                                 "* CPU.State:CPU", "* CPU.CycleMax:Cycle"}));
  // A selection picks among the node lines as among the S7 ones.
  EXPECT_EQ(lines(Parse(std::string(kUa) + items, "Oven")),
            (std::vector<std::string>{"* \"Oven\".\"Temp\":T;°C", "* \"Oven\".\"Levels\":L;mm;[1..4]",
                                      "* DB10.DBD4:Oven;°C;Real[2]"}));
}

TEST(UaProfile, LongLinesKeepTheirAddressWhole) {
  // The name and unit from the first 99 characters; the address and the
  // fields wherever the line has them.
  const std::string id(150, 'x');
  // The id alone is 150 characters long, so the closing brace, the name, the unit and the array
  // field all lie beyond the first 99 characters.
  const Item item = ParseNodeLine("* {ns=2;s=" + id + "}:Long;u;[1..2]");
  EXPECT_EQ(item.problem, "");
  EXPECT_EQ(item.node.text, id);
  EXPECT_EQ(item.address, "{ns=2;s=" + id + "}");
  // Of the first 99 characters of the line, two are the star and the blank, which leaves 97: the
  // eight of "{ns=2;s=" and 89 times "x". The part ":Long" falls behind the cut and is missing
  // from the name.
  EXPECT_EQ(item.name, ("{ns=2;s=" + id).substr(0, 97));
  EXPECT_EQ(item.arrayCount, 2u);
  // Here the name itself, 120 characters long, pushes ";Real" past the cut. The marker must be
  // found all the same; if it were cut off, the fault would pass unseen.
  const Item marked = ParseNodeLine("* \"Oven\".\"Temp\":" + std::string(120, 'n') + ";Real");
  EXPECT_EQ(marked.problem, "type marker Real not used over OPC UA");
}

// The namespace index comes from the second argument, not from the item. A symbol or an nsu= node
// only holds a URI, and its index is known once a server has resolved it. Namespace 0 is written
// out as "ns=0", and Recipe shows the quotes added while parsing.
TEST(UaProfile, NodeIdTexts) {
  EXPECT_EQ(NodeIdText(ParseNodeLine("* \"Oven\".Recipe:R").node, 4), "ns=4;s=\"Oven\".\"Recipe\"");
  EXPECT_EQ(NodeIdText(ParseNodeLine("* {nsu=urn:x;i=7}:R").node, 2), "ns=2;i=7");
  EXPECT_EQ(NodeIdText(ParseNodeLine("* {g=72962B91-FA75-4AE6-8D28-B404DC7DAF63}:R").node, 0),
            "ns=0;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63");
  EXPECT_EQ(NodeIdText(ParseNodeLine("* {ns=1;b=AAEC}:R").node, 1), "ns=1;b=AAEC");
}

TEST(UaProfile, TheExampleReadsWhole) {
  // TOLVIMARK_SOURCE_DIR must be defined by the build. The example is read from the source tree,
  // and the same folder serves as the base for the files its header names.
  const std::string folder = std::string(TOLVIMARK_SOURCE_DIR) + "/examples";
  const Profile profile = ReadProfile(folder + "/Oven1500-ua.prf", "All", false);
  const HeaderCheck check = CheckHeader(profile.header, folder);
  ASSERT_TRUE(check.settings) << check.problem;
  EXPECT_EQ(check.settings->ua.mode, UaSecurityMode::SignAndEncrypt);
  EXPECT_FALSE(check.settings->ua.user.empty());
  // The count is needed beside the check for problems: a line that is not recognised as an item
  // leaves no problem behind, it is simply absent. Whoever adds or removes an item in the example
  // has to change this number as well.
  ASSERT_EQ(profile.items.size(), 12u);
  for (const Item& item : profile.items) EXPECT_EQ(item.problem, "") << item.line;
}
