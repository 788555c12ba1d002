// tolvimark-http-burst: many scrapers at once, as a Prometheus server with
// many targets of one exporter: a thread per scraper, each round all of them
// starting together, each scraper keeping its connection from round to
// round as Prometheus keeps one per target.
//
//   tolvimark-http-burst [--rounds R] [--warm-up W] [--first-port P] [--each] ADDRESS PORT PATH K
//
// K threads GET PATH from ADDRESS:PORT (IPv4), PATH's "%d" replaced by
// P + k for thread k (default P 10000): K requests at once, R rounds
// (default 20) after W rounds not counted (default 0: the first round's
// requests open the connections, and the server may start threads for
// them). Each time is taken by the thread itself, from sending its
// request (connecting first when it has no connection) to the end of the
// answer, so no thread waits for another's turn. Prints "requests N ok M
// p50_ms X p99_ms Y" (M: status 200), or with --each one line per request,
// "MS STATUS" (200, or 0 for any other answer). Exit 1 when a request
// fails, 2 on bad arguments.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Answer {
  bool ok = false;  // status 200
  double ms = 0;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// One scraper's connection, opened when it has none and kept while the
// server keeps it.
class Connection {
 public:
  explicit Connection(const sockaddr_in& to) : to_(to) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }

  Answer Get(const std::string& request) {
    Answer answer;
    const auto start = std::chrono::steady_clock::now();
    // A kept connection the server has closed meanwhile fails at once: the
    // request goes again on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = fd_ < 0;
      if (fresh && !Open()) break;
      std::string head;
      if (Send(request) && ReadAnswer(head)) {
        answer.ok = head.starts_with("http/1.1 200 ");
        if (head.find("\r\nconnection: close") != std::string::npos) Close();
        break;
      }
      Close();
      if (fresh) break;
    }
    answer.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return answer;
  }

 private:
  bool Open() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) == 0) return true;
    Close();
    return false;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffered_.clear();
  }
  bool Send(const std::string& request) {
    return send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  bool Fill() {
    char buffer[16384];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    buffered_.append(buffer, std::size_t(got));
    return true;
  }
  // The status line and header lines (in lower case) and the body, as long
  // as its Content-Length says.
  bool ReadAnswer(std::string& head) {
    std::size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return false;
    }
    head = Lower(buffered_.substr(0, end + 4));
    buffered_.erase(0, end + 4);
    const std::size_t at = head.find("\r\ncontent-length:");
    if (at == std::string::npos) return false;
    const std::size_t length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    while (buffered_.size() < length) {
      if (!Fill()) return false;
    }
    buffered_.erase(0, length);
    return true;
  }

  sockaddr_in to_;
  int fd_ = -1;
  std::string buffered_;
};

bool Number(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  long rounds = 20, warmUp = 0, firstPort = 10000, port = 0, scrapers = 0;
  bool each = false;
  int i = 1;
  while (i < argc && std::strncmp(argv[i], "--", 2) == 0) {
    if (std::strcmp(argv[i], "--each") == 0) {
      each = true;
      ++i;
      continue;
    }
    const bool known =
        i + 1 < argc &&
        ((std::strcmp(argv[i], "--rounds") == 0 && Number(argv[i + 1], 1, 1000000, rounds)) ||
         (std::strcmp(argv[i], "--warm-up") == 0 && Number(argv[i + 1], 0, 1000000, warmUp)) ||
         (std::strcmp(argv[i], "--first-port") == 0 && Number(argv[i + 1], 1, 65535, firstPort)));
    i = known ? i + 2 : argc;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (argc - i != 4 || inet_pton(AF_INET, argv[i], &to.sin_addr) != 1 ||
      !Number(argv[i + 1], 1, 65535, port) || !Number(argv[i + 3], 1, 10000, scrapers)) {
    std::fprintf(
        stderr,
        "usage: tolvimark-http-burst [--rounds R] [--warm-up W] [--first-port P] [--each] ADDRESS PORT "
        "PATH K\n");
    return 2;
  }
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  const std::string path = argv[i + 2];

  const auto count = static_cast<std::size_t>(scrapers);
  std::vector<std::vector<Answer>> answers(count);
  std::barrier round(scrapers);
  const auto scrape = [&](std::size_t k) {
    std::string target = path;
    const std::size_t at = target.find("%d");
    if (at != std::string::npos) target.replace(at, 2, std::to_string(firstPort + long(k)));
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + argv[i] + "\r\n\r\n";
    Connection connection(to);
    for (long r = 0; r < warmUp + rounds; ++r) {
      round.arrive_and_wait();
      const Answer answer = connection.Get(request);
      if (r >= warmUp) answers[k].push_back(answer);
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < count; ++k) threads.emplace_back(scrape, k);
  scrape(0);
  for (std::thread& thread : threads) thread.join();

  std::vector<double> times;
  std::size_t ok = 0;
  for (const std::vector<Answer>& answered : answers) {
    for (const Answer& answer : answered) {
      times.push_back(answer.ms);
      ok += answer.ok ? 1 : 0;
    }
  }
  if (each) {
    for (const std::vector<Answer>& answered : answers) {
      for (const Answer& answer : answered) std::printf("%.3f %d\n", answer.ms, answer.ok ? 200 : 0);
    }
    return ok == times.size() ? 0 : 1;
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double share) {
    return times[std::min(times.size() - 1, std::size_t(share * double(times.size())))];
  };
  std::printf("requests %zu ok %zu p50_ms %.3f p99_ms %.3f\n", times.size(), ok, at(0.5), at(0.99));
  return ok == times.size() ? 0 : 1;
}
