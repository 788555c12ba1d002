// peer_socket.cpp -- the test peers' socket calls on POSIX and Windows sockets.
#include "support/peer_socket.h"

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

using namespace tolvimark;

namespace tolvimark::testing_support {

namespace {

sockaddr_in Port102Of(const std::string& address) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(102);
  inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  return where;
}

PeerSocket NewTcpSocket() {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  return static_cast<PeerSocket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

}  // namespace

PeerSocket ListenOn(const std::string& address, int backlog) {
  const PeerSocket s = NewTcpSocket();
  if (s == kNoPeerSocket) return kNoPeerSocket;
  int reuse = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  const sockaddr_in where = Port102Of(address);
  if (bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(s, backlog) != 0) {
    CloseSocket(s);
    return kNoPeerSocket;
  }
  return s;
}

PeerSocket StartConnecting(const std::string& address) {
  const PeerSocket s = NewTcpSocket();
  if (s == kNoPeerSocket) return kNoPeerSocket;
#ifdef _WIN32
  u_long on = 1;
  ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on);
#else
  fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK);
#endif
  const sockaddr_in where = Port102Of(address);
  connect(s, reinterpret_cast<const sockaddr*>(&where), sizeof where);
  return s;
}

PeerSocket AcceptOn(PeerSocket listener) {
#ifdef _WIN32
  return static_cast<PeerSocket>(accept(static_cast<SOCKET>(listener), nullptr, nullptr));
#else
  return static_cast<PeerSocket>(accept(listener, nullptr, nullptr));
#endif
}

#ifdef _WIN32
void CloseSocket(PeerSocket s) { closesocket(static_cast<SOCKET>(s)); }

bool WaitReadable(PeerSocket s, int ms) {
  WSAPOLLFD fd{static_cast<SOCKET>(s), POLLRDNORM, 0};
  return WSAPoll(&fd, 1, ms) > 0;
}

bool SendAll(PeerSocket s, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = send(static_cast<SOCKET>(s), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int ReceiveSome(PeerSocket s, char* buffer, std::size_t size) {
  return recv(static_cast<SOCKET>(s), buffer, static_cast<int>(size), 0);
}
#else
void CloseSocket(PeerSocket s) { close(s); }

bool WaitReadable(PeerSocket s, int ms) {
  pollfd fd{s, POLLIN, 0};
  return poll(&fd, 1, ms) > 0;
}

bool SendAll(PeerSocket s, std::string_view bytes) {
  while (!bytes.empty()) {
    // A client that went away must not end the test with SIGPIPE.
    const ssize_t sent = send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int ReceiveSome(PeerSocket s, char* buffer, std::size_t size) {
  return static_cast<int>(recv(s, buffer, size, 0));
}
#endif

}  // namespace tolvimark::testing_support
