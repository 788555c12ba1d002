// turns.cpp -- a PLC's turns and the limit of probes at once.
#include "exporter/turns.h"

namespace tolvimark {

namespace exporter {

TargetTurns::Turn::Turn(std::shared_ptr<TargetTurns> turns, std::string target)
    : turns_(std::move(turns)), target_(std::move(target)) {}

TargetTurns::Turn::~Turn() { turns_->Release(target_); }

std::unique_ptr<TargetTurns::Turn> TargetTurns::Take(const std::string& target, Deadline deadline) {
  std::unique_lock lock(mutex_);
  Entry& entry = entries_[target];  // std::map: the entry stays where it is while others come and go
  ++entry.waiting;
  const bool came = entry.free.wait_until(lock, deadline, [&] { return !entry.held; });
  --entry.waiting;
  if (!came) {
    if (!entry.held && entry.waiting == 0) entries_.erase(target);
    return nullptr;
  }
  entry.held = true;
  return std::make_unique<Turn>(shared_from_this(), target);
}

void TargetTurns::Release(const std::string& target) {
  const std::lock_guard lock(mutex_);
  const auto entry = entries_.find(target);
  if (entry == entries_.end()) return;  // never: a turn's entry stays while it is held
  entry->second.held = false;
  if (entry->second.waiting == 0) {
    entries_.erase(entry);
  } else {
    entry->second.free.notify_one();
  }
}

std::size_t TargetTurns::Targets() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::unique_ptr<ProbeLimit::Place> ProbeLimit::Take(Deadline deadline) {
  std::unique_lock lock(mutex_);
  if (!free_.wait_until(lock, deadline, [&] { return taken_ < max_; })) return nullptr;
  ++taken_;
  return std::make_unique<Place>(shared_from_this());
}

void ProbeLimit::Release() {
  {
    const std::lock_guard lock(mutex_);
    --taken_;
  }
  free_.notify_one();
}

int ProbeLimit::Taken() const {
  const std::lock_guard lock(mutex_);
  return taken_;
}

}  // namespace exporter

}  // namespace tolvimark
