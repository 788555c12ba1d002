// metrics.h -- the exporter's own metrics for /metrics: probes by module
// and result, their durations, the last load of the profiles, and the
// process's figures from /proc/self.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "exporter/prober.h"

namespace tolvimark {

namespace exporter {

/// The upper bounds of the duration histogram's buckets, in seconds.
inline constexpr std::array<double, 9> kDurationBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

class ExporterMetrics {
 public:
  /// One probe answered. `module` is empty for a request that named no
  /// loaded module (its text is the client's, not a series of ours); the
  /// duration is that of a probe that ran (success, plc_error, timeout).
  void CountProbe(std::string_view module, ProbeResult result, std::optional<double> durationSeconds);

  /// A load of the profiles: its success and the modules it left loaded.
  void Loaded(bool successful, std::size_t modules, std::chrono::system_clock::time_point when);

  /// The document, with `inFlight` probes connected now.
  std::string Text(int inFlight) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, unsigned long long> probes_;
  std::array<unsigned long long, kDurationBuckets.size()> buckets_{};  // not cumulative
  unsigned long long durationCount_ = 0;
  double durationSum_ = 0;
  bool lastLoadSuccessful_ = false;
  double lastSuccessSeconds_ = 0;
  std::size_t modules_ = 0;
};

/// The process_* families from /proc/self; the lines it cannot read are
/// left out.
std::string ProcessMetricsText();

/// A number as the exposition format writes it: the shortest decimal.
std::string MetricNumber(double value);

}  // namespace exporter

}  // namespace tolvimark
