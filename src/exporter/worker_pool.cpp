// worker_pool.cpp -- the probes' threads.
#include "exporter/worker_pool.h"

#include <algorithm>

namespace tolvimark {

namespace exporter {

WorkerPool::WorkerPool(int size) {
  const int count = std::max(size, 1);
  threads_.reserve(static_cast<std::size_t>(count));
  try {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Serve(); });
  } catch (...) {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    handed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  handed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Hand(std::unique_ptr<Work> work) {
  {
    const std::lock_guard lock(mutex_);
    line_.push_back(std::move(work));
    ++busy_;
  }
  handed_.notify_one();
}

void WorkerPool::Serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    handed_.wait(lock, [this] { return ending_ || !line_.empty(); });
    // The line is worked off before the pool ends.
    if (line_.empty()) return;
    std::unique_ptr<Work> work = std::move(line_.front());
    line_.pop_front();
    lock.unlock();
    try {
      work->Do();
    } catch (...) {
    }
    work.reset();
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

int WorkerPool::Busy() const {
  const std::lock_guard lock(mutex_);
  return busy_;
}

void WorkerPool::WaitUntilIdle(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  idle_.wait_until(lock, deadline, [this] { return busy_ == 0; });
}

}  // namespace exporter

}  // namespace tolvimark
