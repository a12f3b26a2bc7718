#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace vur_rovu::shell {

// The asynchronous runtime every command task and background task runs on: a pool of worker
// threads around one asio io_context. A task that lets an exception escape ends the process,
// like every other unexpected failure.
class Runtime {
 public:
  // `threads` = 0 picks the number of processors (at least 2).
  explicit Runtime(unsigned threads = 0);
  ~Runtime();  // stops the pool and joins its threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  [[nodiscard]] asio::io_context::executor_type executor() noexcept {
    return context_.get_executor();
  }
  [[nodiscard]] unsigned thread_count() const noexcept {
    return static_cast<unsigned>(threads_.size());
  }

  // Runs a plain callable on a worker thread. Move-only callables are fine.
  template <class F>
  void spawn(F&& task) {
    asio::post(context_, [t = std::forward<F>(task)]() mutable { t(); });
  }

  // Runs a coroutine on the pool, detached.
  void spawn(asio::awaitable<void> task) {
    asio::co_spawn(context_, std::move(task), [](const std::exception_ptr& error) {
      if (error) abort_on_exception(error);
    });
  }

  // Runs `task` on a worker thread after `delay`; no thread waits meanwhile.
  template <class F>
  void spawn_after(std::chrono::steady_clock::duration delay, F&& task) {
    auto timer = std::make_shared<asio::steady_timer>(context_, delay);
    timer->async_wait([timer, t = std::forward<F>(task)](const std::error_code&) mutable { t(); });
  }

  // Ends the pool: queued work is dropped, running work finishes, threads are joined.
  void shutdown();

  [[noreturn]] static void abort_on_exception(const std::exception_ptr& error);

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The application's shared runtime, created on first use and shared by the whole process.
[[nodiscard]] Runtime& shared_runtime();

// Suspends the calling coroutine for `delay` without holding a thread.
[[nodiscard]] asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration delay);

}  // namespace vur_rovu::shell
