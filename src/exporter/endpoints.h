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

#include "exporter/auth_config.h"
#include "exporter/flags.h"
#include "exporter/history.h"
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
  /// `auth`: the auth sets --config.auth gave at start, until a reload
  /// reads them again.
  Exporter(const ExporterFlags& flags, Logger& logger, RunFunction run, AuthConfig auth = {});

  /// Reads the profiles and the auth file again and swaps the new sets in (a
  /// folder that cannot be read keeps the set there was, an auth file that
  /// does not read the auth sets there were). The reasons, one line each,
  /// for a load that left profiles out or kept the auth sets; empty for one
  /// that succeeded.
  std::string Reload();

  /// Also run by every Reload, first: the load of another part of the
  /// configuration (the web configuration), giving its reasons, one line
  /// each, when it failed, nothing when it succeeded. A failure fails the
  /// reload. Set before the first request.
  void AlsoReload(std::function<std::string()> load) { alsoReload_ = std::move(load); }

  /// GET /probe: `parameter` gives module, target, select, debug, auth;
  /// `scrapeTimeout` the header X-Prometheus-Scrape-Timeout-Seconds;
  /// `arrived` when the request came (unset: now), from which its bound
  /// counts.
  Answer Probe(const Parameter& parameter, const std::optional<std::string>& scrapeTimeout,
               std::optional<std::chrono::steady_clock::time_point> arrived = std::nullopt);

  Answer Metrics() const;
  Answer Page() const;
  /// GET /logs: id=N, or module= and target=, a probe's log; neither, the
  /// page of the last probes.
  Answer Logs(const Parameter& parameter) const;
  /// GET /config: the flags, the modules and the auth sets' names.
  Answer Config() const;

  const Prober& Probes() const { return prober_; }

 private:
  Answer BadRequest(std::string_view module, std::string reason);
  std::string ReloadAuth();

  ExporterFlags flags_;
  Logger& logger_;
  ModuleRegistry registry_;
  AuthRegistry auth_;
  ExporterMetrics metrics_;
  // Shared with the runs, which may outlive the answer and the exporter.
  std::shared_ptr<ProbeHistory> history_;
  Prober prober_;
  std::mutex reloading_;
  std::function<std::string()> alsoReload_;
};

/// `text` in double quotes, its quotes, backslashes and control characters
/// escaped: a request's own text in a one-line answer.
std::string Quoted(std::string_view text);

}  // namespace exporter

}  // namespace tolvimark
