/*
 * Runs one asio io_context on a pool of threads. A work guard keeps `run()` from returning while
 * the context is idle. Any exception that escapes a task prints its message and aborts the
 * process.
 */
#include "vur_rovu/shell/runtime.hpp"

#include <algorithm>
#include <stdexcept>

namespace vur_rovu::shell {

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(context_)) {
  // A count of 0 means one thread per hardware thread, at least 2; `hardware_concurrency()` may
  // report 0.
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      try {
        context_.run();
      } catch (...) {
        abort_on_exception(std::current_exception());
      }
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  // Dropping the guard and then stopping makes `run()` return on every thread, even with handlers
  // still queued.
  work_.reset();
  context_.stop();
  for (std::thread& thread : threads_) {
    // A pool thread cannot join itself, for example when shutdown runs inside a task; that thread
    // is detached below instead.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.detach();
  }
  // An emptied list lets the destructor's second call to shutdown do nothing.
  threads_.clear();
}

void Runtime::abort_on_exception(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  } catch (...) {
    std::fputs("task failed with an unknown exception\n", stderr);
  }
  std::fflush(stderr);
  std::abort();
}

Runtime& shared_runtime() {
  // Never destroyed: tasks may still be running while static destructors run at exit.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration delay) {
  // The timer is bound to the coroutine's own executor, so the wait resumes there.
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace vur_rovu::shell
