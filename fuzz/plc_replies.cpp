// plc_replies.cpp -- arbitrary bytes as the PLC's replies to the real
// Snap7 client, over a loopback TCP connection: no reply may make a read copy
// past its buffer, hang, or give a value the reply did not carry in full.
//
// Input: byte 0 the operation (low 3 bits) and two flags, byte 1 its
// parameter, then the replies, each as a 2-byte big-endian length and that
// many bytes. The peer answers the connection request itself and, unless
// flag kFuzzNegotiation is set, the PDU negotiation too; every further request
// it receives is answered with the next reply, its PDU reference set to the
// request's unless flag kKeepReference is set. When the replies run out the
// peer closes its side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "plc_replies.h"

#include "fuzz_check.h"
#include "plc/snap7_calls.h"

namespace {

constexpr std::uint8_t kFuzzNegotiation = 0x08;
constexpr std::uint8_t kKeepReference = 0x10;

// Where a read reply keeps its PDU reference: TPKT 4, COTP 3, then the S7
// header's protocol id, message type and two reserved bytes.
constexpr std::size_t kReferenceOffset = 4 + 3 + 4;
// What a read reply holds besides the values: TPKT, COTP, the 12-byte
// acknowledge header, the 2-byte parameter (function, item count).
constexpr std::size_t kReadReplyOverhead = 4 + 3 + 12 + 2;
// What each item adds before its bytes: return code, transport size, length.
constexpr std::size_t kItemHeader = 4;

enum class Operation : std::uint8_t { Area, Multiple, Counters, Timers, Szl, Clock, ConnectOnly, Area2 };

// The connection confirm a PLC sends to any connection request.
constexpr std::array<std::uint8_t, 22> kConnectionConfirm = {
    0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x01, 0x00, 0x01, 0x00,
    0xC0, 0x01, 0x0A, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02};

// The answer to the PDU negotiation: 240 bytes, one job at a time.
std::vector<std::uint8_t> NegotiationReply(std::uint16_t reference) {
  return {0x03, 0x00, 0x00, 0x1B, 0x02, 0xF0, 0x80, 0x32, 0x03, 0x00, 0x00,
          static_cast<std::uint8_t>(reference >> 8), static_cast<std::uint8_t>(reference), 0x00, 0x08,
          0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0};
}

struct Input {
  Operation operation = Operation::Area;
  bool fuzzNegotiation = false;
  bool keepReference = false;
  std::uint8_t parameter = 0;
  std::vector<std::vector<std::uint8_t>> replies;
};

Input Parse(const std::uint8_t* data, std::size_t size) {
  Input input;
  if (size < 2) return input;
  input.operation = static_cast<Operation>(data[0] & 0x07);
  input.fuzzNegotiation = (data[0] & kFuzzNegotiation) != 0;
  input.keepReference = (data[0] & kKeepReference) != 0;
  input.parameter = data[1];
  std::size_t at = 2;
  while (at + 2 <= size) {
    const std::size_t length = static_cast<std::size_t>(data[at]) << 8 | data[at + 1];
    at += 2;
    const std::size_t taken = std::min(length, size - at);
    input.replies.emplace_back(data + at, data + at + taken);
    at += taken;
  }
  return input;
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

// One request from the client: its whole TPKT frame, or empty when the
// client closed or sent something that is no frame.
std::vector<std::uint8_t> ReceiveFrame(int socket) {
  std::vector<std::uint8_t> frame(4);
  if (!ReceiveAll(socket, frame.data(), 4)) return {};
  const std::size_t length = static_cast<std::size_t>(frame[2]) << 8 | frame[3];
  if (length < 4) return {};
  frame.resize(length);
  if (!ReceiveAll(socket, frame.data() + 4, length - 4)) return {};
  return frame;
}

std::uint16_t ReferenceOf(const std::vector<std::uint8_t>& frame) {
  if (frame.size() < kReferenceOffset + 2) return 0;
  return static_cast<std::uint16_t>(frame[kReferenceOffset] << 8 | frame[kReferenceOffset + 1]);
}

// The PLC's side of one connection, until the replies run out or the client
// goes away.
void Serve(int socket, const Input& input) {
  std::size_t next = 0;
  bool negotiated = false;
  for (;;) {
    const std::vector<std::uint8_t> request = ReceiveFrame(socket);
    if (request.size() < 6) break;
    if (request[5] == 0xE0) {  // COTP connection request
      if (!SendAll(socket, kConnectionConfirm)) break;
      continue;
    }
    if (!negotiated && !input.fuzzNegotiation) {
      negotiated = true;
      if (!SendAll(socket, NegotiationReply(ReferenceOf(request)))) break;
      continue;
    }
    negotiated = true;
    if (next == input.replies.size()) break;
    std::vector<std::uint8_t> reply = input.replies[next++];
    if (!input.keepReference && reply.size() >= kReferenceOffset + 2) {
      const std::uint16_t reference = ReferenceOf(request);
      reply[kReferenceOffset] = static_cast<std::uint8_t>(reference >> 8);
      reply[kReferenceOffset + 1] = static_cast<std::uint8_t>(reference);
    }
    if (!SendAll(socket, reply)) break;
  }
  ::shutdown(socket, SHUT_WR);
  // Wait for the client to close, so that it reads the end of the stream
  // rather than a reset.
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

  // The next connection, or -1 when none comes within the bound; each of
  // its reads bounded too.
  int Accept() const {
    pollfd waiting{socket_, POLLIN, 0};
    if (::poll(&waiting, 1, 2000) != 1) return -1;
    const int connection = ::accept(socket_, nullptr, nullptr);
    if (connection < 0) return connection;
    timeval bound{2, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    return connection;
  }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

std::size_t ReplyBytes(const Input& input) {
  std::size_t bytes = 0;
  for (const auto& reply : input.replies) bytes += reply.size();
  return bytes;
}

// The Snap7 client as the fuzzing calls it: straight through its C calls,
// with every shape of request Snap7 takes, not only the sensor's.
class Client {
 public:
  Client() : handle_(Cli_Create()) {}
  ~Client() { Cli_Destroy(handle_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  S7Object Handle() const { return handle_; }
  void SetParam(int number, void* value) { Cli_SetParam(handle_, number, value); }
  // The bytes of the list's records the client filled in.
  int ReadSzl(int id, int index, std::size_t& records) {
    auto list = std::make_unique<TS7SZL>();
    int size = static_cast<int>(sizeof(TS7SZL));
    const int code = Cli_ReadSZL(handle_, id, index, list.get(), size);
    const std::size_t header = sizeof(list->Header);
    const std::size_t filled = size > static_cast<int>(header) ? static_cast<std::size_t>(size) - header : 0;
    const std::size_t listed =
        static_cast<std::size_t>(list->Header.LENTHDR) * static_cast<std::size_t>(list->Header.N_DR);
    records = std::min({filled, listed, sizeof(list->Data)});
    return code;
  }

 private:
  S7Object handle_;
};

// A buffer of exactly `size` bytes on the heap, so that the sanitizer sees
// every byte written past it.
std::vector<std::uint8_t> Buffer(std::size_t size) { return std::vector<std::uint8_t>(size, 0xA5); }

int Exercise(Client& client, const Input& input) {
  const std::size_t replied = ReplyBytes(input);
  switch (input.operation) {
    case Operation::Area:
    case Operation::Area2: {
      const int amount = input.parameter % 64 + 1;
      auto buffer = Buffer(static_cast<std::size_t>(amount));
      const int area = input.operation == Operation::Area ? kAreaDataBlock : kAreaMerkers;
      const int code = Cli_ReadArea(client.Handle(), area, 1, 0, amount, kWordLengthByte, buffer.data());
      if (code == 0) FUZZ_CHECK(replied >= kReadReplyOverhead + kItemHeader + static_cast<std::size_t>(amount));
      return code;
    }
    case Operation::Multiple: {
      // Up to four values of different shapes: bytes, words and a bit.
      const std::size_t count = input.parameter % 4 + 1;
      std::vector<std::vector<std::uint8_t>> buffers;
      std::vector<TS7DataItem> items;
      for (std::size_t i = 0; i < count; ++i) {
        const int shape = (input.parameter >> (2 + i)) & 1;
        const int amount = static_cast<int>(i) + 1;
        const int wordLength = i == 3 ? kWordLengthBit : shape ? kWordLengthWord : kWordLengthByte;
        const int elementBytes = wordLength == kWordLengthWord ? 2 : 1;
        const int elements = wordLength == kWordLengthBit ? 1 : amount;
        buffers.push_back(Buffer(static_cast<std::size_t>(elements * elementBytes)));
        items.push_back({kAreaDataBlock, wordLength, 0, 1, static_cast<int>(i) * 8, elements, buffers.back().data()});
      }
      int code = Cli_ReadMultiVars(client.Handle(), items.data(), static_cast<int>(items.size()));
      if (code != 0) return code;
      std::size_t needed = kReadReplyOverhead;
      for (std::size_t i = 0; i < count; ++i) {
        if (items[i].Result == 0) needed += kItemHeader + buffers[i].size();
        if (code == 0) code = items[i].Result;
      }
      FUZZ_CHECK(replied >= needed);
      return code;
    }
    case Operation::Counters: {
      const int amount = input.parameter % 3 + 1;
      auto buffer = Buffer(static_cast<std::size_t>(amount) * 2);
      const int code = Cli_CTRead(client.Handle(), input.parameter, amount, buffer.data());
      if (code == 0) FUZZ_CHECK(replied >= kReadReplyOverhead + kItemHeader + buffer.size());
      return code;
    }
    case Operation::Timers: {
      const int amount = input.parameter % 3 + 1;
      auto buffer = Buffer(static_cast<std::size_t>(amount) * 2);
      const int code =
          Cli_ReadArea(client.Handle(), kAreaTimers, 0, input.parameter, amount, kWordLengthTimer, buffer.data());
      if (code == 0) FUZZ_CHECK(replied >= kReadReplyOverhead + kItemHeader + buffer.size());
      return code;
    }
    case Operation::Szl: {
      static constexpr std::array<int, 4> kLists = {0x0424, 0x0011, 0x00A0, 0x0132};
      std::size_t records = 0;
      const int code = client.ReadSzl(kLists[input.parameter % kLists.size()], 0, records);
      if (code == 0) FUZZ_CHECK(replied >= records);
      return code;
    }
    case Operation::Clock: {
      std::tm clock{};
      int milliseconds = 0;
      return Cli_GetPlcDateTimeMs(client.Handle(), clock, milliseconds);
    }
    case Operation::ConnectOnly:
      break;
  }
  return 0;
}

}  // namespace

int ExercisePlcReplies(const std::uint8_t* data, std::size_t size, std::int32_t timeoutMs) {
  static const Listener listener;
  const Input input = Parse(data, size);
  std::thread peer([&] {
    const int connection = listener.Accept();
    if (connection >= 0) Serve(connection, input);
  });
  int code = 0;
  {
    Client client;
    std::uint16_t port = listener.Port();
    std::int32_t timeout = timeoutMs;
    client.SetParam(kParamRemotePort, &port);
    client.SetParam(kParamPingTimeout, &timeout);
    client.SetParam(kParamRecvTimeout, &timeout);
    code = Cli_ConnectTo(client.Handle(), "127.0.0.1", 0, 2);
    if (code == 0) code = Exercise(client, input);
    Cli_Disconnect(client.Handle());
  }
  peer.join();
  return code;
}
