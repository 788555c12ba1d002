// node_address.h -- the node an OPC UA item reads, as its line names it: the
// namespace (by index, by URI, or the SIMATIC namespace of a symbol, looked
// up by its URI in the server's namespace array), the identifier and an
// optional element of an array value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvimark {

/// The namespace an S7-1500's standard server interface names its PLC
/// variables in; its index differs from server to server.
inline constexpr std::string_view kSimaticNamespaceUri = "http://www.siemens.com/simatic-s7-opcua";

/// How a node's namespace is named.
enum class NamespaceBy {
  Index,    ///< "ns=2": the index in the server's namespace array
  Uri,      ///< "nsu=urn:acme:plc": its URI, looked up in that array
  Simatic,  ///< a symbol ("Oven"."Temp"): the SIMATIC namespace by its URI
};

/// The kinds of identifier a NodeId has.
enum class NodeIdKind {
  Numeric,  ///< "i=1001"
  String,   ///< "s=Line.Speed"
  Guid,     ///< "g=72962B91-FA75-4AE6-8D28-B404DC7DAF63"
  Opaque,   ///< "b=AAEC": bytes in base64
};

struct NodeAddress {
  NamespaceBy namespaceBy = NamespaceBy::Index;
  std::uint16_t namespaceIndex = 0;  ///< with NamespaceBy::Index
  /// With NamespaceBy::Uri the URI as written; with Simatic kSimaticNamespaceUri.
  std::string namespaceUri;
  NodeIdKind kind = NodeIdKind::Numeric;
  std::uint32_t numeric = 0;  ///< a numeric identifier
  /// Every other identifier: a string's text (a symbol's with every part
  /// quoted, "\"Oven\".\"Recipe\".\"Name\""), a GUID's 36 characters in
  /// capitals, an opaque identifier's base64 text as written.
  std::string text;
  /// The one element of an array value to read ("[2]": IndexRange "2");
  /// none for the whole value.
  std::optional<std::uint32_t> element;

  friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

}  // namespace tolvimark
