#pragma once
// The charts' sampling clock. Each chart owns a TCompareTimer: a compare
// match every Interval milliseconds of enabled time, like a microcontroller
// timer's compare-match interrupt, passing the stream time (milliseconds of
// enabled time since the last reset) to its handler. Matches that fall
// behind are delivered one after another, none skipped; the long-run rate
// does not drift with the handler's duration or the thread's wake-ups.
//
// One thread (TSampleClock) turns every chart's timer: a thread per chart
// cost a stack and a scheduler entry each, and a panel of a thousand charts
// a thousand threads. The clock sleeps until the earliest due match, and
// without a timer enabled it sleeps until one is, costing nothing.
//
// The millisecond clock is a parameter, so the rules can be driven step by
// step with a fake clock: a timer made on a bare time source is turned only
// by Step, and a clock made without its thread only by Turn.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TCompareTimer;

// The one thread that turns the compare timers registered with it. A timer
// registers when it is made on the clock and leaves when it is stopped;
// once its Stop returns, no match reaches it any more. The thread starts
// with the first timer and ends, joined, when the last one leaves, so none
// is left running when the program ends.
class TSampleClock {
 public:
  using TClock = std::function<int64_t()>;

  // The platform's monotonic milliseconds.
  static int64_t TickCount64();
  // The clock of every chart.
  static TSampleClock& Shared();

  // startThread false: nothing runs until a test calls Turn.
  explicit TSampleClock(TClock clock = &TickCount64, bool startThread = true);
  ~TSampleClock();
  TSampleClock(const TSampleClock&) = delete;
  TSampleClock& operator=(const TSampleClock&) = delete;

  int64_t Now() const { return clock_(); }
  // One pass of the thread body at the clock's time: each timer whose turn
  // has come gets one step, so timers that catch up take turns with the
  // others. Returns the milliseconds until the next pass is due: 0 at once,
  // -1 not before a timer is enabled.
  int64_t Turn();

  // The timers registered, whether the thread runs now, and the passes it
  // made (a clock with nothing enabled makes none).
  size_t Timers() const;
  bool ThreadRunning() const;
  uint64_t Passes() const { return passes_.load(); }

 private:
  friend class TCompareTimer;
  void add(TCompareTimer* timer);
  void remove(TCompareTimer* timer);
  // The timer's turn comes at once (enabled, disabled, reset).
  void wake(TCompareTimer* timer);
  int64_t turnLocked();
  void execute();

  const TClock clock_;
  const bool useThread_;
  mutable std::mutex lifeMutex_;  // starting and joining the thread
  // The timers and their next turns. The thread holds it over a whole pass,
  // the handlers included: remove waits for a match in progress.
  mutable std::mutex mutex_;
  std::condition_variable wakeUp_;
  std::vector<TCompareTimer*> timers_;
  bool woken_ = false;
  bool stop_ = false;
  std::atomic<uint64_t> passes_{0};
  std::thread thread_;
};

class TCompareTimer {
 public:
  using TClock = TSampleClock::TClock;
  using THandler = std::function<void(int64_t)>;

  // The platform's monotonic milliseconds.
  static int64_t TickCount64() { return TSampleClock::TickCount64(); }

  // On the shared clock of all charts, or on a given one.
  TCompareTimer() : TCompareTimer(TSampleClock::Shared()) {}
  explicit TCompareTimer(TSampleClock& clock);
  // On a bare time source: nothing turns it but a test calling Step.
  explicit TCompareTimer(TClock clock);
  ~TCompareTimer();
  TCompareTimer(const TCompareTimer&) = delete;
  TCompareTimer& operator=(const TCompareTimer&) = delete;

  // The handler runs in the clock's thread, under the timer's lock: it
  // must be short and must not call Reset, SetOnCompareMatch or Stop.
  void SetOnCompareMatch(THandler handler);
  void SetEnabled(bool on);
  bool Enabled() const { return FEnabled.load(); }
  // The stream time restarts at 0 now; enabled or not, the next match is
  // due one Interval after it.
  void Reset();
  // Leaves the clock: once it returns, no match is delivered any more, so
  // an owner calls it before its storage goes. Idempotent.
  void Stop();

  // One turn of the rules at the clock's time: starts or stops running as
  // FEnabled says, and delivers at most one match. Returns the milliseconds
  // until the next turn is due (0: at once; while disabled, 100: an idle
  // look, though the clock waits for SetEnabled instead).
  int Step();

  // What the clock did since the last reset, read together: the stream
  // time of its last look, the matches delivered, and how often it started
  // running. A run ends somewhere inside an interval and the next starts a
  // whole interval on, so matches lie between streamMs / Interval - runs and
  // streamMs / Interval when none was missed (long runs check this).
  struct TCounts {
    int64_t streamMs = 0;
    uint64_t matches = 0;
    uint64_t runs = 0;
  };
  TCounts Counts();

  // Compare value in milliseconds; values below 1 count as 1. Read at every
  // turn: a change while enabled counts from the next turn, which on the
  // clock's thread is the next due match at the latest (SetEnabled brings
  // it at once).
  std::atomic<int32_t> Interval{1};

 private:
  friend class TSampleClock;
  static constexpr int64_t kIdle = INT64_MAX, kAtOnce = INT64_MIN;
  // The step, with mutex_ held; returns the clock's time of the next turn
  // (kAtOnce after a match, kIdle while disabled: none until woken).
  int64_t turn();

  TClock clock_;
  TSampleClock* owner_ = nullptr;  // set while registered
  THandler handler_;
  std::atomic<bool> FEnabled{false};

  std::mutex mutex_;  // the W fields: Reset and each step do not interleave
  bool running_ = false;
  int64_t WInit = 0;
  int64_t WStart = 0;
  int64_t WCurrent = 0;
  int64_t WDelta = 0;
  int64_t WLast = 0;
  uint64_t matches_ = 0;
  uint64_t runs_ = 0;

  int64_t nextTurn_ = 0;  // the clock's, under its lock
};
