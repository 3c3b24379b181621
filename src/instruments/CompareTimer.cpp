#include "instruments/CompareTimer.h"

#include <algorithm>
#include <chrono>

int64_t TCompareTimer::TickCount64() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TCompareTimer::TCompareTimer(TClock clock, bool startThread) : clock_(std::move(clock)) {
  if (startThread) thread_ = std::thread([this] { Execute(); });
}

TCompareTimer::~TCompareTimer() { Stop(); }

void TCompareTimer::SetOnCompareMatch(THandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void TCompareTimer::SetEnabled(bool on) {
  FEnabled.store(on);
  std::lock_guard lock(sleepMutex_);
  wake_.notify_all();  // enabling takes effect at once, not after the idle look
}

void TCompareTimer::Reset() {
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
  {
    std::lock_guard lock(sleepMutex_);
    stop_.store(true);
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

int TCompareTimer::Step() {
  // The match is delivered under the lock: a Reset comes wholly before or
  // after a delivery, so no sample of the old stream time lands after it.
  std::lock_guard lock(mutex_);
  if (!FEnabled.load()) {
    if (running_) {
      WLast = WCurrent - WInit;  // the stream time of the last poll
      running_ = false;
    }
    return 100;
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
  if (WDelta < interval) return 5;
  WStart += interval;  // due points advance by exactly one interval: no drift
  ++matches_;
  if (handler_) handler_(WCurrent - WInit);
  return 0;
}

void TCompareTimer::Execute() {
  while (!stop_.load()) {
    const int sleep = Step();
    if (sleep == 0) continue;
    std::unique_lock lock(sleepMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(sleep), [this, sleep] {
      return stop_.load() || (sleep == 100 && FEnabled.load());
    });
  }
}
