// silent_peer.cpp -- the silent peer and the full listener.
#include "support/silent_peer.h"

using namespace tolvimark;

namespace tolvimark::testing_support {

SilentPeer::SilentPeer(const std::string& address) {
  listener_ = ListenOn(address, 64);
  if (listener_ != kNoSocket) acceptor_ = std::thread(&SilentPeer::Accept, this);
}

SilentPeer::~SilentPeer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (Socket c : connections_) CloseSocket(c);
  if (listener_ != kNoSocket) CloseSocket(listener_);
}

FullListener::FullListener(const std::string& address) {
  listener_ = ListenOn(address, 0);
  if (listener_ == kNoSocket) return;
  // The smallest queue holds a connection or two; a few more than that fill it.
  for (int i = 0; i < 4; ++i) {
    const Socket c = StartConnecting(address);
    if (c != kNoSocket) fillers_.push_back(c);
  }
}

FullListener::~FullListener() {
  for (Socket c : fillers_) CloseSocket(c);
  if (listener_ != kNoSocket) CloseSocket(listener_);
}

void SilentPeer::Accept() {
  while (!stopping_) {
    if (!WaitReadable(listener_, 50)) continue;
    const Socket c = AcceptOn(listener_);
    if (c == kNoSocket) continue;
    connections_.push_back(c);  // held open, never answered
    ++accepted_;
  }
}

}  // namespace tolvimark::testing_support
