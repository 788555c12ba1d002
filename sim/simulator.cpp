// The simulated PLC: Snap7's server in resourceless mode, answering reads
// from a callback.
//
// Snap7's server, given a registered counter area, serves counter N from byte
// offset N/2, so neighbouring counters would overlap; with a read/write area
// callback it hands us the counter or timer number (Start) and the number of
// them (Size) instead, and we fill two bytes each ourselves. For the byte
// areas it hands us the byte offset (the bit address for a bit read), the
// number of elements and their size; the callback's refusal becomes the item's
// return code (patches/0030-server-read-callback-item-codes.patch).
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
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#endif

#include "status_lists.h"

using namespace tolvimark;

namespace tolvimark::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Item return codes of a read, as a CPU sends them.
constexpr int kAccessDenied = 0x03;          // the CPU is protected
constexpr int kOutOfRange = 0x05;            // address out of range
constexpr int kInvalidTransportSize = 0x06;  // data type not supported
constexpr int kNotAvailable = 0x0A;          // object does not exist

// Both spell "no more sends or receives" as 2 (SD_BOTH, SHUT_RDWR).
void ShutdownSocket(socket_t sock) {
#ifdef _WIN32
  ::shutdown(sock, SD_BOTH);
#else
  ::shutdown(sock, SHUT_RDWR);
#endif
}

// True when the client of an accepted connection has hung up: the socket reads
// as at its end (or failed) without waiting. Data still waiting to be read
// means it has not; nothing is taken from the socket.
bool PeerHungUp(socket_t sock) {
#ifdef _WIN32
  // Winsock's set holds sockets by handle, whatever their number.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(sock, &readable);
  timeval now{0, 0};
  if (::select(0, &readable, nullptr, nullptr, &now) <= 0) return false;
#else
  // Not select(): its set has no room for a descriptor past 1023, which a
  // simulator in a process of many connections gets.
  pollfd readable{sock, POLLIN, 0};
  if (::poll(&readable, 1, 0) <= 0) return false;
#endif
  char byte = 0;
  return ::recv(sock, &byte, 1, MSG_PEEK) <= 0;
}

std::string ErrorText(int code) {
  char text[256] = {};
  Srv_ErrorText(code, text, static_cast<int>(sizeof text));
  return text;
}

// One connection's standing, kept by its worker.
struct Session {
  bool authorised = false;  // sent the right session password
  int items = 0;            // items of the Read Var request being served, as counted
  bool dropped = false;     // that request goes unanswered: the PLC is going away
};

// The session of the connection whose request this thread serves: Snap7's
// server calls the read callback on the worker's own thread.
thread_local Session *tSession = nullptr;

}  // namespace

struct Simulator::State {
  explicit State(Options o)
      : options(std::move(o)), cpuState(options.cpu.state), stateSince(LocalNow(options.clockOffsetMs)) {}

  const Options options;

  mutable std::mutex m;
  mutable std::condition_variable cv;
  bool started = false;
  bool stopping = false;  // Stop() was asked for
  bool listening = false;
  bool gone = false;     // went away after stopAfterReads reads
  bool stopped = false;  // stopped for good
  std::string error;
  CpuState cpuState;              // the operating state now
  DateTime stateSince;            // when it was entered
  std::atomic<long> served{0};    // items the read callback answered (stopAfterReads)
  std::atomic<long> requests{0};  // Read Var requests answered
  std::atomic<long> items{0};     // their items
  int delaysNow = 0;              // requests whose read delay is running, under `m`
  int delaysAtOnce = 0;           // the most that ran at the same time
  Clock::time_point startedAt;

  std::mutex socketsM;
  std::set<socket_t> sockets;  // accepted connections still open
  int connectionsAtOnce = 0;   // the most held at once, under socketsM

  // Called by the listener before a connection is served: false when it is
  // one beyond maxConnections. Counts it towards connectionsAtOnce otherwise.
  bool TakeConnection();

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
  // The slow PLC's wait before it answers a Read Var request.
  void DelayRead();
  // Serves one read item: 0 (answered with data) or the item's return code.
  int Read(const TS7Tag &tag, std::uint8_t *data);
  // Fills `data` for one item, or says why it cannot: 0 or the item's return code.
  int Serve(const TS7Tag &tag, std::uint8_t *data) const;
  // The answer to a read of a system status list, or nothing where Snap7's server answers it.
  std::optional<ListAnswer> StatusList(int id, int index) const;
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

 protected:
  // Sees every S7 PDU before Snap7's server handles it: counts Read Var
  // requests, refuses multi-item ones when asked to, bounds the PDU length,
  // keeps the session password, answers the system status lists of the
  // CPU's health and the clock read.
  bool IsoPerformCommand(int &size) override;

 private:
  bool Read(int &size, const std::uint8_t *pdu);
  bool EnterPassword(const std::uint8_t *pdu, int parLen);
  bool ReadStatusList(const std::uint8_t *pdu, int parLen);
  bool ReadClock(const std::uint8_t *pdu);

  Simulator::State &state_;
  socket_t sock_;
  Session session_;
};

// The S7 header of a request: 32, PDU type, 2 reserved, sequence (2), parameter
// length (2), data length (2); the parameters follow, then the data.
constexpr int kRequestHeader = 10;

int Word(const std::uint8_t *p) { return p[0] << 8 | p[1]; }

bool TrackedWorker::IsoPerformCommand(int &size) {
  tSession = &session_;
  // isoSendBuffer overwrites the request with the answer: read what is needed first.
  auto *pdu = reinterpret_cast<std::uint8_t *>(&PDU.Payload);
  if (size < kRequestHeader || pdu[0] != 0x32) return TS7Worker::IsoPerformCommand(size);
  const int parLen = Word(pdu + 6);
  if (kRequestHeader + parLen + Word(pdu + 8) != size) return TS7Worker::IsoPerformCommand(size);
  std::uint8_t *par = pdu + kRequestHeader;
  if (pdu[1] == 0x01 && parLen >= 2 && par[0] == 0x04) return Read(size, pdu);
  if (pdu[1] == 0x01 && parLen >= 8 && par[0] == 0xF0 && state_.options.pduLength > 0 &&
      Word(par + 6) > state_.options.pduLength) {
    // Ask Snap7's server for no more than we offer; it grants what is asked within 240..4096.
    par[6] = static_cast<std::uint8_t>(state_.options.pduLength >> 8);
    par[7] = static_cast<std::uint8_t>(state_.options.pduLength & 0xFF);
  }
  // Userdata, security group (0x45): 0x01 enters the session password, 0x02 cancels it.
  if (pdu[1] == 0x07 && parLen >= 8 && par[5] == 0x45) {
    if (par[6] == 0x01 && !state_.options.password.empty()) return EnterPassword(pdu, parLen);
    if (par[6] == 0x02) session_.authorised = false;
  }
  // Userdata, system status lists (0x44), 0x01 reads one: the first request of a read (4 bytes of
  // parameters after the head) carries FF 09 00 04, the list ID and the index.
  if (pdu[1] == 0x07 && parLen == 8 && par[3] == 0x04 && par[5] == 0x44 && par[6] == 0x01 &&
      Word(pdu + 8) >= 8 && ReadStatusList(pdu, parLen))
    return true;
  // Userdata, clock group (0x47), 0x01 reads the clock: Snap7's server would answer with the
  // host's time in whole seconds, so the PLC's own clock is answered here.
  if (pdu[1] == 0x07 && parLen >= 8 && par[5] == 0x47 && par[6] == 0x01) return ReadClock(pdu);
  return TS7Worker::IsoPerformCommand(size);
}

bool TrackedWorker::Read(int &size, const std::uint8_t *pdu) {
  const int items = pdu[kRequestHeader + 1];
  // Counted before the answer leaves, so that a client that has its answer sees the count.
  ++state_.requests;
  state_.items += items;
  if (state_.options.singleItemOnly && items > 1) {
    // Error class 0x81, code 0x04: function not supported; no items.
    const std::uint8_t answer[] = {0x32, 0x03, 0x00, 0x00, pdu[4], pdu[5], 0x00,
                                   0x02, 0x00, 0x00, 0x81, 0x04,   0x04,   0x00};
    isoSendBuffer(const_cast<std::uint8_t *>(answer), static_cast<int>(sizeof answer));
    return true;
  }
  session_.items = items;
  session_.dropped = false;
  state_.DelayRead();
  return TS7Worker::IsoPerformCommand(size);
}

bool TrackedWorker::EnterPassword(const std::uint8_t *pdu, int parLen) {
  // The data: return code, transport size, length (2), the 8 password bytes as
  // clients encode them: the first two XOR 0x55, each further one XOR 0x55 and
  // XOR the encoded byte two before it.
  const std::uint8_t *data = pdu + kRequestHeader + parLen;
  const bool longEnough = Word(pdu + 8) >= 12;
  std::uint8_t expected[8];
  const std::string &password = state_.options.password;
  for (int i = 0; i < 8; ++i) {
    const auto plain = static_cast<std::uint8_t>(i < static_cast<int>(password.size()) ? password[i] : ' ');
    expected[i] = static_cast<std::uint8_t>(plain ^ 0x55 ^ (i >= 2 ? expected[i - 2] : 0));
  }
  session_.authorised = longEnough && std::equal(expected, expected + 8, data + 4);
  const std::uint8_t *par = pdu + kRequestHeader;
  // As Snap7's server answers it, with 0xD602 (invalid password) in the error field when wrong.
  const std::uint8_t error = session_.authorised ? 0x00 : 0xD6, code = session_.authorised ? 0x00 : 0x02;
  const std::uint8_t answer[] = {0x32, 0x07,   0x00,   0x00,   pdu[4], pdu[5], 0x00, 0x0C,   0x00,
                                 0x04, par[0], par[1], par[2], 0x08,   0x12,   0x85, par[6], par[7],
                                 0x00, 0x00,   error,  code,   0x0A,   0x00,   0x00, 0x00};
  isoSendBuffer(const_cast<std::uint8_t *>(answer), static_cast<int>(sizeof answer));
  return true;
}

bool TrackedWorker::ReadStatusList(const std::uint8_t *pdu, int parLen) {
  const std::uint8_t *par = pdu + kRequestHeader;
  const std::uint8_t *data = par + parLen;
  const std::optional<ListAnswer> list = state_.StatusList(Word(data + 4), Word(data + 6));
  if (!list) return false;
  // As a CPU answers: the parameters echo the request's head and sequence and carry the error
  // (0xD401: information function unavailable); the data: return code FF (0A when refused),
  // transport size 09 (octets), length, the list ID and index, then the list.
  std::vector<std::uint8_t> answer = {0x32, 0x07,   0x00,   0x00,   pdu[4], pdu[5], 0x00, 0x0C,
                                      0x00, 0x00,   par[0], par[1], par[2], 0x08,   0x12, 0x84,
                                      0x01, par[7], 0x00,   0x00,   0x00,   0x00};
  if (list->refused) {
    answer[20] = 0xD4;
    answer[21] = 0x01;
    answer.insert(answer.end(), {0x0A, 0x00, 0x00, 0x00});
  } else {
    const std::size_t length = 4 + list->data.size();
    answer.insert(
        answer.end(),
        {0xFF, 0x09, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), data[4],
         data[5], static_cast<std::uint8_t>(list->index >> 8), static_cast<std::uint8_t>(list->index)});
    answer.insert(answer.end(), list->data.begin(), list->data.end());
  }
  const std::size_t dataLength = answer.size() - 22;
  answer[8] = static_cast<std::uint8_t>(dataLength >> 8);
  answer[9] = static_cast<std::uint8_t>(dataLength);
  isoSendBuffer(answer.data(), static_cast<int>(answer.size()));
  return true;
}

bool TrackedWorker::ReadClock(const std::uint8_t *pdu) {
  const DateTime now = LocalNow(state_.options.clockOffsetMs);
  const std::array<std::uint8_t, 8> clock = DateAndTime(now);
  const std::uint8_t *par = pdu + kRequestHeader;
  // As Snap7's server lays it out: the parameters echo the request's head, subfunction and
  // sequence, no error; the data: return code FF, transport size 09 (octets), length 10, a
  // reserved byte, the century in BCD, then the clock as DATE_AND_TIME.
  const std::uint8_t century = now.year < 2000 ? 0x19 : 0x20;
  const std::uint8_t answer[] = {
      0x32,    0x07,     0x00,     0x00,     pdu[4],   pdu[5],   0x00,     0x0C,     0x00,
      0x0E,    par[0],   par[1],   par[2],   0x08,     0x12,     0x87,     par[6],   par[7],
      0x00,    0x00,     0x00,     0x00,     0xFF,     0x09,     0x00,     0x0A,     0x00,
      century, clock[0], clock[1], clock[2], clock[3], clock[4], clock[5], clock[6], clock[7]};
  isoSendBuffer(const_cast<std::uint8_t *>(answer), static_cast<int>(sizeof answer));
  return true;
}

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
    return TSnap7Server::CanAccept(sock) && state_.TakeConnection();
  }

 private:
  Simulator::State &state_;
};

int S7API OnRWArea(void *usrPtr, int /*sender*/, int operation, PS7Tag tag, void *data) {
  auto *state = static_cast<Simulator::State *>(usrPtr);
  if (operation != OperationRead) return kNotAvailable;  // nothing is writable
  return state->Read(*tag, static_cast<std::uint8_t *>(data));
}

// Bytes per element of a read, as Snap7's server sizes them (a bit read carries one byte).
int ElementBytes(int wordLen) {
  switch (wordLen) {
    case S7WLBit:
    case S7WLByte:
    case S7WLChar:
      return 1;
    case S7WLWord:
    case S7WLInt:
    case S7WLCounter:
    case S7WLTimer:
      return 2;
    case S7WLDWord:
    case S7WLDInt:
    case S7WLReal:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

bool Simulator::State::TakeConnection() {
  // One listener thread accepts, and the worker registers the socket before
  // the next accept, so the count cannot move under us but downwards. A
  // client that hung up just before the next one connected may not show as
  // gone yet (its end and the new connection reach us by different paths
  // through the kernel): at the limit, the new one is refused only once the
  // held ones have stayed for a moment.
  constexpr int kLooksAtLimit = 20;
  constexpr auto kLookAgainAfter = std::chrono::milliseconds(10);
  for (int look = 1;; ++look) {
    {
      std::lock_guard lock(socketsM);
      const auto held =
          std::count_if(sockets.begin(), sockets.end(), [](socket_t sock) { return !PeerHungUp(sock); });
      if (options.maxConnections == 0 || held < options.maxConnections) {
        connectionsAtOnce = std::max(connectionsAtOnce, static_cast<int>(held) + 1);
        return true;
      }
    }
    if (look == kLooksAtLimit) return false;
    std::this_thread::sleep_for(kLookAgainAfter);
  }
}

int Simulator::State::Serve(const TS7Tag &tag, std::uint8_t *data) const {
  if (tag.Area == S7AreaCT || tag.Area == S7AreaTM) {
    const bool counter = tag.Area == S7AreaCT;
    const auto &values = counter ? options.counters : options.timers;
    const auto &failed = counter ? options.failing : options.failingTimers;
    // Any number the request can carry is there (reading 00 00 unless set), as counters always were.
    if (tag.Start < 0 || tag.Size < 0) return kOutOfRange;
    int result = 0;
    for (int i = 0; i < tag.Size; ++i) {
      const int number = tag.Start + i;
      if (failed.count(number) != 0) result = kNotAvailable;
      const auto it = values.find(number);
      const CounterBytes bytes = it != values.end() ? it->second : CounterBytes{0, 0};
      data[2 * i] = bytes[0];
      data[2 * i + 1] = bytes[1];
    }
    return result;
  }

  ByteAddress at;
  const std::uint8_t *image = nullptr;
  std::size_t size = 0;
  switch (tag.Area) {
    case S7AreaDB: {
      const auto it = options.dataBlocks.find(tag.DBNumber);
      if (it == options.dataBlocks.end() || options.failingBlocks.count(tag.DBNumber) != 0)
        return kNotAvailable;
      at = {Area::kDataBlock, tag.DBNumber, 0};
      image = it->second.data();
      size = it->second.size();
      break;
    }
    case S7AreaMK:
      at.area = Area::kMerkers;
      image = options.merkers.data();
      size = options.merkers.size();
      break;
    case S7AreaPE:
      at.area = Area::kInputs;
      image = options.inputs.data();
      size = options.inputs.size();
      break;
    case S7AreaPA:
      at.area = Area::kOutputs;
      image = options.outputs.data();
      size = options.outputs.size();
      break;
    default:
      return kNotAvailable;
  }
  // A bit read names its bit (byte * 8 + bit); Snap7's server picks the bit out of the byte we give.
  const long first = tag.WordLen == S7WLBit ? tag.Start / 8 : tag.Start;
  const long count = tag.WordLen == S7WLBit ? 1 : static_cast<long>(tag.Size) * ElementBytes(tag.WordLen);
  if (count <= 0) return kInvalidTransportSize;
  if (first < 0 || first + count > static_cast<long>(size)) return kOutOfRange;
  for (long i = first; i < first + count; ++i) {
    at.offset = static_cast<int>(i);
    if (options.failingBytes.count(at) != 0) return kNotAvailable;
  }
  std::copy(image + first, image + first + count, data);
  return 0;
}

std::optional<ListAnswer> Simulator::State::StatusList(int id, int index) const {
  CpuState now;
  DateTime since;
  {
    std::lock_guard lock(m);
    now = cpuState;
    since = stateSince;
  }
  return AnswerStatusList(options.cpu, now, since, LocalNow(options.clockOffsetMs), id, index);
}

int Simulator::State::Read(const TS7Tag &tag, std::uint8_t *data) {
  std::unique_lock lock(m);
  // A request that is never answered is not counted; taken back before any
  // client can see the connection go.
  const auto drop = [this] {
    if (tSession == nullptr || tSession->dropped) return 1;
    tSession->dropped = true;
    --requests;
    items -= tSession->items;
    return 1;
  };
  if (gone || stopping) return drop();  // the connection is being closed; this answer is never sent
  if (options.stopAfterReads && served.load() >= *options.stopAfterReads) {
    drop();
    GoAway();
    return 1;
  }
  const bool protectedRead = !options.password.empty() && (tSession == nullptr || !tSession->authorised);
  const int result = protectedRead ? kAccessDenied : Serve(tag, data);
  ++served;
  return result;
}

// A slow PLC answers a request late, once, however many items it has: one reply
// within its communication slot. The wait comes before Snap7's server reads the
// items, since the server calls the read callback under one lock for every
// connection: waiting there would make each client wait for the delays of all
// clients before it. A request the PLC goes away on, or one asked while it
// stops, is not delayed; a wait ends early when the PLC goes away or stops, and
// the read callback then leaves the request unanswered.
void Simulator::State::DelayRead() {
  if (options.readDelayMs <= 0) return;
  std::unique_lock lock(m);
  const auto over = [this] { return stopping || gone; };
  if (over() || (options.stopAfterReads && served.load() >= *options.stopAfterReads)) return;
  delaysAtOnce = std::max(delaysAtOnce, ++delaysNow);
  cv.wait_for(lock, std::chrono::milliseconds(options.readDelayMs), over);
  --delaysNow;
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
    const int pdu = s.options.pduLength;
    if (pdu != 0 && (pdu < 240 || pdu > 960))
      s.error = "the PDU length must be 240 to 960, not " + std::to_string(pdu);
    const std::size_t pw = s.options.password.size();
    if (pw > 8) s.error = "the password must be 1 to 8 characters";
    if (auto why = CheckCpuStatus(s.options.cpu)) s.error = *why;
    if (s.options.maxConnections < 0 || s.options.maxConnections > kMaxConnections)
      s.error = "the connection limit must be 1 to " + std::to_string(kMaxConnections) + " (0: none)";
    if (s.options.clockOffsetMs < -kMaxClockOffsetMs || s.options.clockOffsetMs > kMaxClockOffsetMs)
      s.error = "the clock offset must be at most ten years either way";
    if (!s.error.empty()) {
      s.stopped = true;
      s.cv.notify_all();
      return false;
    }
  }
  s.server = std::make_unique<TrackingServer>(s);
  const S7Object handle = s.Handle();
  Srv_SetMask(handle, mkEvent, 0);  // nobody reads the event queue
  Srv_SetMask(handle, mkLog, 0);
  Srv_SetRWAreaCallback(handle, OnRWArea, &s);
  std::uint16_t port = s.options.port;
  Srv_SetParam(handle, p_u16_LocalPort, &port);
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

long Simulator::ReadCount() const { return state_->items.load(); }

long Simulator::RequestCount() const { return state_->requests.load(); }

int Simulator::ReadDelaysAtOnce() const {
  std::lock_guard lock(state_->m);
  return state_->delaysAtOnce;
}

int Simulator::MostConnectionsAtOnce() const {
  std::lock_guard lock(state_->socketsM);
  return state_->connectionsAtOnce;
}

int Simulator::Clients() const {
  if (!state_->server) return 0;
  int serverStatus = 0, cpuStatus = 0, clients = 0;
  Srv_GetStatus(state_->Handle(), serverStatus, cpuStatus, clients);
  return clients;
}

void Simulator::SetOperatingState(CpuState state) {
  std::lock_guard lock(state_->m);
  if (state_->cpuState == state) return;
  state_->cpuState = state;
  state_->stateSince = LocalNow(state_->options.clockOffsetMs);
}

CpuState Simulator::OperatingState() const {
  std::lock_guard lock(state_->m);
  return state_->cpuState;
}

std::string Simulator::Error() const {
  std::lock_guard lock(state_->m);
  return state_->error;
}

std::string Simulator::Endpoint() const {
  return state_->options.address + ":" + std::to_string(state_->options.port);
}

}  // namespace tolvimark::sim
