#pragma once
// A mutex at which the UI thread goes first. A receive thread in a flood
// takes a buffer's lock again and again; a plain mutex does not queue its
// waiters, so the UI thread could wait for many of those rounds (measured:
// 20 ms for one screen update). A thread that locks as a writer yields while
// the UI thread waits; the UI thread's own hold is short (a copy of a
// bounded buffer).

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class TUiFirstMutex {
 public:
  // Writers (receive and decoding threads); usable with std::lock_guard.
  void lock() {
    while (uiWaiting_.load(std::memory_order_acquire)) std::this_thread::yield();
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

  // The UI thread (one thread only).
  void lockForUi() {
    uiWaiting_.store(true, std::memory_order_release);
    mutex_.lock();
    uiWaiting_.store(false, std::memory_order_release);
  }
  // The same for a turn that can come back later: false when the lock is
  // not free within `patience`. A writer preempted while it holds the lock
  // (a busy machine) would otherwise stall the turn for a time slice.
  bool tryLockForUi(std::chrono::microseconds patience) {
    uiWaiting_.store(true, std::memory_order_release);
    const bool got = mutex_.try_lock_for(patience);
    uiWaiting_.store(false, std::memory_order_release);
    return got;
  }

 private:
  std::timed_mutex mutex_;
  std::atomic<bool> uiWaiting_{false};
};

// Holds a TUiFirstMutex for the UI thread for one scope.
class TUiLock {
 public:
  explicit TUiLock(TUiFirstMutex& m) : m_(m) { m_.lockForUi(); }
  ~TUiLock() { m_.unlock(); }
  TUiLock(const TUiLock&) = delete;
  TUiLock& operator=(const TUiLock&) = delete;

 private:
  TUiFirstMutex& m_;
};
