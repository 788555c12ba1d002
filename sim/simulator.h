// A simulated S7/LOGO! PLC serving counters over ISO-on-TCP (port 102), built
// on Snap7's server. Used by the test suites and by the tolvimark-sim tool.
//
// It accepts any TSAP pair as well as rack and slot, and answers the clock read
// with the host's local time. Only counters can be read; nothing can be written.
//
// Going away after K reads (stopAfterReads): reads 1..K are answered; the
// (K+1)-th is never answered, every open connection is shut down and the
// listener closes. A Snap7 client sees the reading connection fail with
// 0x000A0068 "Connection reset by peer" when its reply wait notices the close,
// or 0x000A006E "Connection timed out" at its receive timeout when it does not
// (stock Snap7 1.4 only checks for a closed peer before it starts waiting);
// other connected clients get 0x000A0068 on their next request, and new
// connections are refused (0x0000006F).
//
// Counter reads are answered one at a time (Snap7 serialises its read
// callback), so a read delay holds up every client.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tolvimark::sim {

/// The two raw bytes of one counter as the PLC stores them: byte 0, then byte 1.
using CounterBytes = std::array<std::uint8_t, 2>;

/// How the simulated PLC behaves.
struct Options {
  /// IPv4 address to listen on; the port is always 102.
  std::string address = "127.0.0.1";
  /// Raw bytes per counter number; a counter not in the map reads as 00 00.
  std::map<int, CounterBytes> counters;
  /// Counter numbers whose reads fail: the client gets 0x00C00000 (item not available).
  std::set<int> failing;
  /// Delay before each counter read is answered, in ms (0: answer at once).
  int readDelayMs = 0;
  /// After this many answered counter reads the PLC goes away, see above (empty: never).
  std::optional<long> stopAfterReads;
  /// Start listening only this many ms after Start() (0: at once).
  int listenAfterMs = 0;
  /// The simulator stops by itself this long after Start() (0: runs until Stop()).
  int lifetimeMs = 0;
};

/// Parses "N=HHHH": decimal counter, hex byte 0 then byte 1 ("12=012C" is 01 2C); error text if bad.
std::optional<std::string> ParseCounter(std::string_view entry, int &number, CounterBytes &bytes);

/// Adds a file of "N=HHHH" lines ('#' and blank lines skipped) to `counters`; errors name file:line.
std::optional<std::string> LoadCounterFile(const std::string &path, std::map<int, CounterBytes> &counters);

/// One simulated PLC. Not copyable; the destructor stops it.
class Simulator {
 public:
  /// Prepares a PLC with these options; nothing listens before Start().
  explicit Simulator(Options options);
  /// Stops serving and releases the server.
  ~Simulator();
  Simulator(const Simulator &) = delete;
  Simulator &operator=(const Simulator &) = delete;

  /// Starts serving, false (see Error()) if the address cannot be bound; with a listen delay it binds later.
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
  /// Counter reads answered so far (one per requested item, failed ones included).
  long ReadCount() const;
  /// Clients the server holds now, as Snap7's server counts them: a connection
  /// counts until its worker has ended. Call it only while the simulator runs.
  int Clients() const;
  /// Why the server could not start (empty when it did).
  std::string Error() const;
  /// The address and port it serves, e.g. "127.0.0.5:102".
  std::string Endpoint() const;

  struct State;  ///< Internal state shared with Snap7's server threads.

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvimark::sim
