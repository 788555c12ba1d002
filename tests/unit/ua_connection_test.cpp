// ua_connection_test.cpp -- the real OPC UA client against a real open62541
// server on loopback: security None and SignAndEncrypt, users, the server's
// certificate trusted or not, a server that never answers, and what reads
// give; and the pure parts of its security (SHA-1, certificate URIs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/trace.h"
#include "plc/open62541_connection.h"
#include "support/addresses.h"
#include "support/sandbox.h"
#include "support/silent_peer.h"
#include "support/ua_test_server.h"

using namespace tolvimark;
using namespace tolvimark::testing_support;

namespace {

// Each test takes indexes of its own in this block, 0 to 5 so far, so no server here shares an
// address with another test's. Index 3 is given to no server at all: the row "no server at all"
// relies on nothing listening there. A new test needs an index not yet taken.
constexpr AddressBlock kAddresses = BlockOf(__FILE__);

// The characters alone, without a terminating zero; an empty text gives an empty vector, which the
// first SHA-1 case relies on.
std::vector<std::uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// `range` is an OPC UA index range, counted from 0: "2" asks for the third element of an array,
// and the default empty text asks for the whole value. The numeric id stays 0 because the node is
// named by its string.
UaReadNode StringNode(std::uint16_t ns, const std::string& id, const std::string& range = {}) {
  return {{ns, UaNodeId::Kind::String, 0, id}, range};
}

// Only the address is set. A test that needs a limit, users or a certificate changes the returned
// setup before it makes the server from it.
UaServerSetup ServerOn(int address) {
  UaServerSetup setup;
  setup.address = Address(kAddresses, address);
  return setup;
}

// Names the endpoint and leaves the rest at its defaults, with which the first test connects
// anonymously over security None.
UaConnectOptions Options(const std::string& endpoint) {
  UaConnectOptions options;
  options.endpoint = endpoint;
  return options;
}

// The order of the members matters: the connection is made from the trace, so the trace must be
// declared first. Members are destroyed in reverse order, so the trace also outlives the
// connection.
struct Connected {
  Trace trace = Trace::Buffered();
  std::unique_ptr<UaConnection> connection = MakeOpen62541Connection(trace);
  PlcResult result;
};

// The object lives on the heap so that the trace handed to the connection keeps its address when
// the result is passed on. A failed connect is returned just like a successful one; the tests of
// refusals need the result, the trace and the connection afterwards.
std::unique_ptr<Connected> ConnectTo(const UaConnectOptions& options) {
  auto c = std::make_unique<Connected>();
  c->result = c->connection->Connect(options);
  return c;
}

}  // namespace

// Texts of 0, 3 and 56 bytes. SHA-1 adds one marker byte and eight length bytes, so 56 + 9 = 65 no
// longer fits a block of 64, and the last text exercises the second block.
TEST(UaSecurityParts, Sha1OfKnownTexts) {
  EXPECT_EQ(Sha1Hex(BytesOf("")), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  EXPECT_EQ(Sha1Hex(BytesOf("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // Two blocks: the padding runs over into a second.
  EXPECT_EQ(Sha1Hex(BytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
}

// Pairs joined by colons, pairs joined by blanks and plain digits all come out as 40 capitals
// without separators, so thumbprints can be compared as text. With 39 digits, 41 digits or a
// character that is not hex the result is empty.
TEST(UaSecurityParts, ThumbprintsAsProfilesWriteThem) {
  const std::string digits = "A9993E364706816ABA3E25717850C26C9CD0D89D";
  EXPECT_EQ(NormalizedThumbprint("a9:99:3e:36:47:06:81:6a:ba:3e:25:71:78:50:c2:6c:9c:d0:d8:9d"), digits);
  EXPECT_EQ(NormalizedThumbprint("A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D"), digits);
  EXPECT_EQ(NormalizedThumbprint(digits), digits);
  EXPECT_FALSE(NormalizedThumbprint(digits.substr(1)));
  EXPECT_FALSE(NormalizedThumbprint(digits + "0"));
  EXPECT_FALSE(NormalizedThumbprint("G" + digits.substr(1)));
}

TEST(UaConnection, AnonymousOverNoneReadsValuesStatusesAndTheServer) {
  UaTestServer server(ServerOn(0));
  ASSERT_TRUE(server.Running());
  auto c = ConnectTo(Options(server.Endpoint()));
  ASSERT_TRUE(c->result.Ok()) << c->result.Text();

  std::uint16_t simatic = 0;
  ASSERT_TRUE(c->connection->NamespaceIndex("http://www.siemens.com/simatic-s7-opcua", simatic).Ok());
  EXPECT_EQ(simatic, server.SimaticIndex());
  std::uint16_t none = 0;
  // A namespace the server does not know is a fault of the question, not of the connection:
  // AtConnection() stays false, and the same connection serves the reads below.
  const PlcResult unknown = c->connection->NamespaceIndex("urn:nowhere", none);
  EXPECT_EQ(unknown.Kind(), ErrorKind::NodeUnknown);
  EXPECT_FALSE(unknown.AtConnection());

  UaServerStatus status;
  ASSERT_TRUE(c->connection->ReadServerStatus(status).Ok());
  EXPECT_EQ(status.stateName, "Running");
  // The server's clock differs from run to run, so the test only asks that a time arrived. The one
  // session counted further down is this connection's own.
  EXPECT_NE(status.currentTime, 0);
  EXPECT_EQ(status.manufacturerName, "open62541");
  EXPECT_EQ(status.maxNodesPerRead, 0u);
  EXPECT_EQ(status.currentSessions, 1u);

  // Answers are matched to nodes by position, so the indexes into `values` below follow this
  // order. The last entry is a node left at its defaults; only the size check covers it, which
  // wants a value for it as well.
  const std::vector<UaReadNode> nodes{
      StringNode(simatic, "\"Oven\".\"Temp\""), StringNode(simatic, "\"Oven\".\"Levels\""),
      StringNode(simatic, "\"Oven\".\"Levels\"", "2"), StringNode(simatic, "\"Oven\".\"Count\""),
      StringNode(simatic, "\"Oven\".\"Name\""), StringNode(simatic, "\"Oven\".\"Gone\""),
      StringNode(simatic, "\"Oven\".\"Secret\""), {{1, UaNodeId::Kind::Numeric, 1001, {}}, {}},
  };
  std::vector<UaValue> values;
  // The read succeeds as a whole although some of its nodes cannot be read: their faults show in
  // the status of their own value, as values 5 and 6 check below.
  ASSERT_TRUE(c->connection->Read(nodes, values).Ok());
  ASSERT_EQ(values.size(), nodes.size());
  EXPECT_EQ(values[0].type, UaType::Float);
  // `type` keeps the server's type while the element is held in a wider one: Float as double,
  // signed integers as int64, unsigned ones as uint64. Comparing with == is exact here because
  // 21.5 has an exact binary form.
  EXPECT_EQ(std::get<double>(values[0].elements.at(0)), 21.5);
  EXPECT_TRUE(values[1].isArray);
  EXPECT_EQ(values[1].elements, (std::vector<UaElement>{std::int64_t{10}, std::int64_t{20}, std::int64_t{30},
                                                        std::int64_t{40}}));
  EXPECT_EQ(values[2].elements, std::vector<UaElement>{std::int64_t{30}});
  // 2^63 + 1 is too large for int64, and a double of that size moves in steps of 2048 and would
  // lose the 1. The case passes only if the value stays an unsigned integer all the way.
  EXPECT_EQ(std::get<std::uint64_t>(values[3].elements.at(0)), (std::uint64_t{1} << 63) + 1);
  EXPECT_EQ(std::get<std::string>(values[4].elements.at(0)), "Batch 7");
  EXPECT_EQ(values[5].statusName, "BadNodeIdUnknown");
  EXPECT_TRUE(values[5].empty);
  EXPECT_EQ(values[6].statusName, "BadNotReadable");
  EXPECT_EQ(values[7].type, UaType::Int32);
  EXPECT_EQ(std::get<std::int64_t>(values[7].elements.at(0)), -7);
  EXPECT_EQ(values[0].statusName, "Good");
  c->connection->Disconnect();
  // Closing the connection on purpose does not count as its failure.
  EXPECT_FALSE(c->connection->ConnectionFailed());
}

TEST(UaConnection, MaxNodesPerReadAsTheServerPublishesIt) {
  UaServerSetup setup = ServerOn(1);
  setup.maxNodesPerRead = 3;
  UaTestServer server(setup);
  ASSERT_TRUE(server.Running());
  auto c = ConnectTo(Options(server.Endpoint()));
  ASSERT_TRUE(c->result.Ok()) << c->result.Text();
  UaServerStatus status;
  ASSERT_TRUE(c->connection->ReadServerStatus(status).Ok());
  EXPECT_EQ(status.maxNodesPerRead, 3u);
  // The server refuses a Read of more: the caller must split.
  std::vector<UaValue> values;
  // The limit counts entries, not different nodes, so the same node four times exceeds a limit of
  // 3. The whole Read is refused, with no first three values to use, and the connection is not
  // blamed for it.
  const std::vector<UaReadNode> four(4, StringNode(1, "\"Oven\".\"Temp\""));
  const PlcResult refused = c->connection->Read(four, values);
  EXPECT_EQ(refused.Text(), "OPC UA : BadTooManyOperations");
  EXPECT_FALSE(refused.AtConnection());
}

TEST(UaConnection, NothingAnsweringIsAFailureAtTheConnection) {
  const SilentPeer silent(Address(kAddresses, 2));
  ASSERT_TRUE(silent.Listening());
  // An empty `text` leaves the message unchecked; the kind of error is checked for both rows.
  const struct {
    std::string what;
    std::string endpoint;
    std::string text;
  } cases[] = {
      {"a server that never answers", "opc.tcp://" + Address(kAddresses, 2) + ":102", "OPC UA : BadTimeout"},
      {"no server at all", "opc.tcp://" + Address(kAddresses, 3) + ":4840", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    UaConnectOptions options = Options(row.endpoint);
    // The silent peer accepts no progress beyond listening, so this row ends only by timeout; 300
    // ms keeps that wait short.
    options.timeoutMs = 300;
    auto c = ConnectTo(options);
    EXPECT_FALSE(c->result.Ok());
    EXPECT_TRUE(c->result.AtConnection());
    EXPECT_EQ(c->result.Kind(), ErrorKind::EndpointUnreachable) << c->result.Text();
    if (!row.text.empty()) {
      EXPECT_EQ(c->result.Text(), row.text);
    }
    EXPECT_TRUE(c->connection->ConnectionFailed());
    UaServerStatus status;
    // After a failed connect a further call reports the same text as the connect did, so the
    // caller sees the first cause and not a follow-up error.
    EXPECT_EQ(c->connection->ReadServerStatus(status).Text(), c->result.Text()) << "nothing more is sent";
  }
}

#ifndef _WIN32
namespace {

// Runs in the sandbox's folder, so the plain file names in the arguments land there. ASSERT_EQ
// leaves only this function: the test is marked as failed, yet its next lines still run.
void Openssl(const Sandbox& box, const std::vector<std::string>& arguments) {
  const ProcessResult made = RunChild("/usr/bin/openssl", arguments, box.DirText());
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// A self-signed application certificate `name`.der with its key `name`.key.
void Certificate(const Sandbox& box, const std::string& name, const std::string& uri) {
  // The URI in subjectAltName is what CertificateUri reads back. -nodes leaves the key without a
  // passphrase, and -outform applies to the certificate alone: the certificate is DER, the key
  // PEM.
  Openssl(box, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name, "-addext",
                "subjectAltName=URI:" + uri + ",IP:127.0.0.1", "-addext",
                "keyUsage=digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign", "-addext",
                "extendedKeyUsage=serverAuth,clientAuth", "-outform", "DER", "-keyout", name + ".key", "-out",
                name + ".der"});
}

// A thumbprint is the SHA-1 of the whole DER file, so it must be taken from the .der and not from
// a PEM copy.
std::string Thumbprint(const Sandbox& box, const std::string& name) {
  const std::string der = box.Read(name + ".der");
  return Sha1Hex({reinterpret_cast<const std::uint8_t*>(der.data()), der.size()});
}

}  // namespace

TEST(UaSecurityParts, ApplicationUriOfACertificate) {
  Sandbox box;
  Certificate(box, "client", "urn:tolvimark:test-client");
  const std::string der = box.Read("client.der");
  // The span only views the bytes of `der`, which must therefore stay alive and unchanged as long
  // as `bytes` is used.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(der.data()), der.size());
  EXPECT_EQ(CertificateUri(bytes), "urn:tolvimark:test-client");
  // The same certificate in PEM is the same DER.
  Openssl(box, {"x509", "-inform", "DER", "-in", "client.der", "-out", "client.pem"});
  const std::string pem = box.Read("client.pem");
  EXPECT_EQ(CertificateDer(BytesOf(pem)), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_FALSE(CertificateDer(BytesOf("no certificate")));
}

TEST(UaConnection, SignAndEncryptWithUsersAndTheServersCertificate) {
  Sandbox box;
  Certificate(box, "server", "urn:tolvimark:test-server");
  Certificate(box, "client", "urn:tolvimark:test-client");
  Certificate(box, "other", "urn:tolvimark:other");
  // One folder holds the server's certificate and the other a different one, so trust by folder is
  // tried both ways.
  std::filesystem::create_directories(box.Dir() / "trusted");
  std::filesystem::create_directories(box.Dir() / "elsewhere");
  box.Write("trusted/server.der", box.Read("server.der"));
  box.Write("elsewhere/other.der", box.Read("other.der"));
  const std::string dir = box.DirText() + "/";

  UaServerSetup setup = ServerOn(4);
  setup.certificateFile = dir + "server.der";
  setup.keyFile = dir + "server.key";
  setup.anonymous = false;
  setup.users = {{"op", "s3cret"}};
  UaTestServer server(setup);
  ASSERT_TRUE(server.Running());

  UaConnectOptions secure = Options(server.Endpoint());
  secure.mode = UaMode::SignAndEncrypt;
  secure.policy = "Basic256Sha256";
  secure.certificateFile = dir + "client.der";
  secure.keyFile = dir + "client.key";
  secure.timeoutMs = 3000;
  // `kind` is compared only where `text` is given; in the rows that connect, PlcError merely fills
  // the field. Each row sets either a thumbprint or a trust folder, so each way of trusting is
  // tested without the other.
  const struct {
    std::string what;
    std::string thumbprint;
    std::string trustFolder;
    std::string user;
    std::string password;
    UaMode mode;
    std::string text;  // empty: connected
    ErrorKind kind;
  } cases[] = {
      {"trusted by thumbprint", Thumbprint(box, "server"), "", "op", "s3cret", UaMode::SignAndEncrypt, "",
       ErrorKind::PlcError},
      {"trusted by folder", "", dir + "trusted", "op", "s3cret", UaMode::SignAndEncrypt, "", ErrorKind::PlcError},
      {"Sign only", Thumbprint(box, "server"), "", "op", "s3cret", UaMode::Sign, "", ErrorKind::PlcError},
      {"another thumbprint", Thumbprint(box, "other"), "", "op", "s3cret", UaMode::SignAndEncrypt,
       "OPC UA : BadCertificateUntrusted", ErrorKind::CertificateUntrusted},
      {"a folder without it", "", dir + "elsewhere", "op", "s3cret", UaMode::SignAndEncrypt,
       "OPC UA : BadCertificateUntrusted", ErrorKind::CertificateUntrusted},
      {"a wrong password", Thumbprint(box, "server"), "", "op", "wrong", UaMode::SignAndEncrypt,
       "OPC UA : BadUserAccessDenied", ErrorKind::IdentityRejected},
      {"anonymous, which the server refuses", Thumbprint(box, "server"), "", "", "", UaMode::SignAndEncrypt,
       "OPC UA : BadIdentityTokenRejected", ErrorKind::IdentityRejected},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // Every row starts from a fresh copy of `secure` and opens a connection of its own, so no
    // setting carries over from the row before.
    UaConnectOptions options = secure;
    options.thumbprint = row.thumbprint;
    options.trustFolder = row.trustFolder;
    options.user = row.user;
    options.password = row.password;
    options.mode = row.mode;
    auto c = ConnectTo(options);
    if (row.text.empty()) {
      ASSERT_TRUE(c->result.Ok()) << c->result.Text() << "\n" << c->trace.Text();
      std::vector<UaValue> values;
      // Reading a value shows that the session works beyond the handshake, in Sign mode as well as
      // in SignAndEncrypt.
      ASSERT_TRUE(c->connection->Read(std::vector{StringNode(server.SimaticIndex(), "\"Oven\".\"Temp\"")}, values).Ok());
      EXPECT_EQ(std::get<double>(values.at(0).elements.at(0)), 21.5);
      c->connection->Disconnect();
    } else {
      EXPECT_EQ(c->result.Text(), row.text) << c->trace.Text();
      EXPECT_EQ(c->result.Kind(), row.kind);
      EXPECT_TRUE(c->result.AtConnection());
    }
    EXPECT_EQ(c->trace.Text().find("s3cret"), std::string::npos) << "the password is never traced";
  }
}

TEST(UaConnection, APasswordIsNeverSentInTheClear) {
  Sandbox box;
  Certificate(box, "server", "urn:tolvimark:test-server");
  Certificate(box, "client", "urn:tolvimark:test-client");
  const std::string dir = box.DirText() + "/";
  // A server of security None alone: its user token policy encrypts nothing.
  UaServerSetup setup = ServerOn(5);
  setup.users = {{"op", "s3cret"}};
  setup.clearPasswords = true;
  UaTestServer server(setup);
  ASSERT_TRUE(server.Running());
  // The mode stays at its default although a client certificate and key are given below: having
  // them does not by itself make the password acceptable to send. The connect must end with the
  // error kind kept for this case.
  UaConnectOptions options = Options(server.Endpoint());
  options.user = "op";
  options.password = "s3cret";
  options.certificateFile = dir + "client.der";
  options.keyFile = dir + "client.key";
  auto c = ConnectTo(options);
  EXPECT_EQ(c->result.Kind(), ErrorKind::PasswordInClear) << c->result.Text();
  EXPECT_EQ(c->result.Text(), "OPC UA : password not sent unencrypted");
}
#endif
