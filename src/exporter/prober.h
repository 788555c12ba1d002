// prober.h -- one probe: its PLC's turn, a place among the probes at once,
// the run on a thread of the pool, and the answer at the bound whether the
// run is over or not.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/run_request.h"
#include "core/run_summary.h"
#include "exporter/modules.h"
#include "exporter/run_pool.h"
#include "exporter/turns.h"

namespace tolvimark {

class Sink;

namespace exporter {

/// What a probe runs: a module against a PLC.
struct ProbeOrder {
  std::shared_ptr<const ModuleSet> modules;  ///< the snapshot that holds `module`
  const Module* module = nullptr;
  std::string address;  ///< the PLC: the target's IPv4 address, or the profile's IP-Addr
  int port = 102;       ///< the target's port, or the profile's
  std::string select = "All";
  bool debug = false;  ///< the trace instead of the metrics
  std::chrono::milliseconds bound{10000};
  /// When the request came: the bound counts from then, time queued before
  /// the probe began included. Unset (the clock's epoch): when it begins.
  std::chrono::steady_clock::time_point arrived{};
  /// The credential set's PLC password in place of the profile's; never shown.
  std::optional<std::string> password;
  /// The credential set's OPC UA user and password in place of the
  /// profile's; never shown.
  std::optional<std::string> uaUser;
  std::optional<std::string> uaPassword;
  /// The run's trace is wanted besides debug=true: the history keeps it.
  bool keepTrace = false;
  std::uint64_t historyId = 0;  ///< the probe in the history; 0: not kept
};

/// What a run left behind.
struct RunOutcome {
  std::string document;  ///< the Prometheus document, no profile label
  std::string trace;     ///< the trace lines
  RunSummary summary;    ///< what the run came to: the probe's result
};

/// Runs one probe's run; the exporter's runs the sensor (RunProfile), the
/// unit tests their own.
using RunFunction = std::function<RunOutcome(const ProbeOrder&)>;

/// One run of the sensor, as run/run.h's Run() makes it. The process entry
/// hands it to the exporter, which sits below the run.
using SensorRun = RunResult (*)(const RunRequest& request, Sink& out, Sink& errors);

/// The sensor's run in the Prometheus dialect for the order, made by `run`.
RunOutcome RunProfile(const ProbeOrder& order, SensorRun run);

enum class ProbeResult { Success, PlcError, BadRequest, Timeout, Overloaded };

/// The result's label value: success, plc_error, bad_request, timeout, overloaded.
std::string_view ResultLabel(ProbeResult result);

struct ProbeAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
  ProbeResult result = ProbeResult::Success;
};

/// The Content-Type of the metrics documents.
inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
inline constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";

/// The probe's result for a run that ended in time: success when the run
/// read its PLC and nothing failed.
ProbeResult ResultOf(const RunSummary& summary);

/// The document of a probe that ran out of time: tolvimark_up 0 and the
/// error "Probe: ran out of time after <bound> s".
std::string TimeoutDocument(const std::string& select, std::chrono::milliseconds bound);

/// The answer of a probe that ran out of time before its run was over or
/// could begin: the timeout document (or its error line, for debug=true).
ProbeAnswer TimedOutAnswer(const ProbeOrder& order);

/// Probes that may wait for their PLC's turn or a place at once, unless
/// --probe.max-queued says otherwise.
inline constexpr int kDefaultMaxQueued = 256;

class Prober {
 public:
  Prober(int maxConcurrent, RunFunction run, int maxQueued = kDefaultMaxQueued);

  /// Waits for the PLC's turn and a place, then runs the order on one of
  /// the pool's threads (as many as the places) and answers by the order's
  /// bound; one whose bound is over before it begins is answered as timed
  /// out at once. A probe that finds `maxQueued` others waiting already is
  /// answered 503 at once instead of waiting.
  ProbeAnswer Probe(const ProbeOrder& order);

  /// Probes connected now (runs that outlived their answer included).
  int InFlight() const { return limit_->Taken(); }
  int MaxConcurrent() const { return limit_->Max(); }
  /// Probes waiting now for their PLC's turn or a place.
  int Waiting() const { return waiting_->Taken(); }
  /// Runs still going, for a clean stop.
  int Workers() const { return pool_->Busy(); }
  /// Waits until no run goes on, or `deadline`.
  void WaitForWorkers(Deadline deadline) const { pool_->WaitUntilIdle(deadline); }

 private:
  std::shared_ptr<TargetTurns> turns_;
  std::shared_ptr<ProbeLimit> limit_;
  std::shared_ptr<ProbeLimit> waiting_;  ///< the seats of the probes that wait
  RunFunction run_;
  // Last: it ends first, its runs over before what they use goes.
  std::unique_ptr<RunPool> pool_;
};

}  // namespace exporter

}  // namespace tolvimark
