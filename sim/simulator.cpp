// The simulated PLC: Snap7's server in resourceless mode, answering counter
// reads from a callback.
//
// Snap7's server, given a registered counter area, serves counter N from byte
// offset N/2, so neighbouring counters would overlap; with a read/write area
// callback it hands us the counter number (Start) and the number of counters
// (Size) instead, and we fill two bytes per counter ourselves.
//
// To let the PLC "go away" mid-run we need the accepted sockets, which the
// plain Srv_* interface does not expose: the server below is Snap7's own
// TSnap7Server with its worker factory overridden to keep track of them.
#if defined(_WIN32) && !defined(NOMINMAX)
#define NOMINMAX
#endif

// clang-format off
// Snap7's headers come first: s7_partner.h says `using namespace std;` and then
// uses its own `byte`, which clashes with std::byte once a standard header has
// declared it.
#include "snap7_libmain.h"
// clang-format on

#include "simulator.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace tolvimark::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Both spell "no more sends or receives" as 2 (SD_BOTH, SHUT_RDWR).
void ShutdownSocket(socket_t sock) {
#ifdef _WIN32
  ::shutdown(sock, SD_BOTH);
#else
  ::shutdown(sock, SHUT_RDWR);
#endif
}

std::string ErrorText(int code) {
  char text[256] = {};
  Srv_ErrorText(code, text, static_cast<int>(sizeof text));
  return text;
}

}  // namespace

struct Simulator::State {
  explicit State(Options o) : options(std::move(o)) {}

  const Options options;

  mutable std::mutex m;
  mutable std::condition_variable cv;
  bool started = false;
  bool stopping = false;  // Stop() was asked for
  bool listening = false;
  bool gone = false;     // went away after stopAfterReads reads
  bool stopped = false;  // stopped for good
  std::string error;
  std::atomic<long> reads{0};
  Clock::time_point startedAt;

  std::mutex socketsM;
  std::set<socket_t> sockets;  // accepted connections still open

  std::unique_ptr<TSnap7Server> server;
  // The server as the Srv_* calls take it.
  S7Object Handle() const { return reinterpret_cast<S7Object>(server.get()); }
  std::thread control;

  // Binds and listens; on failure records why.
  bool Listen();
  // The control thread: delayed listening, going away, lifetime.
  void Run();
  // Called under `m` by the read callback: drop every client, refuse new ones.
  void GoAway();
  // Serves one counter read item (0: answered with data, non-zero: item not available).
  int Read(const TS7Tag &tag, std::uint8_t *data);
};

namespace {

// A worker that registers its socket for as long as it owns it.
class TrackedWorker : public TS7Worker {
 public:
  TrackedWorker(Simulator::State &state, socket_t sock) : state_(state), sock_(sock) {
    std::lock_guard lock(state_.socketsM);
    state_.sockets.insert(sock_);
  }
  // Runs before the base class closes the socket, so a registered socket is always open.
  ~TrackedWorker() override {
    std::lock_guard lock(state_.socketsM);
    state_.sockets.erase(sock_);
  }

 private:
  Simulator::State &state_;
  socket_t sock_;
};

class TrackingServer : public TSnap7Server {
 public:
  explicit TrackingServer(Simulator::State &state) : state_(state) {}
  ~TrackingServer() override { Stop(); }  // workers must end while state_ still lives

 protected:
  PWorkerSocket CreateWorkerSocket(socket_t sock) override {
    auto *worker = new TrackedWorker(state_, sock);
    worker->SetSocket(sock);
    worker->FServer = this;
    return worker;
  }
  bool CanAccept(socket_t sock) override {
    {
      std::lock_guard lock(state_.m);
      if (state_.gone || state_.stopping) return false;
    }
    return TSnap7Server::CanAccept(sock);
  }

 private:
  Simulator::State &state_;
};

int S7API OnRWArea(void *usrPtr, int /*sender*/, int operation, PS7Tag tag, void *data) {
  auto *state = static_cast<Simulator::State *>(usrPtr);
  if (operation != OperationRead || tag->Area != S7AreaCT || tag->WordLen != S7WLCounter)
    return 1;  // only counters are readable; nothing is writable
  return state->Read(*tag, static_cast<std::uint8_t *>(data));
}

}  // namespace

int Simulator::State::Read(const TS7Tag &tag, std::uint8_t *data) {
  std::unique_lock lock(m);
  if (gone || stopping) return 1;  // the connection is being closed; this answer is never sent
  if (options.stopAfterReads && reads.load() >= *options.stopAfterReads) {
    GoAway();
    return 1;
  }
  if (options.readDelayMs > 0) {
    cv.wait_for(lock, std::chrono::milliseconds(options.readDelayMs), [this] { return stopping; });
    if (stopping) return 1;
  }
  bool ok = true;
  for (int i = 0; i < tag.Size; ++i) {
    const int number = tag.Start + i;
    if (options.failing.count(number) != 0) ok = false;
    const auto it = options.counters.find(number);
    const CounterBytes bytes = it != options.counters.end() ? it->second : CounterBytes{0, 0};
    data[2 * i] = bytes[0];
    data[2 * i + 1] = bytes[1];
  }
  ++reads;
  return ok ? 0 : 1;
}

void Simulator::State::GoAway() {
  gone = true;
  {
    // Shut down rather than close: each worker still owns its socket and closes it on its way out.
    // The worker that is asking has its answer refused by the shut-down socket.
    std::lock_guard lock(socketsM);
    for (socket_t sock : sockets) ShutdownSocket(sock);
  }
  cv.notify_all();  // the control thread stops the listener
}

bool Simulator::State::Listen() {
  const S7Object handle = Handle();
  const int rc = Srv_StartTo(handle, options.address.c_str());
  std::lock_guard lock(m);
  if (rc != 0) {
    error = ErrorText(rc);
    if (error.empty()) error = "error " + std::to_string(rc);
    stopped = true;
    cv.notify_all();
    return false;
  }
  listening = true;
  cv.notify_all();
  return true;
}

void Simulator::State::Run() {
  const S7Object handle = Handle();
  const bool limited = options.lifetimeMs > 0;
  const Clock::time_point end = startedAt + std::chrono::milliseconds(options.lifetimeMs);
  const auto over = [&] { return stopping || (limited && Clock::now() >= end); };

  std::unique_lock lock(m);
  if (!listening) {
    const Clock::time_point at = startedAt + std::chrono::milliseconds(options.listenAfterMs);
    cv.wait_until(lock, limited ? std::min(at, end) : at, [&] { return stopping; });
    if (over()) {
      stopped = true;
      cv.notify_all();
      return;
    }
    lock.unlock();
    if (!Listen()) return;
    lock.lock();
  }
  bool listenerStopped = false;
  while (!over()) {
    if (gone && !listenerStopped) {
      lock.unlock();
      Srv_Stop(handle);  // closes the listener and waits for the dropped workers to end
      lock.lock();
      listening = false;
      listenerStopped = true;
      cv.notify_all();
      continue;
    }
    const auto wake = [&] { return stopping || (gone && !listenerStopped); };
    if (limited)
      cv.wait_until(lock, end, wake);
    else
      cv.wait(lock, wake);
  }
  stopping = true;  // wakes a delayed read and keeps new clients out
  cv.notify_all();
  lock.unlock();
  Srv_Stop(handle);
  lock.lock();
  listening = false;
  stopped = true;
  cv.notify_all();
}

Simulator::Simulator(Options options) : state_(std::make_shared<State>(std::move(options))) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start() {
  State &s = *state_;
  {
    std::lock_guard lock(s.m);
    if (s.started) {
      s.error = "already started";
      return false;
    }
    s.started = true;
    s.startedAt = Clock::now();
  }
  s.server = std::make_unique<TrackingServer>(s);
  const S7Object handle = s.Handle();
  Srv_SetMask(handle, mkEvent, 0);  // nobody reads the event queue
  Srv_SetMask(handle, mkLog, 0);
  Srv_SetRWAreaCallback(handle, OnRWArea, &s);
  if (s.options.listenAfterMs <= 0 && !s.Listen()) return false;
  s.control = std::thread([&s] { s.Run(); });
  return true;
}

void Simulator::Stop() {
  State &s = *state_;
  {
    std::lock_guard lock(s.m);
    s.stopping = true;
  }
  s.cv.notify_all();
  if (s.control.joinable()) s.control.join();
  s.server.reset();
  std::lock_guard lock(s.m);
  s.listening = false;
  s.stopped = true;
  s.cv.notify_all();
}

bool Simulator::Listening() const {
  std::lock_guard lock(state_->m);
  return state_->listening;
}

bool Simulator::WaitListening(std::chrono::milliseconds timeout) const {
  State &s = *state_;
  std::unique_lock lock(s.m);
  s.cv.wait_for(lock, timeout, [&] { return s.listening || s.stopped || s.gone; });
  return s.listening && !s.gone;
}

bool Simulator::WaitStopped(std::chrono::milliseconds timeout) const {
  State &s = *state_;
  std::unique_lock lock(s.m);
  return s.cv.wait_for(lock, timeout, [&] { return s.stopped; });
}

bool Simulator::Gone() const {
  std::lock_guard lock(state_->m);
  return state_->gone;
}

long Simulator::ReadCount() const { return state_->reads.load(); }

int Simulator::Clients() const {
  if (!state_->server) return 0;
  int serverStatus = 0, cpuStatus = 0, clients = 0;
  Srv_GetStatus(state_->Handle(), serverStatus, cpuStatus, clients);
  return clients;
}

std::string Simulator::Error() const {
  std::lock_guard lock(state_->m);
  return state_->error;
}

std::string Simulator::Endpoint() const { return state_->options.address + ":102"; }

// ---------------------------------------------------------------------------
// Counter values

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> ParseCounter(std::string_view entry, int &number, CounterBytes &bytes) {
  const auto bad = [&](const char *why) {
    return std::optional<std::string>("bad counter value \"" + std::string(entry) + "\": " + why +
                                      " (expected N=HHHH, e.g. 12=012C)");
  };
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return bad("no '='");
  const std::string_view num = entry.substr(0, eq);
  const std::string_view hex = entry.substr(eq + 1);
  if (num.empty() || num.size() > 5 ||
      !std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return bad("the counter number must be decimal digits");
  const int n = std::stoi(std::string(num));
  if (n > 65535) return bad("the counter number must be 0 to 65535");
  if (hex.size() != 4 || !std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; }))
    return bad("the value must be four hex digits");
  number = n;
  bytes[0] = static_cast<std::uint8_t>(HexDigit(hex[0]) * 16 + HexDigit(hex[1]));
  bytes[1] = static_cast<std::uint8_t>(HexDigit(hex[2]) * 16 + HexDigit(hex[3]));
  return std::nullopt;
}

std::optional<std::string> LoadCounterFile(const std::string &path, std::map<int, CounterBytes> &counters) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open counter file " + path;
  std::map<int, CounterBytes> read;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    const std::string_view entry = Trim(line);
    if (entry.empty() || entry.front() == '#') continue;
    int number = 0;
    CounterBytes bytes{};
    if (auto err = ParseCounter(entry, number, bytes))
      return path + ":" + std::to_string(lineNo) + ": " + *err;
    if (!read.emplace(number, bytes).second)
      return path + ":" + std::to_string(lineNo) + ": counter " + std::to_string(number) + " is given twice";
  }
  if (in.bad()) return "cannot read counter file " + path;
  for (const auto &[number, bytes] : read) counters[number] = bytes;
  return std::nullopt;
}

}  // namespace tolvimark::sim
