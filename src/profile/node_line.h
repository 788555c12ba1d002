// node_line.h -- the addresses of an OPC UA profile's item lines: a Siemens
// symbol as the TIA Portal shows it ("Oven"."Temp", "Oven".Recipe."Name",
// "Oven"."Levels"[2]) or any NodeId in braces ({ns=2;i=1001},
// {nsu=urn:acme:plc;s=Line.Speed}), each with an optional element index.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/node_address.h"

namespace tolvimark {

/// The length of the node address that `text` (an item line from its third
/// character) starts with, up to the ":" after it: a symbol (from its first
/// `"`, the ":" the first outside quotes) or a NodeId in braces (the ":" the
/// first after the "}"), with no blank outside the quotes and braces.
/// Quotes or braces left open end the address at the first ":", as an
/// address that is then not understood. None when `text` starts with
/// neither, or no ":" follows.
std::optional<std::size_t> NodeAddressLength(std::string_view text);

/// A node address parsed: the node, or why it names none.
struct ParsedNode {
  NodeAddress node;
  /// Empty, kAddressNotUnderstood, or a number out of its range ("namespace
  /// index 70000 out of range (0 to 65535)").
  std::string problem;
  bool understood = true;  ///< false when the address fits no form
};

/// The node `address` names (as NodeAddressLength delimits it).
ParsedNode ParseNodeAddress(std::string_view address);

/// The NodeId text of a node whose namespace is resolved to `namespaceIndex`,
/// as the trace shows it: "ns=3;s=\"Oven\".\"Temp\"", "ns=2;i=1001".
std::string NodeIdText(const NodeAddress& node, std::uint16_t namespaceIndex);

}  // namespace tolvimark
