// exporter_http_test.cpp -- tolvimark-exporter against HTTP clients that
// misbehave, over raw sockets: a flood of header lines, slow and idle
// connections by the hundred (over TLS too), clients past the connection limits, pipelined
// requests, a client that shuts its side after its request, and SIGTERM
// while slow clients hold on. Each time a normal client's probe is still
// answered within its bound, the memory stays bounded, or the exporter ends.
#include <arpa/inet.h>
#include <crypt.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "e2e/plc_runs.h"
#include "exporter/exporter_fixture.h"
#include "support/process.h"
#include "support/silent_peer.h"

using namespace tolvimark;

using namespace testing_support;
using namespace exporter_test;
using e2e::Header;
using e2e::StartPlc;
namespace sim = tolvimark::sim;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);
constexpr int kPorts = 19800;  // one port per test, numbered below
// The hostile clients' addresses, 1 to 8 (any test may connect from them);
// the PLCs', one per test, from 9 on.
constexpr int kFirstHostile = 1;

const std::string kLineItems = "* Z1:Pieces;pcs\r\n* Z12:Press strokes\r\n";

sim::Options LinePlc(const std::string& address) {
  sim::Options options = e2e::PlcAt(address);
  options.counters = {{1, {0x01, 0x42}}, {12, {0x01, 0x2C}}};
  return options;
}

// A connection from `source` (a loopback address) to the exporter on
// 127.0.0.1:`port`; -1 when it cannot be made.
int Connect(int port, const std::string& source) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(sock, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

bool SendBytes(int sock, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the exporter sends on `sock` until it closes it, or for at
// most `patience`.
std::string ReadUntilClosed(int sock, std::chrono::milliseconds patience) {
  std::string received;
  const auto end = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[8192];
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

// True when the exporter has closed `sock` (nothing more to read).
bool ClosedByPeer(int sock) {
  pollfd p{sock, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

struct RawAnswer {
  int status = 0;
  std::string headers;
  std::string body;
};

// The answers in `bytes`, one after the other, each as long as its Content-Length says.
std::vector<RawAnswer> Answers(std::string_view bytes) {
  std::vector<RawAnswer> answers;
  while (bytes.starts_with("HTTP/1.")) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos || bytes.size() < 12) break;
    RawAnswer answer;
    answer.status = std::stoi(std::string(bytes.substr(9, 3)));
    answer.headers = std::string(bytes.substr(0, end + 2));
    std::size_t length = 0;
    const std::size_t at = answer.headers.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(answer.headers.substr(at + 16));
    const bool head = answer.headers.find("X-Test-Head") != std::string::npos;
    if (head) length = 0;
    answer.body = std::string(bytes.substr(end + 4, length));
    bytes.remove_prefix(std::min(bytes.size(), end + 4 + length));
    answers.push_back(std::move(answer));
  }
  return answers;
}

// The open files limit of this process (and so of the exporters it starts)
// raised to `wanted`, or as far as the hard limit allows, while it lives.
class OpenFilesRaised {
 public:
  explicit OpenFilesRaised(rlim_t wanted) {
    getrlimit(RLIMIT_NOFILE, &before_);
    rlimit raised = before_;
    raised.rlim_cur = std::max(before_.rlim_cur, std::min(wanted, before_.rlim_max));
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  ~OpenFilesRaised() { setrlimit(RLIMIT_NOFILE, &before_); }
  OpenFilesRaised(const OpenFilesRaised&) = delete;
  OpenFilesRaised& operator=(const OpenFilesRaised&) = delete;

 private:
  rlimit before_{};
};

// Sockets closed when it goes.
struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

// A bcrypt hash of `password`, made by libcrypt as the exporter checks it.
std::string Bcrypt(const std::string& password) {
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), "$2b$05$tolvimarkSaltOf22Chars", &data);
  return hash != nullptr ? hash : "";
}

// The normal client's probe of the simulated PLC, bound 2.5 s: answered in
// it (and a margin for a loaded machine) with the PLC's values.
void ExpectProbeAnswered(const Exporter& exporter, const std::string& user = "") {
  httplib::Client client = exporter.Client();
  if (!user.empty()) client.set_basic_auth(user.c_str(), "scrape");
  const auto start = std::chrono::steady_clock::now();
  const Answer probe = Get(client, "/probe?module=Line3", {{"X-Prometheus-Scrape-Timeout-Seconds", "3"}});
  EXPECT_LT(e2e::SecondsSince(start), 2.5 + 5) << "the probe outlasted its bound";
  EXPECT_EQ(probe.status, 200) << probe.body << exporter.Log();
  EXPECT_NE(probe.body.find("tolvimark_value{select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 322\n"),
            std::string::npos)
      << probe.body;
}

double ResidentBytes(const Exporter& exporter, const std::string& user) {
  httplib::Client client = exporter.Client();
  client.set_basic_auth(user.c_str(), "scrape");
  return SampleValue(Get(client, "/metrics").body, "process_resident_memory_bytes").value_or(0);
}

}  // namespace

// Four connections without credentials each send 100 MB of header lines: each
// is answered 431 or closed long before, and the exporter's resident memory
// grows by less than 50 MB; an authorised probe is answered after.
TEST(ExporterHttp, AHeaderFloodIs431WithTheMemoryBounded) {
  constexpr int kPlc = 9;
  Sandbox box;
  auto plc = StartPlc(LinePlc(Address(kAddresses, kPlc)));
  box.Write("Line3.prf", Header(Address(kAddresses, kPlc)) + kLineItems);
  box.Write("web.yml", "basic_auth_users:\n  prom: '" + Bcrypt("scrape") + "'\n");
  Exporter exporter(box, Port(kPorts, 0), {"--web.config.file=" + (box.Dir() / "web.yml").string()});
  ExpectProbeAnswered(exporter, "prom");
  const double before = ResidentBytes(exporter, "prom");

  constexpr std::size_t kFlood = 100u << 20;
  constexpr int kFlooders = 4;
  std::vector<std::string> answers(kFlooders);
  std::vector<std::size_t> sent(kFlooders);
  std::vector<std::thread> flooders;
  for (int i = 0; i < kFlooders; ++i) {
    flooders.emplace_back([&, i] {
      const int sock = Connect(exporter.Port(), Address(kAddresses, kFirstHostile + i));
      if (sock < 0) return;
      std::string lines = "GET /probe?module=Line3 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      for (int n = 0; lines.size() < 64 * 1024; ++n)
        lines += "X-Flood-" + std::to_string(n) + ": " + std::string(60, 'f') + "\r\n";
      while (sent[i] < kFlood && SendBytes(sock, lines)) sent[i] += lines.size();
      answers[i] = ReadUntilClosed(sock, std::chrono::seconds(5));
      ::close(sock);
    });
  }
  for (std::thread& flooder : flooders) flooder.join();

  const double after = ResidentBytes(exporter, "prom");
  for (int i = 0; i < kFlooders; ++i) {
    SCOPED_TRACE("flooder " + std::to_string(i));
    EXPECT_LT(sent[i], kFlood) << "the exporter read the whole flood";
    if (!answers[i].empty()) {
      EXPECT_TRUE(answers[i].starts_with("HTTP/1.1 431 ")) << answers[i];
      EXPECT_EQ(answers[i].find("tolvimark_"), std::string::npos) << answers[i];
    }
  }
  EXPECT_LT(after - before, 50e6) << "resident memory from " << before << " to " << after;
  ExpectProbeAnswered(exporter, "prom");
  std::printf(
      "header flood: 4 x 100 MB offered, at most %zu bytes sent, %s; resident memory %.1f MB -> %.1f MB\n",
      *std::max_element(sent.begin(), sent.end()),
      std::all_of(answers.begin(), answers.end(), [](const std::string& a) { return !a.empty(); })
          ? "each answered 431"
          : "answered 431 or closed",
      before / 1e6, after / 1e6);
}

// A request's header up to the limit is read, one byte more is 431 and the
// end of the connection; a target past 8 KiB is 414, a request that does not
// parse 400.
TEST(ExporterHttp, TheHeaderLimitAndRequestsThatDoNotParse) {
  Sandbox box;
  Exporter exporter(box, Port(kPorts, 1));
  constexpr std::size_t kLimit = 16 * 1024;
  // A request of `size` bytes in all, its header ending the request.
  const auto Sized = [](std::size_t size) {
    std::string request = "GET /-/healthy HTTP/1.1\r\nX-Fill: ";
    request += std::string(size - request.size() - 4, 'x') + "\r\n\r\n";
    return request;
  };
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {Sized(kLimit), 200},
      {Sized(kLimit + 1), 431},
      {"GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"GET / HTTP/2.0\r\n\r\n", 400},
      {"garbage\r\n\r\n", 400},
      {"GET /-/healthy HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40) + "... (" + std::to_string(c.request.size()) + " bytes)");
    const int sock = Connect(exporter.Port(), Address(kAddresses, kFirstHostile));
    ASSERT_GE(sock, 0);
    ASSERT_TRUE(SendBytes(sock, c.request));
    // The connection stays open after a good request; a refusal ends it.
    const std::string received =
        ReadUntilClosed(sock, std::chrono::milliseconds(c.status == 200 ? 1500 : 5000));
    ::close(sock);
    const std::vector<RawAnswer> answers = Answers(received);
    ASSERT_EQ(answers.size(), 1u) << received;
    EXPECT_EQ(answers[0].status, c.status) << received;
    if (c.status != 200) {
      EXPECT_NE(answers[0].headers.find("Connection: close\r\n"), std::string::npos);
    }
  }
}

// 200 connections send a request's header a byte a second and 800 more send
// nothing, past the connection limit: the slow ones are closed at the
// request deadline, idle ones make room for new connections, and a normal
// client's probe is answered within its bound throughout.
TEST(ExporterHttp, SlowAndIdleConnectionsLeaveANormalClientAnswered) {
  constexpr int kPlc = 10;
  const OpenFilesRaised files(4096);
  Sandbox box;
  auto plc = StartPlc(LinePlc(Address(kAddresses, kPlc)));
  box.Write("Line3.prf", Header(Address(kAddresses, kPlc)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 2), {"--web.request-timeout=3s"});
  constexpr int kSlow = 200;
  constexpr int kIdle = 800;
  constexpr int kClients = 4;  // the hostile connections come from as many addresses

  std::atomic<bool> done{false};
  std::atomic<int> slowClosed{0};
  std::atomic<int> slowConnected{0};
  std::thread slowloris([&] {
    const std::string request =
        "GET /-/healthy HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 's');
    Sockets slow;
    std::vector<std::size_t> at(kSlow, 0);
    for (int i = 0; i < kSlow; ++i)
      slow.fds.push_back(Connect(exporter.Port(), Address(kAddresses, kFirstHostile + i % kClients)));
    slowConnected = kSlow;
    while (!done) {
      for (int i = 0; i < kSlow; ++i) {
        int& fd = slow.fds[static_cast<std::size_t>(i)];
        // One that was closed comes back at once, and starts again.
        if (fd < 0 || ClosedByPeer(fd) || !SendBytes(fd, request.substr(at[i] % request.size(), 1))) {
          if (fd >= 0) ++slowClosed;
          if (fd >= 0) ::close(fd);
          fd = Connect(exporter.Port(), Address(kAddresses, kFirstHostile + i % kClients));
          at[i] = 0;
          continue;
        }
        ++at[i];
      }
      for (int t = 0; t < 10 && !done; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ASSERT_TRUE(Eventually([&] { return slowConnected == kSlow; }));
  Sockets idle;
  for (int i = 0; i < kIdle; ++i)
    idle.fds.push_back(Connect(exporter.Port(), Address(kAddresses, kFirstHostile + i % kClients)));
  EXPECT_EQ(std::count(idle.fds.begin(), idle.fds.end(), -1), 0) << "not every idle connection was made";

  // Three probes over the next seconds, past the slow ones' deadline.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectProbeAnswered(exporter);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const bool everySlowClosed = Eventually([&] { return slowClosed >= kSlow; });
  done = true;
  slowloris.join();
  const long idleClosed =
      std::count_if(idle.fds.begin(), idle.fds.end(), [](int fd) { return ClosedByPeer(fd); });
  EXPECT_TRUE(everySlowClosed) << slowClosed << " of " << kSlow << " slow connections closed by the exporter";
  EXPECT_GT(idleClosed, 0) << "no idle connection was closed to make room";
  EXPECT_NE(exporter.Log().find("msg=\"idle connection closed: connections at their limit\""),
            std::string::npos)
      << exporter.Log();
  std::printf(
      "%d slow and %d idle connections: the probes answered; %d slow connections closed at their deadline, "
      "%ld idle ones closed to make room or at theirs\n",
      kSlow, kIdle, slowClosed.load(), idleClosed);
}

// Over TLS the same: 50 connections that send their handshake a byte a
// second and 50 that send nothing are closed at the request deadline, and a
// normal HTTPS client's probe is answered meanwhile.
TEST(ExporterHttp, SlowAndIdleTlsConnectionsLeaveANormalClientAnswered) {
  constexpr int kPlc = 13;
  Sandbox box;
  auto plc = StartPlc(LinePlc(Address(kAddresses, kPlc)));
  box.Write("Line3.prf", Header(Address(kAddresses, kPlc)) + kLineItems);
  const ProcessResult made =
      RunChild("/usr/bin/openssl",
               {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", "key.pem",
                "-out", "cert.pem"},
               box.DirText());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  box.Write("web.yml", "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n");
  Exporter exporter(box, Port(kPorts, 7),
                    {"--web.config.file=" + (box.Dir() / "web.yml").string(), "--web.request-timeout=2s"});
  constexpr int kEach = 50;
  Sockets slow;
  Sockets idle;
  for (int i = 0; i < kEach; ++i) {
    slow.fds.push_back(Connect(exporter.Port(), Address(kAddresses, kFirstHostile + i % 4)));
    idle.fds.push_back(Connect(exporter.Port(), Address(kAddresses, kFirstHostile + 4 + i % 4)));
  }
  // The start of a ClientHello record, a byte at a time.
  const std::string hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    for (std::size_t at = 0; !done && at < hello.size(); ++at) {
      for (const int fd : slow.fds) SendBytes(fd, hello.substr(at, 1));
      for (int t = 0; t < 10 && !done; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  httplib::SSLClient client("127.0.0.1", exporter.Port());
  client.set_ca_cert_path((box.Dir() / "cert.pem").string().c_str());
  client.enable_server_certificate_verification(true);
  const auto start = std::chrono::steady_clock::now();
  const Answer probe = Get(client, "/probe?module=Line3", {{"X-Prometheus-Scrape-Timeout-Seconds", "3"}});
  EXPECT_LT(e2e::SecondsSince(start), 2.5 + 5) << "the probe outlasted its bound";
  EXPECT_EQ(probe.status, 200) << probe.body << exporter.Log();
  EXPECT_NE(probe.body.find("channel=\"Z1:Pieces\",unit=\"pcs\"} 322\n"), std::string::npos) << probe.body;
  const auto AllClosed = [](const Sockets& sockets) {
    return std::all_of(sockets.fds.begin(), sockets.fds.end(), [](int fd) { return ClosedByPeer(fd); });
  };
  EXPECT_TRUE(Eventually([&] { return AllClosed(slow) && AllClosed(idle); }))
      << "a connection outlived its handshake's deadline";
  done = true;
  dribble.join();
}

// --web.max-connections-per-client 3: a fourth connection from one address
// is answered 503 and closed, one from another address is served.
// --web.max-connections 4: a fifth connection closes the one idle longest;
// with every connection in a request, the next waits until one ends.
TEST(ExporterHttp, ConnectionsPastTheLimitsAreRefusedOrMakeRoom) {
  Sandbox box;
  const std::string healthy = "GET /-/healthy HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  {
    SCOPED_TRACE("per client");
    Exporter exporter(box, Port(kPorts, 3), {"--web.max-connections-per-client=3"});
    Sockets held;
    for (int i = 0; i < 3; ++i)
      held.fds.push_back(Connect(exporter.Port(), Address(kAddresses, kFirstHostile)));
    const int fourth = Connect(exporter.Port(), Address(kAddresses, kFirstHostile));
    ASSERT_GE(fourth, 0);
    SendBytes(fourth, healthy);
    const std::vector<RawAnswer> refused = Answers(ReadUntilClosed(fourth, std::chrono::seconds(5)));
    ::close(fourth);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, 503);
    EXPECT_EQ(refused[0].body, "too many connections from this address: try again later\n");
    const int other = Connect(exporter.Port(), Address(kAddresses, kFirstHostile + 1));
    SendBytes(other, healthy);
    const std::vector<RawAnswer> served = Answers(ReadUntilClosed(other, std::chrono::milliseconds(1500)));
    ::close(other);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].status, 200);
    for (const int fd : held.fds)
      EXPECT_FALSE(ClosedByPeer(fd)) << "a connection within the limit was closed";
    EXPECT_NE(exporter.Log().find("msg=\"connection refused: too many from one client address\" remote=" +
                                  Address(kAddresses, kFirstHostile) + " times=1"),
              std::string::npos)
        << exporter.Log();
  }
  {
    SCOPED_TRACE("in all");
    Exporter exporter(box, Port(kPorts, 4), {"--web.max-connections=4"});
    // The fixture's own check of the port took a connection that ends at once: let it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Sockets held;
    for (int i = 0; i < 4; ++i) {
      held.fds.push_back(Connect(exporter.Port(), Address(kAddresses, kFirstHostile + i)));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    held.fds.push_back(Connect(exporter.Port(), Address(kAddresses, kFirstHostile + 4)));
    SendBytes(held.fds[4], healthy);
    const std::vector<RawAnswer> served =
        Answers(ReadUntilClosed(held.fds[4], std::chrono::milliseconds(1000)));
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].status, 200);
    EXPECT_TRUE(ClosedByPeer(held.fds[0])) << "the connection idle longest stays open";
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(ClosedByPeer(held.fds[i])) << i;
    // Now the four open ones each send a request's first byte: none is idle.
    for (std::size_t i = 1; i < 5; ++i) SendBytes(held.fds[i], "G");
    const int sixth = Connect(exporter.Port(), Address(kAddresses, kFirstHostile + 5));
    SendBytes(sixth, healthy);
    EXPECT_EQ(ReadUntilClosed(sixth, std::chrono::milliseconds(500)), "") << "served past the limit";
    // One of them goes: the sixth is served.
    ::close(held.fds[1]);
    held.fds[1] = -1;
    const std::vector<RawAnswer> later = Answers(ReadUntilClosed(sixth, std::chrono::milliseconds(1500)));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].status, 200);
    ::close(sixth);
  }
}

// Requests in one write are answered in order, one answer each; a client
// that shuts its sending side after its requests gets their answers, a probe
// of the PLC among them.
TEST(ExporterHttp, PipelinedAndHalfClosedClientsGetEveryAnswer) {
  constexpr int kPlc = 11;
  Sandbox box;
  auto plc = StartPlc(LinePlc(Address(kAddresses, kPlc)));
  box.Write("Line3.prf", Header(Address(kAddresses, kPlc)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 5));
  const auto Request = [](const std::string& method, const std::string& path) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  };
  const std::string probe = Request("GET", "/probe?module=Line3");
  const std::string unknown = Request("GET", "/probe?module=Nope");
  const std::string healthy = Request("GET", "/-/healthy");
  const std::string metrics = Request("GET", "/metrics");
  const std::string head = "HEAD /-/healthy HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const struct {
    const char* what;
    std::string bytes;
    bool halfClose;
    std::vector<std::pair<int, std::string>> answers;  // status and the body's start
  } cases[] = {
      {"three pipelined",
       healthy + unknown + metrics,
       false,
       {{200, "OK"}, {400, "unknown module \"Nope\"\n"}, {200, "# HELP tolvimark_exporter_build_info"}}},
      {"a probe, half-closed", probe, true, {{200, "# HELP tolvimark_value"}}},
      {"pipelined, half-closed",
       probe + healthy + probe,
       true,
       {{200, "# HELP tolvimark_value"}, {200, "OK"}, {200, "# HELP tolvimark_value"}}},
      {"HEAD among them", head + healthy, true, {{200, ""}, {200, "OK"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int sock = Connect(exporter.Port(), Address(kAddresses, kFirstHostile));
    ASSERT_GE(sock, 0);
    ASSERT_TRUE(SendBytes(sock, c.bytes));
    if (c.halfClose) ::shutdown(sock, SHUT_WR);
    // A half-closed client's connection ends after its answers; the other's stays.
    std::string received = ReadUntilClosed(sock, std::chrono::milliseconds(c.halfClose ? 10000 : 3000));
    ::close(sock);
    // A HEAD answer has the length of the GET's body, without the body.
    if (c.bytes.starts_with("HEAD")) received.insert(received.find("\r\n") + 2, "X-Test-Head: 1\r\n");
    const std::vector<RawAnswer> answers = Answers(received);
    ASSERT_EQ(answers.size(), c.answers.size()) << received;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].status, c.answers[i].first) << i << ": " << answers[i].headers;
      EXPECT_TRUE(answers[i].body.starts_with(c.answers[i].second)) << i << ": " << answers[i].body;
    }
  }
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 1);
}

// SIGTERM while slow clients send, idle ones wait and a probe of a PLC that
// never answers is under way: the exporter ends, with status 0.
TEST(ExporterHttp, SigtermEndsTheExporterWhateverTheClientsDo) {
  constexpr int kPlc = 12;
  Sandbox box;
  SilentPeer silent(Address(kAddresses, kPlc));
  ASSERT_TRUE(silent.Listening());
  box.Write("Silent.prf", Header(Address(kAddresses, kPlc)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 6));
  Sockets slow;
  for (int i = 0; i < 20; ++i) {
    slow.fds.push_back(Connect(exporter.Port(), Address(kAddresses, kFirstHostile + i % 4)));
    SendBytes(slow.fds.back(), "GET /-/healthy HTTP/1.1\r\nX-Slow: s");
  }
  const int probing = Connect(exporter.Port(), Address(kAddresses, kFirstHostile + 5));
  SendBytes(probing, "GET /probe?module=Silent HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 60\r\n\r\n");
  ASSERT_TRUE(Eventually([&] { return silent.Accepted() >= 1; })) << exporter.Log();
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    while (!done) {
      for (const int fd : slow.fds) SendBytes(fd, "s");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  EXPECT_EQ(exporter.Stop(), 0) << exporter.Log();
  done = true;
  dribble.join();
  ::close(probing);
}
