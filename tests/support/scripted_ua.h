// scripted_ua.h -- an OPC UA connection that answers as the test's script
// says: the nodes a server holds with their values and statuses, its
// namespace array, status and limit per Read, failures where the test puts
// them. For whole runs in-process and for what a live server cannot easily
// be made to do.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plc/ua_connection.h"

namespace tolvimark::testing_support {

/// What the scripted server holds and how it answers.
struct UaScript {
  /// The result of connecting; success when it is Ok.
  PlcResult connect;
  /// The namespace array: each URI's index. A URI not here is BadNoMatch.
  std::map<std::string, std::uint16_t> namespaces;
  UaServerStatus status;
  PlcResult statusResult;
  /// The nodes by their text ("ns=4;s=\"Oven\".\"Temp\"", "ns=2;i=1001"), each
  /// value with its status. A node not here reads BadNodeIdUnknown.
  std::map<std::string, UaValue> nodes;
  /// The Read call of this number (1 the first) fails so; one at the
  /// connection ends reading, and every later call gets it at once.
  std::map<int, PlcResult> readFailures;

  /// Every call the run made, in order: "Connect opc.tcp://10.0.0.1:4840
  /// SignAndEncrypt Basic256Sha256 user", "NamespaceIndex URI",
  /// "ReadServerStatus", "Read ns=4;s=A, ns=2;i=1001[0:3]", "Disconnect".
  std::vector<std::string> calls;
  UaConnectOptions options;  ///< what the run connected with
  int connections = 0;       ///< connections made and not yet gone
};

/// The text of a node as UaScript::nodes names it.
std::string NodeText(const UaNodeId& node);

/// A value of `type` with `elements`, Good unless `status` says otherwise.
UaValue UaScalar(UaType type, UaElement element, std::uint32_t status = 0, std::string statusName = "Good");
UaValue UaArray(UaType type, std::vector<UaElement> elements);

/// A connector that makes connections on `script`, which must outlive them.
UaConnector ScriptedUaConnector(UaScript& script);

/// The Read calls among the calls.
std::vector<std::string> UaReads(const UaScript& script);

}  // namespace tolvimark::testing_support
