// peer_socket.h -- the few socket calls the test peers make, on POSIX and
// on Windows sockets: listening on port 102 of an address, waiting, sending
// and receiving.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvimark::testing_support {

#ifdef _WIN32
using PeerSocket = unsigned long long;
#else
using PeerSocket = int;
#endif
inline constexpr PeerSocket kNoPeerSocket = static_cast<PeerSocket>(-1);

/// A socket listening on `address`, port 102, with a queue of `backlog`
/// waiting connections; kNoPeerSocket when it cannot be had.
PeerSocket ListenOn(const std::string& address, int backlog);

/// A socket whose connection to `address`, port 102, is under way (it does
/// not wait for the handshake); kNoPeerSocket when none can be made.
PeerSocket StartConnecting(const std::string& address);

/// The next connection waiting on `listener`; kNoPeerSocket when none came.
PeerSocket AcceptOn(PeerSocket listener);

void CloseSocket(PeerSocket s);

/// True when `s` has something to read (or has been closed) within `ms`.
bool WaitReadable(PeerSocket s, int ms);

/// Sends all of `bytes`; false when the connection failed.
bool SendAll(PeerSocket s, std::string_view bytes);

/// Receives up to `size` bytes into `buffer`: the count, 0 when the peer
/// closed, negative on an error.
int ReceiveSome(PeerSocket s, char* buffer, std::size_t size);

}  // namespace tolvimark::testing_support
