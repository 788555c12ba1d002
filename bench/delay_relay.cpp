// tolvimark-delay-relay: a TCP relay on loopback that holds every chunk it
// forwards, in both directions, for a fixed time: a plant network's round
// trip, for the benchmark of combined reads.
//
//   tolvimark-delay-relay LISTEN_ADDRESS TARGET_ADDRESS DELAY_MS [PORT] [LIFETIME_S]
//
// Listens on LISTEN_ADDRESS:PORT (default 102) and connects each client to
// TARGET_ADDRESS:PORT. Prints "relay listening" once it listens; ends after
// LIFETIME_S seconds (default 600) or on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int Connect(const char* address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Forwards what `from` sends to `to`, each chunk after `delay`.
void Pump(int from, int to, std::chrono::microseconds delay) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) break;
    std::this_thread::sleep_for(delay);
    ssize_t sent = 0;
    while (sent < got) {
      const ssize_t n = write(to, buffer + sent, static_cast<std::size_t>(got - sent));
      if (n <= 0) return;
      sent += n;
    }
  }
  shutdown(to, SHUT_WR);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tolvimark-delay-relay LISTEN_ADDRESS TARGET_ADDRESS DELAY_MS [PORT] [LIFETIME_S]\n");
    return 2;
  }
  const std::chrono::microseconds delay(std::atol(argv[3]) * 1000);
  const int port = argc > 4 ? std::atoi(argv[4]) : 102;
  const int lifetime = argc > 5 ? std::atoi(argv[5]) : 600;

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, argv[1], &at.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 64) != 0) {
    std::perror("tolvimark-delay-relay: listen");
    return 1;
  }
  std::printf("relay listening on %s:%d, %s ms each way\n", argv[1], port, argv[3]);
  std::fflush(stdout);
  std::thread([lifetime] {
    std::this_thread::sleep_for(std::chrono::seconds(lifetime));
    std::exit(0);
  }).detach();

  for (;;) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    const int target = Connect(argv[2], port);
    if (target < 0) {
      close(client);
      continue;
    }
    NoDelay(client);
    NoDelay(target);
    std::thread([client, target, delay] {
      std::thread back(Pump, target, client, delay);
      Pump(client, target, delay);
      back.join();
      close(client);
      close(target);
    }).detach();
  }
}
