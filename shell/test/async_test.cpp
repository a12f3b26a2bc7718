#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "vur_rovu/shell/async_mutex.hpp"
#include "vur_rovu/shell/runtime.hpp"

namespace vur_rovu::shell {
namespace {

using namespace std::chrono_literals;

// However long it takes: the test's own time-out is the limit.
template <class T>
T wait_for(std::future<T>& future) {
  return future.get();
}

// Many threads queue continuations while the lock is held. The test's own mutex makes the
// ticket order equal to the arrival order, so the grant order must be exactly 0..N-1.
TEST(AsyncMutexTest, ServesWaitersFromSeveralThreadsInArrivalOrder) {
  Runtime runtime(4);
  AsyncMutex<std::vector<int>> mutex;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder.has_value());

  constexpr int kThreads = 8;
  constexpr int kPerThread = 250;
  constexpr int kTotal = kThreads * kPerThread;
  std::mutex arrival;
  int next_ticket = 0;
  std::promise<void> all_done;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        std::lock_guard<std::mutex> hold(arrival);
        const int ticket = next_ticket++;
        mutex.lock_then(runtime.executor(), [&, ticket](AsyncMutex<std::vector<int>>::Guard g) {
          {
            auto held = std::move(g);
            held->push_back(ticket);
          }  // released before the last one reports
          if (finished.fetch_add(1) + 1 == kTotal) all_done.set_value();
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mutex.queued(), static_cast<std::size_t>(kTotal));
  EXPECT_FALSE(mutex.try_lock().has_value()) << "a newcomer must not overtake queued waiters";
  holder.reset();

  auto done = all_done.get_future();
  wait_for(done);
  auto final_guard = mutex.try_lock();
  ASSERT_TRUE(final_guard.has_value());
  const std::vector<int>& order = **final_guard;
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kTotal));
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i) << "at " << i;
}

// Coroutine waiters on a pool: each joins the queue before the next is started, then the
// holder lets go; every waiter yields once while holding the lock so others get a chance to
// run out of turn if the lock allowed it.
TEST(AsyncMutexTest, CoroutineWaitersAreServedInArrivalOrder) {
  Runtime runtime(4);
  AsyncMutex<std::vector<int>> mutex;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder.has_value());
  constexpr int kWaiters = 200;
  std::promise<void> all_done;
  std::atomic<int> finished{0};
  for (int i = 0; i < kWaiters; ++i) {
    // Coroutine lambdas take what they use as parameters: captures would dangle once the
    // closure object is gone.
    runtime.spawn([](AsyncMutex<std::vector<int>>& m, int index, std::atomic<int>& count,
                     std::promise<void>& done) -> asio::awaitable<void> {
      {
        auto guard = co_await m.lock();
        guard->push_back(index);
        co_await sleep_for(0ms);
      }  // released before the last one reports
      if (count.fetch_add(1) + 1 == kWaiters) done.set_value();
    }(mutex, i, finished, all_done));
    while (mutex.queued() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  holder.reset();
  auto done = all_done.get_future();
  wait_for(done);
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard.has_value());
  const std::vector<int>& order = **guard;
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kWaiters));
  for (int i = 0; i < kWaiters; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i) << "at " << i;
}

// A single worker thread with many queued waiters still runs other work: waiting holds no
// thread.
TEST(AsyncMutexTest, WaitingBlocksNoWorkerThread) {
  Runtime runtime(1);
  AsyncLock lock;
  auto holder = lock.try_lock();
  ASSERT_TRUE(holder.has_value());
  std::atomic<int> acquired{0};
  for (int i = 0; i < 50; ++i) {
    runtime.spawn([](AsyncLock& l, std::atomic<int>& count) -> asio::awaitable<void> {
      { auto guard = co_await l.lock(); }
      count.fetch_add(1);
    }(lock, acquired));
  }
  while (lock.queued() != 50) std::this_thread::yield();
  std::promise<void> other;
  runtime.spawn([&] { other.set_value(); });
  auto ran = other.get_future();
  wait_for(ran);
  EXPECT_EQ(acquired.load(), 0);

  std::promise<void> released;
  runtime.spawn([&, g = std::move(*holder)]() mutable {
    g.release();
    released.set_value();
  });
  auto r = released.get_future();
  wait_for(r);
  while (acquired.load() != 50) std::this_thread::yield();
  EXPECT_TRUE(lock.try_lock().has_value());
}

// A claim keeps try_lock from taking a free lock, but not the claiming task's own lock();
// once every claim is dropped, try_lock works again.
TEST(AsyncMutexTest, ClaimsStopOnlyTryLock) {
  Runtime runtime(1);
  AsyncMutex<int> mutex;
  AsyncLock::Claim first = mutex.claim();
  AsyncLock::Claim second = mutex.claim();
  EXPECT_FALSE(mutex.try_lock().has_value());
  std::promise<void> locked;
  runtime.spawn([](AsyncMutex<int>& m, std::promise<void>& done) -> asio::awaitable<void> {
    {
      auto guard = co_await m.lock();
      ++*guard;
    }
    done.set_value();
  }(mutex, locked));
  auto ran = locked.get_future();
  wait_for(ran);
  first.release();
  EXPECT_FALSE(mutex.try_lock().has_value()) << "one claim is still out";
  AsyncLock::Claim moved = std::move(second);
  moved = AsyncLock::Claim();
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(**guard, 1);
}

TEST(RuntimeTest, SpawnRunsOnAWorkerAndTimersFireInOrder) {
  Runtime runtime(2);
  std::promise<std::thread::id> where;
  runtime.spawn([&] { where.set_value(std::this_thread::get_id()); });
  auto id = where.get_future();
  EXPECT_NE(wait_for(id), std::this_thread::get_id());

  std::mutex m;
  std::vector<int> order;
  std::promise<void> last;
  runtime.spawn_after(40ms, [&] {
    std::lock_guard<std::mutex> hold(m);
    order.push_back(2);
    last.set_value();
  });
  runtime.spawn_after(0ms, [&] {
    std::lock_guard<std::mutex> hold(m);
    order.push_back(1);
  });
  auto done = last.get_future();
  wait_for(done);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(RuntimeTest, CoroutineSleepDoesNotHoldTheThread) {
  // The coroutine sleeps in short steps until the other task has run on the one thread: it can
  // only run while the coroutine sleeps, however late it is queued.
  Runtime runtime(1);
  std::promise<std::vector<int>> result;
  auto order = std::make_shared<std::vector<int>>();
  auto other_ran = std::make_shared<std::atomic<bool>>(false);
  runtime.spawn([](std::shared_ptr<std::vector<int>> seen, std::shared_ptr<std::atomic<bool>> ran,
                   std::promise<std::vector<int>>& out) -> asio::awaitable<void> {
    while (!ran->load()) co_await sleep_for(1ms);
    seen->push_back(2);
    out.set_value(*seen);
  }(order, other_ran, result));
  runtime.spawn([order, other_ran] {
    order->push_back(1);
    other_ran->store(true);
  });
  auto f = result.get_future();
  EXPECT_EQ(wait_for(f), (std::vector<int>{1, 2}));
}

TEST(RuntimeDeathTest, AnEscapingExceptionEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Runtime runtime(1);
        runtime.spawn([]() -> asio::awaitable<void> {
          throw std::runtime_error("boom");
          co_return;
        }());
        // Until the escaping exception ends the process.
        for (;;) std::this_thread::sleep_for(1s);
      },
      "task failed: boom");
}

TEST(RuntimeTest, SharedRuntimeIsOneInstance) {
  EXPECT_EQ(&shared_runtime(), &shared_runtime());
  EXPECT_GE(shared_runtime().thread_count(), 2u);
}

}  // namespace
}  // namespace vur_rovu::shell
