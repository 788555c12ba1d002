// The simulator's OPC UA server, read with open62541's own client: types and arrays, the
// namespaces, statuses, the server's status, users, security and the faults; and the tool with
// --opcua as a script uses it.
#include <gtest/gtest.h>

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "ua_server.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

using namespace tolvimark;
using tolvimark::sim::UaOptions;
using tolvimark::sim::UaServer;

namespace {

using testing_support::Address;
// The block is worked out at compile time from this file's path. Slot 0 goes to the servers the
// tests start in-process, slot 1 to the tool that is read, slot 2 to the tool runs with bad
// options; a new use needs a slot or a port of its own.
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

// Takes each log record and drops it, so that the refusals the tests provoke on purpose don't fill
// the output.
void Silent(void *, UA_LogLevel, UA_LogCategory, const char *, va_list) {}
// The clients' configurations keep a pointer to this logger, so it has static storage and outlives
// them all.
UA_Logger g_silent = {Silent, nullptr, nullptr};

// A port of its own for each server of this file, so that the tests can run side by side.
std::uint16_t PortFor(int test) { return static_cast<std::uint16_t>(48400 + test); }

// Builds options from entries in the same NODE=TYPE:VALUE text the tool takes, so the tests go
// through the server's own parser too. The number chooses the port: test 7 listens on 48407. Two
// tests with the same number would collide when run side by side.
UaOptions Options(int test, std::vector<std::string> vars = {}) {
  UaOptions o;
  o.address = Address(kAddresses, 0);
  o.port = PortFor(test);
  for (const std::string &v : vars) {
    // The parser returns an error text or nothing. Dereferencing it in the message is fine, as
    // gtest evaluates the streamed part only when the check fails. The check does not end the
    // test: a rejected entry is reported and the rest still applied.
    const auto err = sim::ApplyUaVariable(v, o);
    EXPECT_FALSE(err) << v << ": " << *err;
  }
  return o;
}

// Server and client share one UaOptions, so the endpoint the client dials follows any change of
// address or port made before Serve.
std::string Url(const UaOptions &o) { return "opc.tcp://" + o.address + ":" + std::to_string(o.port); }

// Statuses are compared as text, so that a failed check prints "BadTimeout" and not a bare number.
std::string Name(UA_StatusCode code) { return UA_StatusCode_name(code); }

// As default-constructed it means a client without certificates. The paths are read when the
// Client is built, so the files, the server's certificate included, must exist by then.
struct Security {
  UA_MessageSecurityMode mode = UA_MESSAGESECURITYMODE_NONE;
  std::string policy;  // "Basic256Sha256", ...; empty: None
  std::string certFile, keyFile, serverCert;  // the client's certificate (DER) and key; the server's to trust
};

// Reads a whole file in binary mode. A file that cannot be opened gives an empty vector, not an
// error; the Client's constructor and the security test both look for that emptiness.
std::vector<unsigned char> Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// open62541's client, its log silent.
class Client {
 public:
  // The order matters here: zero the configuration, set the logger, let the library fill in its
  // defaults, then override the mode and the timeout. The library reads the struct while filling
  // it, so it must not hold stray stack bytes.
  explicit Client(const Security &security = {}) {
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof config);
    config.logging = &g_silent;
    // The test is on an empty policy, not on the word "None". A Security with policy "None" and
    // certificate files takes the other branch: an unencrypted channel, but with a certificate at
    // hand to encrypt a password.
    if (security.policy.empty()) {
      UA_ClientConfig_setDefault(&config);
    } else {
      // Must be the same URI as the subjectAltName that ClientCertificate puts in its
      // certificates, since OPC UA ties an application's URI to its certificate. Change both
      // together. It is allocated because the configuration frees it later.
      config.clientDescription.applicationUri = UA_STRING_ALLOC("urn:tolvimark:test");
      auto cert = Bytes(security.certFile), key = Bytes(security.keyFile), server = Bytes(security.serverCert);
      // These byte strings only point into the vectors above, which therefore have to live until
      // the configuration call below is done.
      const UA_ByteString c = {cert.size(), cert.data()}, k = {key.size(), key.data()};
      const UA_ByteString trust = {server.size(), server.data()};
      // An unreadable or unnamed server certificate leaves the trust list with zero entries
      // instead of one empty entry.
      UA_ClientConfig_setDefaultEncryption(&config, c, k, &trust, server.empty() ? 0 : 1, nullptr, 0);
      // Narrows the endpoint choice to this one policy. Without it the client could pick another
      // endpoint the server offers, and a case in the security test would pass for the wrong
      // policy.
      config.securityPolicyUri =
          UA_STRING_ALLOC(("http://opcfoundation.org/UA/SecurityPolicy#" + security.policy).c_str());
    }
    // Set after the defaults in both branches, so that the mode asked for is the one that stands.
    config.securityMode = security.mode;
    // In milliseconds. It bounds how long a test waits on a server that has stopped answering, as
    // the test of the read fault does on purpose.
    config.timeout = 1000;
    // The client takes over what the configuration holds, strings included, so the local struct is
    // not cleared here; deleting the client frees it.
    client_ = UA_Client_newWithConfig(&config);
  }
  // Runs after refused connections as well; disconnecting a client without a session is harmless,
  // and the delete is needed in either case.
  ~Client() {
    UA_Client_disconnect(client_);
    UA_Client_delete(client_);
  }
  // Connects without a user name, thus as an anonymous session.
  UA_StatusCode Connect(const UaOptions &o) { return UA_Client_connect(client_, Url(o).c_str()); }
  UA_StatusCode Connect(const UaOptions &o, const std::string &user, const std::string &password) {
    return UA_Client_connectUsername(client_, Url(o).c_str(), user.c_str(), password.c_str());
  }
  // Asks the connected server for the index of a namespace URI. Returns -1 on any failure; the
  // result is an int so that -1 stays apart from each valid 16-bit index.
  int NamespaceIndex(std::string_view uri) {
    // The view need not end in a null byte, so it goes through a std::string before the C function
    // copies it; that copy is cleared below.
    UA_String u = UA_STRING_ALLOC(std::string(uri).c_str());
    UA_UInt16 index = 0;
    const UA_StatusCode rc = UA_Client_NamespaceGetIndex(client_, &u, &index);
    UA_String_clear(&u);
    return rc == UA_STATUSCODE_GOOD ? index : -1;
  }
  // One Read call of the Value of each node (with an index range where given); the service's
  // status, and each node's result.
  UA_StatusCode Read(const std::vector<UA_NodeId> &ids, std::vector<UA_DataValue> &results,
                     const std::vector<std::string> &ranges = {}) {
    // The items borrow the node ids and the range texts from the arguments, which outlive the
    // call. That is why the request is never cleared: doing so would free memory it does not own.
    std::vector<UA_ReadValueId> items(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      UA_ReadValueId_init(&items[i]);
      items[i].nodeId = ids[i];
      items[i].attributeId = UA_ATTRIBUTEID_VALUE;
      // A ranges list shorter than the ids is allowed: the nodes past its end are read whole.
      if (i < ranges.size()) items[i].indexRange = UA_STRING(const_cast<char *>(ranges[i].c_str()));
    }
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    request.nodesToRead = items.data();
    request.nodesToReadSize = items.size();
    UA_ReadResponse response = UA_Client_Service_read(client_, request);
    const UA_StatusCode rc = response.responseHeader.serviceResult;
    // A zeroed UA_DataValue is the library's empty state, ready to be copied into. Assigning frees
    // nothing that older elements point to, so a caller that reuses the vector clears its results
    // first, and clears the new ones when done.
    results.assign(response.resultsSize, UA_DataValue{});
    // Deep copies, so that the results stay valid once the response is cleared.
    for (std::size_t i = 0; i < response.resultsSize; ++i) UA_DataValue_copy(&response.results[i], &results[i]);
    UA_ReadResponse_clear(&response);
    return rc;
  }
  // One node's value: its status (the service's if that failed) and the variant.
  UA_StatusCode Value(const UA_NodeId &id, UA_Variant &value) {
    // A one-node Read. The variant is set to empty before the first return, so a caller may clear
    // it whatever status comes back.
    std::vector<UA_DataValue> results;
    UA_StatusCode rc = Read({id}, results);
    UA_Variant_init(&value);
    if (rc != UA_STATUSCODE_GOOD) return rc;
    // A service that reports Good but does not bring exactly one result must not be indexed into.
    if (results.size() != 1) return UA_STATUSCODE_BADUNEXPECTEDERROR;
    // In OPC UA a result without a status means Good, so the flag is checked before the field is
    // used.
    rc = results[0].hasStatus ? results[0].status : UA_STATUSCODE_GOOD;
    // The copy belongs to the caller; the result it came from is cleared on the next line.
    UA_Variant_copy(&results[0].value, &value);
    UA_DataValue_clear(&results[0]);
    return rc;
  }

 private:
  UA_Client *client_ = nullptr;
};

// A server of the options, started.
std::unique_ptr<UaServer> Serve(const UaOptions &o) {
  // A failed start is reported with the server's own error but does not end the test, which then
  // fails at its connect. The server runs as long as the returned pointer is held, so a test keeps
  // it in a local variable.
  auto server = std::make_unique<UaServer>(o);
  EXPECT_TRUE(server->Start()) << server->Error();
  return server;
}

// The id only points at the text, without copying it. The text must outlive the id, and the id
// must not be cleared; the tests pass string literals or members that hold literals.
UA_NodeId Symbol(int ns, const char *symbol) { return UA_NODEID_STRING(static_cast<UA_UInt16>(ns), const_cast<char *>(symbol)); }

// A variant of what the test expects, built apart from the server's parsing.
template <typename T>
UA_Variant Scalar(T value, int type) {
  // The variant gets its own copy of the value and must be cleared by whoever holds it. T and the
  // type index have to agree, and nothing here checks it. The index is what tells apart types with
  // the same C representation, such as DateTime and Int64.
  UA_Variant v;
  UA_Variant_setScalarCopy(&v, &value, &UA_TYPES[type]);
  return v;
}
// Makes a one-dimensional array even of a single value: {7} becomes an array of length 1, which is
// not equal to the scalar 7.
template <typename T>
UA_Variant Array(std::initializer_list<T> values, int type) {
  UA_Variant v;
  UA_Variant_setArrayCopy(&v, values.begin(), values.size(), &UA_TYPES[type]);
  return v;
}
// String and LocalizedText are different structs, so each needs its own way in. The locale "en-US"
// takes part in the later comparison: a server that sent the right text under another locale would
// fail.
UA_Variant Text(int type, const char *text) {
  UA_Variant v;
  if (type == UA_TYPES_LOCALIZEDTEXT) {
    UA_LocalizedText t = UA_LOCALIZEDTEXT(const_cast<char *>("en-US"), const_cast<char *>(text));
    UA_Variant_setScalarCopy(&v, &t, &UA_TYPES[type]);
  } else {
    UA_String s = UA_STRING(const_cast<char *>(text));
    UA_Variant_setScalarCopy(&v, &s, &UA_TYPES[type]);
  }
  return v;
}

// For failure messages. Handing over an empty string makes the library allocate the output, which
// is copied into the std::string and then released.
std::string Print(const UA_Variant &v) {
  UA_String out = UA_STRING_NULL;
  UA_print(&v, &UA_TYPES[UA_TYPES_VARIANT], &out);
  std::string text(reinterpret_cast<const char *>(out.data), out.length);
  UA_String_clear(&out);
  return text;
}

}  // namespace

// Configures one server with a table of entries, reads all of them back in a single call and
// compares each result with a variant built by hand. The integers sit at a limit of their type,
// where a wrong width or sign would show.
TEST(SimUa, ServesEachBuiltInTypeAndArraysBySymbolAndNumericId) {
  UA_DateTimeStruct when{};
  when.year = 2024, when.month = 5, when.day = 17, when.hour = 8, when.min = 30;
  // A DateTime counts steps of 100 nanoseconds, so 250 ms adds 2,500,000 steps. The struct was
  // zeroed, which leaves the seconds and fractions at 0 before that.
  const UA_DateTime stamp = UA_DateTime_fromStruct(when) + 250 * UA_DATETIME_MSEC;
  const UA_Byte bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
  // Points at the local array; Scalar makes the copy that goes into the table.
  UA_ByteString byteString = {4, const_cast<UA_Byte *>(bytes)};
  const UA_Guid guid = UA_GUID("72962B91-FA75-4AE6-8D28-B404DC7DAF63");
  // In an entry, plain commas separate the elements of an array, and "\," is a comma inside a
  // text: "Batch\, 4711" is one String. A single value is a scalar unless the type carries "[]",
  // so "Int32[]:7" is an array of one element.
  const struct {
    const char *entry;
    const char *node;  // a symbol, or "i=N" in the interface's namespace
    UA_Variant expected;
  } cases[] = {
      {"\"Oven\".\"On\"=Boolean:true", "\"Oven\".\"On\"", Scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
      {"\"Oven\".\"SB\"=SByte:-128", "\"Oven\".\"SB\"", Scalar<UA_SByte>(-128, UA_TYPES_SBYTE)},
      {"\"Oven\".\"B\"=Byte:255", "\"Oven\".\"B\"", Scalar<UA_Byte>(255, UA_TYPES_BYTE)},
      {"\"Oven\".\"I16\"=Int16:-32768", "\"Oven\".\"I16\"", Scalar<UA_Int16>(-32768, UA_TYPES_INT16)},
      {"\"Oven\".\"U16\"=UInt16:65535", "\"Oven\".\"U16\"", Scalar<UA_UInt16>(65535, UA_TYPES_UINT16)},
      {"\"Oven\".\"I32\"=Int32:-2147483648", "\"Oven\".\"I32\"", Scalar<UA_Int32>(INT32_MIN, UA_TYPES_INT32)},
      {"\"Oven\".\"U32\"=UInt32:4294967295", "\"Oven\".\"U32\"", Scalar<UA_UInt32>(UINT32_MAX, UA_TYPES_UINT32)},
      {"\"Oven\".\"I64\"=Int64:-9223372036854775808", "\"Oven\".\"I64\"", Scalar<UA_Int64>(INT64_MIN, UA_TYPES_INT64)},
      {"ns=5;i=1001=UInt64:18446744073709551615", "i=1001", Scalar<UA_UInt64>(UINT64_MAX, UA_TYPES_UINT64)},
      {"\"Oven\".\"Temp\"=Float:21.5", "\"Oven\".\"Temp\"", Scalar<UA_Float>(21.5f, UA_TYPES_FLOAT)},
      {"\"Oven\".\"D\"=Double:1234.5678", "\"Oven\".\"D\"", Scalar<UA_Double>(1234.5678, UA_TYPES_DOUBLE)},
      {"\"Oven\".\"Batch\"=String:Batch\\, 4711", "\"Oven\".\"Batch\"", Text(UA_TYPES_STRING, "Batch, 4711")},
      {"\"Oven\".\"Stamp\"=DateTime:2024-05-17T08:30:00.250Z", "\"Oven\".\"Stamp\"", Scalar<UA_DateTime>(stamp, UA_TYPES_DATETIME)},
      {"\"Oven\".\"Text\"=LocalizedText:Grüße", "\"Oven\".\"Text\"", Text(UA_TYPES_LOCALIZEDTEXT, "Grüße")},
      {"\"Oven\".\"Raw\"=ByteString:DEADBEEF", "\"Oven\".\"Raw\"", Scalar<UA_ByteString>(byteString, UA_TYPES_BYTESTRING)},
      {"\"Oven\".\"Code\"=StatusCode:BadNotReadable", "\"Oven\".\"Code\"", Scalar<UA_StatusCode>(UA_STATUSCODE_BADNOTREADABLE, UA_TYPES_STATUSCODE)},
      {"ns=5;i=1002=Guid:72962B91-FA75-4AE6-8D28-B404DC7DAF63", "i=1002", Scalar<UA_Guid>(guid, UA_TYPES_GUID)},
      {"\"Oven\".\"Levels\"=Int16:1,2,3,4", "\"Oven\".\"Levels\"", Array<UA_Int16>({1, 2, 3, 4}, UA_TYPES_INT16)},
      {"\"Oven\".\"Zones\"=Float:1.5, 2, -3.25, 4, 5, 6, 7, 8e3", "\"Oven\".\"Zones\"",
       Array<UA_Float>({1.5f, 2, -3.25f, 4, 5, 6, 7, 8000}, UA_TYPES_FLOAT)},
      {"\"Oven\".\"Bits\"=Boolean:1,0,1,1,0,0,0,0,1,1,1,1,0,1,0,1", "\"Oven\".\"Bits\"",
       Array<UA_Boolean>({1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1}, UA_TYPES_BOOLEAN)},
      {"ns=5;i=1003=Int32[]:7", "i=1003", Array<UA_Int32>({7}, UA_TYPES_INT32)},
  };
  std::vector<std::string> entries;
  for (const auto &c : cases) entries.push_back(c.entry);
  // Kept out of the table and checked by hand further down. It is therefore not among the nodes of
  // the big Read, whose count is compared with the size of the table.
  entries.push_back("\"Oven\".\"Names\"=String:Rye\\, wheat,Oats,");
  UaOptions o = Options(0, entries);
  const auto server = Serve(o);
  Client client;
  ASSERT_EQ(Name(client.Connect(o)), "Good");
  // Without a chosen index the SIMATIC namespace is 4 and the interface's is 5. The entries
  // written with "ns=5" depend on that.
  const int simatic = client.NamespaceIndex(sim::kSimaticNamespace);
  EXPECT_EQ(simatic, 4);
  EXPECT_EQ(client.NamespaceIndex(sim::kInterfaceNamespace), 5);

  // A node text that starts with a quote is a symbol; otherwise the number starts after "i=", so
  // "i=1001" gives 1001 in namespace 5.
  std::vector<UA_NodeId> ids;
  for (const auto &c : cases)
    ids.push_back(c.node[0] == '"' ? Symbol(simatic, c.node) : UA_NODEID_NUMERIC(5, std::atoi(c.node + 2)));
  std::vector<UA_DataValue> results;
  // Taken after the connect and the namespace lookups, which send requests of their own; only the
  // growth from here on is checked.
  const long requests = server->RequestCount();
  ASSERT_EQ(Name(client.Read(ids, results)), "Good");
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(results[i].hasStatus && results[i].status != UA_STATUSCODE_GOOD) << cases[i].entry;
    // Compares type and content in depth: an Int32 holding the right number would not pass for an
    // Int16.
    EXPECT_EQ(UA_order(&results[i].value, &cases[i].expected, &UA_TYPES[UA_TYPES_VARIANT]), UA_ORDER_EQ)
        << cases[i].entry << ": " << Print(results[i].value);
    // An array is an array of one dimension, a scalar none.
    EXPECT_EQ(UA_Variant_isScalar(&results[i].value), UA_Variant_isScalar(&cases[i].expected)) << cases[i].entry;
    UA_DataValue_clear(&results[i]);
    // The table is const, but its variants own memory, hence the cast to release it.
    UA_Variant_clear(const_cast<UA_Variant *>(&cases[i].expected));
  }
  EXPECT_EQ(server->RequestCount(), requests + 1) << "one Read call, however many nodes";
  // Nodes are counted here, not calls: the one request above adds as many as the table has rows.
  EXPECT_EQ(server->ReadCount(), static_cast<long>(std::size(cases)));

  // A list of texts: "\," a comma of the text, an empty last element.
  UA_Variant names;
  ASSERT_EQ(Name(client.Value(Symbol(simatic, "\"Oven\".\"Names\""), names)), "Good");
  // "Rye\, wheat,Oats," splits at two commas, the unescaped ones, into three elements, the last
  // one empty.
  ASSERT_EQ(names.arrayLength, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(static_cast<UA_String *>(names.data)[0].data),
                        static_cast<UA_String *>(names.data)[0].length),
            "Rye, wheat");
  EXPECT_EQ(static_cast<UA_String *>(names.data)[2].length, 0u);
  UA_Variant_clear(&names);

  // One element by its index range; one past the end is no data.
  ASSERT_EQ(Name(client.Read({Symbol(simatic, "\"Oven\".\"Levels\""), Symbol(simatic, "\"Oven\".\"Levels\"")}, results,
                             {"2", "4"})),
            "Good");
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(UA_Variant_hasArrayType(&results[0].value, &UA_TYPES[UA_TYPES_INT16]));
  // A range that picks one element still yields an array, of length 1, not a scalar.
  ASSERT_EQ(results[0].value.arrayLength, 1u);
  // Index ranges count from 0, so "2" is the third of 1,2,3,4 and "4" is the first index past the
  // end.
  EXPECT_EQ(*static_cast<UA_Int16 *>(results[0].value.data), 3);
  EXPECT_EQ(Name(results[1].status), "BadIndexRangeNoData");
  for (auto &r : results) UA_DataValue_clear(&r);
}

// Runs the same two variables on servers that place the SIMATIC namespace at 4, 3 and 7. A client
// has to look the index up by URI; one that assumes 4 would read nothing on the other two.
TEST(SimUa, TheSimaticNamespaceIsWhereTheServerSaysNotAtAFixedIndex) {
  for (const int index : {4, 3, 7}) {
    UaOptions o = Options(1, {"\"Oven\".\"Temp\"=Float:21.5", "ns=2;s=Line.Speed=Int32:1200"});
    // For 4 the option stays unset, so that round covers the default.
    if (index != 4) o.namespaceIndex = index;
    // Gives 48424, 48423 and 48427, clear of the numbers 0 to 11 that the other tests pass to
    // PortFor.
    o.port = PortFor(20 + index);  // a port of its own for each server
    const auto server = Serve(o);
    Client client;
    ASSERT_EQ(Name(client.Connect(o)), "Good");
    ASSERT_EQ(client.NamespaceIndex(sim::kSimaticNamespace), index);
    EXPECT_EQ(client.NamespaceIndex(sim::kInterfaceNamespace), index + 1);
    UA_Variant v;
    EXPECT_EQ(Name(client.Value(Symbol(index, "\"Oven\".\"Temp\""), v)), "Good") << index;
    UA_Variant_clear(&v);
    // The same symbol under another index is another node: unknown.
    EXPECT_EQ(Name(client.Value(Symbol(index == 3 ? 4 : 3, "\"Oven\".\"Temp\""), v)), "BadNodeIdUnknown") << index;
    // A node in a namespace below the SIMATIC one keeps its index wherever that one is placed.
    EXPECT_EQ(Name(client.Value(UA_NODEID_STRING(2, const_cast<char *>("Line.Speed")), v)), "Good") << index;
    UA_Variant_clear(&v);
  }
}

// Covers how a status and a value combine. An Uncertain status travels with its value, a Bad one
// without, even where a value was configured, as for "Dev". A node set to BadNodeIdUnknown looks
// to the client just like "Missing", which was never configured.
TEST(SimUa, EachStatusWithItsValueOrWithout) {
  UaOptions o = Options(2, {"\"Oven\".\"Old\"=Float:20.25", "\"Oven\".\"Temp\"=Float:21.5"});
  // "Old" already has a value when its status comes, "Broken" and "Gone" never get one, and "Dev"
  // gets its value only afterwards, so both orders are covered.
  for (const char *entry : {"\"Oven\".\"Broken\"=BadNotReadable", "\"Oven\".\"Old\"=UncertainLastUsableValue",
                            "\"Oven\".\"Gone\"=BadNodeIdUnknown", "\"Oven\".\"Dev\"=BadDeviceFailure"})
    ASSERT_FALSE(sim::ApplyUaStatus(entry, o)) << entry;
  // A value given after its status keeps the status.
  ASSERT_FALSE(sim::ApplyUaVariable("\"Oven\".\"Dev\"=Int16:5", o));
  const auto server = Serve(o);
  Client client;
  ASSERT_EQ(Name(client.Connect(o)), "Good");
  const struct {
    const char *symbol;
    const char *status;
    bool hasValue;
  } cases[] = {
      {"\"Oven\".\"Temp\"", "Good", true},
      {"\"Oven\".\"Broken\"", "BadNotReadable", false},
      {"\"Oven\".\"Old\"", "UncertainLastUsableValue", true},
      {"\"Oven\".\"Gone\"", "BadNodeIdUnknown", false},
      {"\"Oven\".\"Dev\"", "BadDeviceFailure", false},
      {"\"Oven\".\"Missing\"", "BadNodeIdUnknown", false},
  };
  std::vector<UA_NodeId> ids;
  for (const auto &c : cases) ids.push_back(Symbol(4, c.symbol));
  std::vector<UA_DataValue> results;
  ASSERT_EQ(Name(client.Read(ids, results)), "Good");
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A result for "Temp" may carry no status at all; that is read as Good.
    EXPECT_EQ(Name(results[i].hasStatus ? results[i].status : UA_STATUSCODE_GOOD), cases[i].status) << cases[i].symbol;
    EXPECT_EQ(results[i].hasValue, cases[i].hasValue) << cases[i].symbol;
    UA_DataValue_clear(&results[i]);
  }
}

// Checks the standard server nodes twice over: as single variables and as the ServerStatus
// structure, which has to show the same state and the same shifted clock.
TEST(SimUa, ServerStatusStateClockAndIdentity) {
  UaOptions o = Options(3);
  o.state = sim::UaState::kSuspended;
  // One hour ahead, in milliseconds. It is far larger than the 60 seconds of tolerance used below,
  // so an unshifted clock cannot pass.
  o.clockOffsetMs = 3600 * 1000;
  o.productName = "6ES7 516-3AN02-0AB0";
  o.manufacturer = "Acme";
  o.softwareVersion = "V2.9.4";
  const auto server = Serve(o);
  Client client;
  ASSERT_EQ(Name(client.Connect(o)), "Good");
  UA_Variant v;
  ASSERT_EQ(Name(client.Value(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_STATE), v)), "Good");
  // An enumeration: an Int32 on the wire.
  ASSERT_TRUE(UA_Variant_hasScalarType(&v, &UA_TYPES[UA_TYPES_INT32]));
  EXPECT_EQ(*static_cast<UA_Int32 *>(v.data), UA_SERVERSTATE_SUSPENDED);
  UA_Variant_clear(&v);

  ASSERT_EQ(Name(client.Value(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_CURRENTTIME), v)), "Good");
  ASSERT_TRUE(UA_Variant_hasScalarType(&v, &UA_TYPES[UA_TYPES_DATETIME]));
  // Both times count 100-nanosecond steps; dividing by the steps per second gives the lead in
  // seconds, about 3600.
  const double ahead = static_cast<double>(*static_cast<UA_DateTime *>(v.data) - UA_DateTime_now()) / UA_DATETIME_SEC;
  EXPECT_NEAR(ahead, 3600, 60);
  UA_Variant_clear(&v);

  ASSERT_EQ(Name(client.Value(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS), v)), "Good");
  ASSERT_TRUE(UA_Variant_hasScalarType(&v, &UA_TYPES[UA_TYPES_SERVERSTATUSDATATYPE]))
      << (v.type ? v.type->typeName : "empty") << " " << Print(v);
  // Points into the variant, so it must not be used after the variant is cleared.
  const auto *status = static_cast<UA_ServerStatusDataType *>(v.data);
  EXPECT_EQ(status->state, UA_SERVERSTATE_SUSPENDED);
  EXPECT_NEAR(static_cast<double>(status->currentTime - UA_DateTime_now()) / UA_DATETIME_SEC, 3600, 60);
  // A UA_String carries a length and no terminating null, so both parts go into the std::string.
  const auto text = [](const UA_String &s) { return std::string(reinterpret_cast<const char *>(s.data), s.length); };
  EXPECT_EQ(text(status->buildInfo.productName), "6ES7 516-3AN02-0AB0");
  EXPECT_EQ(text(status->buildInfo.manufacturerName), "Acme");
  EXPECT_EQ(text(status->buildInfo.softwareVersion), "V2.9.4");
  UA_Variant_clear(&v);

  // The state switched while it runs.
  server->SetState(sim::UaState::kRunning);
  // Read over the session that is already open: the new state has to show without a reconnect.
  ASSERT_EQ(Name(client.Value(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_STATE), v)), "Good");
  EXPECT_EQ(*static_cast<UA_Int32 *>(v.data), UA_SERVERSTATE_RUNNING);
  UA_Variant_clear(&v);

  // The sessions it holds: this one and a second.
  Client second;
  ASSERT_EQ(Name(second.Connect(o)), "Good");
  ASSERT_EQ(Name(client.Value(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERDIAGNOSTICS_SERVERDIAGNOSTICSSUMMARY_CURRENTSESSIONCOUNT), v)),
            "Good");
  ASSERT_TRUE(UA_Variant_hasScalarType(&v, &UA_TYPES[UA_TYPES_UINT32]));
  EXPECT_EQ(*static_cast<UA_UInt32 *>(v.data), 2u);
  UA_Variant_clear(&v);
}

// Goes through the outcomes of a login and, where it succeeds, the rights of that user. The denial
// covers one node for one user: "viewer" is refused "Secret" but still reads "Temp", and
// "operator" reads both.
TEST(SimUa, UsersPasswordsAnonymousAndReadRights) {
  UaOptions o = Options(4, {"\"Oven\".\"Temp\"=Float:21.5", "\"Oven\".\"Secret\"=Int32:42"});
  ASSERT_FALSE(sim::ApplyUaUser("operator:s3cret:x", o));  // the password is all after the first colon
  ASSERT_FALSE(sim::ApplyUaUser("viewer:look", o));
  ASSERT_FALSE(sim::ApplyUaDeny("viewer=\"Oven\".\"Secret\"", o));
  // This client has no security policy to encrypt the password with (the security test below does).
  o.plainPassword = true;
  const auto server = Serve(o);
  // An unknown name gets the same status as a wrong password. The anonymous client is refused
  // because users are configured and the anonymous option is not set. A null last column means
  // there is no session to read with.
  const struct {
    const char *user;  // nullptr: anonymous
    const char *password;
    const char *connect;
    const char *secret;  // reading "Oven"."Secret"
  } cases[] = {
      {"operator", "s3cret:x", "Good", "Good"},
      {"viewer", "look", "Good", "BadUserAccessDenied"},
      {"operator", "wrong", "BadUserAccessDenied", nullptr},
      {"nobody", "s3cret:x", "BadUserAccessDenied", nullptr},
      {nullptr, nullptr, "BadIdentityTokenRejected", nullptr},
  };
  for (const auto &c : cases) {
    // A new client for each row, so that no session or login carries over from the row before.
    Client client;
    const UA_StatusCode rc = c.user != nullptr ? client.Connect(o, c.user, c.password) : client.Connect(o);
    EXPECT_EQ(Name(rc), c.connect) << (c.user ? c.user : "anonymous");
    if (c.secret == nullptr || rc != UA_STATUSCODE_GOOD) continue;
    UA_Variant v;
    EXPECT_EQ(Name(client.Value(Symbol(4, "\"Oven\".\"Secret\""), v)), c.secret) << c.user;
    UA_Variant_clear(&v);
    EXPECT_EQ(Name(client.Value(Symbol(4, "\"Oven\".\"Temp\""), v)), "Good") << c.user;
    UA_Variant_clear(&v);
  }
}

// With users configured, anonymous sessions need the option set explicitly. In a denial the word
// "anonymous" stands for those sessions in place of a user name.
TEST(SimUa, AnonymousBesideUsersWhenAsked) {
  UaOptions o = Options(5, {"\"Oven\".\"Secret\"=Int32:42"});
  ASSERT_FALSE(sim::ApplyUaUser("operator:pw", o));
  o.anonymous = true;
  o.plainPassword = true;
  ASSERT_FALSE(sim::ApplyUaDeny("anonymous=\"Oven\".\"Secret\"", o));
  const auto server = Serve(o);
  // Both sessions are open at the same time, which shows that the rights go with the session and
  // not with whoever connected last.
  Client anonymous, user;
  ASSERT_EQ(Name(anonymous.Connect(o)), "Good");
  ASSERT_EQ(Name(user.Connect(o, "operator", "pw")), "Good");
  UA_Variant v;
  EXPECT_EQ(Name(anonymous.Value(Symbol(4, "\"Oven\".\"Secret\""), v)), "BadUserAccessDenied");
  EXPECT_EQ(Name(user.Value(Symbol(4, "\"Oven\".\"Secret\""), v)), "Good");
  UA_Variant_clear(&v);
}

// The limit of 3 must be readable as a standard node and must be enforced: four nodes fail the
// call as a whole, three pass.
TEST(SimUa, MaxNodesPerReadIsPublishedAndKept) {
  UaOptions o = Options(6, {"ns=5;i=1=Int16:1", "ns=5;i=2=Int16:2", "ns=5;i=3=Int16:3", "ns=5;i=4=Int16:4"});
  o.maxNodesPerRead = 3;
  const auto server = Serve(o);
  Client client;
  ASSERT_EQ(Name(client.Connect(o)), "Good");
  UA_Variant v;
  ASSERT_EQ(Name(client.Value(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERCAPABILITIES_OPERATIONLIMITS_MAXNODESPERREAD), v)),
            "Good");
  ASSERT_TRUE(UA_Variant_hasScalarType(&v, &UA_TYPES[UA_TYPES_UINT32]));
  EXPECT_EQ(*static_cast<UA_UInt32 *>(v.data), 3u);
  UA_Variant_clear(&v);
  std::vector<UA_DataValue> results;
  const std::vector<UA_NodeId> four = {UA_NODEID_NUMERIC(5, 1), UA_NODEID_NUMERIC(5, 2), UA_NODEID_NUMERIC(5, 3),
                                       UA_NODEID_NUMERIC(5, 4)};
  // The service itself fails, so there are no results to release before the vector is used again.
  EXPECT_EQ(Name(client.Read(four, results)), "BadTooManyOperations");
  // Exactly the limit, to show that it is inclusive.
  EXPECT_EQ(Name(client.Read({four.begin(), four.begin() + 3}, results)), "Good");
  EXPECT_EQ(results.size(), 3u);
  for (auto &r : results) UA_DataValue_clear(&r);
}

// With the limit at 3, the first call uses up two reads. The second call needs two more, of which
// only one is left, so the client gets no response and runs into its one-second timeout.
TEST(SimUa, StopsAnsweringAfterKNodeReads) {
  UaOptions o = Options(7, {"ns=5;i=1=Int16:1", "ns=5;i=2=Int16:2"});
  o.stopAfterReads = 3;
  const auto server = Serve(o);
  Client client;
  ASSERT_EQ(Name(client.Connect(o)), "Good");
  std::vector<UA_DataValue> results;
  ASSERT_EQ(Name(client.Read({UA_NODEID_NUMERIC(5, 1), UA_NODEID_NUMERIC(5, 2)}, results)), "Good");
  for (auto &r : results) UA_DataValue_clear(&r);
  // The third read is answered, the fourth (in the same call) is not: nor is the call.
  EXPECT_EQ(Name(client.Read({UA_NODEID_NUMERIC(5, 1), UA_NODEID_NUMERIC(5, 2)}, results)), "BadTimeout");
  // The read that went unanswered is not counted.
  EXPECT_EQ(server->ReadCount(), 3);
  Client late;
  EXPECT_NE(Name(late.Connect(o)), "Good") << "nor is any later request";
}

#ifndef _WIN32
namespace {

// A file of this test's, made with openssl: a client certificate (DER) and its key.
struct ClientCertificate {
  // All files of a test lie in one folder, into which the tests also have the server write its
  // certificate.
  std::string dir, cert, key;
  // The name separates certificates within a process, and the process id separates test processes
  // running side by side. The "trust" subfolder starts out empty, and only the trust-folder test
  // fills it.
  explicit ClientCertificate(const std::string &name) {
    dir = (std::filesystem::temp_directory_path() / ("tolvimark-sim-ua-" + name + "-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir + "/trust");
    cert = dir + "/client.der";
    key = dir + "/client.key";
    // The URI has to match the one in Client. The key is written without a passphrase so that it
    // can be loaded unattended. Both clientAuth and serverAuth are allowed, as the PEM test uses
    // one of these certificates for the server.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=tolvimark-test -keyout " +
                                key + " -outform DER -out " + cert +
                                " -addext subjectAltName=URI:urn:tolvimark:test -addext keyUsage=digitalSignature,"
                                "nonRepudiation,keyEncipherment,dataEncipherment -addext "
                                "extendedKeyUsage=clientAuth,serverAuth >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Removes the whole folder, so the tests declare the certificate before the server and the
  // clients; it is then destroyed after them.
  ~ClientCertificate() { std::filesystem::remove_all(dir); }
};

}  // namespace

// A policy listed without a mode is offered with both Sign and SignAndEncrypt, as the Aes128 rows
// show. One listed with a mode is offered in that mode alone, and None, which is not listed, is
// refused.
TEST(SimUa, SecurityNoneAndSignAndEncryptWithAClientCertificate) {
  ClientCertificate certificate("security");
  UaOptions o = Options(8, {"\"Oven\".\"Temp\"=Float:21.5"});
  ASSERT_FALSE(sim::ApplyUaSecurity("Basic256Sha256:SignAndEncrypt,Aes128_Sha256_RsaOaep,Aes256_Sha256_RsaPss:Sign", o));
  ASSERT_FALSE(sim::ApplyUaUser("operator:pw", o));
  o.certOut = certificate.dir + "/server.der";
  const auto server = Serve(o);
  // The clients below read this file when they are built, so it must be there once the server has
  // started.
  ASSERT_FALSE(Bytes(o.certOut).empty()) << "the server's certificate, written for the client to trust";
  // Only "Good" is compared by name. Any other text in the last column stands for a failure of
  // whatever kind, as the client may give up while choosing an endpoint.
  const struct {
    UA_MessageSecurityMode mode;
    const char *policy;
    const char *connect;
  } cases[] = {
      {UA_MESSAGESECURITYMODE_SIGNANDENCRYPT, "Basic256Sha256", "Good"},
      {UA_MESSAGESECURITYMODE_SIGN, "Basic256Sha256", "BadSecurityModeRejected"},
      {UA_MESSAGESECURITYMODE_SIGN, "Aes128_Sha256_RsaOaep", "Good"},
      {UA_MESSAGESECURITYMODE_SIGNANDENCRYPT, "Aes128_Sha256_RsaOaep", "Good"},
      {UA_MESSAGESECURITYMODE_SIGN, "Aes256_Sha256_RsaPss", "Good"},
      {UA_MESSAGESECURITYMODE_NONE, "None", "BadSecurityModeRejected"},
  };
  for (const auto &c : cases) {
    Security security{c.mode, c.policy, certificate.cert, certificate.key, o.certOut};
    Client client(security);
    const UA_StatusCode rc = client.Connect(o, "operator", "pw");
    // A server that offers no such endpoint: the client finds none to match.
    const std::string name = Name(rc);
    if (std::string(c.connect) == "Good") {
      EXPECT_EQ(name, "Good") << c.policy << " " << c.mode;
    } else {
      EXPECT_NE(name, "Good") << c.policy << " " << c.mode;
      continue;
    }
    UA_Variant v;
    EXPECT_EQ(Name(client.Value(Symbol(4, "\"Oven\".\"Temp\""), v)), "Good") << c.policy;
    UA_Variant_clear(&v);
  }
}

// The channel is None for both clients and plainPassword stays unset. What differs is that the
// first was given certificates, so it can encrypt the password itself even though the messages are
// not encrypted.
TEST(SimUa, APasswordOverNoneComesEncryptedOrNotAtAll) {
  ClientCertificate certificate("password");
  UaOptions o = Options(10, {"\"Oven\".\"Temp\"=Float:21.5"});
  ASSERT_FALSE(sim::ApplyUaSecurity("None", o));
  ASSERT_FALSE(sim::ApplyUaUser("operator:pw", o));
  o.certOut = certificate.dir + "/server.der";
  const auto server = Serve(o);
  // A client that can encrypt the password with the server's certificate (Basic256Sha256).
  Client encrypting({UA_MESSAGESECURITYMODE_NONE, "None", certificate.cert, certificate.key, o.certOut});
  EXPECT_EQ(Name(encrypting.Connect(o, "operator", "pw")), "Good");
  // One that cannot: the server takes no password in the clear.
  Client plain;
  EXPECT_NE(Name(plain.Connect(o, "operator", "pw")), "Good");
}

// One certificate plays the server's part here: converted to PEM for the configuration, and kept
// as DER to compare with.
TEST(SimUa, ACertificateGivenInPemIsServedAndWrittenAsDer) {
  ClientCertificate client("pem-client"), server("pem-server");
  // The server's own, as PEM: the openssl DER one converted.
  const std::string pem = server.dir + "/server.pem";
  ASSERT_EQ(std::system(("openssl x509 -inform DER -in " + server.cert + " -out " + pem).c_str()), 0);
  UaOptions o = Options(11, {"\"Oven\".\"Temp\"=Float:21.5"});
  ASSERT_FALSE(sim::ApplyUaSecurity("Basic256Sha256:SignAndEncrypt", o));
  o.certFile = pem;
  o.keyFile = server.key;
  o.certOut = server.dir + "/out.der";
  const auto running = Serve(o);
  // Equal byte for byte: the conversion to PEM and back must not alter the certificate.
  EXPECT_EQ(Bytes(o.certOut), Bytes(server.cert));
  // Trusts the original DER file, not the one the server wrote, so the connection also shows that
  // the server presents this very certificate.
  Client c({UA_MESSAGESECURITYMODE_SIGNANDENCRYPT, "Basic256Sha256", client.cert, client.key, server.cert});
  EXPECT_EQ(Name(c.Connect(o)), "Good");
}

// Both certificates come from the same command and differ in key and folder, so being in the trust
// folder is what decides between them.
TEST(SimUa, ATrustFolderKeepsOutCertificatesNotInIt) {
  ClientCertificate trusted("trusted"), stranger("stranger");
  // Copied before the server starts, so that the folder is complete when the server is given it.
  std::filesystem::copy_file(trusted.cert, trusted.dir + "/trust/client.der");
  UaOptions o = Options(9, {"\"Oven\".\"Temp\"=Float:21.5"});
  ASSERT_FALSE(sim::ApplyUaSecurity("Basic256Sha256:SignAndEncrypt", o));
  o.trustDir = trusted.dir + "/trust";
  // Written beside the trust folder, not into it, so that the folder holds the one client
  // certificate and nothing else.
  o.certOut = trusted.dir + "/server.der";
  const auto server = Serve(o);
  for (const auto *c : {&trusted, &stranger}) {
    Client client({UA_MESSAGESECURITYMODE_SIGNANDENCRYPT, "Basic256Sha256", c->cert, c->key, o.certOut});
    const std::string name = Name(client.Connect(o));
    if (c == &trusted) EXPECT_EQ(name, "Good");
    else EXPECT_NE(name, "Good") << "a certificate not in the trust folder";
  }
}

namespace {

// The path of the tool's executable, set by the build as a macro.
const std::string kTool = TOLVIMARK_SIM_EXE;

// Runs a command through the shell to its end and collects both output streams, since error
// messages are part of what is checked. Returns the exit status, or -1 if the command could not be
// started or did not exit normally.
int RunTool(const std::string &command, std::string &output) {
  output.clear();
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) output += buf;
  // Waits for the command to end, so the tool has to be started with a limited lifetime.
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Runs the real executable for three seconds, reads from it as a client, tries a second one on the
// same address, and then checks the statistics printed at the end. Everything up to the second run
// has to happen while the first is still listening.
TEST(SimUaTool, AnnouncesServesTheValuesFileAndCountsReads) {
  const std::string file = (std::filesystem::temp_directory_path() / ("tolvimark-sim-ua-" + std::to_string(getpid()) + ".values")).string();
  {
    std::ofstream out(file);
    // Covers a comment line, a keyword in capitals, an array and a status. "Temp" is 20 here and
    // 21.5 on the command line, so the value read shows which of the two was applied last.
    out << "# an S7-1500's oven\nua-var \"Oven\".\"Temp\"=Float:20\nUA-VAR ns=5;i=7=Int16:1,2,3\n"
           "ua-status \"Oven\".\"Broken\"=BadNotReadable\n";
  }
  const std::string address = Address(kAddresses, 1);
  // The single quotes keep the shell from removing the double quotes that belong to the symbol.
  FILE *p = popen((kTool + " --opcua --address " + address + " --lifetime-s 3 --stats --counters " + file +
                   " --ua-var '\"Oven\".\"Temp\"=Float:21.5'")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  // Blocks until the tool has printed its first line, so the client does not connect before the
  // server listens.
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, ("tolvimark-sim listening on " + address + ":4840\n").c_str());
  // The port stays at its default, which has to be the 4840 the tool announced.
  UaOptions o;
  o.address = address;
  Client client;
  ASSERT_EQ(Name(client.Connect(o)), "Good");
  std::vector<UA_DataValue> results;
  ASSERT_EQ(Name(client.Read({Symbol(4, "\"Oven\".\"Temp\""), UA_NODEID_NUMERIC(5, 7), Symbol(4, "\"Oven\".\"Broken\"")},
                             results)),
            "Good");
  ASSERT_EQ(results.size(), 3u);
  ASSERT_TRUE(UA_Variant_hasScalarType(&results[0].value, &UA_TYPES[UA_TYPES_FLOAT]));
  EXPECT_EQ(*static_cast<UA_Float *>(results[0].value.data), 21.5f) << "the command line wins over the file";
  EXPECT_EQ(results[1].value.arrayLength, 3u);
  EXPECT_EQ(Name(results[2].status), "BadNotReadable");
  for (auto &r : results) UA_DataValue_clear(&r);
  // A second one on the same address and port cannot listen: exit 1.
  std::string second;
  EXPECT_EQ(RunTool(kTool + " --opcua --address " + address + " --lifetime-s 1", second), 1);
  EXPECT_EQ(second, "tolvimark-sim: cannot listen on " + address +
                        ":4840: the address cannot be bound (BadInternalError)\n");
  // Reading on to the end of the output lasts until the tool's lifetime is over; the statistics
  // come last.
  std::string rest;
  while (std::fgets(line, sizeof line, p) != nullptr) rest += line;
  EXPECT_EQ(pclose(p), 0);
  // One call with three nodes. The node with the bad status counts as an item as well.
  EXPECT_EQ(rest, "tolvimark-sim answered 1 read requests, 3 items\n");
  std::filesystem::remove(file);
}

// Each row must end with status 2, start its output with the tool's name and contain the given
// fragment. A fragment is used so that the rest of the message may change.
TEST(SimUaTool, BadOptionsSayWhyWithExitStatus2) {
  const std::string file = (std::filesystem::temp_directory_path() / ("tolvimark-sim-ua-bad-" + std::to_string(getpid()) + ".values")).string();
  {
    std::ofstream out(file);
    out << "ua-var \"A\"=Int16:1\nreal DB1.0=2\n";
  }
  // The arguments pass through the shell, hence the single quotes around the symbols. Some rows
  // sit right at a limit: 32768 is one above the largest Int16, 2023 has no 29 February, and ABC
  // has an odd number of hex digits.
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--ua-var '\"A\"=Float:1'", "--ua-var needs --opcua"},
      {"--opcua --counter 1=0000", "--counter serves S7, not OPC UA (--opcua)"},
      {"--opcua --ua-var '\"A\"=Int16:32768'", "--ua-var \"A\": Int16 runs from -32768 to 32767, not 32768"},
      {"--opcua --ua-var '\"A\"=Int8:1'", "--ua-var needs NODE=TYPE:VALUE, TYPE one of Boolean,"},
      {"--opcua --ua-var 'ns=5;i=1=Byte:1,x'", "--ua-var ns=5;i=1: element 2 of 2: \"x\" is no whole number"},
      {"--opcua --ua-var 'i=1=Byte:1'", "--ua-var: a node is a symbol"},
      {"--opcua --ua-var 'ns=0;i=1=Byte:1'", "--ua-var: namespace 0 is the standard's"},
      {"--opcua --ua-var 'ns=9;i=1=Byte:1'", "--ua-var ns=9;i=1: no namespace 9 (1 to 5)"},
      {"--opcua --ua-var '\"A\"=DateTime:2023-02-29T00:00:00'", "a DateTime is YYYY-MM-DDTHH:MM:SS"},
      {"--opcua --ua-var '\"A\"=ByteString:ABC'", "a ByteString is pairs of hex digits"},
      {"--opcua --ua-status '\"A\"=BadSomething'", "--ua-status needs NODE=STATUS"},
      {"--opcua --ua-user nopassword", "--ua-user needs NAME:PASSWORD"},
      {"--opcua --ua-user a:b --ua-deny 'b=\"A\"'", "--ua-deny: no user \"b\" (--ua-user)"},
      {"--opcua --ua-security Basic128Rsa15", "--ua-security: no policy \"Basic128Rsa15\""},
      {"--opcua --ua-security Basic256Sha256:Encrypt", "--ua-security: no mode \"Encrypt\""},
      {"--opcua --ua-namespace-index 1", "--ua-namespace-index needs an index 2 to 100"},
      {"--opcua --ua-server-state Sleeping", "--ua-server-state needs Running"},
      {"--opcua --ua-cert /nonexistent/cert.der", "--ua-cert and --ua-key go together"},
      {"--opcua --ua-cert /nonexistent/cert.der --ua-key /nonexistent/key.pem", "--ua-cert: cannot read /nonexistent/cert.der"},
      {"--opcua --counters " + file, file + ":2: an OPC UA values file holds ua-var and ua-status lines"},
  };
  for (const auto &c : cases) {
    std::string output;
    // The lifetime of one second ends the run even if the tool should accept the options, so a
    // failing row cannot hang the test.
    EXPECT_EQ(RunTool(kTool + " --address " + Address(kAddresses, 2) + " --lifetime-s 1 " + c.args, output), 2) << c.args;
    // Searching backwards from position 0 can match only at the very start, so this is a check of
    // the prefix.
    EXPECT_EQ(output.rfind("tolvimark-sim: ", 0), 0u) << c.args << "\n" << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << "\n" << output;
  }
  std::filesystem::remove(file);
}
#endif
