// The simulator's OPC UA server, shaped like an S7-1500's: the SIMATIC
// namespace (http://www.siemens.com/simatic-s7-opcua) with string ids such as
// "Oven"."Temp", and a namespace of its own with numeric ids as an S7-1200's
// own server interface has them. Built on open62541's server (ua_server.cpp is
// the one file of the simulator that calls it).
//
// The namespace array: 0 the standard one, 1 the server's own application URI
// (urn:tolvimark:sim), then filler namespaces urn:tolvimark:sim:nsK up to the
// SIMATIC one at namespaceIndex (4 unless set; a CPU's is 3 by default, but not
// always), then urn:tolvimark:sim:interface right after it.
//
// Every variable is readable (and not writable) with the value, type and
// status given; a status other than Good is sent with the value (Uncertain) or
// without it (Bad). A read of a variable a user is denied gets
// BadUserAccessDenied; a read of an unknown node BadNodeIdUnknown.
//
// The server's status (ServerStatus, its State and CurrentTime) comes from
// the options: the state, and the clock as UTC plus the clock offset. Its
// BuildInfo names the product, manufacturer and software version given.
//
// Security: None and Basic256Sha256, Aes128_Sha256_RsaOaep and
// Aes256_Sha256_RsaPss, each in Sign and SignAndEncrypt, with the
// certificate given or one made at start (RSA 2048, self-signed, application
// URI urn:tolvimark:sim). A password sent over a None channel is encrypted
// with Basic256Sha256 unless plain passwords are allowed. Client certificates
// are checked against a trust folder when one is given, else all accepted.
//
// Faults: each Read request is answered after readDelayMs (once however many
// nodes it reads; the server has one thread, so requests of several clients
// wait one after another); after stopAfterReads node reads of its variables
// the server answers nothing more, neither that read nor any later request,
// until it is stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvimark::sim {

/// The SIMATIC namespace's URI.
inline constexpr std::string_view kSimaticNamespace = "http://www.siemens.com/simatic-s7-opcua";
/// The namespace of the simulator's own server interface, right after the SIMATIC one.
inline constexpr std::string_view kInterfaceNamespace = "urn:tolvimark:sim:interface";
/// The server's application URI (and its certificate's).
inline constexpr std::string_view kUaApplicationUri = "urn:tolvimark:sim";

/// One variable: its node as given, its type's name ("Float", "Int16", ...; empty: no value) and
/// the texts of its elements (one for a scalar), and its status's name (empty: Good).
struct UaVariable {
  std::string node;
  std::string type;
  bool array = false;
  std::vector<std::string> elements;
  std::string status;
};

struct UaUser {
  std::string name;
  std::string password;
};

/// A security policy ("None", "Basic256Sha256", ...) and its mode ("None", "Sign", "SignAndEncrypt").
struct UaEndpoint {
  std::string policy;
  std::string mode;
  bool operator==(const UaEndpoint &) const = default;
};

/// The server's states, as ServerStatus/State tells them.
enum class UaState { kRunning = 0, kFailed, kNoConfiguration, kSuspended, kShutdown, kTest, kCommunicationFault, kUnknown };

struct UaOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 4840;
  int namespaceIndex = 4;             ///< of the SIMATIC namespace, 2 to kMaxNamespaceIndex
  std::vector<UaVariable> variables;  ///< a later one for the same node wins
  std::vector<UaUser> users;          ///< none: anonymous only
  bool anonymous = false;             ///< anonymous too, beside the users
  std::vector<std::pair<std::string, std::string>> denied;  ///< user ("anonymous" too) and node
  std::vector<UaEndpoint> endpoints;  ///< empty: None, and each policy in Sign and SignAndEncrypt
  std::string certFile, keyFile;      ///< empty: a certificate made at start
  std::string certOut;                ///< where to write the server's certificate (DER)
  std::string trustDir;               ///< empty: every client certificate accepted
  bool plainPassword = false;         ///< a password may come over None unencrypted
  std::uint32_t maxNodesPerRead = 0;  ///< 0: no limit
  UaState state = UaState::kRunning;
  long long clockOffsetMs = 0;
  std::string productName = "tolvimark-sim";
  std::string manufacturer = "tolvimark";
  std::string softwareVersion = "V3.2.6";
  int readDelayMs = 0;
  std::optional<long> stopAfterReads;
  int listenAfterMs = 0;
  bool log = false;  ///< open62541's warnings and errors on standard error
};

constexpr int kMaxNamespaceIndex = 100;

/// Adds a variable from "NODE=TYPE:VALUE" or "NODE=TYPE[]:VALUE,...": NODE a symbol
/// ("Oven"."Temp", in the SIMATIC namespace) or a NodeId with its namespace index (ns=5;i=1001,
/// ns=4;s=..., ns=5;g=..., ns=5;b=...); VALUE,VALUE,... an array (TYPE[] one even of one element).
/// Error text if bad.
std::optional<std::string> ApplyUaVariable(std::string_view entry, UaOptions &options);

/// Gives a node a status from "NODE=NAME" (BadNotReadable, UncertainLastUsableValue, ...).
std::optional<std::string> ApplyUaStatus(std::string_view entry, UaOptions &options);

/// Adds a user from "NAME:PASSWORD".
std::optional<std::string> ApplyUaUser(std::string_view entry, UaOptions &options);

/// Denies a user the reading of a node: "USER=NODE".
std::optional<std::string> ApplyUaDeny(std::string_view entry, UaOptions &options);

/// Offers endpoints from "None", "POLICY:MODE" or "POLICY" (both modes), separated by commas.
std::optional<std::string> ApplyUaSecurity(std::string_view entry, UaOptions &options);

/// Sets the state from a ServerState's name (Running, Suspended, ...).
std::optional<std::string> ApplyUaState(std::string_view text, UaOptions &options);

/// Applies a file of lines "ua-var ENTRY" and "ua-status ENTRY" ('#' and blank lines skipped);
/// errors name file:line, and then nothing of the file is applied.
std::optional<std::string> LoadUaValueFile(const std::string &path, UaOptions &options);

/// The name of a status code (BadNodeIdUnknown), or its hex digits if it has none.
std::string UaStatusName(std::uint32_t code);

class UaServer {
 public:
  explicit UaServer(UaOptions options);
  ~UaServer();
  UaServer(const UaServer &) = delete;
  UaServer &operator=(const UaServer &) = delete;

  /// Checks the options against each other, makes or reads the certificate, builds the address
  /// space and starts listening. False with Error() set if it cannot.
  bool Start();
  void Stop();
  /// "ADDRESS:PORT".
  std::string Endpoint() const;
  std::string Error() const;
  /// True once the options are wrong (rather than the address taken): a bad option's exit.
  bool BadOptions() const;
  /// Read requests and node reads of its variables answered so far.
  long RequestCount() const;
  long ReadCount() const;
  void SetState(UaState state);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvimark::sim
