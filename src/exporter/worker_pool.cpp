// worker_pool.cpp -- a fixed pool of threads behind a bounded queue.
#include "exporter/worker_pool.h"

#include <algorithm>

namespace tolvimark {

namespace exporter {

// Runs queued jobs on threads started here and kept until Shutdown. Enqueue and Work pass jobs
// through jobs_ in order of arrival, guarded by mutex_: jobAdded_ wakes a worker, jobTaken_ a
// caller waiting for room. Shutdown sets stopping_, wakes both sides and joins the workers once
// the queue is drained.
WorkerPool::WorkerPool(int workers, int queued) : queued_(static_cast<std::size_t>(std::max(queued, 1))) {
  for (int i = 0; i < std::max(workers, 1); ++i) workers_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Enqueue(std::function<void()> job) {
  {
    std::unique_lock lock(mutex_);
    jobTaken_.wait(lock, [&] { return jobs_.size() < queued_ || stopping_; });
    jobs_.push_back(std::move(job));
  }
  jobAdded_.notify_one();
}

void WorkerPool::Shutdown() {
  {
    const std::lock_guard lock(mutex_);
    // The destructor calls this again after an explicit Shutdown; joining a thread twice would
    // throw.
    if (stopping_) return;
    stopping_ = true;
  }
  jobAdded_.notify_all();
  jobTaken_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

int WorkerPool::Queued() const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(jobs_.size());
}

void WorkerPool::Work() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      jobAdded_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      if (jobs_.empty()) return;  // stopping, and nothing left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    jobTaken_.notify_one();
    // Run with the lock released, so that other workers can take jobs meanwhile.
    job();
  }
}

}  // namespace exporter

}  // namespace tolvimark
