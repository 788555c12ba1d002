// flags.cpp -- the exporter's command line.
#include "exporter/flags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "core/version.h"

namespace tolvimark {

namespace exporter {

namespace {

// Turns the exporter's argument list into a filled ExporterFlags, a text to print, or a one-line
// error. ParseFlags walks the arguments from left to right and looks each name up in the table
// Setters() returns; the setter found there parses the value with the small readers above it,
// checks its range and writes the field. Settings that depend on other flags, and the default
// address, are filled in after the walk, when the other values are known. FlagValues goes the
// other way and writes the fields back as text. The table, FlagValues and ExporterHelpText each
// spell out the flags by hand, so a new flag has to be added to all three.
constexpr std::string_view kDefaultListenAddress = ":9753";

// Longer than any scrape interval: a duration beyond is a typing error.
constexpr std::chrono::milliseconds kLongestDuration = std::chrono::hours(24);

// The history's largest size: a long profile's trace is some tens of kilobytes.
constexpr long long kMostProbesKept = 10000;

// The one flag without a value.
constexpr std::string_view kConfigCheck = "config.check";

// A non-negative decimal integer that fills the whole text. from_chars skips no blanks and takes
// no plus sign, so " 5" and "+5" give nothing, and neither does a number too large for long long.
std::optional<long long> WholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "12x" parses as 12 but stops before the x.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// A plain number of seconds, "2.5" or "10": digits with at most one point.
std::optional<std::chrono::milliseconds> PlainSeconds(std::string_view text) {
  // The character check comes first because from_chars would also read a minus sign, "inf", "nan"
  // and exponents such as "1e3".
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  if (text.find('.') != text.rfind('.') || text == ".") return std::nullopt;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The bound is kLongestDuration in seconds, 24 * 3600 = 86400; that value itself still passes.
  if (error != std::errc() || end != text.data() + text.size() || seconds > 86400.0) return std::nullopt;
  // Rounds to the nearest millisecond: "2.5" gives 2500, while "0.0004" gives 0, which the flags
  // that need a positive duration then refuse.
  return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Prometheus's form: numbers with units, largest unit first, each at most once.
std::optional<std::chrono::milliseconds> UnitDuration(std::string_view text) {
  // A unit's suffix and its length in milliseconds.
  struct Unit {
    std::string_view name;
    long long milliseconds;
  };
  // Searched by prefix, first match wins, so "ms" has to stand before "m": otherwise "500ms" would
  // match "m" and leave a stray "s". This is why the search order differs from kOrder.
  constexpr Unit kUnits[] = {{"d", 86400000}, {"h", 3600000}, {"ms", 1}, {"m", 60000}, {"s", 1000}};
  // Order in which units may follow one another.
  constexpr std::string_view kOrder[] = {"d", "h", "m", "s", "ms"};
  long long total = 0;
  // Position in kOrder of the last unit read; -1 before the first, so that any unit may open the
  // text.
  int lastRank = -1;
  std::size_t at = 0;
  // Each round reads one number and its unit. "1m30s" takes two: 1 * 60000, then 30 * 1000,
  // together 90000 ms.
  while (at < text.size()) {
    const std::size_t digitsEnd = text.find_first_not_of("0123456789", at);
    // The first test catches a unit without digits ("m"), the second digits without a unit, as the
    // 30 in "1m30".
    if (digitsEnd == at || digitsEnd == std::string_view::npos) return std::nullopt;
    const std::optional<long long> number = WholeNumber(text.substr(at, digitsEnd - at));
    // Bounding the number before the multiplication keeps the product from overflowing: at most
    // 86400000 * 86400000, about 7.5e15, which fits a long long.
    if (!number || *number > kLongestDuration.count()) return std::nullopt;
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (text.substr(digitsEnd).starts_with(u.name)) {
        unit = &u;
        break;
      }
    }
    if (unit == nullptr) return std::nullopt;
    // The rank is the unit's index in kOrder. The search needs no end test because each name in
    // kUnits is also in kOrder; a unit added to one must be added to the other.
    int rank = 0;
    while (kOrder[rank] != unit->name) ++rank;
    // Equal ranks are refused as well as falling ones: "1m1m" repeats rank 2, and "30s1m" goes
    // from rank 3 back to 2.
    if (rank <= lastRank) return std::nullopt;
    lastRank = rank;
    total += *number * unit->milliseconds;
    // Tested in each round, so the sum stays small however many units follow; "24h" passes,
    // "24h1ms" does not.
    if (total > kLongestDuration.count()) return std::nullopt;
    at = digitsEnd + unit->name.size();
  }
  // No unit was read, which happens for empty text alone; "0s" does count as a duration, of zero.
  if (lastRank < 0) return std::nullopt;
  return std::chrono::milliseconds(total);
}

// Port 0 is refused, so ParseListenAddress cannot yield an address that leaves the choice of port
// to the system.
std::optional<int> Port(std::string_view text) {
  const std::optional<long long> port = WholeNumber(text);
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return static_cast<int>(*port);
}

// What each flag does with its value; an error message when it refuses it.
using Setter = std::function<std::optional<std::string>(ExporterFlags&, const std::string&)>;

// Writes the field only when the value parses. Zero is accepted here; callers that cannot use it
// test for it themselves.
std::optional<std::string> SetDuration(std::chrono::milliseconds& field, const std::string& value) {
  const std::optional<std::chrono::milliseconds> duration = ParseDuration(value);
  if (!duration) return "not a duration (500ms, 10s, 1m, or seconds as 2.5)";
  field = *duration;
  return std::nullopt;
}

// The field already holds the zero when this refuses it. That does no harm in ParseFlags, which
// drops the whole ExporterFlags on any error.
std::optional<std::string> SetPositiveDuration(std::chrono::milliseconds& field, const std::string& value) {
  if (const auto error = SetDuration(field, value)) return error;
  if (field.count() == 0) return "must be more than 0";
  return std::nullopt;
}

// A number of connections: more would need more descriptors than a process gets.
std::optional<std::string> SetCount(int& field, const std::string& value) {
  // Zero is refused also because ParseFlags reads 0 in these fields as "not given" and would
  // replace it with the computed default.
  const std::optional<long long> n = WholeNumber(value);
  if (!n || *n < 1 || *n > 1000000) return "not a number from 1 to 1000000";
  field = static_cast<int>(*n);
  return std::nullopt;
}

// The table of flags that take a value, keyed by name without the dashes. It is built once, on the
// first call. A setter returns nothing on success, otherwise the reason, which ParseFlags puts
// behind the flag's name and value.
const std::map<std::string, Setter, std::less<>>& Setters() {
  static const std::map<std::string, Setter, std::less<>> setters = {
      {"web.listen-address",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         const std::optional<ListenAddress> address = ParseListenAddress(value);
         if (!address) return "not an address to listen on (:PORT, HOST:PORT, [V6]:PORT)";
         // Appends, so repeating the flag adds addresses. Most other setters overwrite, and there
         // the last value given wins.
         flags.listenAddresses.push_back(*address);
         return std::nullopt;
       }},
      {"web.config.file",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         if (value.empty()) return "empty";
         flags.webConfigFile = value;
         return std::nullopt;
       }},
      {"config.profiles",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         if (value.empty()) return "empty";
         flags.profilesDirectory = value;
         return std::nullopt;
       }},
      {"config.auth",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         if (value.empty()) return "empty";
         flags.authFile = value;
         return std::nullopt;
       }},
      {"probe.timeout",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         if (const auto error = SetDuration(flags.probeTimeout, value)) return error;
         if (flags.probeTimeout.count() == 0) return "must be more than 0";
         return std::nullopt;
       }},
      {"probe.timeout-offset",
       [](ExporterFlags& flags, const std::string& value) {
         return SetDuration(flags.probeTimeoutOffset, value);
       }},
      {"probe.max-timeout",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         if (const auto error = SetDuration(flags.probeMaxTimeout, value)) return error;
         if (flags.probeMaxTimeout.count() == 0) return "must be more than 0";
         return std::nullopt;
       }},
      {"probe.allowed-targets",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         std::variant<std::vector<Network>, std::string> networks = ParseNetworks(value);
         if (const auto* why = std::get_if<std::string>(&networks)) return *why;
         // Repeated flags add up to one list, in the order given. A value that does not parse adds
         // nothing, since its reason is returned before this loop.
         for (Network& network : std::get<0>(networks)) flags.allowedTargets.push_back(std::move(network));
         return std::nullopt;
       }},
      {"probe.max-concurrent",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         const std::optional<long long> n = WholeNumber(value);
         // Together with the same upper limit on probe.max-queued this keeps the default
         // ParseFlags adds up small: at most 4096 + 4096 + 192 = 8384 connections.
         if (!n || *n < 1 || *n > 4096) return "not a number from 1 to 4096";
         flags.maxConcurrent = static_cast<int>(*n);
         return std::nullopt;
       }},
      {"web.max-connections",
       [](ExporterFlags& flags, const std::string& value) {
         return SetCount(flags.http.maxConnections, value);
       }},
      {"web.max-connections-per-client",
       [](ExporterFlags& flags, const std::string& value) {
         return SetCount(flags.http.maxConnectionsPerClient, value);
       }},
      {"web.request-timeout",
       [](ExporterFlags& flags, const std::string& value) {
         return SetPositiveDuration(flags.http.requestTimeout, value);
       }},
      {"web.idle-timeout",
       [](ExporterFlags& flags, const std::string& value) {
         return SetPositiveDuration(flags.http.idleTimeout, value);
       }},
      {"probe.max-queued",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         const std::optional<long long> n = WholeNumber(value);
         // Unlike probe.max-concurrent, zero is allowed here; negative numbers have already been
         // refused by WholeNumber.
         if (!n || *n > 4096) return "not a number from 0 to 4096";
         flags.maxQueued = static_cast<int>(*n);
         return std::nullopt;
       }},
      {"history.limit",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         const std::optional<long long> n = WholeNumber(value);
         // The limit is put into the message from the constant, so the two cannot drift apart.
         // Zero is valid and keeps no probes.
         if (!n || *n > kMostProbesKept) return "not a number from 0 to " + std::to_string(kMostProbesKept);
         flags.historyLimit = static_cast<int>(*n);
         return std::nullopt;
       }},
      {"log.level",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         // Matched exactly, so "INFO" is refused. The names have to agree with kLevels in
         // FlagValues.
         static const std::map<std::string, LogLevel, std::less<>> levels = {{"debug", LogLevel::Debug},
                                                                             {"info", LogLevel::Info},
                                                                             {"warn", LogLevel::Warn},
                                                                             {"error", LogLevel::Error}};
         const auto level = levels.find(value);
         if (level == levels.end()) return "not one of debug, info, warn, error";
         flags.logLevel = level->second;
         return std::nullopt;
       }},
      {"log.format",
       [](ExporterFlags& flags, const std::string& value) -> std::optional<std::string> {
         if (value == "logfmt") {
           flags.logFormat = LogFormat::Logfmt;
         } else if (value == "json") {
           flags.logFormat = LogFormat::Json;
         } else {
           return "not one of logfmt, json";
         }
         return std::nullopt;
       }},
  };
  return setters;
}

}  // namespace

std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  // The two forms do not overlap: a plain number has no letters, and UnitDuration wants a unit
  // after each number. A plain number over the limit therefore fails both, as "100000" does.
  if (std::optional<std::chrono::milliseconds> seconds = PlainSeconds(text)) return seconds;
  return UnitDuration(text);
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  ListenAddress address;
  // Kept exactly as typed; FlagValues shows this text rather than joining host and port again.
  address.text = std::string(text);
  std::string_view portText;
  if (text.starts_with("[")) {
    const std::size_t close = text.find("]:");
    // Looks for the bracket and the colon together, so "[::1]" without a port gives nothing. A
    // close at 1 means empty brackets, "[]:9753", which would otherwise pass as an empty host,
    // meaning every interface.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    // In "[::1]:9753" the "]:" is found at 4: the host is the 3 characters from 1, "::1", and the
    // port text starts at 6.
    address.host = std::string(text.substr(1, close - 1));
    // Checks the characters alone, not that they form a valid IPv6 address.
    if (address.host.find_first_not_of("0123456789abcdefABCDEF:.%") != std::string::npos) return std::nullopt;
    portText = text.substr(close + 2);
  } else {
    // With ":9753" the colon is at 0 and the host stays empty, which stands for every interface.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    address.host = std::string(text.substr(0, colon));
    // A bare IPv6 address needs its brackets, or its last group would be the port.
    if (address.host.find(':') != std::string::npos) return std::nullopt;
    portText = text.substr(colon + 1);
  }
  const std::optional<int> port = Port(portText);
  if (!port) return std::nullopt;
  address.port = *port;
  return address;
}

// Stops at the first argument that settles the outcome: --help before a bad flag gives the help
// text, after it the error.
FlagsOutcome ParseFlags(const std::vector<std::string>& arguments) {
  ExporterFlags flags;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") return InformationRequest{ExporterHelpText()};
    if (argument == "--version") return InformationRequest{ExporterVersionText()};
    if (!argument.starts_with("--"))
      return FlagError{"unexpected argument \"" + argument + "\" (see --help)"};
    std::string name = argument.substr(2);
    std::optional<std::string> value;
    // Splits at the first "=", so the value may contain more of them: "--config.profiles=/a=b"
    // gives "/a=b". The value is copied out before the name is cut short.
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Handled before the table lookup because it must not consume the next argument as its value.
    if (name == kConfigCheck) {
      if (value) return FlagError{"flag --" + name + " takes no value"};
      flags.configCheck = true;
      continue;
    }
    const auto setter = Setters().find(name);
    if (setter == Setters().end()) return FlagError{"unknown flag --" + name + " (see --help)"};
    // An absent value differs from an empty one: "--config.auth=" passes "" to the setter, which
    // refuses it, while "--config.auth" takes the next argument.
    if (!value) {
      if (i + 1 >= arguments.size()) return FlagError{"flag --" + name + " needs a value"};
      // The next argument is taken whatever it looks like, and the increment keeps the loop from
      // reading it again. In "--log.level --help" the value is "--help", which the setter refuses.
      value = arguments[++i];
    }
    if (const std::optional<std::string> error = setter->second(flags, *value)) {
      return FlagError{"invalid value \"" + *value + "\" for --" + name + ": " + *error};
    }
  }
  // Filled in after the loop, so that an address on the command line replaces the default instead
  // of joining it. The dereference relies on kDefaultListenAddress being a text ParseListenAddress
  // accepts.
  if (flags.listenAddresses.empty())
    flags.listenAddresses.push_back(*ParseListenAddress(kDefaultListenAddress));
  // Zero marks a flag not given. It waits for the end of the loop because the probe flags may come
  // in any order; with their defaults it is 128 + 256 + 192 = 576.
  if (flags.http.maxConnections == 0)
    flags.http.maxConnections = flags.maxConcurrent + flags.maxQueued + kConnectionsBeyondProbes;
  // Has to follow the total, which it is derived from: 576 - 64 = 512. The lower bound of 1
  // matters for a small total: with --web.max-connections 10 the difference is -54.
  if (flags.http.maxConnectionsPerClient == 0)
    flags.http.maxConnectionsPerClient = std::max(1, flags.http.maxConnections - kConnectionsForOthers);
  return flags;
}

namespace {

// Gives whole seconds or else milliseconds, both of which ParseDuration reads back to the same
// value: 500 becomes "500ms", 1500 "1500ms" and 300000 "300s", not "5m".
std::string DurationText(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  if (ms % 1000 != 0) return std::to_string(ms) + "ms";
  return std::to_string(ms / 1000) + "s";
}

}  // namespace

// Expects flags that ParseFlags has completed; before that, the connection limits would show as 0
// and the address list as empty. config.check is left out, as it has no value.
std::vector<std::pair<std::string, std::string>> FlagValues(const ExporterFlags& flags) {
  std::string addresses;
  for (const ListenAddress& address : flags.listenAddresses) {
    // Separated by spaces for display; on the command line each address needs its own flag. The
    // networks below are joined by commas, the form their flag takes.
    addresses += (addresses.empty() ? "" : " ") + address.text;
  }
  std::string networks;
  for (const Network& network : flags.allowedTargets) networks += (networks.empty() ? "" : ",") + network.text;
  // Indexed by the LogLevel value, so the names must stay in the order of the enum: Debug is 0,
  // Error is 3.
  constexpr const char* kLevels[] = {"debug", "info", "warn", "error"};
  return {
      {"web.listen-address", addresses},
      {"web.config.file", flags.webConfigFile},
      {"config.profiles", flags.profilesDirectory},
      {"config.auth", flags.authFile},
      {"probe.timeout", DurationText(flags.probeTimeout)},
      {"probe.timeout-offset", DurationText(flags.probeTimeoutOffset)},
      {"probe.max-timeout", DurationText(flags.probeMaxTimeout)},
      {"probe.allowed-targets", networks},
      {"probe.max-concurrent", std::to_string(flags.maxConcurrent)},
      {"probe.max-queued", std::to_string(flags.maxQueued)},
      {"web.max-connections", std::to_string(flags.http.maxConnections)},
      {"web.max-connections-per-client", std::to_string(flags.http.maxConnectionsPerClient)},
      {"web.request-timeout", DurationText(flags.http.requestTimeout)},
      {"web.idle-timeout", DurationText(flags.http.idleTimeout)},
      {"history.limit", std::to_string(flags.historyLimit)},
      {"log.level", kLevels[static_cast<int>(flags.logLevel)]},
      {"log.format", flags.logFormat == LogFormat::Json ? "json" : "logfmt"},
  };
}

// The defaults in this text are typed in, not taken from ExporterFlags, HttpLimits or the
// constants. Changing one there, such as idleTimeout's 300000 ms shown as 5m, means changing it
// here too.
std::string ExporterHelpText() {
  return "Usage: tolvimark-exporter [FLAGS]\n"
         "Answers Prometheus's scrapes of S7 PLCs and LOGO!s: /probe?module=PROFILE&target=HOST[:PORT]\n"
         "runs the profile PROFILE.prf against the PLC and answers its values.\n"
         "Each flag as --flag VALUE or --flag=VALUE.\n\n"
         "  --web.listen-address ADDR    where to listen, repeatable: :PORT, HOST:PORT,\n"
         "                               [V6]:PORT (default :9753)\n"
         "  --web.config.file FILE       TLS and basic authentication (YAML:\n"
         "                               tls_server_config, http_server_config,\n"
         "                               basic_auth_users)\n"
         "  --config.profiles DIR        the profiles, module M being DIR/M.prf\n"
         "                               (default /etc/tolvimark)\n"
         "  --config.auth FILE           named credential sets (YAML: auths, modules),\n"
         "                               chosen by auth=SET or a module's default\n"
         "  --config.check               read the profiles, the web configuration and\n"
         "                               the credential sets, say what is wrong, end\n"
         "  --probe.timeout DURATION     a probe's bound without Prometheus's scrape\n"
         "                               timeout header (default 10s)\n"
         "  --probe.timeout-offset DURATION\n"
         "                               taken off the header's scrape timeout\n"
         "                               (default 0.5s)\n"
         "  --probe.max-timeout DURATION the longest bound the scrape timeout header\n"
         "                               gets, however long it asks for (default 30s)\n"
         "  --probe.allowed-targets NETS the only networks a target may be in, as\n"
         "                               10.0.0.0/8,192.168.1.0/24 (IPv4 or IPv6,\n"
         "                               repeatable; default: any)\n"
         "  --probe.max-concurrent N     probes connected at once (default 128)\n"
         "  --probe.max-queued N         probes waiting for their PLC's turn or a place;\n"
         "                               one more is answered 503 at once (default 256)\n"
         "  --web.max-connections N      HTTP connections open at once (default: the\n"
         "                               probes connected and waiting at most and 192)\n"
         "  --web.max-connections-per-client N\n"
         "                               of them from one client address (default: 64\n"
         "                               fewer)\n"
         "  --web.request-timeout DURATION\n"
         "                               to send a request's header, and to take its\n"
         "                               answer (default 10s)\n"
         "  --web.idle-timeout DURATION  a connection kept open between requests\n"
         "                               (default 5m)\n"
         "  --history.limit N            the last probes kept for /logs (default 100)\n"
         "  --log.level LEVEL            debug, info, warn, error (default info)\n"
         "  --log.format FORMAT          logfmt, json (default logfmt)\n"
         "  --help, -h                   show this text\n"
         "  --version                    show the version\n\n"
         "Durations: 500ms, 10s, 1m, or seconds as 2.5. Endpoints: /probe, /metrics,\n"
         "/-/healthy, /-/reload (POST), /logs, /config, /. SIGHUP reloads the profiles,\n"
         "the web configuration and the auth file.\n"
         "Exit status: 0 after SIGTERM or SIGINT; 1 when an address cannot be bound,\n"
         "or --config.check found something wrong; 2 for a bad flag, or a web\n"
         "configuration or auth file that cannot be used.\n\n"
         "See tolvimark-exporter(1) and the README.\n";
}

// Ends with a line end, as the help text does, so the caller can print either one as it is.
std::string ExporterVersionText() {
  return "tolvimark-exporter " + std::string(kVersion) + " (snap7 " + std::string(kSnap7Version) + ")\n";
}

}  // namespace exporter

}  // namespace tolvimark
