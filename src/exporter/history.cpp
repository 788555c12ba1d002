// history.cpp -- the last probes and their logs.
#include "exporter/history.h"

#include <type_traits>

#include "exporter/log.h"
#include "exporter/metrics.h"
#include "exporter/probe_request.h"

namespace tolvimark {

namespace exporter {

// The history is a deque under one mutex: Begin appends at the back and trims at the front, and
// the id it returns is the key by which Traced, Answered and Find reach the record again. Lookups
// hand out copies made under the lock, so no caller holds a pointer into the deque.
std::uint64_t ProbeHistory::Begin(ProbeRecord record) {
  if (limit_ == 0) return 0;
  const std::lock_guard lock(mutex_);
  // Numbering and appending under the same lock keep the ids gapless in deque order, which Held
  // relies on; an id set by the caller is overwritten.
  record.id = ++lastId_;
  records_.push_back(std::move(record));
  while (records_.size() > limit_) records_.pop_front();
  return lastId_;
}

namespace {

// The probe `id` among `records`, or null; the ids held run from the front's
// on without gaps.
template <typename Records>
auto* Held(Records& records, std::uint64_t id) {
  using Record = std::remove_reference_t<decltype(records.front())>;
  // The empty test must come before front() and back(), and the lower bound keeps the unsigned
  // subtraction below from wrapping.
  if (records.empty() || id < records.front().id || id > records.back().id)
    return static_cast<Record*>(nullptr);
  // With a limit of 3 and five probes begun, ids 3 to 5 are held: id 4 gives index 1, id 2 gives
  // null.
  return &records[id - records.front().id];
}

}  // namespace

void ProbeHistory::Traced(std::uint64_t id, const std::string& trace) {
  // The copy is built before the lock is taken, so a long trace does not hold up other callers.
  std::string text;
  text.reserve(trace.size());
  for (const char c : trace) {
    if (c != '\r') text += c;
  }
  const std::lock_guard lock(mutex_);
  if (ProbeRecord* record = Held(records_, id)) record->trace = std::move(text);
}

void ProbeHistory::Answered(std::uint64_t id, ProbeResult result, double seconds) {
  const std::lock_guard lock(mutex_);
  if (ProbeRecord* record = Held(records_, id)) {
    record->result = result;
    record->seconds = seconds;
  }
}

std::optional<ProbeRecord> ProbeHistory::Find(std::uint64_t id) const {
  const std::lock_guard lock(mutex_);
  if (const ProbeRecord* record = Held(records_, id)) return *record;
  return std::nullopt;
}

std::optional<ProbeRecord> ProbeHistory::Newest(const std::string& module, const std::string& target) const {
  const std::lock_guard lock(mutex_);
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    if (!module.empty() && record->module != module) continue;
    if (!target.empty() && record->target != target && record->plc != target) continue;
    return *record;
  }
  return std::nullopt;
}

std::vector<ProbeRecord> ProbeHistory::Summaries() const {
  const std::lock_guard lock(mutex_);
  std::vector<ProbeRecord> summaries;
  summaries.reserve(records_.size());
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    ProbeRecord summary = *record;
    summary.trace.reset();
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

std::string ProbeLog(const ProbeRecord& record) {
  std::string log = "id: " + std::to_string(record.id) + "\n";
  log += "time: " + Rfc3339Millis(record.start) + "\n";
  log += "module: " + record.module + "\n";
  log += "target: " + (record.target.empty() ? "(the profile's own PLC)" : record.target) + "\n";
  log += "plc: " + record.plc + "\n";
  log += "select: " + record.select + "\n";
  log += "auth: " + (record.auth.empty() ? "(none)" : record.auth) + "\n";
  log += "bound: " + SecondsText(record.bound) + "s\n";
  if (record.result) {
    log += "result: " + std::string(ResultLabel(*record.result)) + "\n";
    log += "duration: " + MetricNumber(record.seconds) + "s\n";
  } else {
    log += "result: (under way)\n";
  }
  log += "\n";
  // The trace is tested apart from the result, as either may be set first: a probe answered before
  // its run ends shows a result above and the last text here.
  if (record.trace) {
    log += *record.trace;
  } else if (record.result == ProbeResult::Overloaded) {
    log += "(no run: too many probes at once)\n";
  } else {
    log += "(the run is still going: its trace comes when it is over)\n";
  }
  return log;
}

}  // namespace exporter

}  // namespace tolvimark
