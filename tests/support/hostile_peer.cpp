// hostile_peer.cpp -- the scripted peer: ISO-on-TCP frames in, the S7
// requests read from them, the script's bytes out; and the reply builders.
#include "support/hostile_peer.h"

#include <algorithm>

using namespace tolvimark;

namespace tolvimark::testing_support {

namespace {

constexpr std::size_t kTpktBytes = 4;
constexpr std::uint8_t kConnectionRequest = 0xE0;
constexpr std::uint8_t kConnectionConfirm = 0xD0;
constexpr std::uint8_t kData = 0xF0;
constexpr std::uint8_t kDisconnectRequest = 0x80;

std::uint8_t At(std::string_view bytes, std::size_t at) {
  return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
}

int WordAt(std::string_view bytes, std::size_t at) { return At(bytes, at) << 8 | At(bytes, at + 1); }

std::string Word(int value) {
  return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string Byte(int value) { return std::string(1, static_cast<char>(value & 0xFF)); }

// The S7 request in `pdu`: its kind, reference and what it asks for.
PeerRequest ReadRequest(std::string_view pdu, int connection) {
  PeerRequest request;
  request.connection = connection;
  request.pdu = std::string(pdu);
  if (pdu.size() < 10 || At(pdu, 0) != 0x32) return request;
  request.reference = static_cast<std::uint16_t>(WordAt(pdu, 4));
  const std::size_t parameterLength = static_cast<std::size_t>(WordAt(pdu, 6));
  const std::string_view parameters = pdu.substr(10, parameterLength);
  const std::string_view data = pdu.substr(std::min(pdu.size(), 10 + parameterLength));
  const int type = At(pdu, 1);
  if (type == 0x01 && At(parameters, 0) == 0xF0) {
    request.kind = PeerRequest::Kind::Negotiation;
  } else if (type == 0x01 && At(parameters, 0) == 0x04) {
    request.kind = PeerRequest::Kind::ReadVar;
    for (int i = 0; i < At(parameters, 1); ++i) {
      const std::size_t at = 2 + 12 * static_cast<std::size_t>(i);
      request.items.push_back(
          {At(parameters, at + 3), WordAt(parameters, at + 4), WordAt(parameters, at + 6),
           At(parameters, at + 8),
           At(parameters, at + 9) << 16 | At(parameters, at + 10) << 8 | At(parameters, at + 11)});
    }
  } else if (type == 0x07) {
    // User data: the function's group in the low four bits of its type byte.
    const int group = At(parameters, 5) & 0x0F;
    const int function = At(parameters, 6);
    request.szlSequence = At(parameters, 7);
    if (group == 0x04 && function == 0x01) {
      request.kind = PeerRequest::Kind::ReadSzl;
      request.szlNext = At(parameters, 3) == 0x08;  // the longer parameters ask for a list's next slice
      if (!request.szlNext) {
        request.szlId = WordAt(data, 4);
        request.szlIndex = WordAt(data, 6);
      }
    } else if (group == 0x07 && function == 0x01) {
      request.kind = PeerRequest::Kind::ReadClock;
    }
  }
  return request;
}

// The header of an acknowledgement with data (type 3), which carries an error word.
std::string AckData(const PeerRequest& request, std::string_view parameters, std::string_view data) {
  return "\x32\x03" + Word(0) + Word(request.reference) + Word(static_cast<int>(parameters.size())) +
         Word(static_cast<int>(data.size())) + Word(0) + std::string(parameters) + std::string(data);
}

// A user data reply (type 7) of the function group `group` and parameters
// saying whether more follows.
std::string UserData(const PeerRequest& request, int group, bool moreFollows, std::string_view data) {
  const std::string parameters = std::string("\x00\x01\x12\x08\x12", 5) + Byte(0x80 | group) + Byte(0x01) +
                                 Byte(request.szlSequence) + Byte(0) + Byte(moreFollows ? 0x01 : 0x00) +
                                 Word(0);
  return "\x32\x07" + Word(0) + Word(request.reference) + Word(static_cast<int>(parameters.size())) +
         Word(static_cast<int>(data.size())) + parameters + std::string(data);
}

}  // namespace

HostilePeer::HostilePeer(const std::string& address, PeerScript script) : script_(std::move(script)) {
  listener_ = ListenOn(address, 8);
  if (listener_ != kNoPeerSocket) server_ = std::thread(&HostilePeer::Serve, this);
}

HostilePeer::~HostilePeer() {
  stopping_ = true;
  if (server_.joinable()) server_.join();
  if (listener_ != kNoPeerSocket) CloseSocket(listener_);
}

std::vector<PeerRequest> HostilePeer::Received() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void HostilePeer::Serve() {
  // One connection at a time, as a run makes them.
  for (int number = 0; !stopping_;) {
    if (!WaitReadable(listener_, 50)) continue;
    const PeerSocket connection = AcceptOn(listener_);
    if (connection == kNoPeerSocket) continue;
    Converse(connection, number++);
    CloseSocket(connection);
  }
}

void HostilePeer::Converse(PeerSocket connection, int number) {
  std::string pending;
  int requests = 0;
  while (!stopping_ && requests < kMostRequests) {
    if (!WaitReadable(connection, 50)) continue;
    char chunk[4096];
    const int got = ReceiveSome(connection, chunk, sizeof chunk);
    if (got <= 0) return;
    pending.append(chunk, static_cast<std::size_t>(got));
    // Every whole frame received: its TPKT header gives its length.
    while (pending.size() >= kTpktBytes && pending.size() >= static_cast<std::size_t>(WordAt(pending, 2))) {
      const std::size_t length =
          std::max<std::size_t>(kTpktBytes, static_cast<std::size_t>(WordAt(pending, 2)));
      const std::string frame = pending.substr(0, length);
      pending.erase(0, length);
      const std::uint8_t type = At(frame, 5);
      if (type == kConnectionRequest) {
        // Confirmed as a PLC confirms it: the client's reference becomes the
        // destination, the parameters stay.
        std::string confirm = frame;
        confirm[5] = static_cast<char>(kConnectionConfirm);
        confirm.replace(6, 2, frame.substr(8, 2));
        confirm.replace(8, 2, Word(0x0001));
        if (!SendAll(connection, confirm)) return;
        continue;
      }
      if (type == kDisconnectRequest) return;
      if (type != kData) continue;
      const std::size_t payload = kTpktBytes + 1 + At(frame, 4);
      const PeerRequest request =
          ReadRequest(std::string_view(frame).substr(std::min(payload, frame.size())), number);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(request);
      }
      ++requests;
      const PeerReply reply = script_(request);
      if (!SendAll(connection, reply.bytes) || reply.close) return;
    }
  }
}

std::string Frame(std::string_view pdu) {
  return std::string("\x03\x00", 2) + Word(static_cast<int>(7 + pdu.size())) + "\x02\xF0\x80" +
         std::string(pdu);
}

std::string NegotiationReply(const PeerRequest& request, int pduLength) {
  // The parallel jobs as the client asked for them, then the PDU length granted.
  const std::string jobs = request.pdu.size() >= 16 ? request.pdu.substr(12, 4) : Word(1) + Word(1);
  return Frame(AckData(request, std::string("\xF0\x00", 2) + jobs + Word(pduLength), {}));
}

ReplyItem ValueItem(std::string data) {
  return {0xFF, 0x04, static_cast<std::uint16_t>(data.size() * 8), std::move(data)};
}

std::string ReadVarReply(const PeerRequest& request, const std::vector<ReplyItem>& items) {
  std::string data;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ReplyItem& item = items[i];
    data += Byte(item.code) + Byte(item.transportSize) + Word(item.length) + item.data;
    if (item.data.size() % 2 != 0 && i + 1 < items.size()) data += Byte(0);
  }
  return Frame(AckData(request, Byte(0x04) + Byte(static_cast<int>(items.size())), data));
}

std::string SzlReply(const PeerRequest& request, int recordLength, std::string_view records,
                     bool moreFollows) {
  std::string list;
  if (!request.szlNext) {
    const int count = recordLength > 0 ? static_cast<int>(records.size()) / recordLength : 0;
    list = Word(request.szlId) + Word(request.szlIndex) + Word(recordLength) + Word(count);
  }
  list += std::string(records);
  // Return code 0xFF (done), transport size 0x09 (octets), the length of what follows.
  const std::string data = "\xFF\x09" + Word(static_cast<int>(list.size())) + list;
  return Frame(UserData(request, 0x04, moreFollows, data));
}

std::string ClockReply(const PeerRequest& request, std::string_view time) {
  // A reserved byte and the century, then the time.
  const std::string clock = std::string("\x00\x20", 2) + std::string(time);
  const std::string data = "\xFF\x09" + Word(static_cast<int>(clock.size())) + clock;
  return Frame(UserData(request, 0x07, false, data));
}

std::string WithWord(std::string frame, std::size_t at, std::uint16_t value) {
  if (at + 2 <= frame.size()) frame.replace(at, 2, Word(value));
  return frame;
}

}  // namespace tolvimark::testing_support
