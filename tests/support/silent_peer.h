// silent_peer.h -- a peer on port 102 that accepts TCP connections and never
// answers: a PLC that is half dead.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_socket.h"

namespace tolvimark::testing_support {

class SilentPeer {
 public:
  /// Listens on `address`, port 102, and accepts every connection.
  explicit SilentPeer(const std::string& address);
  ~SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  /// False when the address could not be bound.
  bool Listening() const { return listener_ != kNoSocket; }
  /// Connections accepted so far.
  int Accepted() const { return accepted_; }

 private:
  using Socket = PeerSocket;
  static constexpr Socket kNoSocket = kNoPeerSocket;

  void Accept();

  Socket listener_ = kNoSocket;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::vector<Socket> connections_;
  std::thread acceptor_;
};

/// A listener on port 102 that never accepts and whose queue of waiting
/// connections is full, so that a new connection's handshake is never
/// answered: a PLC whose network drops the packets.
class FullListener {
 public:
  explicit FullListener(const std::string& address);
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  /// False when the address could not be bound.
  bool Listening() const { return listener_ != kNoSocket; }

 private:
  using Socket = PeerSocket;
  static constexpr Socket kNoSocket = kNoPeerSocket;

  Socket listener_ = kNoSocket;
  std::vector<Socket> fillers_;  ///< its own connections, which fill the queue
};

}  // namespace tolvimark::testing_support
