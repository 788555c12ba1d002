// ua_test_server.cpp -- the client tests' OPC UA server on open62541's.
#include "support/ua_test_server.h"

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/plugin/log.h>
#include <open62541/plugin/pki_default.h>
#include <open62541/server.h>
#include <open62541/server_config_default.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace tolvimark::testing_support {

namespace {

// Runs an open62541 server inside the test process. The constructor fills a configuration from the
// setup, hands it to a new server, adds the nodes and starts a thread that drives the network
// loop. A failed configuration, creation or startup returns early with running_ still false. The
// destructor goes by the thread and the server pointer to undo what was reached.
void NoLog(void*, UA_LogLevel, UA_LogCategory, const char*, va_list) {}
UA_Logger gSilent{NoLog, nullptr, nullptr};

// The caller owns the returned buffer and must clear it. A file that cannot be opened reads as
// zero bytes.
UA_ByteString FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  UA_ByteString s;
  UA_ByteString_allocBuffer(&s, bytes.size());
  if (!bytes.empty()) std::memcpy(s.data, bytes.data(), bytes.size());
  return s;
}

// The id serves as node id and browse name alike. An arrayLength of 0 means that value points to
// one scalar, otherwise to that many elements.
void AddVariable(UA_Server* server, std::uint16_t ns, const char* id, const void* value, const UA_DataType* type,
                 std::size_t arrayLength = 0, UA_Byte access = UA_ACCESSLEVELMASK_READ) {
  UA_VariableAttributes attributes = UA_VariableAttributes_default;
  if (arrayLength > 0) {
    UA_Variant_setArrayCopy(&attributes.value, value, arrayLength, type);
  } else {
    UA_Variant_setScalarCopy(&attributes.value, value, type);
  }
  attributes.dataType = type->typeId;
  attributes.accessLevel = access;
  attributes.userAccessLevel = access;
  UA_Server_addVariableNode(server, UA_NODEID_STRING(ns, const_cast<char*>(id)),
                            UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER), UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
                            UA_QUALIFIEDNAME(ns, const_cast<char*>(id)),
                            UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attributes, nullptr, nullptr);
  // Frees the value copied above; the server has made its own copy of the attributes.
  UA_VariableAttributes_clear(&attributes);
}

}  // namespace

UaTestServer::UaTestServer(const UaServerSetup& setup) : setup_(setup) {
  UA_ServerConfig config;
  // The defaults expect a zeroed configuration, and they keep a logger that is already set, so
  // both come before them.
  std::memset(&config, 0, sizeof config);
  config.logging = &gSilent;
  UA_StatusCode status = UA_STATUSCODE_GOOD;
  if (setup.certificateFile.empty()) {
    status = UA_ServerConfig_setMinimal(&config, setup.port, nullptr);
  } else {
    UA_ByteString certificate = FileBytes(setup.certificateFile);
    UA_ByteString key = FileBytes(setup.keyFile);
    std::vector<UA_ByteString> trusted;
    for (const std::string& file : setup.trustedClients) trusted.push_back(FileBytes(file));
    status = UA_ServerConfig_setDefaultWithSecurityPolicies(&config, setup.port, &certificate, &key,
                                                            trusted.data(), trusted.size(), nullptr, 0, nullptr, 0);
    // Without a trust list the default verification gives way to one that accepts every
    // certificate. Each plugin is cleared first, to free what the defaults put there.
    if (setup.trustedClients.empty()) {
      config.secureChannelPKI.clear(&config.secureChannelPKI);
      UA_CertificateVerification_AcceptAll(&config.secureChannelPKI);
      config.sessionPKI.clear(&config.sessionPKI);
      UA_CertificateVerification_AcceptAll(&config.sessionPKI);
    }
    UA_String_clear(&config.applicationDescription.applicationUri);
    config.applicationDescription.applicationUri = UA_STRING_ALLOC("urn:tolvimark:test-server");
    UA_ByteString_clear(&certificate);
    UA_ByteString_clear(&key);
    for (UA_ByteString& t : trusted) UA_ByteString_clear(&t);
  }
  // server_ is still null here, so Running() is false and the destructor has nothing to stop.
  if (status != UA_STATUSCODE_GOOD) return;
  // Only the test's own address, so that servers of other tests on the
  // same port stay apart.
  UA_Array_delete(config.serverUrls, config.serverUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
  const std::string url = Endpoint();
  // On the heap, because the configuration owns the array and frees it together with its string.
  config.serverUrls = UA_String_new();
  *config.serverUrls = UA_STRING_ALLOC(url.c_str());
  config.serverUrlsSize = 1;
  config.maxNodesPerRead = setup.maxNodesPerRead;
  config.allowNonePolicyPassword = setup.clearPasswords;

  // The logins only point into the strings of setup.users. The loop must therefore bind by
  // reference: copies would be gone before the logins are used.
  std::vector<UA_UsernamePasswordLogin> logins;
  for (const auto& [user, password] : setup.users) {
    logins.push_back({UA_STRING(const_cast<char*>(user.c_str())), UA_STRING(const_cast<char*>(password.c_str()))});
  }
  if (config.accessControl.clear != nullptr) config.accessControl.clear(&config.accessControl);
  UA_AccessControl_default(&config, setup.anonymous, nullptr, logins.size(), logins.data());

  // The new server takes over the contents of config, which is not to be used afterwards.
  server_ = UA_Server_newWithConfig(&config);
  if (server_ == nullptr) return;
  simaticIndex_ = UA_Server_addNamespace(server_, "http://www.siemens.com/simatic-s7-opcua");
  for (const std::uint16_t ns : {std::uint16_t{1}, simaticIndex_}) {
    const UA_Float temp = 21.5f;
    AddVariable(server_, ns, "\"Oven\".\"Temp\"", &temp, &UA_TYPES[UA_TYPES_FLOAT]);
    const UA_Int16 levels[] = {10, 20, 30, 40};
    AddVariable(server_, ns, "\"Oven\".\"Levels\"", levels, &UA_TYPES[UA_TYPES_INT16], 4);
    // 9223372036854775809 is above the largest Int64, and a double cannot hold it exactly, so a
    // detour through either type shows.
    const UA_UInt64 count = (UA_UInt64{1} << 63) + 1;
    AddVariable(server_, ns, "\"Oven\".\"Count\"", &count, &UA_TYPES[UA_TYPES_UINT64]);
    UA_String name = UA_STRING(const_cast<char*>("Batch 7"));
    AddVariable(server_, ns, "\"Oven\".\"Name\"", &name, &UA_TYPES[UA_TYPES_STRING]);
    // An access level of 0 lacks the read bit, so the node exists but its value is refused.
    AddVariable(server_, ns, "\"Oven\".\"Secret\"", &temp, &UA_TYPES[UA_TYPES_FLOAT], 0, 0);
  }
  // Written out because AddVariable makes string ids only, and this node has a numeric one.
  UA_VariableAttributes attributes = UA_VariableAttributes_default;
  const UA_Int32 speed = -7;
  UA_Variant_setScalarCopy(&attributes.value, &speed, &UA_TYPES[UA_TYPES_INT32]);
  attributes.dataType = UA_TYPES[UA_TYPES_INT32].typeId;
  UA_Server_addVariableNode(server_, UA_NODEID_NUMERIC(1, 1001), UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                            UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES), UA_QUALIFIEDNAME(1, const_cast<char*>("Speed")),
                            UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attributes, nullptr, nullptr);
  UA_VariableAttributes_clear(&attributes);

  if (UA_Server_run_startup(server_) != UA_STATUSCODE_GOOD) return;
  // Set before the thread starts, since its loop would otherwise see false and end at once.
  running_ = true;
  thread_ = std::thread([this] {
    while (running_) UA_Server_run_iterate(server_, true);
  });
}

// The loop must have ended before the shutdown, so that no two threads drive the server at once.
// After a failed startup there is no thread, and the server is only deleted.
UaTestServer::~UaTestServer() {
  if (thread_.joinable()) {
    running_ = false;
    thread_.join();
    UA_Server_run_shutdown(server_);
  }
  if (server_ != nullptr) UA_Server_delete(server_);
}

std::string UaTestServer::Endpoint() const {
  return "opc.tcp://" + setup_.address + ":" + std::to_string(setup_.port);
}

}  // namespace tolvimark::testing_support
