// worker_pool.h -- the threads that serve one listen address's connections:
// a fixed number of workers and a bounded queue in front of them. Offered a
// job while the queue is full, Enqueue waits for room: the thread that
// accepts connections stops accepting, and the connections beyond wait in
// the kernel's listen queue, where they hold no descriptor of the exporter.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvimark {

namespace exporter {

class WorkerPool {
 public:
  /// `workers` threads and at most `queued` jobs waiting for one (each at least 1).
  WorkerPool(int workers, int queued);
  /// Shutdown().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues `job` for a worker; waits while the queue is full.
  void Enqueue(std::function<void()> job);
  /// Runs the jobs queued, then ends the workers; nothing may be queued after.
  void Shutdown();

  /// Jobs waiting for a worker now.
  int Queued() const;

 private:
  void Work();

  const std::size_t queued_;
  mutable std::mutex mutex_;
  std::condition_variable jobAdded_;
  std::condition_variable jobTaken_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace exporter

}  // namespace tolvimark
