// node_line.cpp -- parsing the node address of an OPC UA item line.
#include "profile/node_line.h"

#include <algorithm>
#include <cstdint>

#include "model/item.h"
#include "text/text.h"

namespace tolvimark {

namespace {

constexpr std::uint64_t kHighestNamespaceIndex = 65535;
constexpr std::uint64_t kHighestNumericId = 4294967295;
// An element index of an array value: OPC UA array lengths are Int32.
constexpr std::uint64_t kHighestElement = 2147483647;
// Larger numbers than this are kept as this, which is out of every range.
constexpr std::uint64_t kNumberCeiling = std::uint64_t{1} << 40;

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' || c == '/';
}

// A part of a symbol written without quotes, as the TIA Portal shows a
// member whose name needs none: a letter or "_", then letters, digits, "_".
bool IsPlainNameCharacter(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && IsDigit(c));
}

// Decimal digits, the whole text, capped at kNumberCeiling; none when it
// is empty or holds anything else.
std::optional<std::uint64_t> DecimalNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = std::min(kNumberCeiling, value * 10 + static_cast<std::uint64_t>(c - '0'));
  }
  return value;
}

std::string OutOfRange(std::string_view what, std::string_view number, std::uint64_t highest) {
  return std::string(what) + " " + std::string(number) + " out of range (0 to " + std::to_string(highest) +
         ")";
}

ParsedNode NotUnderstood() { return {{}, std::string(kAddressNotUnderstood), false}; }

// A GUID's 8-4-4-4-12 hex digits, in capitals; none for any other text.
std::optional<std::string> GuidText(std::string_view text) {
  constexpr std::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  if (text.size() != kShape.size()) return std::nullopt;
  std::string guid;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (kShape[i] == '-' ? c != '-' : !IsHexDigit(c)) return std::nullopt;
    guid += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return guid;
}

// Base64 with its padding: groups of four characters, the last ending in at
// most two "="; at least one byte.
bool IsBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!IsBase64Character(text[i])) return false;
  }
  return true;
}

// "[n]" at the end of `address`: the index taken off into `parsed`. False
// when the brackets hold anything but decimal digits.
bool TakeElement(std::string_view& address, ParsedNode& parsed) {
  if (!address.ends_with(']')) return true;
  const std::size_t open = address.rfind('[');
  if (open == std::string_view::npos) return false;
  const std::string_view digits = address.substr(open + 1, address.size() - open - 2);
  const std::optional<std::uint64_t> index = DecimalNumber(digits);
  if (!index) return false;
  if (*index > kHighestElement) {
    parsed.problem = OutOfRange("element index", digits, kHighestElement);
  } else {
    parsed.node.element = static_cast<std::uint32_t>(*index);
  }
  address.remove_suffix(address.size() - open);
  return true;
}

// A symbol: parts joined by ".", each quoted (any characters but `"`) or a
// plain name, the first quoted; a part but the last may carry an index
// ("Oven"."Zones"[2]."Temp"), which stays in the identifier. Every part is
// quoted in the identifier.
ParsedNode ParseSymbol(std::string_view address) {
  ParsedNode parsed;
  if (!TakeElement(address, parsed)) return NotUnderstood();
  std::string id;
  std::size_t at = 0;
  while (true) {
    std::string_view name;
    if (at < address.size() && address[at] == '"') {
      const std::size_t close = address.find('"', at + 1);
      if (close == std::string_view::npos || close == at + 1) return NotUnderstood();
      name = address.substr(at + 1, close - at - 1);
      at = close + 1;
    } else {
      if (at == 0) return NotUnderstood();
      const std::size_t start = at;
      while (at < address.size() && IsPlainNameCharacter(address[at], at == start)) ++at;
      if (at == start) return NotUnderstood();
      name = address.substr(start, at - start);
    }
    id.append("\"").append(name).append("\"");
    if (at < address.size() && address[at] == '[') {
      const std::size_t close = address.find(']', at);
      if (close == std::string_view::npos || !DecimalNumber(address.substr(at + 1, close - at - 1)) ||
          close + 1 == address.size()) {
        return NotUnderstood();
      }
      id.append(address.substr(at, close + 1 - at));
      at = close + 1;
    }
    if (at == address.size()) break;
    if (address[at] != '.') return NotUnderstood();
    id += '.';
    ++at;
  }
  parsed.node.namespaceBy = NamespaceBy::Simatic;
  parsed.node.namespaceUri = std::string(kSimaticNamespaceUri);
  parsed.node.kind = NodeIdKind::String;
  parsed.node.text = std::move(id);
  return parsed;
}

// "{[ns=<index>;|nsu=<uri>;]<i|s|g|b>=<identifier>}" and an optional "[n]".
ParsedNode ParseBracedNodeId(std::string_view address) {
  ParsedNode parsed;
  if (!TakeElement(address, parsed) || address.size() < 2 || address.back() != '}') return NotUnderstood();
  std::string_view id = address.substr(1, address.size() - 2);
  NodeAddress& node = parsed.node;
  if (id.starts_with("ns=")) {
    const std::size_t semicolon = id.find(';');
    if (semicolon == std::string_view::npos) return NotUnderstood();
    const std::string_view digits = id.substr(3, semicolon - 3);
    const std::optional<std::uint64_t> index = DecimalNumber(digits);
    if (!index) return NotUnderstood();
    if (*index > kHighestNamespaceIndex && parsed.problem.empty())
      parsed.problem = OutOfRange("namespace index", digits, kHighestNamespaceIndex);
    node.namespaceIndex = static_cast<std::uint16_t>(*index);
    id.remove_prefix(semicolon + 1);
  } else if (id.starts_with("nsu=")) {
    const std::size_t semicolon = id.find(';');
    if (semicolon == std::string_view::npos || semicolon == 4) return NotUnderstood();
    node.namespaceBy = NamespaceBy::Uri;
    node.namespaceUri = std::string(id.substr(4, semicolon - 4));
    id.remove_prefix(semicolon + 1);
  }
  if (id.size() < 3 || id[1] != '=') return NotUnderstood();
  const std::string_view value = id.substr(2);
  switch (id[0]) {
    case 'i': {
      const std::optional<std::uint64_t> number = DecimalNumber(value);
      if (!number) return NotUnderstood();
      if (*number > kHighestNumericId && parsed.problem.empty())
        parsed.problem = OutOfRange("numeric id", value, kHighestNumericId);
      node.kind = NodeIdKind::Numeric;
      node.numeric = static_cast<std::uint32_t>(*number);
      break;
    }
    case 's':
      node.kind = NodeIdKind::String;
      node.text = std::string(value);
      break;
    case 'g': {
      std::optional<std::string> guid = GuidText(value);
      if (!guid) return NotUnderstood();
      node.kind = NodeIdKind::Guid;
      node.text = std::move(*guid);
      break;
    }
    case 'b':
      if (!IsBase64(value)) return NotUnderstood();
      node.kind = NodeIdKind::Opaque;
      node.text = std::string(value);
      break;
    default:
      return NotUnderstood();
  }
  return parsed;
}

}  // namespace

std::optional<std::size_t> NodeAddressLength(std::string_view text) {
  if (!text.starts_with('"') && !text.starts_with('{')) return std::nullopt;
  const std::size_t anyColon = text.find(':');
  if (anyColon == std::string_view::npos) return std::nullopt;
  std::size_t at = 0;
  if (text[0] == '{') {
    at = text.find('}');
    if (at == std::string_view::npos) return anyColon;
  } else {
    bool quoted = false;
    for (; at < text.size() && (quoted || text[at] != ':'); ++at) {
      if (text[at] == '"') quoted = !quoted;
      if (!quoted && text[at] == ' ') return std::nullopt;
    }
    if (at == text.size()) return anyColon;
  }
  const std::size_t colon = text.find(':', at);
  if (colon == std::string_view::npos) return std::nullopt;
  if (text.substr(at, colon - at).find(' ') != std::string_view::npos) return std::nullopt;
  return colon;
}

ParsedNode ParseNodeAddress(std::string_view address) {
  if (address.starts_with('{')) return ParseBracedNodeId(address);
  if (address.starts_with('"')) return ParseSymbol(address);
  return NotUnderstood();
}

std::string NodeIdText(const NodeAddress& node, std::uint16_t namespaceIndex) {
  std::string text = "ns=" + std::to_string(namespaceIndex) + ";";
  switch (node.kind) {
    case NodeIdKind::Numeric:
      return text + "i=" + std::to_string(node.numeric);
    case NodeIdKind::String:
      return text + "s=" + node.text;
    case NodeIdKind::Guid:
      return text + "g=" + node.text;
    case NodeIdKind::Opaque:
      break;
  }
  return text + "b=" + node.text;
}

}  // namespace tolvimark
