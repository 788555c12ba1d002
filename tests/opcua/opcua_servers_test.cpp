// opcua_servers_test.cpp -- the node-opcua test servers (server.mjs) read by
// open62541's client, the stack the sensor reads with: each shape serves
// what the sensor's OPC UA tests rely on, under None and under
// Basic256Sha256 with SignAndEncrypt and a user, refuses what a PLC refuses,
// and ends when told; and a certificate of tools/ua-client-cert.sh is one a
// server accepts.
#include <gtest/gtest.h>
#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/node_opcua.h"
#include "support/process.h"
#include "support/sandbox.h"

using namespace tolvimark;
using testing_support::Address;
using testing_support::NodeOpcUaServer;
using testing_support::ReadFileBytes;
using testing_support::Sandbox;

namespace {

constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);
constexpr int kPort = 4840;
constexpr const char* kSimatic = "http://www.siemens.com/simatic-s7-opcua";

// A client certificate and key made by the documented command, with its
// further `options`.
struct ClientCertificate {
  explicit ClientCertificate(std::vector<std::string> options = {},
                             const std::string& certName = "client.der") {
    options.insert(options.begin(), TOLVIMARK_SOURCE_DIR "/tools/ua-client-cert.sh");
    options.insert(options.end(),
                   {cert = (box.Dir() / certName).string(), key = (box.Dir() / "client.key").string()});
    made = testing_support::RunChild("/bin/bash", options, box.DirText());
  }
  Sandbox box;
  std::string cert;
  std::string key;
  testing_support::ProcessResult made;
};

const ClientCertificate& OurCertificate() {
  static const ClientCertificate made;
  return made;
}

UA_ByteString Bytes(const std::string& bytes) {
  UA_ByteString out;
  UA_ByteString_allocBuffer(&out, bytes.size());
  std::copy(bytes.begin(), bytes.end(), out.data);
  return out;
}

std::string Name(UA_StatusCode code) { return UA_StatusCode_name(code); }

// How a client connects: mode and policy, and a user or anonymous.
struct Security {
  UA_MessageSecurityMode mode = UA_MESSAGESECURITYMODE_NONE;
  std::string policy = "None";
  std::string user;
  std::string password;
  const ClientCertificate* certificate = nullptr;  ///< the default: OurCertificate()
};

const Security kNone{};
const Security kEncrypted{UA_MESSAGESECURITYMODE_SIGNANDENCRYPT, "Basic256Sha256", "op", "oven-pw"};

// One open62541 client; its log goes to a text of its own, shown when a
// check fails.
class Client {
 public:
  Client(const Security& security, const std::string& serverCertificate, UA_UInt32 timeoutMs = 5000) {
    UA_ClientConfig config{};
    logger_.log = &Client::Log;
    logger_.context = &log_;
    logger_.clear = nullptr;
    config.logging = &logger_;
    config.timeout = timeoutMs;
    UA_ClientConfig_setDefault(&config);
    // Encryption also for a user under None: the password goes encrypted
    // by the token policy the server names.
    if (security.mode != UA_MESSAGESECURITYMODE_NONE || !security.user.empty()) {
      const ClientCertificate& ours = security.certificate ? *security.certificate : OurCertificate();
      UA_ByteString cert = Bytes(ReadFileBytes(ours.cert));
      UA_ByteString key = Bytes(ReadFileBytes(ours.key));
      UA_ByteString trusted = Bytes(ReadFileBytes(serverCertificate));
      const UA_StatusCode set =
          UA_ClientConfig_setDefaultEncryption(&config, cert, key, &trusted, 1, nullptr, 0);
      EXPECT_EQ(Name(set), "Good") << log_;
      UA_ByteString_clear(&cert);
      UA_ByteString_clear(&key);
      UA_ByteString_clear(&trusted);
    }
    config.securityMode = security.mode;
    UA_String_clear(&config.securityPolicyUri);
    config.securityPolicyUri =
        UA_String_fromChars(("http://opcfoundation.org/UA/SecurityPolicy#" + security.policy).c_str());
    UA_String_clear(&config.clientDescription.applicationUri);
    config.clientDescription.applicationUri = UA_String_fromChars("urn:tolvimark:client");
    if (!security.user.empty())
      UA_ClientConfig_setAuthenticationUsername(&config, security.user.c_str(), security.password.c_str());
    client_ = UA_Client_newWithConfig(&config);
  }
  ~Client() {
    UA_Client_disconnect(client_);
    UA_Client_delete(client_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  UA_StatusCode Connect(const std::string& endpoint) { return UA_Client_connect(client_, endpoint.c_str()); }

  /// One Read call of the Value attribute of `nodes`: the service's status
  /// and each node's value.
  struct Reply {
    UA_StatusCode service = UA_STATUSCODE_BAD;
    std::vector<std::shared_ptr<UA_DataValue>> values;
  };
  Reply Read(const std::vector<UA_NodeId>& nodes) {
    std::vector<UA_ReadValueId> ids(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      UA_ReadValueId_init(&ids[i]);
      ids[i].nodeId = nodes[i];
      ids[i].attributeId = UA_ATTRIBUTEID_VALUE;
    }
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    request.nodesToRead = ids.data();
    request.nodesToReadSize = ids.size();
    UA_ReadResponse response = UA_Client_Service_read(client_, request);
    Reply reply;
    reply.service = response.responseHeader.serviceResult;
    for (std::size_t i = 0; i < response.resultsSize; ++i) {
      auto* value = UA_DataValue_new();
      UA_DataValue_copy(&response.results[i], value);
      reply.values.emplace_back(value, [](UA_DataValue* v) { UA_DataValue_delete(v); });
    }
    UA_ReadResponse_clear(&response);
    return reply;
  }

  /// The one node's value as UA_print writes it, or its status's name when
  /// that is not Good.
  std::string ReadText(const UA_NodeId& node) {
    const Reply reply = Read({node});
    if (reply.service != UA_STATUSCODE_GOOD) return Name(reply.service);
    if (reply.values.size() != 1) return "results: " + std::to_string(reply.values.size());
    const UA_DataValue& value = *reply.values[0];
    if (value.status != UA_STATUSCODE_GOOD) return Name(value.status);
    return Print(value.value);
  }

  /// The server's namespace array.
  std::vector<std::string> Namespaces() {
    std::vector<std::string> uris;
    const Reply reply = Read({UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_NAMESPACEARRAY)});
    if (reply.values.size() != 1 ||
        !UA_Variant_hasArrayType(&reply.values[0]->value, &UA_TYPES[UA_TYPES_STRING]))
      return uris;
    const auto* strings = static_cast<const UA_String*>(reply.values[0]->value.data);
    for (std::size_t i = 0; i < reply.values[0]->value.arrayLength; ++i)
      uris.emplace_back(reinterpret_cast<const char*>(strings[i].data), strings[i].length);
    return uris;
  }

  const std::string& LogText() const { return log_; }

  /// A value as "Type body", the body as UA_print writes it on one line:
  /// "Float 72.5", "Int16 [1, -2]", "String \"Bread\"".
  static std::string Print(const UA_Variant& variant) {
    if (variant.type == nullptr) return "empty";
    UA_String out = UA_STRING_NULL;
    if (UA_Variant_isScalar(&variant)) {
      UA_print(variant.data, variant.type, &out);
    } else {
      UA_Variant copy = variant;
      copy.arrayDimensionsSize = 0;
      UA_print(&copy, &UA_TYPES[UA_TYPES_VARIANT], &out);
    }
    std::string printed(reinterpret_cast<const char*>(out.data), out.length);
    UA_String_clear(&out);
    std::string body;
    for (char c : printed)
      if (c != '\n' && c != '\t') body += c;
    // An array comes inside the variant's own braces: its body only.
    if (const std::size_t at = body.find("Body "); !UA_Variant_isScalar(&variant) && at != std::string::npos)
      body = body.substr(at + 5, body.size() - at - 6);
    return std::string(variant.type->typeName) + " " + body;
  }

 private:
  static void Log(void* context, UA_LogLevel, UA_LogCategory, const char* message, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, message, args);
    *static_cast<std::string*>(context) += std::string(line) + "\n";
  }

  std::string log_;
  UA_Logger logger_{};
  UA_Client* client_ = nullptr;
};

UA_NodeId Symbol(UA_UInt16 ns, const char* id) { return UA_NODEID_STRING(ns, const_cast<char*>(id)); }

// The users every server of these tests knows; "op" may read "Oven"."Setpoint".
const std::vector<std::string> kUsers{"--user", "op:oven-pw", "--user", "guest:guest-pw", "--operator", "op"};

std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// Each shape's values, read under None (anonymous) and under
// SignAndEncrypt with a user, from one server each.
TEST(NodeOpcUaServers, EachShapeServesItsValuesUnderNoneAndSignAndEncrypt) {
  struct Node {
    UA_NodeId id;
    std::string printed;
  };
  struct Case {
    std::string shape;
    std::vector<Node> nodes;
  };
  const std::vector<Case> cases{
      {"s7-1500",
       {
           {Symbol(3, "\"Oven\".\"Temp\""), "Float 72.5"},
           {Symbol(3, "\"Oven\".\"Levels\""), "Int16 [1, -2, 300, -32768]"},
           {Symbol(3, "\"Oven\".\"Count\""), "UInt64 \"18446744073709551615\""},
           {Symbol(3, "\"Oven\".\"Name\""),
            "String \"Ofen 3 \xe2\x80\x93 S\xc3\xbc"
            "d\""},
           {Symbol(3, "\"Oven\".\"Done\""), "DateTime \"2024-05-17T08:30:00.25Z\""},
           {Symbol(3, "\"Oven\".\"On\""), "Boolean true"},
           {Symbol(3, "\"Oven\".\"Recipe\".\"Name\""), "String \"Bread\""},
           {Symbol(3, "\"Types\".\"SByte\""), "SByte -128"},
           {Symbol(3, "\"Types\".\"Byte\""), "Byte 255"},
           {Symbol(3, "\"Types\".\"Int16\""), "Int16 -32768"},
           {Symbol(3, "\"Types\".\"UInt16\""), "UInt16 65535"},
           {Symbol(3, "\"Types\".\"Int32\""), "Int32 -2147483648"},
           {Symbol(3, "\"Types\".\"UInt32\""), "UInt32 4294967295"},
           {Symbol(3, "\"Types\".\"Int64\""), "Int64 \"-9223372036854775808\""},
           {Symbol(3, "\"Types\".\"Double\""), "Double -1.5e+300"},
           {Symbol(3, "\"Types\".\"LocalizedText\""), "LocalizedText {Locale \"de-DE\",Text \"Heizung an\"}"},
           {Symbol(3, "\"Types\".\"ByteString\""), "ByteString \"AKv/\""},    // 00 AB FF
           {Symbol(3, "\"Types\".\"StatusCode\""), "StatusCode 2156658688"},  // BadSensorFailure
           {Symbol(3, "\"Types\".\"Guid\""), "Guid \"72962B91-FA75-4AE6-8D28-B404DC7DAF63\""},
       }},
      {"s7-1200",
       {{UA_NODEID_NUMERIC(2, 1001), "Double 1450.25"},
        {UA_NODEID_NUMERIC(2, 1003), "UInt32 [10, 20, 4294967295]"},
        {UA_NODEID_NUMERIC(2, 1004), "String \"Line 2\""}}},
      {"limits", {{UA_NODEID_NUMERIC(2, 7), "Int32 77"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    NodeOpcUaServer server(c.shape, Address(kAddresses, n++), kPort, kUsers);
    ASSERT_TRUE(server.Listening());
    for (const Security& security : {kNone, kEncrypted}) {
      SCOPED_TRACE(security.policy);
      Client client(security, server.CertificatePath());
      ASSERT_EQ(Name(client.Connect(server.Endpoint())), "Good") << client.LogText() << server.Log();
      for (const Node& node : c.nodes) EXPECT_EQ(client.ReadText(node.id), node.printed) << client.LogText();
    }
  }
}

// One server offering every policy the sensor knows, in both modes, and
// None: each combination with a user and anonymously, the password under
// None encrypted by the user token's policy.
TEST(NodeOpcUaServers, EveryModePolicyAndToken) {
  NodeOpcUaServer server(
      "s7-1500", Address(kAddresses, 19), kPort,
      With(kUsers, {"--policies", "Basic256Sha256,Aes128_Sha256_RsaOaep,Aes256_Sha256_RsaPss"}));
  ASSERT_TRUE(server.Listening());
  std::vector<Security> table{{UA_MESSAGESECURITYMODE_NONE, "None", "", ""},
                              {UA_MESSAGESECURITYMODE_NONE, "None", "op", "oven-pw"}};
  for (const char* policy : {"Basic256Sha256", "Aes128_Sha256_RsaOaep", "Aes256_Sha256_RsaPss"})
    for (UA_MessageSecurityMode mode : {UA_MESSAGESECURITYMODE_SIGN, UA_MESSAGESECURITYMODE_SIGNANDENCRYPT})
      for (const char* user : {"", "op"}) table.push_back({mode, policy, user, *user ? "oven-pw" : ""});
  for (const Security& security : table) {
    SCOPED_TRACE(security.policy + " mode " + std::to_string(security.mode) + " user '" + security.user +
                 "'");
    Client client(security, server.CertificatePath());
    ASSERT_EQ(Name(client.Connect(server.Endpoint())), "Good") << client.LogText() << server.Log();
    EXPECT_EQ(client.ReadText(Symbol(3, "\"Oven\".\"Temp\"")), "Float 72.5");
    // The operator's right holds whatever the channel.
    EXPECT_EQ(client.ReadText(Symbol(3, "\"Oven\".\"Setpoint\"")),
              security.user.empty() ? "BadUserAccessDenied" : "Double 180.5");
  }
}

// The SIMATIC namespace is where the standard interface puts it, and absent
// from a server interface of the CPU's own.
TEST(NodeOpcUaServers, TheSimaticNamespaceOnlyInTheStandardInterface) {
  NodeOpcUaServer s71500("s7-1500", Address(kAddresses, 3), kPort);
  NodeOpcUaServer s71200("s7-1200", Address(kAddresses, 4), kPort);
  ASSERT_TRUE(s71500.Listening() && s71200.Listening());
  Client standard(kNone, "");
  ASSERT_EQ(Name(standard.Connect(s71500.Endpoint())), "Good") << standard.LogText();
  const std::vector<std::string> namespaces = standard.Namespaces();
  ASSERT_EQ(namespaces.size(), 4u);
  EXPECT_EQ(namespaces[3], kSimatic);
  Client own(kNone, "");
  ASSERT_EQ(Name(own.Connect(s71200.Endpoint())), "Good") << own.LogText();
  const std::vector<std::string> others = own.Namespaces();
  ASSERT_EQ(others.size(), 3u);
  EXPECT_EQ(others[2], "urn:tolvimark:test:line");
  // A GUID and an opaque id beside the numeric ones.
  UA_Guid guid;
  ASSERT_EQ(UA_Guid_parse(&guid, UA_STRING_STATIC("72962B91-FA75-4AE6-8D28-B404DC7DAF63")),
            UA_STATUSCODE_GOOD);
  EXPECT_EQ(own.ReadText(UA_NODEID_GUID(2, guid)), "UInt16 4711");
  UA_NodeId opaque;
  ASSERT_EQ(UA_NodeId_parse(&opaque, UA_STRING_STATIC("ns=2;b=AAEC")), UA_STATUSCODE_GOOD);
  EXPECT_EQ(own.ReadText(opaque), "Byte 3");
  UA_NodeId_clear(&opaque);
}

// What each node of the standard interface answers, by user: Bad and
// Uncertain statuses, a read right of one user only, an unknown name.
TEST(NodeOpcUaServers, StatusesAndReadRightsOfTheStandardInterface) {
  NodeOpcUaServer server("s7-1500", Address(kAddresses, 5), kPort, kUsers);
  ASSERT_TRUE(server.Listening());
  struct Case {
    const char* symbol;
    std::string asOperator;
    std::string asGuest;
  };
  const Case cases[] = {
      {"\"Oven\".\"Hidden\"", "BadNotReadable", "BadNotReadable"},
      {"\"Oven\".\"Setpoint\"", "Good", "BadUserAccessDenied"},
      {"\"Oven\".\"Nothing\"", "BadNodeIdUnknown", "BadNodeIdUnknown"},
      {"\"Oven\".\"Probe\"", "UncertainLastUsableValue", "UncertainLastUsableValue"},
  };
  Security guest = kEncrypted;
  guest.user = "guest";
  guest.password = "guest-pw";
  Client op(kEncrypted, server.CertificatePath());
  Client other(guest, server.CertificatePath());
  ASSERT_EQ(Name(op.Connect(server.Endpoint())), "Good") << op.LogText();
  ASSERT_EQ(Name(other.Connect(server.Endpoint())), "Good") << other.LogText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    for (auto [client, expected] : {std::pair{&op, c.asOperator}, std::pair{&other, c.asGuest}}) {
      const Client::Reply reply = client->Read({Symbol(3, c.symbol)});
      ASSERT_EQ(Name(reply.service), "Good");
      ASSERT_EQ(reply.values.size(), 1u);
      EXPECT_EQ(Name(reply.values[0]->status), expected);
    }
  }
  // An uncertain value still comes with its value.
  const Client::Reply probe = op.Read({Symbol(3, "\"Oven\".\"Probe\"")});
  ASSERT_EQ(probe.values.size(), 1u);
  EXPECT_EQ(Client::Print(probe.values[0]->value), "Double 3.25");
}

// The standard nodes the sensor's health reads: state, identity, sessions.
TEST(NodeOpcUaServers, HealthNodesOfTheServerObject) {
  NodeOpcUaServer server("s7-1200", Address(kAddresses, 20), kPort);
  ASSERT_TRUE(server.Listening());
  Client client(kNone, "");
  ASSERT_EQ(Name(client.Connect(server.Endpoint())), "Good") << client.LogText();
  const std::pair<UA_UInt32, std::string> cases[] = {
      // An enumeration goes as its Int32: 0 is Running.
      {UA_NS0ID_SERVER_SERVERSTATUS_STATE, "Int32 0"},
      {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_PRODUCTNAME, "String \"test s7-1200\""},
      {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_MANUFACTURERNAME, "String \"tolvimark tests\""},
      {UA_NS0ID_SERVER_SERVERSTATUS_BUILDINFO_SOFTWAREVERSION, "String \"2.186.4\""},
      {UA_NS0ID_SERVER_SERVERDIAGNOSTICS_SERVERDIAGNOSTICSSUMMARY_CURRENTSESSIONCOUNT, "UInt32 1"},
  };
  for (const auto& [id, printed] : cases) EXPECT_EQ(client.ReadText(UA_NODEID_NUMERIC(0, id)), printed) << id;
  EXPECT_TRUE(client.ReadText(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_CURRENTTIME))
                  .starts_with("DateTime \"20"));
}

// The limits server publishes MaxNodesPerRead 3 and keeps to it.
TEST(NodeOpcUaServers, TheLimitsServerTakesThreeNodesInOneRead) {
  NodeOpcUaServer server("limits", Address(kAddresses, 6), kPort);
  ASSERT_TRUE(server.Listening());
  Client client(kNone, "");
  ASSERT_EQ(Name(client.Connect(server.Endpoint())), "Good") << client.LogText();
  EXPECT_EQ(client.ReadText(
                UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERCAPABILITIES_OPERATIONLIMITS_MAXNODESPERREAD)),
            "UInt32 3");
  const Client::Reply three =
      client.Read({UA_NODEID_NUMERIC(2, 1), UA_NODEID_NUMERIC(2, 2), UA_NODEID_NUMERIC(2, 3)});
  EXPECT_EQ(Name(three.service), "Good");
  ASSERT_EQ(three.values.size(), 3u);
  EXPECT_EQ(Client::Print(three.values[2]->value), "Int32 33");
  const Client::Reply four = client.Read(
      {UA_NODEID_NUMERIC(2, 1), UA_NODEID_NUMERIC(2, 2), UA_NODEID_NUMERIC(2, 3), UA_NODEID_NUMERIC(2, 4)});
  EXPECT_EQ(Name(four.service), "BadTooManyOperations");
}

// Sessions the server refuses, and the same server taking the right one.
// What open62541 reports: a mode or token the endpoints do not offer is
// refused by the client itself ("no suitable endpoint") as
// BadIdentityTokenRejected; a wrong password by the server.
TEST(NodeOpcUaServers, RefusedSessions) {
  struct Case {
    std::string what;
    std::vector<std::string> options;
    Security refused;
    std::string refusedWith;
    Security taken;
  };
  Security anonymousEncrypted = kEncrypted;
  anonymousEncrypted.user.clear();
  Security wrongPassword = kEncrypted;
  wrongPassword.password = "oven-pW";
  Security signOnly = kEncrypted;
  signOnly.mode = UA_MESSAGESECURITYMODE_SIGN;
  const std::vector<Case> cases{
      {"anonymous off", With(kUsers, {"--no-anonymous"}), anonymousEncrypted, "BadIdentityTokenRejected",
       kEncrypted},
      {"wrong password", kUsers, wrongPassword, "BadUserAccessDenied", kEncrypted},
      {"SignAndEncrypt only, asked for None", With(kUsers, {"--modes", "SignAndEncrypt"}), kNone,
       "BadIdentityTokenRejected", kEncrypted},
      {"SignAndEncrypt only, asked for Sign", With(kUsers, {"--modes", "SignAndEncrypt"}), signOnly,
       "BadIdentityTokenRejected", kEncrypted},
  };
  int n = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeOpcUaServer server("s7-1500", Address(kAddresses, n++), kPort, c.options);
    ASSERT_TRUE(server.Listening());
    Client refused(c.refused, server.CertificatePath());
    EXPECT_EQ(Name(refused.Connect(server.Endpoint())), c.refusedWith) << refused.LogText();
    Client taken(c.taken, server.CertificatePath());
    ASSERT_EQ(Name(taken.Connect(server.Endpoint())), "Good") << taken.LogText() << server.Log();
    EXPECT_EQ(taken.ReadText(Symbol(3, "\"Oven\".\"On\"")), "Boolean true");
  }
}

// A server with a trust folder takes the certificate tools/ua-client-cert.sh
// made once it is in there, and refuses it before: it answers the request
// for a secure channel with a fault (BadSecurityChecksFailed, its log says
// BadCertificateUntrusted), which open62541 reports as BadDecodingError.
TEST(NodeOpcUaServers, TrustFolderDecidesOnTheClientCertificate) {
  const ClientCertificate& ours = OurCertificate();
  ASSERT_EQ(ours.made.exitCode, 0) << ours.made.err;
  Sandbox trust;
  std::filesystem::create_directory(trust.Dir() / "none");
  std::filesystem::create_directory(trust.Dir() / "ours");
  std::filesystem::copy_file(ours.cert, trust.Dir() / "ours" / "client.der");
  struct Case {
    std::string folder;
    bool taken;
  };
  int n = 11;
  for (const Case& c : {Case{"none", false}, Case{"ours", true}}) {
    SCOPED_TRACE(c.folder);
    NodeOpcUaServer server("s7-1500", Address(kAddresses, n++), kPort,
                           With(kUsers, {"--trust", (trust.Dir() / c.folder).string()}));
    ASSERT_TRUE(server.Listening());
    Client client(kEncrypted, server.CertificatePath());
    const std::string status = Name(client.Connect(server.Endpoint()));
    if (c.taken) {
      ASSERT_EQ(status, "Good") << client.LogText() << server.Log();
      EXPECT_EQ(client.ReadText(Symbol(3, "\"Oven\".\"Temp\"")), "Float 72.5");
    } else {
      EXPECT_EQ(status, "BadDecodingError") << client.LogText();
      EXPECT_NE(server.Log().find("BadCertificateUntrusted"), std::string::npos) << server.Log();
    }
  }
}

// The certificate command: PEM or DER by the file's name, the URI in the
// subject alternative name, the key for its owner only, no file replaced;
// and a server refuses a certificate whose URI is not the client's.
TEST(NodeOpcUaServers, TheClientCertificateCommand) {
  const ClientCertificate pem({"--uri", "urn:tolvimark:other", "--days", "30"}, "client.pem");
  ASSERT_EQ(pem.made.exitCode, 0) << pem.made.err;
  EXPECT_TRUE(ReadFileBytes(pem.cert).starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_EQ(std::filesystem::status(pem.key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const testing_support::ProcessResult names = testing_support::RunChild(
      "/usr/bin/openssl", {"x509", "-in", pem.cert, "-noout", "-ext", "subjectAltName"}, pem.box.DirText());
  EXPECT_NE(names.out.find("URI:urn:tolvimark:other, DNS:"), std::string::npos) << names.out << names.err;
  const std::string before = ReadFileBytes(pem.cert);
  const testing_support::ProcessResult again = testing_support::RunChild(
      "/bin/bash", {TOLVIMARK_SOURCE_DIR "/tools/ua-client-cert.sh", pem.cert, pem.key}, pem.box.DirText());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists; not replaced"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFileBytes(pem.cert), before);

  NodeOpcUaServer server("s7-1500", Address(kAddresses, 21), kPort, kUsers);
  ASSERT_TRUE(server.Listening());
  Security otherUri = kEncrypted;
  otherUri.certificate = &pem;
  Client refused(otherUri, server.CertificatePath());
  EXPECT_EQ(Name(refused.Connect(server.Endpoint())), "BadCertificateUriInvalid") << refused.LogText();
  Client taken(kEncrypted, server.CertificatePath());
  EXPECT_EQ(Name(taken.Connect(server.Endpoint())), "Good") << taken.LogText();
}

// The faults: a server that never answers, one that drops the connection on
// a Read after two.
TEST(NodeOpcUaServers, SilentAndDroppingServers) {
  NodeOpcUaServer silent("silent", Address(kAddresses, 13), kPort);
  ASSERT_TRUE(silent.Listening());
  Client waiting(kNone, "", 1000);
  EXPECT_EQ(Name(waiting.Connect(silent.Endpoint())), "BadTimeout") << waiting.LogText();

  NodeOpcUaServer dropping("s7-1500", Address(kAddresses, 14), kPort, {"--drop-after", "2"});
  ASSERT_TRUE(dropping.Listening());
  Client client(kNone, "", 2000);
  ASSERT_EQ(Name(client.Connect(dropping.Endpoint())), "Good") << client.LogText();
  for (int read = 1; read <= 2; ++read)
    EXPECT_EQ(client.ReadText(Symbol(3, "\"Oven\".\"On\"")), "Boolean true") << read;
  const std::string third = client.ReadText(Symbol(3, "\"Oven\".\"On\""));
  EXPECT_EQ(third, "BadSecureChannelClosed") << client.LogText();
}

// Each server ends on SIGTERM and when its standard input closes, with 0.
TEST(NodeOpcUaServers, EndOnSigtermAndOnClosedInput) {
  int n = 15;
  for (const char* shape : {"s7-1500", "silent"}) {
    SCOPED_TRACE(shape);
    NodeOpcUaServer terminated(shape, Address(kAddresses, n++), kPort);
    NodeOpcUaServer orphaned(shape, Address(kAddresses, n++), kPort);
    ASSERT_TRUE(terminated.Listening() && orphaned.Listening());
    EXPECT_EQ(terminated.Stop(), 0) << terminated.Log();
    EXPECT_EQ(orphaned.CloseInput(), 0) << orphaned.Log();
  }
}

}  // namespace
