// ua_connection.h -- a connection to one OPC UA server as a run uses it, in
// the sensor's own terms: connect with the profile's security, a namespace's
// index, one Read of many nodes, the server's status, disconnect. The
// open62541 client is the one implementation (open62541_connection.h); the
// tests script another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plc/connection.h"
#include "plc/ua_value.h"

namespace tolvimark {

class Trace;

/// How the messages of a secure channel are protected.
enum class UaMode { None, Sign, SignAndEncrypt };

/// Everything connecting needs, from the checked profile.
struct UaConnectOptions {
  std::string endpoint;           ///< "opc.tcp://10.0.0.1:4840"
  UaMode mode = UaMode::None;
  std::string policy;             ///< "Basic256Sha256", ...; empty with mode None
  std::string user;               ///< empty: anonymous
  std::string password;           ///< never shown
  std::string certificateFile;    ///< the client's certificate (DER or PEM); empty: none
  std::string keyFile;            ///< its private key (PEM or DER)
  std::string trustFolder;        ///< a folder of trusted server certificates; empty: none
  std::string thumbprint;         ///< the server certificate's SHA-1, 40 hex digits; empty: none
  std::int32_t timeoutMs = 0;     ///< bounds every wait
};

/// A node as the server names it, its namespace resolved to an index.
struct UaNodeId {
  enum class Kind { Numeric, String, Guid, Opaque };
  std::uint16_t namespaceIndex = 0;
  Kind kind = Kind::Numeric;
  std::uint32_t numeric = 0;
  /// The string identifier; a GUID as "72962B91-FA75-4AE6-8D28-B404DC7DAF63";
  /// an opaque identifier's base64 text.
  std::string text;
  friend bool operator==(const UaNodeId&, const UaNodeId&) = default;
};

/// One node to read: its Value attribute, or with `indexRange` ("2") part of it.
struct UaReadNode {
  UaNodeId node;
  std::string indexRange;
};

/// The server's state and identity (ServerStatus and its BuildInfo), its
/// limit of nodes per Read and its session counts where it publishes them.
struct UaServerStatus {
  std::int32_t state = 0;         ///< ServerState: 0 Running
  std::string stateName;          ///< "Running", "Failed", ...
  std::int64_t currentTime = 0;   ///< the server's clock, 100 ns ticks since 1601 UTC; 0 unknown
  std::string productName;
  std::string manufacturerName;
  std::string softwareVersion;
  std::string buildNumber;
  std::uint32_t maxNodesPerRead = 0;  ///< 0: no limit
  std::optional<std::uint32_t> currentSessions;
  std::optional<std::uint32_t> cumulatedSessions;
};

/// A connection to one OPC UA server, made with the object and gone with it.
/// Every failure is a PlcResult whose text the documents show
/// ("OPC UA : BadTimeout"). Once a call fails at the connection, the
/// connection sends nothing more: every later call returns that failure.
class UaConnection {
 public:
  virtual ~UaConnection() = default;

  /// Opens the secure channel and the session: endpoint, mode, policy,
  /// certificate, the server's certificate checked, the user's token.
  virtual PlcResult Connect(const UaConnectOptions& options) = 0;
  /// The index of the namespace `uri` in the server's namespace array.
  virtual PlcResult NamespaceIndex(std::string_view uri, std::uint16_t& index) = 0;
  /// The server's status, limits and session counts, in one Read.
  virtual PlcResult ReadServerStatus(UaServerStatus& status) = 0;
  /// Reads every node's Value in one Read call: `values` gets one value for
  /// each node, in order, each with its own status. The caller keeps to
  /// the server's MaxNodesPerRead.
  virtual PlcResult Read(std::span<const UaReadNode> nodes, std::vector<UaValue>& values) = 0;
  virtual void Disconnect() = 0;
  /// The failure at the connection that ended reading, if any.
  virtual bool ConnectionFailed() const = 0;
};

/// Makes the run's OPC UA connection, which traces to `trace`, before it connects.
using UaConnector = std::function<std::unique_ptr<UaConnection>(Trace& trace)>;

/// The connections a run may make: the S7 one and the OPC UA one.
struct Connectors {
  PlcConnector plc;
  UaConnector ua;
};

/// What the documents show of a failure over OPC UA: "OPC UA : <name>".
inline std::string UaFailureText(std::string_view name) { return "OPC UA : " + std::string(name); }

}  // namespace tolvimark
