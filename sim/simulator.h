// A simulated S7/LOGO! PLC over ISO-on-TCP (port 102 unless set), built on Snap7's
// server. Used by the test suites and by the tolvimark-sim tool.
//
// It accepts any TSAP pair as well as rack and slot, and answers the clock read
// with the host's local time plus the clock offset (0 unless set), to the
// millisecond. It serves reads of counters (Z), timers (T, two
// bytes of S5TIME each), data blocks (DB; a LOGO!'s V memory is DB1),
// merkers (M), inputs (E/I) and outputs (A/Q), in bits, bytes, words and
// double words; nothing can be written.
//
// It answers as a CPU does: a read of a data block that does not exist, of a
// failing counter, timer, block or byte gets item return code 0x0A (Snap7's
// client: 0x00C00000 "CPU : Item not available"); a read that runs past the
// end of a block or an area gets 0x05 (0x00900000 "CPU : Address out of
// range"). Counters and timers have no end: any number reads 00 00 unless set.
//
// Read Var requests are answered as a CPU answers them (with
// patches/0040-server-read-var-as-a-cpu.patch): a failed item is 0A 00 00 00,
// every item of a request is answered however many there are, and a request
// whose reply would not fit into the negotiated PDU is refused as a whole with
// error class 0x85 (0x00700000 "CPU : total data exceeds the PDU size").
// With singleItemOnly a request of several items is refused as a whole with
// 0x8104, "function not supported" (0x01400000 "CPU : Function not
// available"); the connection stays open.
//
// With a password, every read item of a connection gets 0x03 "access denied"
// (Snap7's client: 0x02300000 "CLI : function refused by CPU (Unknown error)")
// until the connection has sent that session password; a wrong one is refused
// with 0xD602 (0x01E00000 "CPU : Invalid password") and leaves it protected.
//
// Going away after K read items (stopAfterReads): items 1..K are answered; the
// (K+1)-th is never answered, every open connection is shut down and the
// listener closes. A Snap7 client sees the reading connection fail with
// 0x000A0068 "Connection reset by peer" when its reply wait notices the close,
// or 0x000A006E "Connection timed out" at its receive timeout when it does not
// (stock Snap7 1.4 only checks for a closed peer before it starts waiting);
// other connected clients get 0x000A0068 on their next request, and new
// connections are refused (0x0000006F).
//
// A slow PLC (readDelayMs) answers each Read Var request late, once however
// many items it holds; the delays of several connections run side by side, so
// N clients reading at once all have their answers after about one delay.
// Items are then served one at a time (Snap7 serialises its read callback).
//
// A PLC with few connection resources (maxConnections) refuses a connection
// beyond them as a CPU without a free resource does: the TCP connection is
// closed at once, before any ISO or S7 handshake (a Snap7 client sees its
// connect fail). A connection counts while its client holds it: one whose
// client has hung up no longer counts, even while the server's worker is
// still ending. MostConnectionsAtOnce() tells the most it held at once.
//
// The CPU's own health comes as system status lists (status_lists.h): the
// operating state (list 0x0424, what Cli_GetPlcStatus reads), the scan cycle
// (0x0222), the connection resources (0x0132), the diagnostic buffer (0x00A0,
// 0x01A0) and the identity (0x0011, 0x0111), from Options::cpu; the state can
// be switched while it runs (SetOperatingState). A refused list gets error 0xD401 with
// return code 0x0A (Snap7's client: 0x00C00000 "CPU : Item not available").
// The other lists are Snap7's own fixed answers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvimark::sim {

/// The two raw bytes of one counter as the PLC stores them: byte 0, then byte 1.
using CounterBytes = std::array<std::uint8_t, 2>;

/// Sizes of the byte areas, as on a small S7-300 CPU: MB0..MB255, EB0..EB127, AB0..AB127.
constexpr int kMerkerBytes = 256;
constexpr int kInputBytes = 128;
constexpr int kOutputBytes = 128;
/// The longest data block.
constexpr int kMaxBlockBytes = 65535;
/// The highest data block number.
constexpr int kMaxBlockNumber = 65535;
/// The highest counter and timer number a read can name: its address field has three bytes.
constexpr int kMaxCounterNumber = 0xFFFFFF;

/// The largest clock offset either way: ten years of 365 days, in ms. The clock a
/// DATE_AND_TIME holds runs from 1990 to 2089.
constexpr long long kMaxClockOffsetMs = 10LL * 365 * 86400 * 1000;

/// The most connections a limit can allow: as many as Snap7's server holds.
constexpr int kMaxConnections = 1024;

/// The areas a byte address can name.
enum class Area { kDataBlock, kMerkers, kInputs, kOutputs };

/// One byte of a byte area: byte `offset` of data block `block`, or of M, E/I or A/Q (block 0).
struct ByteAddress {
  Area area = Area::kDataBlock;
  int block = 0;
  int offset = 0;
  auto operator<=>(const ByteAddress &) const = default;
};

/// The CPU's operating state, as list 0x0424 reports it in record byte 3 (bits 0-3 of bzu-id).
enum class CpuState : std::uint8_t { kStop = 0x04, kStartup = 0x05, kRun = 0x08 };

/// A local date and time to the millisecond, year 1990..2089 as DATE_AND_TIME holds it.
struct DateTime {
  int year = 1990, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  auto operator<=>(const DateTime &) const = default;
};

/// One entry of the diagnostic buffer: its event ID and when it happened.
struct DiagnosticEntry {
  std::uint16_t eventId = 0;
  DateTime time;
  auto operator<=>(const DiagnosticEntry &) const = default;
};

/// The most diagnostic entries served: what one reply holds at the smallest PDU (240).
constexpr int kMaxDiagnostics = 10;
/// The longest order number (MLFB): 20 characters, blank padded.
constexpr int kOrderNumberChars = 20;

/// Connections in use per kind and free connection resources, as list 0x0132 index 1 counts them.
struct Connections {
  int pg = 1;     ///< programming devices (a client connecting as PG is one of them), 0..65535
  int op = 0;     ///< operator panels, 0..65535
  int s7 = 0;     ///< S7 connections, 0..65535
  int basic = 0;  ///< S7 basic communication, 0..255
  int free = 14;  ///< free connection resources, 0..65535
  auto operator<=>(const Connections &) const = default;
};

/// The CPU's own health, served as system status lists.
struct CpuStatus {
  /// The operating state at Start(); Simulator::SetOperatingState switches it.
  CpuState state = CpuState::kRun;
  /// The shortest and longest scan cycle in ms (0..65535, shortest first).
  int cycleMinMs = 2;
  int cycleMaxMs = 12;
  Connections connections;
  /// The diagnostic buffer, newest entry first, at most kMaxDiagnostics; empty by default.
  std::vector<DiagnosticEntry> diagnostics;
  /// The module's order number, 1 to kOrderNumberChars printable ASCII characters.
  std::string orderNumber = "6ES7 315-2EH14-0AB0";
  /// The firmware version: V3.2.6 is {3, 2, 6}.
  std::array<std::uint8_t, 3> firmware{3, 2, 6};
  /// List IDs refused with every index, as a CPU refuses a list it does not have.
  std::set<int> refusedLists;
  /// List IDs whose reply ends after 6 bytes of list data, as if cut short (served lists only).
  std::set<int> shortLists;
};

/// How the simulated PLC behaves.
struct Options {
  /// IPv4 address and TCP port to listen on.
  std::string address = "127.0.0.1";
  std::uint16_t port = 102;
  /// Largest PDU to negotiate, 240 to 960 (0: what the client asks for, up to Snap7's 4096).
  int pduLength = 0;
  /// Refuse every Read Var request of more than one item, as an old PLC does.
  bool singleItemOnly = false;
  /// The session password (1 to 8 characters) reads need; empty: the CPU is not protected.
  std::string password;
  /// Raw bytes per counter number; a counter not in the map reads as 00 00.
  std::map<int, CounterBytes> counters;
  /// Raw bytes (S5TIME) per timer number; a timer not in the map reads as 00 00.
  std::map<int, CounterBytes> timers;
  /// Data blocks: number (1..kMaxBlockNumber) to its whole content; the block is as long as its vector.
  std::map<int, std::vector<std::uint8_t>> dataBlocks;
  /// The merker, input and output images; every byte 00 unless set.
  std::array<std::uint8_t, kMerkerBytes> merkers{};
  std::array<std::uint8_t, kInputBytes> inputs{};
  std::array<std::uint8_t, kOutputBytes> outputs{};
  /// Counter numbers whose reads fail: the client gets 0x00C00000 (item not available).
  std::set<int> failing;
  /// Timer numbers whose reads fail, as `failing` for counters.
  std::set<int> failingTimers;
  /// Data blocks every read of which fails with 0x00C00000, as if they did not exist.
  std::set<int> failingBlocks;
  /// Bytes a read fails on (0x00C00000) when it touches them.
  std::set<ByteAddress> failingBytes;
  /// Delay before each Read Var request is answered, in ms, once however many items it holds;
  /// several connections' delays run at the same time (0: answer at once).
  int readDelayMs = 0;
  /// After this many answered read items the PLC goes away, see above (empty: never).
  std::optional<long> stopAfterReads;
  /// Connections accepted at once, 1 to kMaxConnections; one more is closed at once (0: no limit).
  int maxConnections = 0;
  /// Start listening only this many ms after Start() (0: at once).
  int listenAfterMs = 0;
  /// The simulator stops by itself this long after Start() (0: runs until Stop()).
  int lifetimeMs = 0;
  /// The CPU's health: operating state, cycle time, connections, diagnostic buffer, identity.
  CpuStatus cpu;
  /// How far the PLC's clock is ahead of the host's local time, in ms (negative: behind),
  /// at most kMaxClockOffsetMs either way. The clock read answers with it, and so do the
  /// times the CPU stamps itself: when it entered its state (0x0424) and now (0x0222).
  long long clockOffsetMs = 0;
};

/// One simulated PLC. Not copyable; the destructor stops it.
class Simulator {
 public:
  /// Prepares a PLC with these options; nothing listens before Start().
  explicit Simulator(Options options);
  /// Stops serving and releases the server.
  ~Simulator();
  Simulator(const Simulator &) = delete;
  Simulator &operator=(const Simulator &) = delete;

  /// Starts serving, false (see Error()) if the address cannot be bound or an option is out of range;
  /// with a listen delay it binds later.
  bool Start();
  /// Stops serving and closes every connection; safe to call more than once.
  void Stop();
  /// True while the server is listening.
  bool Listening() const;
  /// Waits until the server listens (true) or it failed, stopped or the timeout passed (false).
  bool WaitListening(std::chrono::milliseconds timeout) const;
  /// Waits until the simulator has stopped for good (Stop(), lifetime, or a failed start); true when it has.
  bool WaitStopped(std::chrono::milliseconds timeout) const;
  /// True once the PLC went away after its stopAfterReads reads.
  bool Gone() const;
  /// Items of the Read Var requests answered so far (failed and refused ones included).
  long ReadCount() const;
  /// Read Var requests answered so far, refused ones included (a read the PLC went away on is not).
  long RequestCount() const;
  /// The most read delays that have run at the same time so far: N for N clients reading at once.
  int ReadDelaysAtOnce() const;
  /// Clients the server holds now, as Snap7's server counts them: a connection
  /// counts until its worker has ended. Call it only while the simulator runs.
  int Clients() const;
  /// The most connections it held at the same time so far, counted as the limit
  /// counts them (maxConnections): N for N clients connected at once.
  int MostConnectionsAtOnce() const;
  /// Switches the operating state, at once for every connection; the state's time stamp
  /// (list 0x0424) becomes now when it changes.
  void SetOperatingState(CpuState state);
  /// The operating state now.
  CpuState OperatingState() const;
  /// Why the server could not start (empty when it did).
  std::string Error() const;
  /// The address and port it serves, e.g. "127.0.0.5:102".
  std::string Endpoint() const;

  struct State;  ///< Internal state shared with Snap7's server threads.

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvimark::sim
