// exporter_flags_test.cpp -- the exporter's command line: both forms of a
// flag, durations and listen addresses as Prometheus writes them, and the
// one line a bad flag or value gets.
#include <gtest/gtest.h>

#include <regex>

#include "exporter/flags.h"
#include "exporter/prober.h"

using namespace tolvimark;

using namespace exporter;
using std::chrono::milliseconds;

namespace {

// Runs argument lists through ParseFlags and pins down what comes back: accepted ExporterFlags, a
// FlagError with its message, or an InformationRequest carrying help or version text. Flags
// unwraps the accepted case and Error the refused one, so a test can state arguments and compare
// fields or the exact line a user sees. Flags records a non-fatal failure on anything else and
// hands back default-constructed flags, so the rest of that test still runs. The help text and
// FlagValues are also checked against each other, which ties the names and order of the flags in
// both together.
ExporterFlags Flags(const std::vector<std::string>& arguments) {
  const FlagsOutcome outcome = ParseFlags(arguments);
  EXPECT_TRUE(std::holds_alternative<ExporterFlags>(outcome));
  return std::holds_alternative<ExporterFlags>(outcome) ? std::get<ExporterFlags>(outcome) : ExporterFlags{};
}

// Anything that is no FlagError gives "(accepted)", an InformationRequest included, so a
// comparison with an expected message fails readably instead of std::get throwing.
std::string Error(const std::vector<std::string>& arguments) {
  const FlagsOutcome outcome = ParseFlags(arguments);
  return std::holds_alternative<FlagError>(outcome) ? std::get<FlagError>(outcome).message : "(accepted)";
}

}  // namespace

TEST(ExporterFlags, Defaults) {
  const ExporterFlags defaults = Flags({});
  // ASSERT rather than EXPECT: the next lines index element 0, which an empty vector does not
  // have.
  ASSERT_EQ(defaults.listenAddresses.size(), 1u);
  // An empty host is what ":9753" parses to, a port with no host named.
  EXPECT_EQ(defaults.listenAddresses[0].host, "");
  EXPECT_EQ(defaults.listenAddresses[0].port, 9753);
  EXPECT_EQ(defaults.profilesDirectory, "/etc/tolvimark");
  EXPECT_EQ(defaults.probeTimeout, milliseconds(10000));
  EXPECT_EQ(defaults.probeTimeoutOffset, milliseconds(500));
  EXPECT_EQ(defaults.maxConcurrent, 128);
  EXPECT_EQ(defaults.logLevel, LogLevel::Info);
  EXPECT_EQ(defaults.logFormat, LogFormat::Logfmt);
  EXPECT_TRUE(defaults.webConfigFile.empty());
  EXPECT_TRUE(defaults.authFile.empty());
  EXPECT_EQ(defaults.historyLimit, 100);
  EXPECT_FALSE(defaults.configCheck);
}

TEST(ExporterFlags, EveryFlagInBothFormsAndAListenAddressRepeated) {
  // Mixes "--flag=value" with "--flag value", and ends with --config.check, which takes no value.
  // Each value differs from its default, so a flag that was parsed but not stored would show.
  const ExporterFlags given =
      Flags({"--web.listen-address=127.0.0.1:9100", "--web.listen-address", "[::1]:9101", "--config.profiles",
             "/srv/prf", "--web.config.file=web.yml", "--probe.timeout", "1m", "--probe.timeout-offset=250ms",
             "--probe.max-concurrent=3", "--log.level", "debug", "--log.format=json", "--config.auth",
             "auth.yml", "--history.limit=0", "--config.check"});
  ASSERT_EQ(given.listenAddresses.size(), 2u);  // repeated: both, the default not added
  EXPECT_EQ(given.listenAddresses[0].host, "127.0.0.1");
  // The brackets only set the address apart from the port; the stored host is without them, and
  // FlagValues writes them again.
  EXPECT_EQ(given.listenAddresses[1].host, "::1");
  EXPECT_EQ(given.listenAddresses[1].port, 9101);
  EXPECT_EQ(given.profilesDirectory, "/srv/prf");
  EXPECT_EQ(given.webConfigFile, "web.yml");
  EXPECT_EQ(given.probeTimeout, milliseconds(60000));
  EXPECT_EQ(given.probeTimeoutOffset, milliseconds(250));
  EXPECT_EQ(given.maxConcurrent, 3);
  EXPECT_EQ(given.logLevel, LogLevel::Debug);
  EXPECT_EQ(given.logFormat, LogFormat::Json);
  EXPECT_EQ(given.authFile, "auth.yml");
  // Zero is a valid limit, not "unset": a ProbeHistory made with 0 keeps nothing.
  EXPECT_EQ(given.historyLimit, 0);
  EXPECT_TRUE(given.configCheck);
}

// A bare number is seconds and may have a fraction, so "2.5" is 2500 ms. With units the numbers
// are whole, and the units go from large to small, each at most once: "1m30s" is 60000 + 30000 =
// 90000 ms, while "1.5s", "30s1m" and "1s1s" are refused.
TEST(ExporterFlags, DurationsAsPrometheusWritesThem) {
  const struct {
    const char* text;
    long long ms;  // -1: refused
  } cases[] = {
      {"500ms", 500},    {"10s", 10000}, {"1m", 60000}, {"1h", 3600000}, {"1m30s", 90000},
      {"2s500ms", 2500}, {"2.5", 2500},  {"10", 10000}, {"0.1", 100},    {"0", 0},
      {"", -1},          {"10x", -1},    {"s", -1},     {"-1s", -1},     {"1.5s", -1},
      {"30s1m", -1},     {"1s1s", -1},   {"1..5", -1},  {"2d", -1},  // beyond a day
  };
  for (const auto& c : cases) {
    const std::optional<milliseconds> duration = ParseDuration(c.text);
    // Refusal needs a negative marker because 0 is a proper duration here. It is --probe.timeout
    // that turns 0 down, with "must be more than 0".
    if (c.ms < 0) {
      EXPECT_FALSE(duration) << c.text;
    } else {
      // Compares the optional itself with the value: an empty one is merely unequal, so a wrong
      // refusal fails with its text and nothing is dereferenced.
      EXPECT_EQ(duration, milliseconds(c.ms)) << c.text;
    }
  }
}

// --probe.timeout at the ends of its range: a day at most in every form, a
// millisecond at least, seconds rounded to the nearest millisecond.
TEST(ExporterFlags, TheProbeTimeoutsRange) {
  // The limit holds for the sum, not for each part: 24h fits but 24h1ms does not, and 1440m1s is
  // 86401 s. Rounding comes before the check for zero: 0.0005 s is 0.5 ms and becomes 1, 0.0015 s
  // becomes 2, but 0.0004 s becomes 0 and is refused like "0s".
  const struct {
    const char* value;
    long long ms;  // -1: refused
  } cases[] = {
      {"86400", 86400000}, {"24h", 86400000}, {"1d", 86400000}, {"23h59m59s999ms", 86399999},
      {"1m0s", 60000},     {"1.001", 1001},   {"0.0005", 1},    {"0.0015", 2},
      {"86400.001", -1},   {"86401", -1},     {"24h1ms", -1},   {"1d1ms", -1},
      {"1440m1s", -1},     {"0.0004", -1},    {"0s", -1},       {"0ms", -1},
  };
  for (const auto& c : cases) {
    const std::string flag = std::string("--probe.timeout=") + c.value;
    const FlagsOutcome outcome = ParseFlags({flag});
    if (c.ms < 0) {
      EXPECT_TRUE(std::holds_alternative<FlagError>(outcome)) << flag;
      continue;
    }
    // Guards the std::get below, which would throw on another alternative. A failure here leaves
    // the whole test, so the message carries the parser's own reason for the row.
    ASSERT_TRUE(std::holds_alternative<ExporterFlags>(outcome)) << Error({flag});
    EXPECT_EQ(std::get<ExporterFlags>(outcome).probeTimeout, milliseconds(c.ms)) << flag;
  }
}

TEST(ExporterFlags, ProbesAtOnceFromOneTo4096) {
  // Both ends of the range are themselves allowed.
  for (const int n : {1, 4096}) {
    EXPECT_EQ(Flags({"--probe.max-concurrent=" + std::to_string(n)}).maxConcurrent, n);
  }
  // One step outside each end, then text that a lenient number parser might take: a plus sign,
  // digits followed by a letter, and nothing at all. An empty value after "=" counts as given and
  // is quoted as "", unlike a flag with no value, which "needs a value".
  for (const char* n : {"0", "4097", "-1", "+5", "12k", ""}) {
    EXPECT_EQ(
        Error({std::string("--probe.max-concurrent=") + n}),
        std::string("invalid value \"") + n + "\" for --probe.max-concurrent: not a number from 1 to 4096");
  }
}

TEST(ExporterFlags, ListenAddresses) {
  // The port is required and lies from 1 to 65535, so "9753", "host:", ":0" and ":65536" are
  // refused. An IPv6 host must be in brackets, directly followed by a colon and the port:
  // "::1:9753" and "[::1]9753" both fail. No host is fine in ":9753", but empty brackets are not.
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {":9753", "", 9753},         {"0.0.0.0:1", "0.0.0.0", 1},
      {"[::]:65535", "::", 65535}, {"exporter.local:80", "exporter.local", 80},
      {"9753", nullptr, 0},        {":0", nullptr, 0},
      {":65536", nullptr, 0},      {"::1:9753", nullptr, 0},
      {"[::1]9753", nullptr, 0},   {"[]:9753", nullptr, 0},
      {"host:", nullptr, 0},
      // A link-local address with its zone; unbracketed, its last group would be the port.
      {"[fe80::1%2]:9753", "fe80::1%2", 9753},
      {"fe80::1:9753", nullptr, 0},
      {"[fe80::1]:9753x", nullptr, 0},
  };
  for (const auto& c : cases) {
    const std::optional<ListenAddress> address = ParseListenAddress(c.text);
    // Null marks a refusal because "" is a legitimate host, the one ":9753" yields.
    if (c.host == nullptr) {
      EXPECT_FALSE(address) << c.text;
      continue;
    }
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

// The messages are compared whole, so any change of wording has to be made here too.
// "--web.listen" shows that a flag cannot be shortened to a prefix of its name. "--history.limit"
// followed by "-1" shows that the next argument is taken as the value even when it starts with a
// dash: the complaint is about the range, not a missing value. A duration that cannot be read and
// one that is zero get different reasons.
TEST(ExporterFlags, BadFlagsAndValuesGetOneLine) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--web.listen"}, "unknown flag --web.listen (see --help)"},
      {{"profile.prf"}, "unexpected argument \"profile.prf\" (see --help)"},
      {{"--probe.timeout"}, "flag --probe.timeout needs a value"},
      {{"--probe.timeout=0"}, "invalid value \"0\" for --probe.timeout: must be more than 0"},
      {{"--probe.timeout", "soon"},
       "invalid value \"soon\" for --probe.timeout: not a duration (500ms, 10s, 1m, or seconds as 2.5)"},
      {{"--probe.max-concurrent=0"},
       "invalid value \"0\" for --probe.max-concurrent: not a number from 1 to 4096"},
      {{"--probe.max-concurrent=many"},
       "invalid value \"many\" for --probe.max-concurrent: not a number from 1 to 4096"},
      {{"--web.max-connections=0"},
       "invalid value \"0\" for --web.max-connections: not a number from 1 to 1000000"},
      {{"--web.max-connections-per-client=1000001"},
       "invalid value \"1000001\" for --web.max-connections-per-client: not a number from 1 to 1000000"},
      {{"--web.request-timeout=0s"}, "invalid value \"0s\" for --web.request-timeout: must be more than 0"},
      {{"--web.idle-timeout=never"},
       "invalid value \"never\" for --web.idle-timeout: not a duration (500ms, 10s, 1m, or seconds as 2.5)"},
      {{"--log.level=trace"}, "invalid value \"trace\" for --log.level: not one of debug, info, warn, error"},
      {{"--log.format=text"}, "invalid value \"text\" for --log.format: not one of logfmt, json"},
      {{"--web.listen-address=9753"},
       "invalid value \"9753\" for --web.listen-address: not an address to listen on (:PORT, HOST:PORT, "
       "[V6]:PORT)"},
      {{"--config.profiles="}, "invalid value \"\" for --config.profiles: empty"},
      {{"--config.auth="}, "invalid value \"\" for --config.auth: empty"},
      {{"--config.check=true"}, "flag --config.check takes no value"},
      {{"--history.limit=10001"},
       "invalid value \"10001\" for --history.limit: not a number from 0 to 10000"},
      {{"--history.limit", "-1"}, "invalid value \"-1\" for --history.limit: not a number from 0 to 10000"},
  };
  // Every row has at least one argument, so element 0 exists to label a failure.
  for (const auto& c : cases) EXPECT_EQ(Error(c.arguments), c.message) << c.arguments[0];
}

TEST(ExporterFlags, HelpNamesEveryFlag) {
  // --help wins over a valid flag before it: the outcome is the help text, not a set of flags.
  const FlagsOutcome help = ParseFlags({"--probe.timeout=1s", "--help"});
  ASSERT_TRUE(std::holds_alternative<InformationRequest>(help));
  // The blank after "--probe.timeout" matters: without it the search would also succeed on
  // "--probe.timeout-offset" alone.
  for (const char* flag :
       {"--web.listen-address", "--web.config.file", "--config.profiles", "--probe.timeout ",
        "--probe.timeout-offset", "--probe.max-concurrent", "--log.level", "--log.format", "--version",
        "--help", "--config.auth", "--config.check", "--history.limit"}) {
    EXPECT_NE(std::get<InformationRequest>(help).text.find(flag), std::string::npos) << flag;
  }
}

// What /config shows: every flag --help names that sets a value, in its
// order, each with the value it has, as the command line writes it.
TEST(ExporterFlags, TheValuesOfEveryFlagHelpNames) {
  // Held in a named string because the regex iterators point into it for as long as the loop runs.
  const std::string help = ExporterHelpText();
  std::vector<std::string> named;
  // Takes only names that start a help line after two blanks, so a flag mentioned inside a
  // description is not counted. Group 2 is the name without its dashes, the form FlagValues uses.
  static const std::regex kFlag(R"((^|\n)  --([a-z][a-z0-9.-]*))");
  for (auto m = std::sregex_iterator(help.begin(), help.end(), kFlag); m != std::sregex_iterator(); ++m) {
    const std::string flag = (*m)[2];
    // These three carry no value, so FlagValues has no entry for them. Another flag without a
    // value would have to be left out here as well.
    if (flag != "help" && flag != "version" && flag != "config.check") named.push_back(flag);
  }
  const ExporterFlags given = Flags({"--web.listen-address=127.0.0.1:9100", "--web.listen-address=[::1]:9101",
                                     "--probe.timeout=1m30s", "--probe.timeout-offset=1.25",
                                     "--probe.allowed-targets=10.0.0.0/8", "--probe.allowed-targets=192.0.2.7",
                                     "--config.auth=/etc/tolvimark/auth.yml", "--log.level=warn"});
  std::vector<std::string> shown;
  for (const auto& [flag, value] : FlagValues(given)) shown.push_back(flag);
  // Compares order as well as names: a flag added to the help but not to FlagValues, or put at
  // another place, fails here.
  EXPECT_EQ(shown, named);
  // Values come back in one normal form, not as typed: 1m30s is shown as 90s and 1.25 as 1250ms.
  // Repeated listen addresses are joined by a blank, allowed networks by a comma.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"web.listen-address", "127.0.0.1:9100 [::1]:9101"},
      {"web.config.file", ""},
      {"config.profiles", "/etc/tolvimark"},
      {"config.auth", "/etc/tolvimark/auth.yml"},
      {"probe.timeout", "90s"},
      {"probe.timeout-offset", "1250ms"},
      {"probe.max-timeout", "30s"},
      {"probe.allowed-targets", "10.0.0.0/8,192.0.2.7"},
      {"probe.max-concurrent", "128"},
      {"probe.max-queued", "256"},
      {"web.max-connections", "576"},
      {"web.max-connections-per-client", "512"},
      {"web.request-timeout", "10s"},
      {"web.idle-timeout", "300s"},
      {"history.limit", "100"},
      {"log.level", "warn"},
      {"log.format", "logfmt"},
  };
  EXPECT_EQ(FlagValues(given), expected);
}

// The HTTP connections: by default room for every probe connected and
// waiting and 192 more, and 64 of them left to the other clients; a value
// given stays as it is, and the per-client default follows it.
TEST(ExporterFlags, TheConnectionLimitsFollowTheProbesUnlessGiven) {
  // The defaults are 128 + 256 + 192 = 576 in total and 576 - 64 = 512 per client. With 1024 and
  // 1200 probes they are 2416 and 2352. A given total of 100 leaves 36 per client, and one of 10
  // would leave less than nothing, so the floor is 1. A per-client value that is given is not
  // reduced, even when it equals the total.
  const struct {
    std::vector<std::string> arguments;
    int total;
    int perClient;
  } cases[] = {
      {{}, 576, 512},
      {{"--probe.max-concurrent=1024", "--probe.max-queued=1200"}, 2416, 2352},
      {{"--probe.max-queued=0"}, 320, 256},
      {{"--web.max-connections=100"}, 100, 36},
      {{"--web.max-connections=10"}, 10, 1},
      {{"--web.max-connections-per-client=7"}, 576, 7},
      {{"--web.max-connections=1000000", "--web.max-connections-per-client=1000000"}, 1000000, 1000000},
  };
  for (const auto& c : cases) {
    const ExporterFlags flags = Flags(c.arguments);
    // Prints the whole list as the label, since the first row has no arguments and so no element
    // 0.
    EXPECT_EQ(flags.http.maxConnections, c.total) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(flags.http.maxConnectionsPerClient, c.perClient) << ::testing::PrintToString(c.arguments);
  }
  const ExporterFlags timeouts = Flags({"--web.request-timeout=2.5", "--web.idle-timeout=1m30s"});
  EXPECT_EQ(timeouts.http.requestTimeout, milliseconds(2500));
  EXPECT_EQ(timeouts.http.idleTimeout, milliseconds(90000));
  EXPECT_EQ(Flags({}).http.requestTimeout, milliseconds(10000));
  EXPECT_EQ(Flags({}).http.idleTimeout, milliseconds(300000));
}

TEST(ExporterFlags, TheShortHelpFlagIsTheLongOne) {
  const FlagsOutcome help = ParseFlags({"-h"});
  ASSERT_TRUE(std::holds_alternative<InformationRequest>(help)) << Error({"-h"});
  // Equality with the full text, so the short form cannot come to answer a shorter help.
  EXPECT_EQ(std::get<InformationRequest>(help).text, ExporterHelpText());
}

TEST(ExporterFlags, VersionNamesSnap7) {
  const FlagsOutcome version = ParseFlags({"--version"});
  ASSERT_TRUE(std::holds_alternative<InformationRequest>(version));
  // regex_match must cover the entire text, the final newline included. Only the last part of the
  // snap7 version is free, so a library outside 1.4 fails here.
  EXPECT_TRUE(std::regex_match(std::get<InformationRequest>(version).text,
                               std::regex(R"(tolvimark-exporter [0-9.]+ \(snap7 1\.4\.[0-9]+\)\n)")))
      << std::get<InformationRequest>(version).text;
}

// The longest bound a scrape timeout header gets, and the networks a target
// may lie in: their defaults, both forms, a list given twice, and refusals.
TEST(ExporterFlags, TheScrapeTimeoutsCapAndTheAllowedTargets) {
  const ExporterFlags defaults = Flags({});
  EXPECT_EQ(defaults.probeMaxTimeout, milliseconds(30000));
  EXPECT_TRUE(defaults.allowedTargets.empty());

  // A repeated flag adds to the list instead of replacing it: two networks from the comma form and
  // one from the second flag make three, in the order given.
  const ExporterFlags given = Flags({"--probe.max-timeout", "1m30s", "--probe.allowed-targets",
                                     "10.0.0.0/8,fd00::/8", "--probe.allowed-targets=192.168.1.7"});
  EXPECT_EQ(given.probeMaxTimeout, milliseconds(90000));
  ASSERT_EQ(given.allowedTargets.size(), 3u);
  EXPECT_EQ(given.allowedTargets[0].text, "10.0.0.0/8");
  EXPECT_EQ(given.allowedTargets[1].text, "fd00::/8");
  // A single address keeps the text it was written with; no /32 is added.
  EXPECT_EQ(given.allowedTargets[2].text, "192.168.1.7");

  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } refused[] = {
      {{"--probe.max-timeout=0"}, "invalid value \"0\" for --probe.max-timeout: must be more than 0"},
      {{"--probe.max-timeout=later"},
       "invalid value \"later\" for --probe.max-timeout: not a duration (500ms, 10s, 1m, or seconds as 2.5)"},
      {{"--probe.allowed-targets"}, "flag --probe.allowed-targets needs a value"},
      {{"--probe.allowed-targets="},
       "invalid value \"\" for --probe.allowed-targets: an empty network in the list"},
      {{"--probe.allowed-targets=10.0.0.0/8,10.1.0.1/16"},
       "invalid value \"10.0.0.0/8,10.1.0.1/16\" for --probe.allowed-targets: 10.1.0.1/16: bits set past the "
       "prefix (the network is 10.1.0.0/16)"},
      // A form the socket layer reads as another address (192.168.1.54) is none.
      {{"--probe.allowed-targets=10.0.0.0/8,192.168.1.066"},
       "invalid value \"10.0.0.0/8,192.168.1.066\" for --probe.allowed-targets: 192.168.1.066: not an IPv4 or IPv6 "
       "address before the prefix"},
  };
  for (const auto& c : refused) EXPECT_EQ(Error(c.arguments), c.message) << c.arguments[0];

  const FlagsOutcome help = ParseFlags({"--help"});
  ASSERT_TRUE(std::holds_alternative<InformationRequest>(help));
  // The newline and two blanks in front pin the name to its own help entry, and the blank behind
  // it keeps a longer name from matching.
  for (const char* flag : {"\n  --probe.max-timeout ", "\n  --probe.allowed-targets "})
    EXPECT_NE(std::get<InformationRequest>(help).text.find(flag), std::string::npos) << flag;
}

// Unlike --probe.max-concurrent, zero is allowed: then a probe that cannot run at once is refused
// instead of waiting.
TEST(ExporterFlags, ProbesWaitingFromNoneTo4096) {
  EXPECT_EQ(Flags({}).maxQueued, 256);
  // Ties the flag's default to the shared constant, while the line above fixes its number;
  // changing the constant means changing both that line and the limits computed from 256.
  EXPECT_EQ(Flags({}).maxQueued, kDefaultMaxQueued);
  EXPECT_EQ(Flags({"--probe.max-queued=0"}).maxQueued, 0);
  EXPECT_EQ(Flags({"--probe.max-queued", "4096"}).maxQueued, 4096);
  for (const char* value : {"4097", "-1", "many", ""})
    EXPECT_EQ(
        Error({std::string("--probe.max-queued=") + value}),
        "invalid value \"" + std::string(value) + "\" for --probe.max-queued: not a number from 0 to 4096");
  const FlagsOutcome help = ParseFlags({"--help"});
  ASSERT_TRUE(std::holds_alternative<InformationRequest>(help));
  EXPECT_NE(std::get<InformationRequest>(help).text.find("\n  --probe.max-queued N "), std::string::npos);
}
