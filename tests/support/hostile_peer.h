// hostile_peer.h -- a PLC on port 102 that answers as a script says: the
// connection request as a PLC does, every S7 request with whatever bytes the
// script returns for it (right ones, broken ones, several frames, none, or a
// closed connection). The builders below make right replies for the scripts
// to send or to break.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/peer_socket.h"

namespace tolvimark::testing_support {

/// One value a read request asks for, as the request carries it.
struct PeerItem {
  int transportSize = 0;  ///< 0x02 bytes, 0x1C counters, 0x1D timers, ...
  int amount = 0;         ///< elements asked for
  int block = 0;          ///< data block number (0 outside data blocks)
  int area = 0;           ///< 0x84 data blocks, 0x83 merkers, ...
  int address = 0;        ///< the 24-bit address: byte * 8 + bit, or a counter's or timer's number
};

/// One S7 request as the peer received it.
struct PeerRequest {
  enum class Kind { Negotiation, ReadVar, ReadSzl, ReadClock, Other };
  Kind kind = Kind::Other;
  std::uint16_t reference = 0;  ///< the PDU reference, which a reply carries back
  int connection = 0;           ///< the connection it came on, from 0
  std::vector<PeerItem> items;  ///< a read request's values
  int szlId = 0;                ///< a system status list's first request: the list and its index
  int szlIndex = 0;
  bool szlNext = false;          ///< a request for the next slice of a list
  std::uint8_t szlSequence = 0;  ///< the sequence number of a list's slices
  std::string pdu;               ///< the S7 PDU as it came
};

/// What the peer does for one request: sends `bytes` as they are (no frame,
/// one, or several), then closes the connection if `close` says so.
struct PeerReply {
  std::string bytes;
  bool close = false;
};

using PeerScript = std::function<PeerReply(const PeerRequest&)>;

class HostilePeer {
 public:
  /// Listens on `address`, port 102, and answers every S7 request of every
  /// connection as `script` says.
  HostilePeer(const std::string& address, PeerScript script);
  ~HostilePeer();
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  /// False when the address could not be bound.
  bool Listening() const { return listener_ != kNoPeerSocket; }
  /// Every S7 request received so far, in order.
  std::vector<PeerRequest> Received() const;

  /// A connection is closed after this many requests, so that a client that
  /// never stops asking still ends.
  static constexpr int kMostRequests = 1000;

 private:
  void Serve();
  // Serves one connection until either side closes it.
  void Converse(PeerSocket connection, int number);

  PeerScript script_;
  PeerSocket listener_ = kNoPeerSocket;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<PeerRequest> received_;
  std::thread server_;
};

// ---- builders of right replies ----

/// An S7 PDU in one TPKT frame with its COTP data header, marked as the last.
std::string Frame(std::string_view pdu);

/// The right answer to a negotiation: the request's jobs, `pduLength` granted.
std::string NegotiationReply(const PeerRequest& request, int pduLength = 240);

/// One value of a read reply: its return code (0xFF: done), its transport
/// size (0x04: the length counts bits, 0x09: bytes) and length, and the data
/// that follows.
struct ReplyItem {
  std::uint8_t code = 0xFF;
  std::uint8_t transportSize = 0x04;
  std::uint16_t length = 0;
  std::string data;
};

/// A value as a right reply carries it: `data` with its length in bits.
ReplyItem ValueItem(std::string data);

/// A read reply with `items` (an odd value is filled to an even length when
/// another follows), counting them as its item count.
std::string ReadVarReply(const PeerRequest& request, const std::vector<ReplyItem>& items);

/// A system status list's reply: to a first request, the list's header (the
/// record length and the count of `records`) and its records; to a request
/// for the next slice, `records` as that slice. `moreFollows` says that
/// another slice follows.
std::string SzlReply(const PeerRequest& request, int recordLength, std::string_view records,
                     bool moreFollows = false);

/// A clock reply carrying `time`, eight BCD bytes of DATE_AND_TIME (year,
/// month, day, hour, minute, second, milliseconds and weekday), or fewer.
std::string ClockReply(const PeerRequest& request, std::string_view time);

/// Where a frame built here has its fields: the S7 header's parameter
/// length, and the data length of a userdata reply's data (a list's or the
/// clock's).
inline constexpr std::size_t kParameterLengthAt = 7 + 6;
inline constexpr std::size_t kUserDataLengthAt = 7 + 10 + 12 + 2;

/// `frame` with the big-endian word at `at` set to `value`.
std::string WithWord(std::string frame, std::size_t at, std::uint16_t value);

}  // namespace tolvimark::testing_support
