// run_pool.h -- the threads the probes' runs go on: a fixed number,
// started with the pool and kept until it ends, so that no probe starts a
// thread of its own. A job goes to the thread that went idle last, whose
// stack and caches are still warm; while every thread is busy, jobs wait in
// line. The HTTP connections have threads of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvimark {

namespace exporter {

class RunPool {
 public:
  /// Starts `size` threads (at least one) and returns once each waits for
  /// work; throws std::system_error when one cannot be started.
  explicit RunPool(int size);
  /// Lets every job handed in end, then ends the threads.
  ~RunPool();
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  /// Hands `job` (any callable, move-only ones too) to the next free thread;
  /// it waits in line while all are busy. What the job throws is dropped.
  template <typename Job>
  void Run(Job job) {
    Hand(std::make_unique<Task<Job>>(std::move(job)));
  }

  int Size() const { return static_cast<int>(threads_.size()); }
  /// Jobs handed in and not over yet.
  int Busy() const;
  /// Waits until no job is left, or `deadline`.
  void WaitUntilIdle(std::chrono::steady_clock::time_point deadline) const;

 private:
  struct Work {
    virtual ~Work() = default;
    virtual void Do() = 0;
  };
  template <typename Job>
  struct Task final : Work {
    explicit Task(Job j) : job(std::move(j)) {}
    void Do() override { job(); }
    Job job;
  };

  // A thread's own slot: the job handed to it while it waited.
  struct Worker {
    std::condition_variable handed;
    std::unique_ptr<Work> work;
  };

  void Hand(std::unique_ptr<Work> work);
  void Serve(Worker& worker);
  void End();

  mutable std::mutex mutex_;
  mutable std::condition_variable allDone_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;  // the one idle longest first
  std::size_t size_ = 0;       // threads the pool starts
  std::deque<std::unique_ptr<Work>> line_;
  int busy_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace exporter

}  // namespace tolvimark
