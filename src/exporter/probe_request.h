// probe_request.h -- what a /probe request names, checked before anything
// connects: the target, the selection, the bound.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvimark {

namespace exporter {

/// A target as the request writes it: "host" or "host:port".
struct TargetText {
  std::string host;         ///< an IPv4 address or a host name
  std::optional<int> port;  ///< none: the profile's port
};

/// The target, or why it is refused (for `invalid target "T": <why>`).
std::variant<TargetText, std::string> ParseTarget(std::string_view text);

/// The IPv4 address of `host` (itself when it is one), or why there is none.
std::variant<std::string, std::string> ResolveIpv4(const std::string& host);

/// ResolveIpv4 by `deadline`: nothing when it is not over by then. A name is
/// looked up on a thread of its own, which the probe stops waiting for at the
/// deadline (the lookup then ends by itself, as the resolver's own timeouts
/// say); at most kLookupsAtOnce run at once, and one more waits for one of
/// them to end, again up to the deadline.
std::optional<std::variant<std::string, std::string>> ResolveIpv4By(
    const std::string& host, std::chrono::steady_clock::time_point deadline);

/// Name lookups running at once, those no probe waits for any more included.
inline constexpr int kLookupsAtOnce = 64;

/// Nothing when the selection is one a run takes whole, else why not (for
/// `invalid select "S": <why>`).
std::optional<std::string> SelectProblem(std::string_view select);

/// The shortest bound a probe gets.
inline constexpr std::chrono::milliseconds kShortestBound{100};

/// How long a probe may take: Prometheus's scrape timeout (the header
/// X-Prometheus-Scrape-Timeout-Seconds, in seconds) less `offset`, at most
/// `longest` (--probe.max-timeout, 30 s unless given), when the header is
/// given and a number; else `timeout`. Never below kShortestBound.
std::chrono::milliseconds ProbeBound(const std::optional<std::string>& scrapeTimeoutHeader,
                                     std::chrono::milliseconds timeout, std::chrono::milliseconds offset,
                                     std::chrono::milliseconds longest = std::chrono::seconds(30));

/// The run's connection waits (as SPS-Timeout sets them) for a probe of
/// `bound`: both connection attempts and the pause between them, with time
/// left for the reads; the profile's own when it is shorter (0: none).
int ConnectionWaitMs(std::chrono::milliseconds bound, int profileTimeoutMs);

/// Seconds as the answers write them: "9.5", "10", "0.25".
std::string SecondsText(std::chrono::milliseconds duration);

}  // namespace exporter

}  // namespace tolvimark
