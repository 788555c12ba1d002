// ua_replies.cpp -- arbitrary bytes as an OPC UA server's replies to the
// real client, over loopback TCP: no reply may make the client crash, hang
// past its bound, or fail other than with a failure of its own.
//
// Input: byte 0 the flags of ua_replies.h, then the replies, each a 2-byte
// big-endian length and that many bytes. The peer reads the client's
// messages one by one (HEL, OPN, MSG; a CLO needs no answer) and answers each
// with the next reply, whatever its bytes: an ACK, an OPN response, a
// response to GetEndpoints, CreateSession, ActivateSession, Read,
// CloseSession, several chunks or none that parse. Unless kUaKeepIds is set,
// each chunk of a reply that is an OPN or MSG gets the request's id and the
// peer's next sequence number, so that a reply recorded once still fits the
// request it answers. The loopback addresses a reply names become this
// peer's (see Replies::ReplacePorts). When the replies run out the peer
// closes, or with kUaSilentAtEnd stays silent until the client goes. With kUaWithUser the
// client first reads the endpoints on a connection of its own; the peer
// answers every connection from the same replies.
#include "ua_replies.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "core/trace.h"
#include "fuzz_check.h"
#include "plc/open62541_connection.h"
#include "plc/read_nodes.h"
#include "plc/ua_connection.h"

namespace {

using tolvimark::PlcResult;
using tolvimark::UaNodeId;
using tolvimark::UaReadNode;

constexpr std::string_view kSimaticNamespace = "http://www.siemens.com/simatic-s7-opcua";
// The largest message the peer takes from the client.
constexpr std::size_t kMaxMessage = 1 << 20;

struct Input {
  std::uint8_t flags = 0;
  std::vector<std::vector<std::uint8_t>> replies;
};

Input Parse(const std::uint8_t* data, std::size_t size) {
  Input input;
  if (size == 0) return input;
  input.flags = data[0];
  std::size_t at = 1;
  while (at + 2 <= size) {
    const std::size_t length = static_cast<std::size_t>(data[at]) << 8 | data[at + 1];
    at += 2;
    const std::size_t taken = std::min(length, size - at);
    input.replies.emplace_back(data + at, data + at + taken);
    at += taken;
  }
  return input;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where a chunk's sequence header lies: after the message header and the
// channel id, behind the token id (MSG, CLO) or the asymmetric security
// header's three length-prefixed fields (OPN); none when the chunk is no such
// chunk or too short.
std::optional<std::size_t> SequenceHeaderOffset(std::span<const std::uint8_t> chunk) {
  if (chunk.size() < 12) return std::nullopt;
  const std::string_view type(reinterpret_cast<const char*>(chunk.data()), 3);
  std::size_t at = 12;
  if (type == "MSG" || type == "CLO") {
    at += 4;
  } else if (type == "OPN") {
    for (int field = 0; field < 3; ++field) {
      if (at + 4 > chunk.size()) return std::nullopt;
      const auto length = static_cast<std::int32_t>(Le32(chunk.data() + at));
      at += 4;
      if (length > 0) at += static_cast<std::size_t>(length);
    }
  } else {
    return std::nullopt;
  }
  if (at + 8 > chunk.size()) return std::nullopt;
  return at;
}

// Whether a message's body starts with a NodeId that decodes, as the
// response's type id must. open62541 1.4.19 fails such a response while
// connecting by clearing a response it never initialised (processMSGResponse,
// src/client/ua_client.c: a bad free, or worse, of stack bytes); until that
// is mended there, the peer closes the connection instead of sending one.
bool TypeIdDecodes(std::span<const std::uint8_t> body) {
  if (body.empty()) return false;
  const std::size_t left = body.size() - 1;
  switch (body[0] & 0x3F) {
    case 0:  // two bytes
      return left >= 1;
    case 1:  // four bytes
      return left >= 3;
    case 2:  // numeric
      return left >= 6;
    case 3:  // string
    case 5: {  // byte string
      if (left < 6) return false;
      const auto length = static_cast<std::int32_t>(Le32(body.data() + 3));
      return length <= 0 || static_cast<std::size_t>(length) <= left - 6;
    }
    case 4:  // GUID
      return left >= 18;
    default:
      return false;
  }
}

// Reads the fields of a message's body, as far as they go.
class BodyReader {
 public:
  explicit BodyReader(std::span<const std::uint8_t> body) : body_(body) {}
  bool Skip(std::size_t bytes) {
    if (bytes > body_.size() - at_) return false;
    at_ += bytes;
    return true;
  }
  std::optional<std::uint8_t> Byte() {
    if (!Skip(1)) return std::nullopt;
    return body_[at_ - 1];
  }
  std::optional<std::uint32_t> U32() {
    if (!Skip(4)) return std::nullopt;
    return Le32(body_.data() + at_ - 4);
  }
  std::optional<std::int64_t> I64() {
    const auto low = U32();
    const auto high = U32();
    if (!low || !high) return std::nullopt;
    return static_cast<std::int64_t>(std::uint64_t{*high} << 32 | *low);
  }
  bool String() {
    const auto length = U32();
    return length && (static_cast<std::int32_t>(*length) <= 0 || Skip(*length));
  }
  bool NodeId() {
    if (!TypeIdDecodes(body_.subspan(at_))) return false;
    const std::uint8_t encoding = body_[at_] & 0x3F;
    Skip(1);
    if (encoding == 3 || encoding == 5) return Skip(2) && String();
    static constexpr std::array<std::size_t, 5> kSizes{1, 3, 6, 0, 18};
    return Skip(kSizes[encoding]);
  }
  bool DiagnosticInfo(int depth = 0) {
    if (depth > 100 || !Skip(1)) return false;
    const std::uint8_t mask = body_[at_ - 1];
    for (const std::uint8_t field : {0x01, 0x02, 0x08, 0x04}) {
      if ((mask & field) && !Skip(4)) return false;
    }
    if ((mask & 0x10) && !String()) return false;
    if ((mask & 0x20) && !Skip(4)) return false;
    return !(mask & 0x40) || DiagnosticInfo(depth + 1);
  }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t at_ = 0;
};

// The CreatedAt of an OPN response's security token, if its body gets so far:
// type id, response header (time stamp, handle, result, diagnostics, string
// table, additional header), protocol version, channel and token ids.
std::optional<std::int64_t> TokenCreatedAt(std::span<const std::uint8_t> body) {
  BodyReader reader(body);
  if (!reader.NodeId() || !reader.Skip(8 + 4 + 4) || !reader.DiagnosticInfo()) return std::nullopt;
  const auto strings = reader.U32();
  if (!strings) return std::nullopt;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(*strings); ++i) {
    if (!reader.String()) return std::nullopt;
  }
  const auto encoding = reader.NodeId() ? reader.Byte() : std::nullopt;
  if (!encoding || (*encoding != 0 && !reader.String())) return std::nullopt;
  if (!reader.Skip(4 + 4 + 4)) return std::nullopt;
  return reader.I64();
}

// Whether an OPN response's CreatedAt is far enough from any clock that
// open62541 1.4.19 overflows a signed subtraction with it (processOPNResponse,
// src/client/ua_client_connect.c, comparing it with the wall clock: undefined
// behaviour); until that is mended there, the peer closes the connection
// instead of sending one.
bool OverflowsClock(std::int64_t createdAt) {
  return createdAt < std::numeric_limits<std::int64_t>::min() / 2 ||
         createdAt > std::numeric_limits<std::int64_t>::max() / 2;
}

// Whether the client may be sent `reply`: each message that starts in it
// has a type id that decodes (see TypeIdDecodes), each OPN response a
// CreatedAt the client can compare (see OverflowsClock).
bool Sendable(std::span<const std::uint8_t> reply) {
  bool starts = true;
  for (std::size_t at = 0; at + 8 <= reply.size();) {
    const std::size_t length = Le32(reply.data() + at + 4);
    if (length < 8 || length > reply.size() - at) break;
    const std::span<const std::uint8_t> chunk = reply.subspan(at, length);
    if (std::string_view(reinterpret_cast<const char*>(chunk.data()), 3) == "OPN") {
      const std::optional<std::size_t> sequenceAt = SequenceHeaderOffset(chunk);
      const std::optional<std::int64_t> createdAt =
          sequenceAt ? TokenCreatedAt(chunk.subspan(*sequenceAt + 8)) : std::nullopt;
      if (createdAt && OverflowsClock(*createdAt)) return false;
    }
    if (std::string_view(reinterpret_cast<const char*>(chunk.data()), 3) == "MSG") {
      // The body follows the sequence header; a final chunk ('F') or an
      // abort ('A') ends a message, an intermediate one ('C') goes on.
      if (starts && chunk[3] != 'A' && !TypeIdDecodes(chunk.subspan(std::min<std::size_t>(24, length)))) {
        return false;
      }
      starts = chunk[3] != 'C';
    }
    at += length;
  }
  return true;
}

bool SendAll(int socket, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

bool ReceiveAll(int socket, std::uint8_t* into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(socket, into, size, 0);
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// One message from the client, or empty when it closed or sent no message.
std::vector<std::uint8_t> ReceiveMessage(int socket) {
  std::vector<std::uint8_t> message(8);
  if (!ReceiveAll(socket, message.data(), 8)) return {};
  const std::size_t length = Le32(message.data() + 4);
  if (length < 8 || length > kMaxMessage) return {};
  message.resize(length);
  if (!ReceiveAll(socket, message.data() + 8, length - 8)) return {};
  return message;
}

// The replies, shared by every connection the client makes.
class Replies {
 public:
  Replies(const Input& input, std::uint16_t port) : input_(input), port_(std::to_string(port)) {}
  bool Empty() const { return next_ == input_.replies.size(); }
  // The next reply, fitted to `request` unless the input keeps its ids.
  std::vector<std::uint8_t> Next(std::span<const std::uint8_t> request) {
    std::vector<std::uint8_t> reply = input_.replies[next_++];
    ReplacePorts(reply);
    if (input_.flags & kUaKeepIds) return reply;
    const std::optional<std::size_t> requestAt = SequenceHeaderOffset(request);
    if (!requestAt) return reply;
    const std::uint32_t requestId = Le32(request.data() + *requestAt + 4);
    for (std::size_t at = 0; at + 8 <= reply.size();) {
      const std::size_t length = Le32(reply.data() + at + 4);
      if (length < 8 || length > reply.size() - at) break;
      const std::span<std::uint8_t> chunk(reply.data() + at, length);
      if (const std::optional<std::size_t> sequenceAt = SequenceHeaderOffset(chunk)) {
        // An OPN response starts the channel's numbering afresh.
        if (chunk[0] == 'O') sequence_ = Le32(chunk.data() + *sequenceAt);
        else PutLe32(chunk.data() + *sequenceAt, ++sequence_);
        PutLe32(chunk.data() + *sequenceAt + 4, requestId);
      }
      at += length;
    }
    return reply;
  }

 private:
  // The server names its address in its replies (FindServers, endpoints),
  // and the client reconnects to another one: each loopback address of a
  // recorded server, its port five digits as every ephemeral port's, gets
  // this peer's port.
  void ReplacePorts(std::vector<std::uint8_t>& reply) const {
    static constexpr std::string_view kAddress = "opc.tcp://127.0.0.1:";
    if (port_.size() != 5) return;
    for (auto at = reply.begin();;) {
      at = std::search(at, reply.end(), kAddress.begin(), kAddress.end());
      if (at == reply.end() || reply.end() - at < static_cast<std::ptrdiff_t>(kAddress.size() + 5)) return;
      at += static_cast<std::ptrdiff_t>(kAddress.size());
      if (std::all_of(at, at + 5, [](std::uint8_t c) { return c >= '0' && c <= '9'; })) {
        at = std::copy(port_.begin(), port_.end(), at);
      }
    }
  }

  const Input& input_;
  const std::string port_;
  std::size_t next_ = 0;
  std::uint32_t sequence_ = 0;
};

// The server's side of one connection, until the replies run out or the
// client goes away.
void Serve(int socket, Replies& replies, bool silentAtEnd) {
  for (;;) {
    const std::vector<std::uint8_t> request = ReceiveMessage(socket);
    if (request.empty()) break;
    if (std::string_view(reinterpret_cast<const char*>(request.data()), 3) == "CLO") continue;
    if (replies.Empty()) {
      if (silentAtEnd) continue;
      break;
    }
    const std::vector<std::uint8_t> reply = replies.Next(request);
    if (!Sendable(reply) || !SendAll(socket, reply)) break;
  }
  ::shutdown(socket, SHUT_WR);
  std::array<std::uint8_t, 512> drain{};
  while (::recv(socket, drain.data(), drain.size(), 0) > 0) {
  }
  ::close(socket);
}

class Listener {
 public:
  Listener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    FUZZ_CHECK(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(::listen(socket_, 4) == 0);
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(socket_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t Port() const { return port_; }

  // The next connection, or -1 when none comes within `waitMs`; each of its
  // reads bounded too, so that a client that neither sends nor closes ends it.
  int Accept(int waitMs) const {
    pollfd waiting{socket_, POLLIN, 0};
    if (::poll(&waiting, 1, waitMs) != 1) return -1;
    const int connection = ::accept(socket_, nullptr, nullptr);
    if (connection < 0) return connection;
    timeval bound{15, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    return connection;
  }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

bool IsClientFailure(const PlcResult& result) {
  return !result.Ok() && result.Text().starts_with("OPC UA : ") && result.Text().size() > 9;
}

// A call of the client, timed against its bound (each wait the timeout, a
// call up to three of them, and two seconds for a loaded machine), its
// failure checked to be the client's own, and none but a failure once the
// connection failed.
class Calls {
 public:
  Calls(tolvimark::UaConnection& connection, const tolvimark::Trace& trace, std::int32_t timeoutMs, bool checkBounds)
      : connection_(connection),
        trace_(trace),
        checkBounds_(checkBounds),
        bound_(std::chrono::milliseconds(2000 + 3 * timeoutMs)) {}

  // Disconnecting and deleting the client, timed against the same bound.
  void End(std::unique_ptr<tolvimark::UaConnection>& connection) {
    const auto started = std::chrono::steady_clock::now();
    connection->Disconnect();
    connection.reset();
    FUZZ_CHECK(!checkBounds_ || std::chrono::steady_clock::now() - started <= bound_);
  }

  template <typename Call>
  bool Make(Call call) {
    const bool failedBefore = connection_.ConnectionFailed();
    const auto started = std::chrono::steady_clock::now();
    const PlcResult result = call();
    const auto took = std::chrono::steady_clock::now() - started;
    if (took > bound_ && std::getenv("TOLVIMARK_FUZZ_TRACE") != nullptr) {
      std::fprintf(stderr, "%lld ms: %s\n%s\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                   result.Text().c_str(), trace_.Text().c_str());
    }
    FUZZ_CHECK(!checkBounds_ || took <= bound_);
    FUZZ_CHECK(result.Ok() || IsClientFailure(result));
    FUZZ_CHECK(!(failedBefore && result.Ok()));
    FUZZ_CHECK(!result.AtConnection() || connection_.ConnectionFailed());
    return result.Ok();
  }

 private:
  tolvimark::UaConnection& connection_;
  const tolvimark::Trace& trace_;
  bool checkBounds_;
  std::chrono::steady_clock::duration bound_;
};

UaReadNode StringNode(std::uint16_t ns, const char* text, const char* range = "") {
  UaReadNode node;
  node.node.namespaceIndex = ns;
  node.node.kind = UaNodeId::Kind::String;
  node.node.text = text;
  node.indexRange = range;
  return node;
}

// The nodes read: scalars and arrays of several types, one element of an
// array, an unknown node, ids of every kind.
std::vector<UaReadNode> NodesToRead(std::uint16_t simatic) {
  std::vector<UaReadNode> nodes{
      StringNode(simatic, "\"Oven\".\"Temp\""),  StringNode(simatic, "\"Oven\".\"Levels\""),
      StringNode(simatic, "\"Oven\".\"Levels\"", "2"), StringNode(simatic, "\"Oven\".\"Name\""),
      StringNode(simatic, "\"Oven\".\"Stamp\""), StringNode(simatic, "\"Oven\".\"Broken\""),
      StringNode(simatic, "\"Oven\".\"Missing\""),
  };
  UaReadNode numeric;
  numeric.node.namespaceIndex = static_cast<std::uint16_t>(simatic + 1);
  numeric.node.numeric = 1001;
  nodes.push_back(numeric);
  UaReadNode guid;
  guid.node.namespaceIndex = 1;
  guid.node.kind = UaNodeId::Kind::Guid;
  guid.node.text = "72962B91-FA75-4AE6-8D28-B404DC7DAF63";
  nodes.push_back(guid);
  UaReadNode opaque;
  opaque.node.namespaceIndex = 1;
  opaque.node.kind = UaNodeId::Kind::Opaque;
  opaque.node.text = "AAEC";
  nodes.push_back(opaque);
  return nodes;
}

}  // namespace

int ExerciseUaClient(const std::string& endpoint, bool withUser, std::int32_t timeoutMs, bool checkBounds) {
  tolvimark::Trace trace = tolvimark::Trace::Buffered();
  std::unique_ptr<tolvimark::UaConnection> connection = tolvimark::MakeOpen62541Connection(trace);
  Calls calls(*connection, trace, timeoutMs, checkBounds);
  tolvimark::UaConnectOptions options;
  options.endpoint = endpoint;
  options.timeoutMs = timeoutMs;
  if (withUser) {
    options.user = "operator";
    options.password = "secret";
  }
  int steps = 0;
  bool ok = calls.Make([&] { return connection->Connect(options); });
  steps += ok;

  std::uint16_t simatic = 3;
  const bool indexed = calls.Make([&] { return connection->NamespaceIndex(kSimaticNamespace, simatic); });
  ok = ok && indexed;
  steps += ok;

  tolvimark::UaServerStatus status;
  const bool statusRead = calls.Make([&] { return connection->ReadServerStatus(status); });
  ok = ok && statusRead;
  steps += ok;

  const std::vector<UaReadNode> nodes = NodesToRead(simatic);
  bool read = true;
  std::size_t at = 0;
  for (const std::size_t size : tolvimark::ReadSizes(nodes.size(), status.maxNodesPerRead)) {
    std::vector<tolvimark::UaValue> values;
    const std::span<const UaReadNode> part(nodes.data() + at, size);
    const bool partRead = calls.Make([&] { return connection->Read(part, values); });
    if (partRead) FUZZ_CHECK(values.size() == size);
    read = read && partRead;
    at += size;
  }
  ok = ok && read;
  steps += ok;
  calls.End(connection);
  // The client's trace, to see what an input did: TOLVIMARK_FUZZ_TRACE=1.
  if (std::getenv("TOLVIMARK_FUZZ_TRACE") != nullptr) std::fprintf(stderr, "%s\n", trace.Text().c_str());
  return steps;
}

int ExerciseUaReplies(const std::uint8_t* data, std::size_t size, std::int32_t timeoutMs, bool checkBounds) {
  static const Listener listener;
  const Input input = Parse(data, size);
  Replies replies(input, listener.Port());
  std::atomic<bool> done{false};
  std::thread peer([&] {
    while (!done) {
      const int connection = listener.Accept(20);
      if (connection >= 0) Serve(connection, replies, (input.flags & kUaSilentAtEnd) != 0);
    }
  });
  const int steps = ExerciseUaClient("opc.tcp://127.0.0.1:" + std::to_string(listener.Port()),
                                     (input.flags & kUaWithUser) != 0, timeoutMs, checkBounds);
  done = true;
  peer.join();
  return steps;
}
