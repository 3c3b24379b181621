#pragma once
// The charts' sampling clock: a thread that fires a compare match every
// Interval milliseconds of enabled time, like a microcontroller timer's
// compare-match interrupt, and passes the stream time (milliseconds of
// enabled time since the last reset) to its handler. Matches that fall
// behind are delivered one after another, none skipped; the long-run rate
// does not drift with the handler's duration or the polling.
//
// The millisecond clock is a parameter, so the rules can be driven step by
// step with a fake clock (Step). The thread is stopped and joined by Stop
// or the destructor; no match is delivered after Stop returns, so an owner
// calls it before its storage goes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class TCompareTimer {
 public:
  using TClock = std::function<int64_t()>;
  using THandler = std::function<void(int64_t)>;

  // The platform's monotonic milliseconds.
  static int64_t TickCount64();

  // startThread false: nothing runs until a test calls Step.
  explicit TCompareTimer(TClock clock = &TickCount64, bool startThread = true);
  ~TCompareTimer();
  TCompareTimer(const TCompareTimer&) = delete;
  TCompareTimer& operator=(const TCompareTimer&) = delete;

  // The handler runs in the timer's thread, under the timer's lock: it
  // must be short and must not call Reset or SetOnCompareMatch.
  void SetOnCompareMatch(THandler handler);
  void SetEnabled(bool on);
  bool Enabled() const { return FEnabled.load(); }
  // The stream time restarts at 0 now; enabled or not, the next match is
  // due one Interval after it.
  void Reset();
  // Ends and joins the thread; idempotent.
  void Stop();

  // One turn of the thread body at the clock's time: starts or stops
  // running as FEnabled says, and delivers at most one match. Returns the
  // milliseconds the thread sleeps before its next turn (0: at once).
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

  // Compare value in milliseconds; values below 1 count as 1.
  std::atomic<int32_t> Interval{1};

 private:
  void Execute();

  TClock clock_;
  THandler handler_;
  std::atomic<bool> FEnabled{false};
  std::atomic<bool> stop_{false};

  std::mutex mutex_;  // the W fields: Reset and each step of the body do not interleave
  bool running_ = false;
  int64_t WInit = 0;
  int64_t WStart = 0;
  int64_t WCurrent = 0;
  int64_t WDelta = 0;
  int64_t WLast = 0;
  uint64_t matches_ = 0;
  uint64_t runs_ = 0;

  std::mutex sleepMutex_;
  std::condition_variable wake_;
  std::thread thread_;
};
