// silent_peer.cpp -- the silent peer, on POSIX and Windows sockets.
#include "support/silent_peer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace {

#ifdef _WIN32
void CloseSocket(unsigned long long s) { closesocket(static_cast<SOCKET>(s)); }
bool WaitReadable(unsigned long long s, int ms) {
  WSAPOLLFD fd{static_cast<SOCKET>(s), POLLRDNORM, 0};
  return WSAPoll(&fd, 1, ms) > 0;
}
#else
void CloseSocket(int s) { close(s); }
bool WaitReadable(int s, int ms) {
  pollfd fd{s, POLLIN, 0};
  return poll(&fd, 1, ms) > 0;
}
#endif

#ifdef _WIN32
void SetNonBlocking(unsigned long long s) {
  u_long on = 1;
  ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on);
}
#else
void SetNonBlocking(int s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK); }
#endif

// A socket listening on `address`, port 102, with a queue of `backlog`
// waiting connections; kNoPeerSocket when it cannot be had. `where` takes the
// address.
PeerSocket Listen(const std::string& address, int backlog, sockaddr_in& where) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  const PeerSocket s = static_cast<PeerSocket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (s == kNoPeerSocket) return kNoPeerSocket;
  int reuse = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  where = {};
  where.sin_family = AF_INET;
  where.sin_port = htons(102);
  inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(s, backlog) != 0) {
    CloseSocket(s);
    return kNoPeerSocket;
  }
  return s;
}

}  // namespace

SilentPeer::SilentPeer(const std::string& address) {
  sockaddr_in where;
  listener_ = Listen(address, 64, where);
  if (listener_ != kNoSocket) acceptor_ = std::thread(&SilentPeer::Accept, this);
}

SilentPeer::~SilentPeer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (Socket c : connections_) CloseSocket(c);
  if (listener_ != kNoSocket) CloseSocket(listener_);
}

FullListener::FullListener(const std::string& address) {
  sockaddr_in where;
  listener_ = Listen(address, 0, where);
  if (listener_ == kNoSocket) return;
  // The smallest queue holds a connection or two; a few more than that fill it.
  for (int i = 0; i < 4; ++i) {
    const Socket c = static_cast<Socket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (c == kNoSocket) continue;
    SetNonBlocking(c);
    connect(c, reinterpret_cast<sockaddr*>(&where), sizeof where);
    fillers_.push_back(c);
  }
}

FullListener::~FullListener() {
  for (Socket c : fillers_) CloseSocket(c);
  if (listener_ != kNoSocket) CloseSocket(listener_);
}

void SilentPeer::Accept() {
  while (!stopping_) {
    if (!WaitReadable(listener_, 50)) continue;
    const Socket c = static_cast<Socket>(accept(listener_, nullptr, nullptr));
    if (c == kNoSocket) continue;
    connections_.push_back(c);  // held open, never answered
    ++accepted_;
  }
}

}  // namespace testing_support
