// flags.h -- the exporter's command line: each flag as "--flag value" or
// "--flag=value", durations as Prometheus writes them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "exporter/networks.h"

namespace tolvimark {

namespace exporter {

/// One address to listen on: ":PORT" (every interface), "HOST:PORT" or
/// "[V6]:PORT".
struct ListenAddress {
  std::string host;  ///< empty: every interface
  int port = 0;
  std::string text;  ///< as the command line writes it, for the log
};

/// Connections beyond the probes' for /metrics, the page and idle ones.
inline constexpr int kConnectionsBeyondProbes = 192;
/// Connections one client address leaves to the others.
inline constexpr int kConnectionsForOthers = 64;

/// The HTTP server's bounds on its clients (--web.*), and its threads.
struct HttpLimits {
  /// Connections open at once over every listen address (0 until the
  /// flags are read: then kConnectionsBeyondProbes more than the probes
  /// connected and waiting at most). At the limit the longest-idle
  /// connection is closed for a new one; with none idle no connection is
  /// taken until one ends, and the kernel's queue holds them.
  int maxConnections = 0;
  /// Connections from one client address (0 until the flags are read: then
  /// kConnectionsForOthers fewer than maxConnections, kept for the other
  /// clients); one more is answered 503 at once and closed.
  int maxConnectionsPerClient = 0;
  /// From a request's first byte to the end of its header; from a
  /// connection's start to its first request's header (the TLS handshake
  /// included); and again for sending the answer.
  std::chrono::milliseconds requestTimeout{10000};
  /// How long a connection may wait for its next request.
  std::chrono::milliseconds idleTimeout{300000};
  /// A request's header in all: request line and header lines; past it 431.
  std::size_t maxHeaderBytes = 16 * 1024;
  /// Threads the handlers that may block for long (the probes) run on at
  /// most, and those of the other requests; each is started when needed.
  int handlerThreads = 16;
  int quickThreads = 4;
  int ioThreads = 1;
};

enum class LogLevel { Debug, Info, Warn, Error };
enum class LogFormat { Logfmt, Json };

struct ExporterFlags {
  std::vector<ListenAddress> listenAddresses;  ///< never empty after parsing: ":9753"
  std::string webConfigFile;                   ///< empty: plain HTTP, no authentication
  std::string profilesDirectory = "/etc/tolvimark";
  std::string authFile;  ///< the credential sets; empty: none, the profiles' own passwords
  std::chrono::milliseconds probeTimeout{10000};
  std::chrono::milliseconds probeTimeoutOffset{500};
  std::chrono::milliseconds probeMaxTimeout{30000};  ///< the most a scrape timeout header gets
  std::vector<Network> allowedTargets;               ///< empty: any target
  int maxConcurrent = 128;
  HttpLimits http;
  int maxQueued = 256;  ///< probes waiting for a turn or a place, as kDefaultMaxQueued (prober.h)
  LogLevel logLevel = LogLevel::Info;
  LogFormat logFormat = LogFormat::Logfmt;
  int historyLimit = 100;    ///< probes kept for /logs; 0: none
  bool configCheck = false;  ///< load everything, say what is wrong, and end
};

/// What the command line asks for: a run of the exporter, or a text to
/// print before exiting 0 (--help, --version).
struct InformationRequest {
  std::string text;
};

/// A command line the exporter refuses: one line, for standard error.
struct FlagError {
  std::string message;
};

using FlagsOutcome = std::variant<ExporterFlags, InformationRequest, FlagError>;

/// Reads the arguments after the program name.
FlagsOutcome ParseFlags(const std::vector<std::string>& arguments);

/// "500ms", "10s", "1m", "1h", "1m30s", or a plain number of seconds ("2.5");
/// nothing for anything else, a negative or an absurdly long duration.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text);

/// ":9753", "127.0.0.1:9753", "[::1]:9753", "exporter.local:9753"; nothing
/// without a port in 1 to 65535.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

/// Each flag that sets a value, without its dashes, and the value it has in
/// `flags` as the command line would write it, in --help's order: what
/// /config shows.
std::vector<std::pair<std::string, std::string>> FlagValues(const ExporterFlags& flags);

/// The usage text.
std::string ExporterHelpText();

/// "tolvimark-exporter <version> (snap7 <version>)" and a line end.
std::string ExporterVersionText();

}  // namespace exporter

}  // namespace tolvimark
