// history.h -- the last probes (--history.limit): each with its module,
// target, result, duration and the run's trace, for /logs and the page. A
// probe is entered when it starts and completed when it is answered; its
// trace arrives when its run is over, which for a probe that ran out of time
// is after its answer. The oldest probe leaves when one more than the limit
// comes in.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exporter/prober.h"

namespace tolvimark {

namespace exporter {

struct ProbeRecord {
  std::uint64_t id = 0;                         ///< 1 for the first probe, counting on
  std::chrono::system_clock::time_point start;  ///< when the request came
  std::string module;
  std::string target;  ///< the request's target as written; empty: the profile's own PLC
  std::string plc;     ///< the PLC it reached, address:port
  std::string select;
  std::string auth;  ///< the credential set's name; empty: the profile's own password, if any
  std::chrono::milliseconds bound{0};
  bool debug = false;
  std::optional<ProbeResult> result;  ///< none while the probe is under way
  double seconds = 0;                 ///< the probe's duration, once answered
  std::optional<std::string> trace;   ///< none until its run is over (LF lines)
};

class ProbeHistory {
 public:
  /// Keeps the last `limit` probes; 0 keeps none.
  explicit ProbeHistory(std::size_t limit) : limit_(limit) {}

  std::size_t Limit() const { return limit_; }

  /// Enters a probe that starts now and returns its id (0 when none are kept).
  std::uint64_t Begin(ProbeRecord record);
  /// The run's trace, CR LF line ends as LF. A probe the history no longer holds is left alone.
  void Traced(std::uint64_t id, const std::string& trace);
  /// The probe's answer.
  void Answered(std::uint64_t id, ProbeResult result, double seconds);

  std::optional<ProbeRecord> Find(std::uint64_t id) const;
  /// The newest probe of `module` whose target, as the request wrote it or
  /// as the PLC it reached, is `target`; an empty filter takes any.
  std::optional<ProbeRecord> Newest(const std::string& module, const std::string& target) const;
  /// Every probe kept, newest first, without their traces.
  std::vector<ProbeRecord> Summaries() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::deque<ProbeRecord> records_;  // oldest first; ids ascend without gaps
  std::uint64_t lastId_ = 0;
};

/// The log of one probe as /logs answers it: its facts, one "key: value"
/// line each, then its trace.
std::string ProbeLog(const ProbeRecord& record);

}  // namespace exporter

}  // namespace tolvimark
