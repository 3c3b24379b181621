#include "instruments/CompareTimer.h"

#include <algorithm>
#include <chrono>
#include <climits>

#ifdef __linux__
#include <pthread.h>
#endif

// ---- TSampleClock ----

int64_t TSampleClock::TickCount64() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TSampleClock& TSampleClock::Shared() {
  // Its thread has ended with the last chart; should a chart outlive the
  // program's shutdown, the destructor still joins it.
  static TSampleClock clock;
  return clock;
}

TSampleClock::TSampleClock(TClock clock, bool startThread) : clock_(std::move(clock)), useThread_(startThread) {}

TSampleClock::~TSampleClock() {
  std::lock_guard life(lifeMutex_);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    for (TCompareTimer* t : timers_) t->owner_ = nullptr;  // a later Stop has nothing to leave
    timers_.clear();
  }
  wakeUp_.notify_all();
  if (thread_.joinable()) thread_.join();
}

size_t TSampleClock::Timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

bool TSampleClock::ThreadRunning() const {
  std::lock_guard life(lifeMutex_);
  return thread_.joinable();
}

void TSampleClock::add(TCompareTimer* timer) {
  std::lock_guard life(lifeMutex_);
  {
    std::lock_guard lock(mutex_);
    timer->nextTurn_ = TCompareTimer::kAtOnce;
    timers_.push_back(timer);
    stop_ = false;
  }
  if (useThread_ && !thread_.joinable()) thread_ = std::thread([this] { execute(); });
}

void TSampleClock::remove(TCompareTimer* timer) {
  std::lock_guard life(lifeMutex_);
  bool last = false;
  {
    // Taken between two passes: no match of this timer is under way, and
    // none comes after.
    std::lock_guard lock(mutex_);
    // The panel deletes its newest instruments first: look from the end.
    const auto it = std::find(timers_.rbegin(), timers_.rend(), timer);
    if (it != timers_.rend()) timers_.erase(std::next(it).base());
    last = timers_.empty();
    if (last) stop_ = true;
  }
  if (!last || !thread_.joinable()) return;
  wakeUp_.notify_all();
  thread_.join();
}

void TSampleClock::wake(TCompareTimer* timer) {
  {
    std::lock_guard lock(mutex_);
    timer->nextTurn_ = TCompareTimer::kAtOnce;
    woken_ = true;
  }
  wakeUp_.notify_all();
}

int64_t TSampleClock::Turn() {
  std::lock_guard lock(mutex_);
  return turnLocked();
}

int64_t TSampleClock::turnLocked() {
  passes_.fetch_add(1, std::memory_order_relaxed);
  const int64_t now = clock_();
  int64_t next = TCompareTimer::kIdle;
  bool again = false;
  for (TCompareTimer* t : timers_) {
    if (t->nextTurn_ <= now) {
      std::lock_guard timerLock(t->mutex_);
      t->nextTurn_ = t->turn();
      again = again || t->nextTurn_ == TCompareTimer::kAtOnce;
    }
    next = std::min(next, t->nextTurn_);
  }
  if (again) return 0;
  if (next == TCompareTimer::kIdle) return -1;
  return std::max<int64_t>(next - clock_(), 0);  // the handlers took their time
}

void TSampleClock::execute() {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "mx-charts");
#endif
  std::unique_lock lock(mutex_);
  while (!stop_) {
    const int64_t sleep = turnLocked();
    if (sleep == 0) continue;
    const auto wanted = [this] { return stop_ || woken_; };
    if (sleep < 0)
      wakeUp_.wait(lock, wanted);
    else
      wakeUp_.wait_for(lock, std::chrono::milliseconds(sleep), wanted);
    woken_ = false;
  }
}

// ---- TCompareTimer ----

TCompareTimer::TCompareTimer(TSampleClock& clock) : clock_([&clock] { return clock.Now(); }), owner_(&clock) {
  clock.add(this);
}

TCompareTimer::TCompareTimer(TClock clock) : clock_(std::move(clock)) {}

TCompareTimer::~TCompareTimer() { Stop(); }

void TCompareTimer::SetOnCompareMatch(THandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void TCompareTimer::SetEnabled(bool on) {
  FEnabled.store(on);
  if (owner_) owner_->wake(this);  // enabling starts at once, disabling ends the run now
}

void TCompareTimer::Reset() {
  // The clock needs no word: the next match can only come later than the
  // turn it has planned, which then plans again.
  std::lock_guard lock(mutex_);
  WLast = 0;
  WStart = WInit = clock_();
  matches_ = 0;
  runs_ = running_ ? 1 : 0;
}

TCompareTimer::TCounts TCompareTimer::Counts() {
  std::lock_guard lock(mutex_);
  return {running_ ? WCurrent - WInit : WLast, matches_, runs_};
}

void TCompareTimer::Stop() {
  if (!owner_) return;
  owner_->remove(this);
  owner_ = nullptr;
}

int TCompareTimer::Step() {
  std::lock_guard lock(mutex_);
  const int64_t next = turn();
  if (next == kIdle) return 100;
  if (next == kAtOnce) return 0;
  return static_cast<int>(std::clamp<int64_t>(next - WCurrent, 0, INT_MAX));
}

int64_t TCompareTimer::turn() {
  // A match is delivered under the lock: a Reset comes wholly before or
  // after it, so no sample of the old stream time lands after it.
  if (!FEnabled.load()) {
    if (running_) {
      // Disabling is seen at once, not at the next due match: the stream
      // time goes on to this moment.
      WCurrent = clock_();
      WLast = WCurrent - WInit;
      running_ = false;
    }
    return kIdle;
  }
  if (!running_) {
    // The stream time goes on from where it stopped (0 after a reset).
    WStart = clock_();
    WInit = WStart - WLast;
    WCurrent = WStart;
    running_ = true;
    ++runs_;
  }
  WCurrent = clock_();
  WDelta = WCurrent - WStart;
  const int64_t interval = std::max<int32_t>(Interval.load(), 1);
  if (WDelta < interval) return WStart + interval;
  WStart += interval;  // due points advance by exactly one interval: no drift
  ++matches_;
  if (handler_) handler_(WCurrent - WInit);
  return kAtOnce;  // a match may be owed still
}
