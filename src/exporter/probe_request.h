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

/// Nothing when the selection is one a run takes whole, else why not (for
/// `invalid select "S": <why>`).
std::optional<std::string> SelectProblem(std::string_view select);

/// The shortest bound a probe gets.
inline constexpr std::chrono::milliseconds kShortestBound{100};

/// How long a probe may take: Prometheus's scrape timeout (the header
/// X-Prometheus-Scrape-Timeout-Seconds, in seconds) less `offset` when the
/// header is given and a number, else `timeout`; never below kShortestBound.
std::chrono::milliseconds ProbeBound(const std::optional<std::string>& scrapeTimeoutHeader,
                                     std::chrono::milliseconds timeout, std::chrono::milliseconds offset);

/// The run's connection waits (as SPS-Timeout sets them) for a probe of
/// `bound`: both connection attempts and the pause between them, with time
/// left for the reads; the profile's own when it is shorter (0: none).
int ConnectionWaitMs(std::chrono::milliseconds bound, int profileTimeoutMs);

/// Seconds as the answers write them: "9.5", "10", "0.25".
std::string SecondsText(std::chrono::milliseconds duration);

}  // namespace exporter

}  // namespace tolvimark
