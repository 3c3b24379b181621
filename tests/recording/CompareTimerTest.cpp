// The sampling clock's compare-match rules, step by step on a fake clock,
// and once on the real clock with the charts' shared thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "instruments/CompareTimer.h"

namespace {

class FakeClockTimer : public ::testing::Test {
 protected:
  FakeClockTimer() : timer([this] { return now; }) {
    timer.SetOnCompareMatch([this](int64_t t) { matches.push_back(t); });
    timer.Interval = 200;
  }
  // Lets `ms` pass, turning the thread body as its sleeps say.
  void run(int64_t ms) {
    const int64_t end = now + ms;
    while (true) {
      const int sleep = timer.Step();
      if (sleep == 0) continue;
      if (now + sleep > end) break;
      now += sleep;
    }
    now = std::max(now, end);  // a handler may have let time pass itself
    timer.Step();
  }

  int64_t now = 1'000'000;
  std::vector<int64_t> matches;
  TCompareTimer timer;
};

// Enabled for a second at 200 ms: five matches near 200 … 1000, the first
// one interval after enabling; each at most one poll late.
TEST_F(FakeClockTimer, MatchesComeOneIntervalApart) {
  timer.SetEnabled(true);
  run(1000);
  ASSERT_EQ(matches.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_GE(matches[i], 200 * int64_t(i + 1));
    EXPECT_LE(matches[i], 200 * int64_t(i + 1) + 5);
  }
}

// Runs that end inside an interval: the counts say how far the stream
// time got and how often the clock started, so a long run can tell a
// missed match from the part of an interval each stop leaves.
TEST_F(FakeClockTimer, CountsBoundTheMatchesByTheStreamTime) {
  for (const int64_t ms : {1000, 350, 90, 610}) {
    timer.SetEnabled(true);
    run(ms);
    timer.SetEnabled(false);
    run(300);
  }
  const TCompareTimer::TCounts c = timer.Counts();
  EXPECT_EQ(c.runs, 4u);
  EXPECT_EQ(c.matches, matches.size());
  EXPECT_NEAR(double(c.streamMs), 2050.0, 4 * 5.0);  // each run seen up to one poll late
  EXPECT_LE(c.matches, uint64_t(c.streamMs / 200));
  EXPECT_GE(c.matches + c.runs, uint64_t(c.streamMs / 200));
  timer.Reset();
  EXPECT_EQ(timer.Counts().matches, 0u);
  EXPECT_EQ(timer.Counts().streamMs, 0);
}

// Disabled for three seconds: the stream time goes on from where it
// stopped, without the pause; a reset while disabled starts it at 0.
TEST_F(FakeClockTimer, StreamTimeExcludesDisabledTimeAndResetRestartsIt) {
  timer.SetEnabled(true);
  run(1000);
  timer.SetEnabled(false);
  run(3000);
  EXPECT_EQ(matches.size(), 5u);
  timer.SetEnabled(true);
  run(400);
  ASSERT_EQ(matches.size(), 7u);
  EXPECT_LE(matches[5], 1210);
  EXPECT_LE(matches[6], 1410);
  for (size_t i = 1; i < matches.size(); ++i) EXPECT_GT(matches[i], matches[i - 1]);

  timer.SetEnabled(false);
  run(500);
  timer.Reset();
  timer.SetEnabled(true);
  run(200);
  ASSERT_EQ(matches.size(), 8u);
  EXPECT_GE(matches[7], 200);
  EXPECT_LE(matches[7], 205);
}

// A reset while running: the next match one interval after it, near 200.
TEST_F(FakeClockTimer, ResetWhileEnabled) {
  timer.SetEnabled(true);
  run(1100);
  timer.Reset();
  run(199);
  EXPECT_EQ(matches.size(), 5u);
  run(6);
  ASSERT_EQ(matches.size(), 6u);
  EXPECT_GE(matches[5], 200);
  EXPECT_LE(matches[5], 205);
}

// A handler that blocks for a second: the missed matches follow at once,
// each with the time of its delivery; over a long run exactly five per
// second, none skipped.
TEST_F(FakeClockTimer, LateMatchesCatchUpWithoutSkipping) {
  timer.SetOnCompareMatch([this](int64_t t) {
    matches.push_back(t);
    if (matches.size() == 2) now += 1000;  // the handler takes a second
  });
  const int64_t start = now;
  timer.SetEnabled(true);
  run(400);
  ASSERT_EQ(matches.size(), 7u) << "two, then the five missed during the handler's second";
  for (size_t i = 3; i < 7; ++i) EXPECT_LE(matches[i] - matches[2], 5) << "delivered at once, nearly the same time";
  run(start + 60'000 - now);
  EXPECT_EQ(matches.size(), 300u) << "60 s at 200 ms";
}

// An interval changed while running takes effect at the next comparison;
// below 1 counts as 1.
TEST_F(FakeClockTimer, IntervalChangesAtTheNextComparison) {
  timer.SetEnabled(true);
  run(200);
  ASSERT_EQ(matches.size(), 1u);
  timer.Interval = 10;
  run(100);
  EXPECT_EQ(matches.size(), 11u);
  timer.Interval = 0;
  const size_t before = matches.size();
  run(10);
  EXPECT_EQ(matches.size(), before + 10);
}

// The real thread: about five matches a second, and none after Stop; a
// timer whose handler was never set runs without effect.
TEST(CompareTimerThread, RunsOnTheRealClockAndStopsForGood) {
  std::atomic<int> count{0};
  std::atomic<int64_t> last{0};
  {
    TCompareTimer idle;
    idle.Interval = 1;
    idle.SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  TCompareTimer timer;
  timer.SetOnCompareMatch([&](int64_t t) {
    last = t;
    ++count;
  });
  timer.Interval = 50;
  const auto enabled = std::chrono::steady_clock::now();
  timer.SetEnabled(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  timer.Stop();
  const int seen = count.load();
  // The sleep may last longer on a loaded machine: the bound is the time
  // the timer was really enabled.
  const auto onMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - enabled).count();
  EXPECT_GE(seen, 10) << "generous: a loaded machine may deschedule the thread";
  EXPECT_LE(seen, onMs / 50 + 1) << "enabled for " << onMs << " ms";
  EXPECT_GE(last.load(), 50 * seen);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(count.load(), seen) << "nothing after Stop";
}

}  // namespace
