// How the Snap7 client waits for a PLC's reply, against small peers of our own
// on loopback: it gives up at the receive timeout on a peer that stops talking
// (and sleeps meanwhile rather than spinning, whatever signals arrive), notices
// at once a peer that closes the connection, and still reads a reply that
// arrives in pieces. And sockets numbered past 1023, which an fd_set has no
// bit for, wait as any other: a client and the simulator connect and read in a
// process that holds more than a thousand descriptors.
//
// Built with TOLVIMARK_SNAP7_WAIT_PATCHED=0 (Snap7 without the wait patch) the
// closing peers are noticed only at the timeout, with the same ISO receive
// error; the tests then check that instead.

// Snap7's header before every standard one: once std::byte is declared, its
// own `byte` typedef is ambiguous inside its headers.
// clang-format off
#include "snap7_libmain.h"
// clang-format on

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "simulator.h"
#include "support/addresses.h"
#include "support/plc.h"

#ifndef TOLVIMARK_SNAP7_WAIT_PATCHED
#define TOLVIMARK_SNAP7_WAIT_PATCHED 1
#endif

using namespace tolvimark;

namespace {

using testing_support::Address;
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

constexpr int kTimeoutMs = 1000;  // receive timeout set on every client here

// Captured from a Snap7 server: connection confirm, PDU negotiation reply and the
// reply to a read of counter 1 (its value set to 0x1234 here).
const char* const kConnectConfirm = "0300001611d00001000100c0010ac1020100c2020102";
const char* const kNegotiateReply = "0300001b02f080320300000000000800000000f0000001000101e0";
const char* const kCounterReplyHead = "0300001b02f080";  // TPKT + COTP data header
const char* const kCounterReplyBody = "3203000001000002000600000401ff0900021234";

std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// One part of what the peer does after a request: wait, then send some bytes.
struct Step {
  int pause_ms;
  std::string hex;
};

// A peer on <address>:102 that takes one connection, answers its first requests
// with `answers`, and then meets the next request with `steps`, after which it
// either closes the connection or goes silent until it is destroyed.
class FakePeer {
 public:
  FakePeer(const std::string& address, std::vector<std::string> answers, std::vector<Step> steps,
           bool close_at_end)
      : answers_(std::move(answers)), steps_(std::move(steps)), close_at_end_(close_at_end) {
    if (pipe(stop_) != 0) return;
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(102);
    inet_pton(AF_INET, address.c_str(), &sin.sin_addr);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || listen(listen_, 1) != 0) {
      error_ = "cannot listen on " + address + ":102: " + strerror(errno);
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~FakePeer() {
    if (write(stop_[1], "x", 1) < 0) {
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {conn_, listen_, stop_[0], stop_[1]})
      if (fd >= 0) close(fd);
  }
  const std::string& error() const { return error_; }

 private:
  // Waits until fd is readable (true) or the peer is stopped (false); fd -1
  // just sleeps for timeout_ms.
  bool Wait(int fd, int timeout_ms) {
    pollfd p[2] = {{stop_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    int n;
    while ((n = poll(p, fd >= 0 ? 2 : 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return n >= 0 && !(p[0].revents & POLLIN);
  }
  bool RecvAll(char* buf, size_t size) {
    for (size_t got = 0; got < size;) {
      if (!Wait(conn_, -1)) return false;
      ssize_t n = recv(conn_, buf + got, size - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += size_t(n);
    }
    return true;
  }
  bool ReadRequest() {
    char buf[1024];
    if (!RecvAll(buf, 4)) return false;
    size_t size = (size_t(uint8_t(buf[2])) << 8) | uint8_t(buf[3]);
    return size >= 4 && size <= sizeof buf && RecvAll(buf + 4, size - 4);
  }
  bool Send(const std::string& hex) {
    std::string b = Bytes(hex);
    return send(conn_, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size());
  }
  void Run() {
    if (!Wait(listen_, -1) || (conn_ = accept(listen_, nullptr, nullptr)) < 0) return;
    for (const auto& answer : answers_)
      if (!ReadRequest() || !Send(answer)) return;
    if (!ReadRequest()) return;
    for (const auto& step : steps_) {
      if (!Wait(-1, step.pause_ms) || !Send(step.hex)) return;
    }
    if (close_at_end_) {
      close(conn_);
      conn_ = -1;
    }
  }

  std::vector<std::string> answers_;
  std::vector<Step> steps_;
  bool close_at_end_;
  int stop_[2] = {-1, -1};
  int listen_ = -1;
  int conn_ = -1;
  std::thread thread_;
  std::string error_;
};

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Measured {
  int result;
  double wall_ms;
  double cpu_ms;
};

template <class F>
Measured Measure(F&& call) {
  double cpu0 = ProcessCpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  int result = call();
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return {result, wall, (ProcessCpuSeconds() - cpu0) * 1000.0};
}

// A wait on a peer that stays silent: ends at the timeout, not before and not
// much after, with the CPU idle meanwhile.
void ExpectTimedOutIdle(const Measured& m) {
  EXPECT_GE(m.wall_ms, 0.9 * kTimeoutMs);
  EXPECT_LE(m.wall_ms, kTimeoutMs + 1500.0);
  EXPECT_LT(m.cpu_ms, 0.2 * m.wall_ms) << "the wait spins instead of sleeping";
}

S7Object NewClient() {
  S7Object client = Cli_Create();
  int timeout = kTimeoutMs;
  Cli_SetParam(client, p_i32_RecvTimeout, &timeout);
  Cli_SetConnectionType(client, 1);
  return client;
}

TEST(Snap7Wait, ConnectToAPeerThatNeverAnswersEndsAtTheReceiveTimeout) {
  FakePeer peer(Address(kAddresses, 0), {}, {}, false);
  ASSERT_EQ(peer.error(), "");
  S7Object client = NewClient();
  Measured m = Measure([&] { return Cli_ConnectTo(client, Address(kAddresses, 0).c_str(), 0, 2); });
  EXPECT_EQ(m.result, int(errIsoRecvPacket | WSAETIMEDOUT));
  ExpectTimedOutIdle(m);
  Cli_Destroy(client);
}

// What the peer does once it has been asked for counter 1, and how the read ends.
enum class Outcome { Value, TimedOut, Closed };
struct ReplyCase {
  const char* name;
  std::string address;
  std::vector<Step> steps;
  bool close_at_end;
  Outcome outcome;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class CounterRead : public testing::TestWithParam<ReplyCase> {};

TEST_P(CounterRead, EndsAsPromised) {
  const ReplyCase& c = GetParam();
  FakePeer peer(c.address, {kConnectConfirm, kNegotiateReply}, c.steps, c.close_at_end);
  ASSERT_EQ(peer.error(), "");
  S7Object client = NewClient();
  ASSERT_EQ(Cli_ConnectTo(client, c.address.c_str(), 0, 2), 0);

  uint8_t counter[2] = {0, 0};
  Measured m = Measure([&] { return Cli_CTRead(client, 1, 1, counter); });
  switch (c.outcome) {
    case Outcome::Value:
      EXPECT_EQ(m.result, 0);
      EXPECT_EQ(counter[0], 0x12);
      EXPECT_EQ(counter[1], 0x34);
      break;
    case Outcome::TimedOut:
      EXPECT_EQ(m.result, int(errIsoRecvPacket | WSAETIMEDOUT));
      ExpectTimedOutIdle(m);
      break;
    case Outcome::Closed:
      if (TOLVIMARK_SNAP7_WAIT_PATCHED) {
        EXPECT_EQ(m.result, int(errIsoRecvPacket | WSAECONNRESET));
        EXPECT_LE(m.wall_ms, 0.5 * kTimeoutMs) << "a closed peer is noticed only at the timeout";
      } else {
        EXPECT_EQ(m.result, int(errIsoRecvPacket | WSAETIMEDOUT));
        ExpectTimedOutIdle(m);
      }
      break;
  }
  Cli_Destroy(client);
}

const std::string kHead = kCounterReplyHead;
const std::string kBody = kCounterReplyBody;

INSTANTIATE_TEST_SUITE_P(
    Snap7Wait, CounterRead,
    testing::Values(
        ReplyCase{
            "ReplyInPieces",
            Address(kAddresses, 1),
            {{0, kHead.substr(0, 6)}, {30, kHead.substr(6) + kBody.substr(0, 8)}, {30, kBody.substr(8)}},
            false,
            Outcome::Value},
        ReplyCase{"Silent", Address(kAddresses, 2), {}, false, Outcome::TimedOut},
        ReplyCase{
            "SilentInHeader", Address(kAddresses, 3), {{0, kHead.substr(0, 8)}}, false, Outcome::TimedOut},
        ReplyCase{"SilentInPayload",
                  Address(kAddresses, 4),
                  {{0, kHead + kBody.substr(0, 8)}},
                  false,
                  Outcome::TimedOut},
        ReplyCase{"ClosesWithoutReply", Address(kAddresses, 5), {{200, ""}}, true, Outcome::Closed},
        ReplyCase{
            "ClosesAfterHeader", Address(kAddresses, 6), {{0, kHead}, {200, ""}}, true, Outcome::Closed}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The wait sleeps in select(), which any signal cuts short; that must not end it.
TEST(Snap7Wait, SignalsDuringAWaitDoNotEndIt) {
  FakePeer peer(Address(kAddresses, 7), {kConnectConfirm, kNegotiateReply}, {}, false);
  ASSERT_EQ(peer.error(), "");
  S7Object client = NewClient();
  ASSERT_EQ(Cli_ConnectTo(client, Address(kAddresses, 7).c_str(), 0, 2), 0);

  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = [](int) {};
  sigaction(SIGALRM, &ignore, &old);
  itimerval every_100ms{{0, 100000}, {0, 100000}}, off{};
  setitimer(ITIMER_REAL, &every_100ms, nullptr);
  uint8_t counter[2];
  Measured m = Measure([&] { return Cli_CTRead(client, 1, 1, counter); });
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);

  EXPECT_EQ(m.result, int(errIsoRecvPacket | WSAETIMEDOUT));
  ExpectTimedOutIdle(m);
  Cli_Destroy(client);
}

// Every descriptor number below `first` taken (by /dev/null) while it lives,
// so that the sockets opened meanwhile are numbered from `first` on; the open
// files limit raised as far as that needs. All given back at the end.
class LowDescriptorsTaken {
 public:
  explicit LowDescriptorsTaken(int first) {
    getrlimit(RLIMIT_NOFILE, &before_);
    rlimit raised = before_;
    raised.rlim_cur =
        std::max<rlim_t>(before_.rlim_cur, std::min<rlim_t>(rlim_t(first) + 256, before_.rlim_max));
    setrlimit(RLIMIT_NOFILE, &raised);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
      if (fd >= first) {
        close(fd);
        taken_ = true;
        break;
      }
      fds_.push_back(fd);
    }
  }
  ~LowDescriptorsTaken() {
    for (int fd : fds_) close(fd);
    setrlimit(RLIMIT_NOFILE, &before_);
  }
  LowDescriptorsTaken(const LowDescriptorsTaken&) = delete;
  LowDescriptorsTaken& operator=(const LowDescriptorsTaken&) = delete;
  // False when the limit of open files stopped it short of `first`.
  bool Taken() const { return taken_; }
  rlim_t HardLimit() const { return before_.rlim_max; }

 private:
  rlimit before_{};
  std::vector<int> fds_;
  bool taken_ = false;
};

// The descriptor from `from` on (below `to`) of a TCP connection to `address`:102; -1 for none.
int ConnectionTo(const std::string& address, int from, int to) {
  for (int fd = from; fd < to; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == 102 && peer.sin_addr.s_addr == inet_addr(address.c_str()))
      return fd;
  }
  return -1;
}

TEST(Snap7Wait, SocketsNumberedPast1023ConnectAndRead) {
  constexpr int kFirst = 1100;
  const LowDescriptorsTaken low(kFirst);
  ASSERT_TRUE(low.Taken()) << "no descriptor numbered " << kFirst
                           << " or more: the hard limit of open files is " << low.HardLimit();
  // The simulator's listening socket and its connection are numbered past 1023 too.
  sim::Options options = testing_support::PlcAt(Address(kAddresses, 8));
  options.counters = {{1, {0x12, 0x34}}};
  options.dataBlocks[10] = {0, 0, 0, 0, 0x41, 0xAC, 0x00, 0x00};
  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start()) << plc.Error();

  S7Object client = NewClient();
  ASSERT_EQ(Cli_ConnectTo(client, options.address.c_str(), 0, 2), 0);
  EXPECT_GE(ConnectionTo(options.address, kFirst, kFirst + 64), kFirst)
      << "the client's socket is not past 1023";
  uint8_t counter[2] = {0, 0};
  EXPECT_EQ(Cli_CTRead(client, 1, 1, counter), 0);
  EXPECT_EQ(counter[0], 0x12);
  EXPECT_EQ(counter[1], 0x34);
  uint8_t block[4] = {0, 0, 0, 0};
  EXPECT_EQ(Cli_DBRead(client, 10, 4, 4, block), 0);
  EXPECT_EQ(block[0], 0x41);
  EXPECT_EQ(block[1], 0xAC);
  Cli_Destroy(client);
}

}  // namespace
