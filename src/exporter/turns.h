// turns.h -- the two waits before a probe connects: its PLC's turn (never
// two connections to one PLC at once) and a place among the probes that may
// connect at once. Both are held until the run is over, also when the probe
// has answered already; both waits end at the probe's deadline. A probe that
// has to wait holds a seat among the probes that may wait meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolvimark {

namespace exporter {

using Deadline = std::chrono::steady_clock::time_point;

/// The turns of each PLC ("address:port"): one probe at a time, the others
/// wait. A PLC nobody holds or waits for has no entry.
class TargetTurns : public std::enable_shared_from_this<TargetTurns> {
 public:
  /// Held while a probe has its PLC; handing it back lets the next one in.
  class Turn {
   public:
    Turn(std::shared_ptr<TargetTurns> turns, std::string target);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    std::shared_ptr<TargetTurns> turns_;
    std::string target_;
  };

  static std::shared_ptr<TargetTurns> Make() { return std::shared_ptr<TargetTurns>(new TargetTurns()); }

  /// Waits for `target`'s turn until `deadline`; null when it did not come.
  std::unique_ptr<Turn> Take(const std::string& target, Deadline deadline);

  /// PLCs held or waited for.
  std::size_t Targets() const;

 private:
  TargetTurns() = default;
  void Release(const std::string& target);

  struct Entry {
    std::condition_variable free;
    bool held = false;
    int waiting = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

/// At most `max` probes connected at once, or waiting: a counting semaphore
/// whose wait ends at a deadline (a deadline passed already: no wait).
class ProbeLimit : public std::enable_shared_from_this<ProbeLimit> {
 public:
  class Place {
   public:
    explicit Place(std::shared_ptr<ProbeLimit> limit) : limit_(std::move(limit)) {}
    ~Place() { limit_->Release(); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

   private:
    std::shared_ptr<ProbeLimit> limit_;
  };

  static std::shared_ptr<ProbeLimit> Make(int max) {
    return std::shared_ptr<ProbeLimit>(new ProbeLimit(max));
  }

  /// Waits for a place until `deadline`; null when none came free.
  std::unique_ptr<Place> Take(Deadline deadline);

  int Max() const { return max_; }
  /// Places taken now: the probes in flight (or waiting).
  int Taken() const;

 private:
  explicit ProbeLimit(int max) : max_(max) {}
  void Release();

  const int max_;
  mutable std::mutex mutex_;
  std::condition_variable free_;
  int taken_ = 0;
};

}  // namespace exporter

}  // namespace tolvimark
