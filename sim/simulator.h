// A simulated S7/LOGO! PLC serving counters over ISO-on-TCP (port 102), built
// on Snap7's server. Used by the test suites and by the tolvimark-sim tool.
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
    /// After this many answered counter reads the PLC goes away: the next read is never answered,
    /// every client's connection is closed and the server stops listening (empty: never).
    std::optional<long> stopAfterReads;
    /// Start listening only this many ms after Start() (0: at once).
    int listenAfterMs = 0;
    /// The simulator stops by itself this long after Start() (0: runs until Stop()).
    int lifetimeMs = 0;
};

/// Parses "N=HHHH": a decimal counter number, then four hex digits giving byte 0 then byte 1
/// ("12=012C" is counter 12 holding bytes 01 2C); returns an error text when malformed.
std::optional<std::string> ParseCounter(std::string_view entry, int &number, CounterBytes &bytes);

/// Reads a values file (one "N=HHHH" per line; blank lines and lines starting with '#' are skipped)
/// into `counters`; returns an error text naming the file and line when a line is malformed.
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

    /// Starts serving; false (see Error()) when the address cannot be bound. With a listen delay it
    /// returns true at once and binds later on a thread; a failure then shows in Error().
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
    /// Why the server could not start (empty when it did).
    std::string Error() const;
    /// The address and port it serves, e.g. "127.0.0.5:102".
    std::string Endpoint() const;

    struct State;  ///< Internal state shared with Snap7's server threads.

private:
    std::shared_ptr<State> state_;
};

}  // namespace tolvimark::sim
