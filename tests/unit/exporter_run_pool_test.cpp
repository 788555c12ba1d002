// exporter_run_pool_test.cpp -- the probes' threads: a job goes to the
// thread that went idle last, jobs beyond the threads wait in line and all
// run, and the pool ends only when its jobs are over. The jobs are the
// test's own, held and let go through a condition variable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "exporter/run_pool.h"

using namespace tolvimark::exporter;

namespace {

const auto kFar = [] { return std::chrono::steady_clock::now() + std::chrono::minutes(1); };

// Jobs that wait until the test lets them go, counting who is in.
class Gate {
 public:
  auto Job() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++inside_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      --inside_;
      ++done_;
    };
  }
  void AwaitInside(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inside_ == count; });
  }
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Done() {
    const std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  int done_ = 0;
  bool open_ = false;
};

}  // namespace

TEST(RunPool, AJobGoesToTheThreadIdleLast) {
  // One job at a time: the thread that ran the last one, still warm, runs
  // the next; the others stay asleep.
  RunPool pool(4);
  std::set<pid_t> ranOn;
  for (int i = 0; i < 50; ++i) {
    pool.Run([&] { ranOn.insert(gettid()); });
    pool.WaitUntilIdle(kFar());
  }
  EXPECT_EQ(ranOn.size(), 1u);
  EXPECT_EQ(ranOn.count(gettid()), 0u);
}

TEST(RunPool, JobsBeyondItsThreadsWaitInLineAndAllRun) {
  Gate gate;
  RunPool pool(3);
  for (int i = 0; i < 7; ++i) pool.Run(gate.Job());
  gate.AwaitInside(3);
  EXPECT_EQ(pool.Busy(), 7) << "three running, four in line";
  gate.Open();
  pool.WaitUntilIdle(kFar());
  EXPECT_EQ(pool.Busy(), 0);
  EXPECT_EQ(gate.Done(), 7);
}

TEST(RunPool, ItEndsWhenItsJobsAreOverTheLineIncluded) {
  Gate gate;
  {
    RunPool pool(2);
    for (int i = 0; i < 5; ++i) pool.Run(gate.Job());
    gate.AwaitInside(2);
    gate.Open();
  }
  EXPECT_EQ(gate.Done(), 5);
}

TEST(RunPool, AJobThatThrowsLeavesItsThreadServing) {
  RunPool pool(1);
  pool.Run([] { throw std::runtime_error("dropped"); });
  bool ran = false;
  pool.Run([&] { ran = true; });
  pool.WaitUntilIdle(kFar());
  EXPECT_TRUE(ran);
  EXPECT_EQ(pool.Size(), 1);
}
