// probe_request.cpp -- a /probe request's target, selection and bound.
#include "exporter/probe_request.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "exporter/turns.h"
#include "text/text.h"

namespace tolvimark {

namespace exporter {

namespace {

// The pause before the S7 way's one connection retry (src/plc/connect.cpp).
constexpr int kRetryPauseMs = 2000;
// SPS-Timeout's range.
constexpr int kShortestWaitMs = 100;
constexpr int kLongestWaitMs = 60000;
// A scrape timeout beyond this is taken as this, before the cap: it keeps
// the arithmetic in range.
constexpr double kLongestBoundSeconds = 86400.0;

// True when the resolver would read `host` as a number rather than look it up:
// inet_aton's forms, "0x7F.0.0.1", "127.1", "2130706433" among them.
bool ReadAsNumber(const std::string& host) {
  in_addr address{};
  return inet_aton(host.c_str(), &address) != 0;
}

// A host name's labels: letters, digits and hyphens, none empty, at most 63
// each and 253 in all.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed || ++label > 63) return false;
  }
  return label != 0 || host.size() > 1;
}

}  // namespace

std::variant<TargetText, std::string> ParseTarget(std::string_view text) {
  if (text.empty()) return std::string("empty");
  if (text.starts_with("[") || std::count(text.begin(), text.end(), ':') > 1) {
    return std::string("not an IPv4 address or host name (the PLCs speak IPv4)");
  }
  TargetText target;
  const std::size_t colon = text.find(':');
  target.host = std::string(text.substr(0, colon));
  if (colon != std::string_view::npos) {
    const std::string_view portText = text.substr(colon + 1);
    int port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
      return std::string("the port is not a number from 1 to 65535");
    }
    target.port = port;
  }
  if (target.host.empty()) return std::string("no host before the port");
  // A host that reads as a number is an address, and only plain dotted
  // decimal is one: "127.0.0.010" would reach 127.0.0.8.
  const bool numeric = target.host.find_first_not_of("0123456789.") == std::string::npos ||
                       (IsHostName(target.host) && ReadAsNumber(target.host));
  if (numeric ? !DottedIpv4(target.host) : !IsHostName(target.host)) {
    return std::string("not an IPv4 address or host name");
  }
  return target;
}

std::variant<std::string, std::string> ResolveIpv4(const std::string& host) {
  using Result = std::variant<std::string, std::string>;
  if (host.find_first_not_of("0123456789.") == std::string::npos) return Result(std::in_place_index<0>, host);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0 || found == nullptr) {
    return Result(std::in_place_index<1>, std::string("no IPv4 address for the name: ") + gai_strerror(code));
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  return Result(std::in_place_index<0>, std::string(text));
}

std::optional<std::variant<std::string, std::string>> ResolveIpv4By(
    const std::string& host, std::chrono::steady_clock::time_point deadline) {
  using Result = std::variant<std::string, std::string>;
  if (host.find_first_not_of("0123456789.") == std::string::npos) return Result(std::in_place_index<0>, host);
  // Shared with the lookup threads, which may outlive the probe and the
  // exporter's objects alike.
  struct Lookup {
    std::mutex mutex;
    std::condition_variable over;
    std::optional<Result> result;
  };
  if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  static const std::shared_ptr<ProbeLimit> running = ProbeLimit::Make(kLookupsAtOnce);
  std::unique_ptr<ProbeLimit::Place> place = running->Take(deadline);
  if (!place) return std::nullopt;
  const auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host, place = std::move(place)]() mutable {
      Result result = ResolveIpv4(host);
      place.reset();
      {
        const std::lock_guard lock(lookup->mutex);
        lookup->result = std::move(result);
      }
      lookup->over.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return Result(std::in_place_index<1>, std::string("cannot look the name up: no thread for it"));
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->over.wait_until(lock, deadline, [&] { return lookup->result.has_value(); }))
    return std::nullopt;
  return std::move(lookup->result);
}

std::optional<std::string> SelectProblem(std::string_view select) {
  if (select.size() > kMaxValueLength) {
    return "longer than " + std::to_string(kMaxValueLength) + " characters";
  }
  for (const char c : select) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return std::string("a control character");
    // The sensor's selection ends at the first blank or comma.
    if (c == ' ' || c == ',') return std::string("a blank or a comma, which would end the selection");
  }
  return std::nullopt;
}

std::chrono::milliseconds ProbeBound(const std::optional<std::string>& scrapeTimeoutHeader,
                                     std::chrono::milliseconds timeout, std::chrono::milliseconds offset,
                                     std::chrono::milliseconds longest) {
  std::chrono::milliseconds bound = timeout;
  if (scrapeTimeoutHeader) {
    const std::string& text = *scrapeTimeoutHeader;
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(seconds)) {
      seconds = std::min(std::max(seconds, 0.0), kLongestBoundSeconds);
      bound = std::min(std::chrono::milliseconds(std::llround(seconds * 1000.0)) - offset, longest);
    }
  }
  return std::max(bound, kShortestBound);
}

int ConnectionWaitMs(std::chrono::milliseconds bound, int profileTimeoutMs) {
  // Two connection attempts, the pause between them, and as long again for
  // the reads: (bound - pause) / 4 per wait.
  const long long wait = (bound.count() - kRetryPauseMs) / 4;
  int ms = static_cast<int>(std::clamp<long long>(wait, kShortestWaitMs, kLongestWaitMs));
  if (profileTimeoutMs > 0) ms = std::min(ms, profileTimeoutMs);
  return ms;
}

std::string SecondsText(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    const std::string digits =
        std::to_string(1000 + ms % 1000);  // "1250": the fraction's three digits after the 1
    text += "." + digits.substr(1);
    while (text.back() == '0') text.pop_back();
  }
  return text;
}

}  // namespace exporter

}  // namespace tolvimark
