/*
 * A first-come-first-served lock that grants ownership to waiters by callback rather than by
 * blocking. enqueue either grants at once or queues the waiter, and unlock hands ownership
 * straight to the oldest queued waiter. One mutex guards the locked flag, the queue and a count of
 * claims. try_lock refuses while any claim is held, whereas take_if_free looks only at the flag
 * and the queue.
 */
#include "vur_rovu/shell/async_mutex.hpp"

namespace vur_rovu::shell {

void AsyncLock::enqueue(std::unique_ptr<Waiter> waiter) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A non-empty queue also blocks entry, so a newcomer cannot overtake queued waiters even at an
    // instant when the lock is free.
    if (locked_ || !waiters_.empty()) {
      waiters_.push_back(std::move(waiter));
      return;
    }
    locked_ = true;
  }
  // Granted after the mutex is released, so the waiter's callback can call back into this lock
  // without deadlocking on the non-recursive mutex.
  waiter->grant();
}

bool AsyncLock::take_if_free() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (locked_ || !waiters_.empty()) return false;
  locked_ = true;
  return true;
}

std::optional<AsyncLock::Guard> AsyncLock::try_lock() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (locked_ || !waiters_.empty() || claims_ != 0) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

AsyncLock::Claim AsyncLock::claim() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++claims_;
  return Claim(this);
}

void AsyncLock::drop_claim() {
  std::lock_guard<std::mutex> hold(mutex_);
  --claims_;
}

std::size_t AsyncLock::queued() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiters_.size();
}

void AsyncLock::unlock() {
  std::unique_ptr<Waiter> next;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // Ownership passes straight to the oldest waiter; locked_ stays true.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Granted outside the mutex for the same reason as in enqueue.
  next->grant();
}

}  // namespace vur_rovu::shell
