// run_pool.cpp -- the probes' threads.
#include "exporter/run_pool.h"

#include <algorithm>

namespace tolvimark {

namespace exporter {

// Runs jobs on a fixed set of threads. Hand puts a job in an idle thread's slot or, when none is
// idle, in line_; Serve, each thread's loop, works that line off before going idle. One mutex
// guards the line, the idle list, the slots and the busy count, and is released while a job runs.
RunPool::RunPool(int size) {
  const auto count = static_cast<std::size_t>(std::max(size, 1));
  size_ = count;
  workers_.reserve(count);
  idle_.reserve(count);
  threads_.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) {
      workers_.push_back(std::make_unique<Worker>());
      threads_.emplace_back([this, worker = workers_.back().get()] { Serve(*worker); });
    }
  } catch (...) {
    // A constructor that throws runs no destructor, so the threads already started are joined
    // here; destroying a joinable std::thread would terminate the process.
    End();
    throw;
  }
  // Ready once every thread waits for work: the first jobs then go to the
  // threads in the order they became idle, not to the first that started.
  std::unique_lock lock(mutex_);
  allDone_.wait(lock, [&] { return idle_.size() == size_; });
}

RunPool::~RunPool() { End(); }

void RunPool::End() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  for (const std::unique_ptr<Worker>& worker : workers_) worker->handed.notify_one();
  for (std::thread& thread : threads_) thread.join();
}

void RunPool::Hand(std::unique_ptr<Work> work) {
  std::unique_lock lock(mutex_);
  // Counts jobs in line too: three jobs on two threads make 3.
  ++busy_;
  if (idle_.empty()) {
    line_.push_back(std::move(work));
    return;
  }
  // Off the idle list before the lock goes, so no second job can overwrite the slot.
  Worker* worker = idle_.back();
  idle_.pop_back();
  worker->work = std::move(work);
  lock.unlock();
  worker->handed.notify_one();
}

void RunPool::Serve(Worker& worker) {
  std::unique_lock lock(mutex_);
  while (true) {
    std::unique_ptr<Work> work;
    if (!line_.empty()) {
      work = std::move(line_.front());
      line_.pop_front();
    } else if (ending_) {
      // The line is worked off before the pool ends.
      return;
    } else {
      idle_.push_back(&worker);
      if (idle_.size() == size_) allDone_.notify_all();
      worker.handed.wait(lock, [&] { return worker.work != nullptr || ending_; });
      if (!worker.work) {
        idle_.erase(std::find(idle_.begin(), idle_.end(), &worker));
        continue;
      }
      work = std::move(worker.work);
    }
    lock.unlock();
    try {
      work->Do();
    } catch (...) {
    }
    // Destroyed before the count falls, so what the job captured is gone once WaitUntilIdle sees
    // 0.
    work.reset();
    lock.lock();
    if (--busy_ == 0) allDone_.notify_all();
  }
}

int RunPool::Busy() const {
  const std::lock_guard lock(mutex_);
  return busy_;
}

void RunPool::WaitUntilIdle(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  allDone_.wait_until(lock, deadline, [this] { return busy_ == 0; });
}

}  // namespace exporter

}  // namespace tolvimark
