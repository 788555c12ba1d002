// exporter_load_test.cpp -- tolvimark-exporter under probes at once and
// against PLCs that do not answer in time: the bound of a probe, the limit of
// probes connecting at once, one connection per PLC however many probes want
// it, many PLCs probed side by side, each answered with its own values, and
// more probes at once than 1024 descriptors hold, each answered. And against
// clients and servers that take their time: a scrape timeout of an hour, a
// name server that never answers, requests queued behind clients that send a
// byte a second, and a stop while they do.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <iterator>
#include <latch>
#include <mutex>
#include <thread>

#include "e2e/plc_runs.h"
#include "exporter/exporter_fixture.h"
#include "support/document_checks.h"
#include "support/silent_peer.h"

using namespace tolvimark;

using namespace testing_support;
using namespace exporter_test;
using e2e::Header;
using e2e::StartPlc;
namespace sim = tolvimark::sim;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);
constexpr int kPorts = 19750;  // one port per test, numbered below

// A PLC whose counter 1 holds `pieces`, with counter 12 and a REAL beside it.
sim::Options LinePlc(const std::string& address, int pieces) {
  sim::Options options = e2e::PlcAt(address);
  options.counters = {{1, {static_cast<std::uint8_t>(pieces >> 8), static_cast<std::uint8_t>(pieces)}},
                      {12, {0x01, 0x2C}}};
  options.dataBlocks[10] = {0, 0, 0, 0, 0x41, 0xAC, 0x00, 0x00};
  return options;
}
const std::string kLineItems = "* Z1:Pieces;pcs\r\n* Z12:Press strokes\r\n* DB10.DBD4:Oven;\xb0" "C;Real\r\n";

// Runs `probes` GETs of the exporter at once, each on a client of its own; their answers in order.
std::vector<Answer> AtOnce(const Exporter& exporter, const std::vector<std::string>& probes) {
  std::vector<Answer> answers(probes.size());
  std::latch start(static_cast<std::ptrdiff_t>(probes.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    threads.emplace_back([&, i] {
      httplib::Client client = exporter.Client();
      start.arrive_and_wait();
      answers[i] = Get(client, probes[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return answers;
}

// The open files limit of this process (and so of the exporter it starts)
// raised to `wanted`, or as far as the hard limit allows, while it lives.
class OpenFilesRaised {
 public:
  explicit OpenFilesRaised(rlim_t wanted) {
    getrlimit(RLIMIT_NOFILE, &before_);
    rlimit raised = before_;
    raised.rlim_cur = std::max(before_.rlim_cur, std::min(wanted, before_.rlim_max));
    setrlimit(RLIMIT_NOFILE, &raised);
    getrlimit(RLIMIT_NOFILE, &now_);
  }
  ~OpenFilesRaised() { setrlimit(RLIMIT_NOFILE, &before_); }
  OpenFilesRaised(const OpenFilesRaised&) = delete;
  OpenFilesRaised& operator=(const OpenFilesRaised&) = delete;
  rlim_t Limit() const { return now_.rlim_cur; }

 private:
  rlimit before_{};
  rlimit now_{};
};

// A GET of `path` on a connection of its own to 127.0.0.1:`port`, asking for
// the connection to be closed after the answer; -1 when it could not be sent.
int SendGet(int port, const std::string& path, const std::string& headerLines) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + "Connection: close\r\n\r\n";
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(sock);
    return -1;
  }
  return sock;
}

// An answer as read off its connection: the status (0: none came) and the body.
struct RawAnswer {
  int status = 0;
  std::string body;
};

// Reads each connection until the exporter closes it, or for at most
// `patience`, then closes it; the answers in the order of `sockets`.
std::vector<RawAnswer> ReadAnswers(const std::vector<int>& sockets, std::chrono::seconds patience) {
  std::vector<std::string> received(sockets.size());
  std::vector<pollfd> open;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i] < 0) continue;
    open.push_back({sockets[i], POLLIN, 0});
    index.push_back(i);
  }
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!open.empty() && std::chrono::steady_clock::now() < end) {
    if (::poll(open.data(), open.size(), 100) <= 0) continue;
    for (std::size_t k = open.size(); k-- > 0;) {
      if (open[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(open[k].fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        received[index[k]].append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
      index.erase(index.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  for (const int sock : sockets)
    if (sock >= 0) ::close(sock);
  std::vector<RawAnswer> answers(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const std::string& text = received[i];
    const std::size_t bodyAt = text.find("\r\n\r\n");
    if (!text.starts_with("HTTP/1.1 ") || text.size() < 12 || bodyAt == std::string::npos) continue;
    answers[i].status = std::stoi(text.substr(9, 3));
    answers[i].body = text.substr(bodyAt + 4);
  }
  return answers;
}

// A socket of `type` bound to `address`:`port`; -1 when it cannot be had.
int BoundSocket(int type, const std::string& address, int port) {
  const int sock = ::socket(AF_INET, type, 0);
  if (sock < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

// Silent PLCs on `count` ports of one address, from `first` on: each listens
// and never accepts, so a connection is made (the system's queue takes it)
// and nothing is ever answered on it. Each port is a PLC of its own.
class SilentPorts {
 public:
  SilentPorts(const std::string& address, int first, int count) {
    for (int port = first; port < first + count; ++port) {
      const int sock = BoundSocket(SOCK_STREAM, address, port);
      if (sock >= 0 && ::listen(sock, 8) == 0) {
        sockets_.push_back(sock);
      } else if (sock >= 0) {
        ::close(sock);
      }
    }
    listening_ = static_cast<int>(sockets_.size()) == count;
  }
  ~SilentPorts() {
    for (const int sock : sockets_) ::close(sock);
  }
  SilentPorts(const SilentPorts&) = delete;
  SilentPorts& operator=(const SilentPorts&) = delete;
  bool Listening() const { return listening_; }

 private:
  std::vector<int> sockets_;
  bool listening_ = false;
};

// A name server on `address`, port 53, that takes every query and answers
// none; it counts what it was sent.
class SilentNameServer {
 public:
  explicit SilentNameServer(const std::string& address) : sock_(BoundSocket(SOCK_DGRAM, address, 53)) {
    if (sock_ >= 0) reader_ = std::thread([this] { Read(); });
  }
  ~SilentNameServer() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (sock_ >= 0) ::close(sock_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;
  bool Listening() const { return sock_ >= 0; }
  int Queries() const { return queries_; }

 private:
  void Read() {
    timeval wait{0, 50000};
    ::setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char datagram[512];
    while (!stopping_) {
      if (::recv(sock_, datagram, sizeof datagram, 0) > 0) ++queries_;
    }
  }

  int sock_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> queries_{0};
  std::thread reader_;
};

// Clients of the exporter that each send the start of a request and then one
// byte a second, never finishing it, until they are closed.
class TricklingClients {
 public:
  TricklingClients(int port, int count) {
    for (int i = 0; i < count; ++i) {
      const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(static_cast<std::uint16_t>(port));
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (sock < 0 || ::connect(sock, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        if (sock >= 0) ::close(sock);
        continue;
      }
      sockets_.push_back(sock);
    }
    sent_.assign(sockets_.size(), 0);
    sender_ = std::thread([this] { Trickle(); });
  }
  ~TricklingClients() { Close(); }
  TricklingClients(const TricklingClients&) = delete;
  TricklingClients& operator=(const TricklingClients&) = delete;

  int Connected() const { return static_cast<int>(sockets_.size()); }
  /// Connections the exporter has not closed.
  int StillOpen() const {
    int open = 0;
    for (const int sock : sockets_) {
      pollfd p{sock, POLLIN, 0};
      char byte = 0;
      if (::poll(&p, 1, 0) == 0 || ::recv(sock, &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0) ++open;
    }
    return open;
  }
  /// Bytes of the trickle every connection has sent at least.
  int LeastSent() {
    const std::lock_guard lock(mutex_);
    return sent_.empty() ? 0 : *std::min_element(sent_.begin(), sent_.end());
  }
  void Close() {
    stopping_ = true;
    if (sender_.joinable()) sender_.join();
    for (const int sock : sockets_) ::close(sock);
    sockets_.clear();
  }

 private:
  void Trickle() {
    for (const int sock : sockets_) Send(sock, "GET /-/healthy HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    while (!stopping_) {
      for (std::size_t i = 0; i < sockets_.size(); ++i) {
        if (!Send(sockets_[i], "a")) continue;
        const std::lock_guard lock(mutex_);
        ++sent_[i];
      }
      for (int tick = 0; tick < 20 && !stopping_; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  static bool Send(int sock, std::string_view bytes) {
    return ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  std::vector<int> sockets_;
  std::mutex mutex_;
  std::vector<int> sent_;
  std::atomic<bool> stopping_{false};
  std::thread sender_;
};

}  // namespace

// A PLC that takes the connection and never answers: the probe ends within its
// bound (plus a margin for a loaded machine, a bound of correctness, not of
// speed), whether the bound comes from the scrape timeout header less the
// offset, from --probe.timeout, or is the floor of 0.1 s. Below 2.3 s not even
// the shortest waits of a run fit (2 s + 3 x 100 ms), so the probe answers the
// timeout document; from a bound that they fit in on, the run's waits are set
// from it and the run ends by itself with its own connection error.
TEST(ExporterBounds, ASilentPlcIsAnsweredWithinTheBound) {
  Sandbox box;
  const struct {
    const char* header;  // X-Prometheus-Scrape-Timeout-Seconds; nullptr: none
    double bound;
    const char* shown;   // as the timeout document shows the bound; nullptr: the run's own error
  } cases[] = {{nullptr, 2, "2"}, {"2", 1.5, "1.5"}, {"0.3", 0.1, "0.1"}, {"3", 2.5, nullptr}};
  constexpr int kCases = static_cast<int>(std::size(cases));
  std::vector<std::unique_ptr<SilentPeer>> peers;
  for (int i = 0; i < kCases; ++i) {
    peers.push_back(std::make_unique<SilentPeer>(Address(kAddresses, i)));
    ASSERT_TRUE(peers.back()->Listening());
    box.Write("Silent" + std::to_string(i) + ".prf", Header(Address(kAddresses, i)) + kLineItems);
  }
  Exporter exporter(box, Port(kPorts, 0), {"--probe.timeout=2s", "--probe.timeout-offset=500ms"});
  httplib::Client client = exporter.Client();
  for (int i = 0; i < kCases; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.header != nullptr ? std::string("header ") + c.header : "no header");
    httplib::Headers headers;
    if (c.header != nullptr) headers.emplace("X-Prometheus-Scrape-Timeout-Seconds", c.header);
    const auto start = std::chrono::steady_clock::now();
    const Answer probe = Get(client, "/probe?module=Silent" + std::to_string(i), headers);
    const double took = e2e::SecondsSince(start);
    EXPECT_LT(took, c.bound + 5) << "the probe outlasted its bound of " << c.bound << " s";
    ASSERT_EQ(probe.status, 200) << probe.body;
    EXPECT_EQ(probe.Header("Content-Type"), kMetricsType);
    ExpectPromtoolAccepts(probe.body);
    const std::string error = c.shown != nullptr
                                  ? "\ntolvimark_error_info{select=\"All\",text=\"Probe: ran out of time after " +
                                        std::string(c.shown) + " s\"} 1\n"
                                  : "\ntolvimark_error_info{select=\"All\",text=\"Unit Connection: SPS ";
    for (const std::string& part : {std::string("\ntolvimark_up{select=\"All\"} 0\n"),
                                    std::string("\ntolvimark_errors{select=\"All\"} 1\n"), error})
      EXPECT_NE(probe.body.find(part), std::string::npos) << part << "\n" << probe.body;
    EXPECT_EQ(probe.body.find("tolvimark_value"), std::string::npos) << probe.body;
    EXPECT_GE(peers[static_cast<std::size_t>(i)]->Accepted(), 1) << "the probe never connected";
  }
  const std::string metrics = Get(client, "/metrics").body;
  for (int i = 0; i < kCases; ++i)
    EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Silent" + std::to_string(i) +
                                       "\",result=\"" + (cases[i].shown != nullptr ? "timeout" : "plc_error") +
                                       "\"}"),
              1)
        << metrics;
}

// --probe.max-concurrent 1: while a slow PLC's probe holds the only place, a
// probe of another PLC waits out its bound and gets 503, connecting nothing.
TEST(ExporterOverload, OneProbeBeyondTheLimitGets503AfterItsBound) {
  Sandbox box;
  sim::Options slow = LinePlc(Address(kAddresses, 4), 7);
  slow.readDelayMs = 4000;
  auto slowPlc = StartPlc(slow);
  auto fastPlc = StartPlc(LinePlc(Address(kAddresses, 5), 8));
  box.Write("Slow.prf", Header(Address(kAddresses, 4)) + kLineItems);
  box.Write("Fast.prf", Header(Address(kAddresses, 5)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 1), {"--probe.max-concurrent=1"});

  Answer first;
  std::atomic<bool> firstDone{false};
  std::thread holder([&] {
    httplib::Client client = exporter.Client();
    first = Get(client, "/probe?module=Slow", {{"X-Prometheus-Scrape-Timeout-Seconds", "30"}});
    firstDone = true;
  });
  ASSERT_TRUE(Eventually([&] { return slowPlc->ReadDelaysAtOnce() == 1; })) << exporter.Log();
  httplib::Client client = exporter.Client();
  const Answer refused = Get(client, "/probe?module=Fast", {{"X-Prometheus-Scrape-Timeout-Seconds", "1.5"}});
  const bool slowStillReading = !firstDone;
  holder.join();

  EXPECT_TRUE(slowStillReading) << "the slow probe ended before the refusal; the test shows nothing";
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_TRUE(refused.Header("Content-Type").starts_with("text/plain")) << refused.Header("Content-Type");
  EXPECT_EQ(refused.body.substr(0, refused.body.find_last_not_of('\n') + 1),
            "too many probes at once (1): try again later");
  EXPECT_EQ(fastPlc->MostConnectionsAtOnce(), 0);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_NE(first.body.find("tolvimark_value{select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 7\n"),
            std::string::npos)
      << first.body;

  const std::string metrics = Get(client, "/metrics").body;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Fast\",result=\"overloaded\"}"), 1)
      << metrics;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Slow\",result=\"success\"}"), 1)
      << metrics;
  // With the place free again the next probe runs.
  EXPECT_EQ(Get(client, "/probe?module=Fast").status, 200);
}

// A PLC with one connection resource, probed 20 times at once: the probes take
// turns, so it never sees two connections, and every probe gets its values.
TEST(ExporterTurns, TwentyProbesOfOnePlcNeverConnectTwiceAtOnce) {
  Sandbox box;
  sim::Options options = LinePlc(Address(kAddresses, 6), 322);
  options.maxConnections = 1;
  options.readDelayMs = 20;  // each probe holds its connection a while
  auto plc = StartPlc(options);
  box.Write("Line3.prf", Header(Address(kAddresses, 6)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 2));
  httplib::Client client = exporter.Client();
  const Answer single = Get(client, "/probe?module=Line3");
  ASSERT_EQ(single.status, 200);
  ASSERT_NE(single.body.find("tolvimark_up{select=\"All\"} 1\n"), std::string::npos) << single.body;
  const std::string expected = WithDurationMasked(single.body);

  const std::vector<Answer> answers = AtOnce(exporter, std::vector<std::string>(20, "/probe?module=Line3"));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].status, 200) << "probe " << i;
    EXPECT_EQ(WithDurationMasked(answers[i].body), expected) << "probe " << i;
  }
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 1);
  const std::string metrics = Get(client, "/metrics").body;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Line3\",result=\"success\"}"), 21)
      << metrics;
}

// Ten PLCs, five probes each, all 50 at once through one profile and the
// target: each answer is the one its PLC gave alone.
TEST(ExporterLoad, FiftyProbesOfTenPlcsAtOnceEachAsItsSingleRun) {
  constexpr int kPlcs = 10;
  Sandbox box;
  std::vector<std::unique_ptr<sim::Simulator>> plcs;
  std::vector<std::string> single;
  for (int i = 0; i < kPlcs; ++i) plcs.push_back(StartPlc(LinePlc(Address(kAddresses, 7 + i), 100 + i)));
  box.Write("Line3.prf", Header(Address(kAddresses, 7)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 3));
  httplib::Client client = exporter.Client();
  const auto ProbeOf = [](int plc) { return "/probe?module=Line3&target=" + Address(kAddresses, 7 + plc % kPlcs); };
  for (int i = 0; i < kPlcs; ++i) {
    const Answer alone = Get(client, ProbeOf(i));
    ASSERT_EQ(alone.status, 200);
    ASSERT_NE(alone.body.find("channel=\"Z1:Pieces\",unit=\"pcs\"} " + std::to_string(100 + i) + "\n"),
              std::string::npos)
        << alone.body;
    single.push_back(WithDurationMasked(alone.body));
  }

  std::vector<std::string> probes;
  for (int i = 0; i < 5 * kPlcs; ++i) probes.push_back(ProbeOf(i));
  const std::vector<Answer> answers = AtOnce(exporter, probes);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].status, 200) << "probe " << i;
    EXPECT_EQ(WithDurationMasked(answers[i].body), single[i % kPlcs]) << "probe " << i;
  }
  for (int i = 0; i < kPlcs; ++i) EXPECT_EQ(plcs[static_cast<std::size_t>(i)]->MostConnectionsAtOnce(), 1) << i;
}

// 1500 probes at once, more than 1024 descriptors hold, with room for 1024 at
// once and 1200 waiting: 1100 probes of a PLC that never answers wait for its
// turn, each holding its connection, so that the exporter holds more than 1100
// descriptors; then 400 probes of a simulator, whose PLC connections are
// numbered past 1023, where select() has no room. Each probe is answered, 200
// (the values, or the silent PLC's timeout) or 503 at once for those beyond
// the 1200 waiting, and the exporter stays up.
TEST(ExporterLoad, ProbesBeyond1024DescriptorsAreEachAnswered) {
  constexpr int kSilentProbes = 1100;
  constexpr int kPlcProbes = 400;
  const OpenFilesRaised files(4096);
  ASSERT_GE(files.Limit(), 2048u) << "the hard limit of open files is too low for this test";
  Sandbox box;
  SilentPeer silent(Address(kAddresses, 17));
  ASSERT_TRUE(silent.Listening());
  auto plc = StartPlc(LinePlc(Address(kAddresses, 18), 77));
  box.Write("Silent.prf", Header(Address(kAddresses, 17)) + kLineItems);
  box.Write("Line.prf", Header(Address(kAddresses, 18)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 4), {"--probe.max-concurrent=1024", "--probe.max-queued=1200"});
  const std::string bound = "X-Prometheus-Scrape-Timeout-Seconds: 2.5\r\n";  // 2 s

  std::vector<int> sockets;
  for (int i = 0; i < kSilentProbes; ++i)
    sockets.push_back(SendGet(exporter.Port(), "/probe?module=Silent", bound));
  httplib::Client client = exporter.Client();
  const auto openFiles = [&] {
    return SampleValue(Get(client, "/metrics").body, "process_open_fds").value_or(0);
  };
  ASSERT_TRUE(Eventually([&] { return openFiles() > kSilentProbes; }))
      << "the exporter never held the silent PLC's probes: " << openFiles() << " descriptors\n"
      << exporter.Log();
  for (int i = 0; i < kPlcProbes; ++i)
    sockets.push_back(SendGet(exporter.Port(), "/probe?module=Line", bound));
  const std::vector<RawAnswer> answers = ReadAnswers(sockets, std::chrono::seconds(60));

  int refused = 0;
  int read = 0;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const RawAnswer& answer = answers[i];
    ASSERT_TRUE(answer.status == 200 || answer.status == 503)
        << "probe " << i << " answered " << answer.status << ": " << answer.body << exporter.Log();
    if (answer.status == 503) {
      ++refused;
      EXPECT_EQ(answer.body, "too many probes waiting (1200): try again later\n") << "probe " << i;
    } else if (i >= kSilentProbes &&
               answer.body.find("channel=\"Z1:Pieces\",unit=\"pcs\"} 77\n") != std::string::npos) {
      ++read;
    } else {
      // The silent PLC's probes, and any of the simulator's that waited out its bound.
      EXPECT_NE(answer.body.find("text=\"Probe: ran out of time after 2 s\"} 1\n"), std::string::npos)
          << "probe " << i << ": " << answer.body;
    }
  }
  EXPECT_GE(read, 1) << "no probe read the simulator";
  EXPECT_EQ(Get(client, "/-/healthy").status, 200);
  const std::string metrics = Get(client, "/metrics").body;
  double counted = 0;
  double overloaded = 0;
  for (const char* module : {"Silent", "Line"})
    for (const char* result : {"success", "plc_error", "timeout", "overloaded"}) {
      const double n = SampleValue(metrics, std::string("tolvimark_exporter_probes_total{module=\"") +
                                                module + "\",result=\"" + result + "\"}")
                           .value_or(0);
      counted += n;
      if (std::string_view(result) == "overloaded") overloaded += n;
    }
  EXPECT_EQ(counted, kSilentProbes + kPlcProbes) << metrics;
  EXPECT_EQ(overloaded, refused) << metrics;
  EXPECT_EQ(exporter.Stop(), 0) << exporter.Log();
  std::printf(
      "%d probes at once: %d read the simulator, %d refused at once (503), the rest the silent PLC's 200\n",
      kSilentProbes + kPlcProbes, read, refused);
}

// A scrape timeout header of an hour gets --probe.max-timeout, and no more:
// 64 probes of 64 silent PLCs at once, each asking for an hour, take all 64
// places and are each answered as timed out after the cap; their runs, whose
// waits are set from the capped bound, end soon after, and a probe of a PLC
// that answers gets a place again.
TEST(ExporterBounds, AScrapeTimeoutOfAnHourGetsTheCapAndHoldsNoPlaceBeyond) {
  constexpr int kSilent = 64;
  constexpr int kFirstPort = 21000;
  Sandbox box;
  const std::string silentAt = Address(kAddresses, 21);
  SilentPorts silent(silentAt, kFirstPort, kSilent);
  ASSERT_TRUE(silent.Listening());
  auto plc = StartPlc(LinePlc(Address(kAddresses, 21), 42));
  box.Write("Silent.prf", Header(silentAt) + kLineItems);
  box.Write("Line3.prf", Header(Address(kAddresses, 21)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 40), {"--probe.max-timeout=2s", "--probe.max-concurrent=64"});

  std::vector<Answer> answers(kSilent);
  std::latch start(kSilent);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSilent; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client client = exporter.Client();
      client.set_read_timeout(20);  // far past the cap, far short of the hour
      start.arrive_and_wait();
      answers[static_cast<std::size_t>(i)] =
          Get(client, "/probe?module=Silent&target=" + silentAt + ":" + std::to_string(kFirstPort + i),
              {{"X-Prometheus-Scrape-Timeout-Seconds", "3600"}});
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kSilent; ++i) {
    const Answer& answer = answers[static_cast<std::size_t>(i)];
    ASSERT_EQ(answer.status, 200) << "probe " << i << ": " << answer.body;
    EXPECT_NE(answer.body.find("text=\"Probe: ran out of time after 2 s\"} 1\n"), std::string::npos)
        << "probe " << i << ":\n"
        << answer.body;
  }
  httplib::Client client = exporter.Client();
  const Answer line = Get(client, "/probe?module=Line3");
  ASSERT_EQ(line.status, 200) << line.body;
  EXPECT_NE(line.body.find("tolvimark_value{select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 42\n"),
            std::string::npos)
      << line.body;
  const std::string metrics = Get(client, "/metrics").body;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Silent\",result=\"timeout\"}"),
            kSilent)
      << metrics;
}

// A target's name whose name server never answers: the probe is answered as
// timed out within its bound, whatever the resolver's own timeout (30 s
// here); probes by address are answered meanwhile.
TEST(ExporterBounds, ANameTheNameServerNeverAnswersTimesOutWithinTheBound) {
  if (!CanReplaceResolvConf())
    GTEST_SKIP() << "no mount namespace for the exporter: its resolv.conf stays the host's";
  Sandbox box;
  SilentNameServer names(Address(kAddresses, 20));
  ASSERT_TRUE(names.Listening());
  box.Write("resolv.conf", "nameserver " + Address(kAddresses, 20) + "\noptions timeout:30 attempts:1\n");
  auto plc = StartPlc(LinePlc(Address(kAddresses, 20), 7));
  box.Write("Line3.prf", Header(Address(kAddresses, 20)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 41), {"--probe.timeout=2s"}, (box.Dir() / "resolv.conf").string());

  const auto NameProbe = [&](const std::string& name) {
    httplib::Client client = exporter.Client();
    client.set_read_timeout(20);  // far past the bound, short of the resolver's 30 s
    return Get(client, "/probe?module=Line3&target=" + name);
  };
  auto first = std::async(std::launch::async, NameProbe, "press-line3.plc.example");
  auto second = std::async(std::launch::async, NameProbe, "oven-1500.plc.example:1102");
  httplib::Client client = exporter.Client();
  const Answer byAddress = Get(client, "/probe?module=Line3&target=" + Address(kAddresses, 20));
  EXPECT_EQ(byAddress.status, 200);
  EXPECT_NE(byAddress.body.find("tolvimark_up{select=\"All\"} 1\n"), std::string::npos) << byAddress.body;
  for (const Answer& answer : {first.get(), second.get()}) {
    ASSERT_EQ(answer.status, 200) << answer.body;
    for (const char* part :
         {"\ntolvimark_up{select=\"All\"} 0\n",
          "\ntolvimark_error_info{select=\"All\",text=\"Probe: ran out of time after 2 s\"} 1\n"})
      EXPECT_NE(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
  }
  EXPECT_GE(names.Queries(), 2) << "the lookups never reached the name server; the test shows nothing";
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 1);
  const std::string metrics = Get(client, "/metrics").body;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Line3\",result=\"timeout\"}"), 2)
      << metrics;
  EXPECT_NE(
      exporter.Log().find("msg=\"probe ran out of time\" module=Line3 target=press-line3.plc.example:102"),
      std::string::npos)
      << exporter.Log();
}

// Every thread of the probes' handlers held by a probe whose target's name
// never resolves: a probe queued behind them past its bound is answered as
// timed out as soon as a thread takes it, and its PLC is never asked; the
// other endpoints, on threads of their own, are answered meanwhile.
TEST(ExporterBounds, AProbeQueuedPastItsBoundTimesOutAndConnectsNothing) {
  if (!CanReplaceResolvConf())
    GTEST_SKIP() << "no mount namespace for the exporter: its resolv.conf stays the host's";
  Sandbox box;
  SilentNameServer names(Address(kAddresses, 19));
  ASSERT_TRUE(names.Listening());
  box.Write("resolv.conf", "nameserver " + Address(kAddresses, 19) + "\noptions timeout:30 attempts:1\n");
  auto plc = StartPlc(LinePlc(Address(kAddresses, 19), 5));
  box.Write("Line3.prf", Header(Address(kAddresses, 19)) + kLineItems);
  // One probe at once and none waiting: the probes' handlers have 1 + 0 + 8 threads.
  constexpr int kThreads = 9;
  Exporter exporter(box, Port(kPorts, 42), {"--probe.max-concurrent=1", "--probe.max-queued=0"},
                    (box.Dir() / "resolv.conf").string());
  std::vector<std::future<Answer>> holders;
  for (int i = 0; i < kThreads; ++i) {
    holders.push_back(std::async(std::launch::async, [&, i] {
      httplib::Client client = exporter.Client();
      return Get(client, "/probe?module=Line3&target=line" + std::to_string(i) + ".plc.example",
                 {{"X-Prometheus-Scrape-Timeout-Seconds", "6.5"}});
    }));
  }
  ASSERT_TRUE(Eventually([&] { return names.Queries() >= kThreads; }))
      << "the lookups never reached the name server; the test shows nothing";

  std::atomic<bool> answered{false};
  Answer queued;
  std::thread prober([&] {
    httplib::Client client = exporter.Client();
    queued = Get(client, "/probe?module=Line3", {{"X-Prometheus-Scrape-Timeout-Seconds", "1.5"}});
    answered = true;
  });
  httplib::Client client = exporter.Client();
  EXPECT_EQ(Get(client, "/-/healthy").status, 200);
  EXPECT_EQ(Get(client, "/metrics").status, 200);
  EXPECT_FALSE(answered) << "the other endpoints waited behind the probes";
  // Past the queued probe's bound of 1 s, with the holders' 6 s not over.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const bool waited = !answered;
  prober.join();
  for (auto& holder : holders) EXPECT_EQ(holder.get().status, 200);

  EXPECT_TRUE(waited) << "the probe was answered while every thread was held; the test shows nothing";
  ASSERT_EQ(queued.status, 200) << queued.body;
  EXPECT_NE(queued.body.find(
                "\ntolvimark_error_info{select=\"All\",text=\"Probe: ran out of time after 1 s\"} 1\n"),
            std::string::npos)
      << queued.body;
  // The next probe of the PLC takes its turn after any run the queued one
  // began: then the PLC has answered that one probe's one request alone.
  EXPECT_EQ(Get(client, "/probe?module=Line3").status, 200);
  EXPECT_EQ(plc->RequestCount(), 1) << "a probe past its bound asked its PLC";
}

// SIGTERM while five clients each send a byte a second and never finish
// their request: the exporter ends within its grace all the same (its stop
// waits 5 s; the fixture's, 15 s before it kills), closing them.
TEST(ExporterStop, SigtermEndsItWhileClientsTrickle) {
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 22)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 43));
  TricklingClients slow(exporter.Port(), 5);
  ASSERT_EQ(slow.Connected(), 5);
  ASSERT_TRUE(Eventually([&] { return slow.LeastSent() >= 2; }));
  httplib::Client client = exporter.Client();
  EXPECT_EQ(Get(client, "/-/healthy").status, 200);

  ASSERT_EQ(slow.StillOpen(), 5) << "the clients had gone before the stop; the test shows nothing";

  EXPECT_EQ(exporter.Stop(), 0) << exporter.Log();
  EXPECT_EQ(slow.StillOpen(), 0) << "a trickling connection outlived the exporter";
}
