// endpoints.h -- what each endpoint answers, apart from HTTP: the exporter's
// shared state and the answers built from a request's parameters, so that
// the unit tests reach them without a server.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "exporter/flags.h"
#include "exporter/log.h"
#include "exporter/metrics.h"
#include "exporter/modules.h"
#include "exporter/prober.h"

namespace tolvimark {

namespace exporter {

/// A request's parameters as the server hands them over; nothing for one
/// not given.
using Parameter = std::function<std::optional<std::string>(const std::string& name)>;

struct Answer {
  int status = 200;
  std::string contentType = std::string(kTextContentType);
  std::string body;
};

/// Everything the endpoints share; each part guards itself.
class Exporter {
 public:
  Exporter(const ExporterFlags& flags, Logger& logger, RunFunction run);

  /// Reads the profiles again and swaps the new set in (a folder that cannot
  /// be read keeps the set there was). The reasons, one line each, for a
  /// load that left profiles out; empty for one that succeeded.
  std::string Reload();

  /// Also run by every Reload, first: the load of another part of the
  /// configuration (the web configuration), giving its reasons, one line
  /// each, when it failed, nothing when it succeeded. A failure fails the
  /// reload. Set before the first request.
  void AlsoReload(std::function<std::string()> load) { alsoReload_ = std::move(load); }

  /// GET /probe: `parameter` gives module, target, select, debug;
  /// `scrapeTimeout` the header X-Prometheus-Scrape-Timeout-Seconds;
  /// `arrived` when the request came (unset: now), from which its bound
  /// counts.
  Answer Probe(const Parameter& parameter, const std::optional<std::string>& scrapeTimeout,
               std::optional<std::chrono::steady_clock::time_point> arrived = std::nullopt);

  Answer Metrics() const;
  Answer Page() const;

  const Prober& Probes() const { return prober_; }

 private:
  Answer BadRequest(std::string_view module, std::string reason);

  ExporterFlags flags_;
  Logger& logger_;
  ModuleRegistry registry_;
  ExporterMetrics metrics_;
  Prober prober_;
  std::mutex reloading_;
  std::function<std::string()> alsoReload_;
};

/// `text` in double quotes, its quotes, backslashes and control characters
/// escaped: a request's own text in a one-line answer.
std::string Quoted(std::string_view text);

}  // namespace exporter

}  // namespace tolvimark
