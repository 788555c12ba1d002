// ua_test_server.h -- a small OPC UA server on open62541's, on a thread of
// its own, for the client's tests: on one loopback address, with the
// security, users and nodes a test asks for. The simulator serves the
// sensor's other tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct UA_Server;

namespace tolvimark::testing_support {

struct UaServerSetup {
  std::string address;   ///< its loopback address, from support/addresses.h
  std::uint16_t port = 4840;
  /// The server's certificate and key files (DER or PEM); none: security None only.
  std::string certificateFile;
  std::string keyFile;
  /// Client certificates the server trusts; empty: every one.
  std::vector<std::string> trustedClients;
  bool anonymous = true;
  /// Users and their passwords; none: anonymous only.
  std::vector<std::pair<std::string, std::string>> users;
  std::uint32_t maxNodesPerRead = 0;  ///< 0: no limit
  /// Offers user names and passwords on a channel of security None unencrypted.
  bool clearPasswords = false;
};

/// The nodes every test server holds, in namespace 1 and in the SIMATIC
/// namespace (its index 2): "Oven"."Temp" (Float 21.5), "Oven"."Levels"
/// (Int16[4] 10, 20, 30, 40), "Oven"."Count" (UInt64 2^63+1), "Oven"."Name"
/// (String "Batch 7"), "Oven"."Secret" (not readable), and ns=1;i=1001
/// (Int32 -7).
class UaTestServer {
 public:
  explicit UaTestServer(const UaServerSetup& setup);
  ~UaTestServer();
  UaTestServer(const UaTestServer&) = delete;
  UaTestServer& operator=(const UaTestServer&) = delete;

  /// False when it could not be set up or started.
  bool Running() const { return running_; }
  std::string Endpoint() const;
  /// The index of the SIMATIC namespace.
  std::uint16_t SimaticIndex() const { return simaticIndex_; }

 private:
  UaServerSetup setup_;
  UA_Server* server_ = nullptr;
  std::uint16_t simaticIndex_ = 0;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace tolvimark::testing_support
