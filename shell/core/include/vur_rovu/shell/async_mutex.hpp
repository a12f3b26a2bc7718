#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vur_rovu::shell {

// A FIFO asynchronous lock: waiters are served strictly in the order in which they asked,
// and no thread is blocked while it waits (the waiter's continuation is posted to its
// executor when the lock is handed to it). Unlocking hands ownership straight to the next
// waiter, so a late arrival can never overtake a queued one.
class AsyncLock {
  void unlock();
  void drop_claim();

  // What a holder gives back when it goes: the lock itself, or a claim on it.
  template <void (AsyncLock::*Drop)()>
  class Held {
   public:
    Held() = default;
    Held(Held&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Held& operator=(Held&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
      }
      return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { release(); }

    [[nodiscard]] bool owns_lock() const noexcept { return lock_ != nullptr; }
    void release() {
      if (lock_ != nullptr) (std::exchange(lock_, nullptr)->*Drop)();
    }

   private:
    friend class AsyncLock;
    explicit Held(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_ = nullptr;
  };

 public:
  using Guard = Held<&AsyncLock::unlock>;

  // Says that a task which has started will ask for the lock later. While a claim is out,
  // try_lock fails, so a caller that tries the lock on the spot never overtakes a task that
  // was started before it and has not reached the lock yet. lock() ignores claims.
  using Claim = Held<&AsyncLock::drop_claim>;

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // co_await lock.lock() inside a coroutine on an asio executor. A free lock is taken at once,
  // without a trip through the executor's queue.
  [[nodiscard]] asio::awaitable<Guard> lock() {
    if (take_if_free()) co_return Guard(this);
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          enqueue(std::make_unique<HandlerWaiter<decltype(handler), decltype(executor)>>(
              std::move(handler), executor));
        },
        asio::use_awaitable);
    co_return Guard(this);
  }

  // Continuation style: `then(guard)` is posted to `executor` once the lock is ours.
  template <class F>
  void lock_then(asio::any_io_executor executor, F&& then) {
    enqueue(std::make_unique<CallbackWaiter<std::decay_t<F>>>(std::forward<F>(then),
                                                              std::move(executor), this));
  }

  // The lock when it is free, nobody is queued and no claim is out; otherwise nothing.
  [[nodiscard]] std::optional<Guard> try_lock();

  [[nodiscard]] Claim claim();

  // How many are queued behind the holder (for diagnostics and tests).
  [[nodiscard]] std::size_t queued() const;

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void grant() = 0;  // posts the continuation; ownership has been handed over
  };
  template <class H, class E>
  struct HandlerWaiter final : Waiter {
    HandlerWaiter(H&& h, E e) : handler(std::move(h)), executor(std::move(e)) {}
    void grant() override { asio::post(executor, std::move(handler)); }
    H handler;
    E executor;
  };
  template <class F>
  struct CallbackWaiter final : Waiter {
    CallbackWaiter(F&& f, asio::any_io_executor e, AsyncLock* l)
        : fn(std::move(f)), executor(std::move(e)), lock(l) {}
    CallbackWaiter(const F& f, asio::any_io_executor e, AsyncLock* l)
        : fn(f), executor(std::move(e)), lock(l) {}
    void grant() override {
      asio::post(executor, [f = std::move(fn), l = lock]() mutable { f(Guard(l)); });
    }
    F fn;
    asio::any_io_executor executor;
    AsyncLock* lock;
  };

  void enqueue(std::unique_ptr<Waiter> waiter);
  bool take_if_free();

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::size_t claims_ = 0;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

// A value behind a FIFO asynchronous lock; the guard gives access to the value.
template <class T>
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard(AsyncLock::Guard lock, T* value) : lock_(std::move(lock)), value_(value) {}
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    AsyncLock::Guard lock_;
    T* value_;
  };

  AsyncMutex() = default;
  explicit AsyncMutex(T value) : value_(std::move(value)) {}

  [[nodiscard]] asio::awaitable<Guard> lock() {
    auto held = co_await lock_.lock();
    co_return Guard(std::move(held), &value_);
  }

  template <class F>
  void lock_then(asio::any_io_executor executor, F&& then) {
    lock_.lock_then(std::move(executor),
                    [this, f = std::forward<F>(then)](AsyncLock::Guard held) mutable {
                      f(Guard(std::move(held), &value_));
                    });
  }

  [[nodiscard]] std::size_t queued() const { return lock_.queued(); }

  [[nodiscard]] std::optional<Guard> try_lock() {
    auto held = lock_.try_lock();
    if (!held) return std::nullopt;
    return Guard(std::move(*held), &value_);
  }

  [[nodiscard]] AsyncLock::Claim claim() { return lock_.claim(); }

 private:
  AsyncLock lock_;
  T value_{};
};

}  // namespace vur_rovu::shell
