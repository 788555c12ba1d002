// silent_peer.h -- a peer on port 102 that accepts TCP connections and never
// answers: a PLC that is half dead.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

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
#ifdef _WIN32
  using Socket = unsigned long long;
#else
  using Socket = int;
#endif
  static constexpr Socket kNoSocket = static_cast<Socket>(-1);

  void Accept();

  Socket listener_ = kNoSocket;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::vector<Socket> connections_;
  std::thread acceptor_;
};

}  // namespace testing_support
