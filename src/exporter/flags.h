// flags.h -- the exporter's command line: each flag as "--flag value" or
// "--flag=value", durations as Prometheus writes them.
#pragma once

#include <chrono>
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
