// exporter_worker_pool_test.cpp -- the pool that serves a listen address's
// connections: every job runs, in the order given; one offered while the
// queue is full is taken only once a worker has taken one from it; a
// shutdown runs what is queued before the workers end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "exporter/worker_pool.h"

using namespace tolvimark;

using namespace exporter;

TEST(WorkerPool, EveryJobRunsThoughMoreComeThanTheQueueHolds) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(3, 2);
    for (int i = 0; i < 200; ++i) pool.Enqueue([&ran] { ++ran; });
  }
  EXPECT_EQ(ran, 200);
}

// One worker, room for one job: while the worker is held, a second job waits
// in the queue and a third is not taken until the first is over.
TEST(WorkerPool, AFullQueueTakesTheNextJobOnlyWhenAWorkerTakesOne) {
  WorkerPool pool(1, 1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<bool> firstOver{false};
  std::mutex mutex;
  std::vector<int> order;
  const auto note = [&](int job) {
    const std::lock_guard lock(mutex);
    order.push_back(job);
  };
  pool.Enqueue([&] {
    open.wait();
    note(1);
    firstOver = true;
  });
  pool.Enqueue([&] { note(2); });
  auto third = std::async(std::launch::async, [&] {
    pool.Enqueue([&] { note(3); });
    return firstOver.load();
  });
  // Time for a queue without its bound to take the third job at once (the
  // answer does not depend on how long this is).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.set_value();
  EXPECT_TRUE(third.get()) << "the third job was taken while the queue was full";
  pool.Shutdown();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(WorkerPool, AShutdownRunsTheJobsQueued) {
  WorkerPool pool(1, 4);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> ran{0};
  pool.Enqueue([&] {
    open.wait();
    ++ran;
  });
  for (int i = 0; i < 3; ++i) pool.Enqueue([&ran] { ++ran; });
  auto shutdown = std::async(std::launch::async, [&] { pool.Shutdown(); });
  gate.set_value();
  shutdown.get();
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(pool.Queued(), 0);
}
