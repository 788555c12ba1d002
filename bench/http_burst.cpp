// tolvimark-http-burst: many scrapers at once, as a Prometheus server with
// many targets of one exporter: a thread per scraper, each round all of them
// starting together, each request on a connection of its own.
//
//   tolvimark-http-burst [--rounds R] [--first-port P] [--each] ADDRESS PORT PATH K
//
// K threads GET PATH from ADDRESS:PORT (IPv4), PATH's "%d" replaced by
// P + k for thread k (default P 10000): K requests at once, R rounds
// (default 20). Each time is taken by the thread itself, from its connect
// to the end of the answer, so no thread waits for another's turn. Prints
// "requests N ok M p50_ms X p99_ms Y" (M: status 200), or with --each one
// line per request, "MS STATUS" (200, or 0 for any other answer). Exit 1
// when a request fails, 2 on bad arguments.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Answer {
  bool ok = false;  // status 200
  double ms = 0;
};

Answer Get(const sockaddr_in& to, const std::string& request) {
  Answer answer;
  const auto start = std::chrono::steady_clock::now();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answer;
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string reply;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[16384];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, std::size_t(got));
  }
  close(fd);
  answer.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  answer.ok = reply.starts_with("HTTP/1.1 200 ");
  return answer;
}

bool Number(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  long rounds = 20, firstPort = 10000, port = 0, scrapers = 0;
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
         (std::strcmp(argv[i], "--first-port") == 0 && Number(argv[i + 1], 1, 65535, firstPort)));
    i = known ? i + 2 : argc;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (argc - i != 4 || inet_pton(AF_INET, argv[i], &to.sin_addr) != 1 ||
      !Number(argv[i + 1], 1, 65535, port) || !Number(argv[i + 3], 1, 10000, scrapers)) {
    std::fprintf(stderr,
                 "usage: tolvimark-http-burst [--rounds R] [--first-port P] [--each] ADDRESS PORT PATH K\n");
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
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: " + argv[i] + "\r\nConnection: close\r\n\r\n";
    for (long r = 0; r < rounds; ++r) {
      round.arrive_and_wait();
      answers[k].push_back(Get(to, request));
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
