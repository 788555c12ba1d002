// scripted_ua.cpp -- the scripted OPC UA connection.
#include "support/scripted_ua.h"

#include <algorithm>
#include <cstdlib>

using namespace tolvimark;

namespace tolvimark::testing_support {

namespace {

// These codes go into a value together with their names, so code and name must be changed as a
// pair.
constexpr std::uint32_t kBadNodeIdUnknown = 0x80340000;
constexpr std::uint32_t kBadIndexRangeNoData = 0x80370000;

// The elements an index range picks ("2", "0:3") from an array value; none
// when the range takes in none of them.
std::optional<UaValue> InRange(const UaValue& value, const std::string& range) {
  // Without a range the whole value is returned, which is how scalars are read; the array check
  // below would turn them away.
  if (range.empty()) return value;
  const std::size_t colon = range.find(':');
  const std::size_t first = std::strtoul(range.c_str(), nullptr, 10);
  // The number parser stops at the colon, so "0:3" gives 0 and 3, while "2" gives 2 for both ends.
  const std::size_t last = colon == std::string::npos ? first : std::strtoul(range.c_str() + colon + 1, nullptr, 10);
  if (!value.isArray || first >= value.elements.size()) return std::nullopt;
  // Copying the value first keeps its type and status, and a single picked element still counts as
  // an array.
  UaValue part = value;
  // The last index is included, hence the one added, and an end beyond the array is cut back:
  // "1:5" on three elements gives elements 1 and 2.
  part.elements.assign(value.elements.begin() + static_cast<std::ptrdiff_t>(first),
                       value.elements.begin() + static_cast<std::ptrdiff_t>(std::min(last + 1, value.elements.size())));
  return part;
}

UaValue BadValue(std::uint32_t status, std::string name) {
  UaValue value;
  value.status = status;
  value.statusName = std::move(name);
  return value;
}

// Plays the server for one connection: a call is noted in the script's list and then answered from
// the script. Answer turns a failure at the connection into a lasting state, after which the
// lookups and reads return that failure without being noted. Problems of single nodes travel as
// bad statuses inside the values, while the Read itself succeeds.
class Connection final : public UaConnection {
 public:
  explicit Connection(UaScript& script) : script_(script) { ++script_.connections; }
  ~Connection() override { --script_.connections; }

  PlcResult Connect(const UaConnectOptions& options) override {
    static constexpr const char* kModes[] = {"None", "Sign", "SignAndEncrypt"};
    // Kept before the answer is given, so a test can inspect the options of a connect that fails
    // as well.
    script_.options = options;
    // The mode's number picks its name, so the table must stay in the order of the enumeration.
    std::string call = "Connect " + options.endpoint + " " + kModes[static_cast<int>(options.mode)];
    if (!options.policy.empty()) call += " " + options.policy;
    call += options.user.empty() ? " anonymous" : " " + options.user;
    script_.calls.push_back(call);
    // Passing through Answer means that a connect failing at the connection also blocks the reads
    // after it.
    return Answer(script_.connect);
  }

  PlcResult NamespaceIndex(std::string_view uri, std::uint16_t& index) override {
    if (failed_) return failure_;
    script_.calls.push_back("NamespaceIndex " + std::string(uri));
    const auto found = script_.namespaces.find(std::string(uri));
    if (found == script_.namespaces.end()) {
      // Returned without Answer, so an unknown URI never ends the connection, and the caller's
      // index is left unchanged.
      return PlcResult::Failure(ErrorKind::NodeUnknown, UaFailureText("BadNoMatch"));
    }
    index = found->second;
    return {};
  }

  PlcResult ReadServerStatus(UaServerStatus& status) override {
    if (failed_) return failure_;
    script_.calls.push_back("ReadServerStatus");
    if (!script_.statusResult.Ok()) return Answer(script_.statusResult);
    status = script_.status;
    return {};
  }

  PlcResult Read(std::span<const UaReadNode> nodes, std::vector<UaValue>& values) override {
    if (failed_) return failure_;
    std::string call = "Read";
    for (const UaReadNode& node : nodes) {
      // "Read" alone has four characters, so a longer text means that a node is already there and
      // a comma is due.
      call += (call.size() > 4 ? ", " : " ") + NodeText(node.node);
      if (!node.indexRange.empty()) call += "[" + node.indexRange + "]";
    }
    script_.calls.push_back(call);
    // Counted up before the lookup, so the first Read is number 1. A Read of several nodes counts
    // once, and one refused because of an earlier failure is not counted.
    const auto failure = script_.readFailures.find(++reads_);
    if (failure != script_.readFailures.end()) return Answer(failure->second);
    // A failed Read returns before this and leaves the caller's values as they were. After it,
    // each node adds exactly one value, so values and nodes match by position.
    values.clear();
    for (const UaReadNode& node : nodes) {
      const auto found = script_.nodes.find(NodeText(node.node));
      if (found == script_.nodes.end()) {
        values.push_back(BadValue(kBadNodeIdUnknown, "BadNodeIdUnknown"));
      } else if (std::optional<UaValue> part = InRange(found->second, node.indexRange)) {
        values.push_back(std::move(*part));
      } else {
        values.push_back(BadValue(kBadIndexRangeNoData, "BadIndexRangeNoData"));
      }
    }
    return {};
  }

  // Only noted: the failure state stays, and ConnectionFailed still reports it afterwards.
  void Disconnect() override { script_.calls.push_back("Disconnect"); }
  bool ConnectionFailed() const override { return failed_; }

 private:
  PlcResult Answer(const PlcResult& result) {
    // Other failures are passed on without being kept, so the next call is answered from the
    // script again.
    if (result.AtConnection()) {
      failed_ = true;
      failure_ = result;
    }
    return result;
  }

  UaScript& script_;
  int reads_ = 0;
  bool failed_ = false;
  PlcResult failure_;
};

}  // namespace

std::string NodeText(const UaNodeId& node) {
  // Indexed by the node's kind, so the order must follow the enumeration. Namespace 4 with the
  // string "A" gives "ns=4;s=A", the form in which the script's nodes are looked up.
  static constexpr const char* kKinds[] = {"i=", "s=", "g=", "b="};
  const std::string ns = "ns=" + std::to_string(node.namespaceIndex) + ";" + kKinds[static_cast<int>(node.kind)];
  return ns + (node.kind == UaNodeId::Kind::Numeric ? std::to_string(node.numeric) : node.text);
}

UaValue UaScalar(UaType type, UaElement element, std::uint32_t status, std::string statusName) {
  UaValue value;
  value.status = status;
  value.statusName = std::move(statusName);
  value.type = type;
  value.empty = false;
  value.elements.push_back(std::move(element));
  return value;
}

UaValue UaArray(UaType type, std::vector<UaElement> elements) {
  UaValue value;
  value.statusName = "Good";
  value.type = type;
  value.isArray = true;
  // Set even when there are no elements, so an array of length zero stays distinct from a value
  // that holds nothing.
  value.empty = false;
  value.elements = std::move(elements);
  return value;
}

UaConnector ScriptedUaConnector(UaScript& script) {
  // The trace is not used; the script is captured by reference and shared by every connection
  // made.
  return [&script](Trace&) -> std::unique_ptr<UaConnection> { return std::make_unique<Connection>(script); };
}

std::vector<std::string> UaReads(const UaScript& script) {
  std::vector<std::string> reads;
  std::copy_if(script.calls.begin(), script.calls.end(), std::back_inserter(reads),
               [](const std::string& call) { return call.starts_with("Read "); });
  return reads;
}

}  // namespace tolvimark::testing_support
