// One sampling clock for every chart: timers of different intervals keep
// their own compare-match rules side by side, one timer's enabling,
// disabling and reset leave the others alone, a slow handler's backlog is
// caught up without skipping, and a timer that leaves gets nothing after.
// Step by step on a fake clock, then on the real thread: it starts with the
// first timer, sleeps while none is enabled, ends with the last.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "instruments/CompareTimer.h"

namespace {

using namespace std::chrono_literals;

class SharedClockTest : public ::testing::Test {
 protected:
  // A timer on the fake clock that writes down its matches.
  struct Chart {
    Chart(TSampleClock& clock, int32_t interval) : timer(clock) {
      timer.Interval = interval;
      timer.SetOnCompareMatch([this](int64_t t) { matches.push_back(t); });
    }
    std::vector<int64_t> matches;
    TCompareTimer timer;
  };

  Chart& add(int32_t interval) {
    charts.push_back(std::make_unique<Chart>(clock, interval));
    return *charts.back();
  }
  // Lets `ms` pass as the thread would: a pass, then a sleep for as long as
  // the clock says (until the end when it waits for an enabling).
  void run(int64_t ms) {
    const int64_t end = now + ms;
    while (true) {
      const int64_t sleep = clock.Turn();
      if (sleep == 0) continue;
      if (sleep < 0 || now + sleep > end) break;
      now += sleep;
    }
    now = std::max(now, end);  // a handler may have let time pass itself
    clock.Turn();
  }

  int64_t now = 1'000'000;
  TSampleClock clock{[this] { return now; }, false};
  std::vector<std::unique_ptr<Chart>> charts;
};

// Intervals of 200, 300 and 70 ms on one clock: each chart its own rate,
// each match due one interval after the one before, none late; the clock
// turns only at due points, never in between.
TEST_F(SharedClockTest, ChartsOfDifferentIntervalsKeepTheirOwnRate) {
  const int32_t intervals[] = {200, 300, 70};
  for (const int32_t i : intervals) add(i).timer.SetEnabled(true);
  const uint64_t passes = clock.Passes();
  run(3000);
  for (size_t c = 0; c < charts.size(); ++c) {
    SCOPED_TRACE(intervals[c]);
    const std::vector<int64_t>& m = charts[c]->matches;
    ASSERT_EQ(m.size(), size_t(3000 / intervals[c]));
    for (size_t k = 0; k < m.size(); ++k) ASSERT_EQ(m[k], intervals[c] * int64_t(k + 1));
  }
  const uint64_t matches = 3000 / 200 + 3000 / 300 + 3000 / 70;
  EXPECT_LE(clock.Passes() - passes, 2 * matches + 2) << "a pass per due point and one after it, no polling";
}

// One chart paused, another reset, a third untouched: the paused one's
// stream time goes on without the pause, the reset one starts again at
// one interval, and neither moves the others' matches.
TEST_F(SharedClockTest, EnablingDisablingAndResetOfOneLeaveTheOthersAlone) {
  Chart& paused = add(200);
  Chart& reset = add(200);
  Chart& steady = add(250);
  for (Chart* c : {&paused, &reset, &steady}) c->timer.SetEnabled(true);
  run(1000);
  paused.timer.SetEnabled(false);
  run(3000);
  reset.timer.Reset();
  run(500);
  paused.timer.SetEnabled(true);
  run(500);

  ASSERT_EQ(paused.matches.size(), 5u + 2u);
  EXPECT_EQ(paused.matches[5], 1200) << "no jump by the three seconds of the pause";
  EXPECT_EQ(paused.matches[6], 1400);

  ASSERT_EQ(reset.matches.size(), 20u + 5u);
  EXPECT_EQ(reset.matches[19], 4000);
  EXPECT_EQ(reset.matches[20], 200) << "the stream time restarts at the reset";
  EXPECT_EQ(reset.matches[24], 1000);

  ASSERT_EQ(steady.matches.size(), 20u);
  for (size_t k = 0; k < steady.matches.size(); ++k) EXPECT_EQ(steady.matches[k], 250 * int64_t(k + 1));

  // Nothing enabled: the clock waits to be woken, it does not poll.
  for (Chart* c : {&paused, &reset, &steady}) c->timer.SetEnabled(false);
  EXPECT_EQ(clock.Turn(), -1);
}

// One chart's handler takes a second: afterwards every chart's missed
// matches follow at once, taking turns, none skipped; over ten seconds
// each chart has exactly its rate.
TEST_F(SharedClockTest, ASlowHandlerIsCaughtUpForEveryChartWithoutSkipping) {
  Chart& slow = add(200);
  Chart& other = add(100);
  std::vector<char> order;
  slow.timer.SetOnCompareMatch([&](int64_t t) {
    slow.matches.push_back(t);
    order.push_back('s');
    if (slow.matches.size() == 2) now += 1000;
  });
  other.timer.SetOnCompareMatch([&](int64_t t) {
    other.matches.push_back(t);
    order.push_back('o');
  });
  slow.timer.SetEnabled(true);
  other.timer.SetEnabled(true);
  run(400);
  ASSERT_EQ(slow.matches.size(), 7u);
  ASSERT_EQ(other.matches.size(), 14u);
  EXPECT_EQ(slow.matches[6], 1400) << "the backlog carries the time of its delivery";
  // While both owe matches they alternate: the backlog of one does not
  // hold the other back.
  const auto firstBacklog = std::find(order.begin() + 6, order.end(), 's');
  ASSERT_NE(firstBacklog, order.end());
  EXPECT_EQ(*(firstBacklog + 1), 'o');
  run(10'000 - 1400);
  EXPECT_EQ(slow.matches.size(), 50u);
  EXPECT_EQ(other.matches.size(), 100u);
}

// A chart deleted mid-run: not one match after its timer stops, and the
// others go on as before.
TEST_F(SharedClockTest, AChartRemovedMidRunGetsNoFurtherMatch) {
  Chart& stays = add(100);
  auto gone = std::make_unique<Chart>(clock, 100);
  size_t goneMatches = 0;
  gone->timer.SetOnCompareMatch([&](int64_t) { ++goneMatches; });
  stays.timer.SetEnabled(true);
  gone->timer.SetEnabled(true);
  EXPECT_EQ(clock.Timers(), 2u);
  run(550);
  EXPECT_EQ(goneMatches, 5u);
  gone.reset();
  EXPECT_EQ(clock.Timers(), 1u);
  run(1000);
  EXPECT_EQ(goneMatches, 5u);
  EXPECT_EQ(stays.matches.size(), 15u);
}

// The real thread: it starts with the first timer, is idle without an
// enabled one, and ends with the last; a timer stopped while its handler
// runs returns only once the handler is done, and is never called again
// (the handler's state is freed at once: ASan and TSan see any late call).
TEST(SharedClockThread, StartsIdlesAndEndsWithItsTimers) {
  TSampleClock clock;
  EXPECT_FALSE(clock.ThreadRunning());
  auto first = std::make_unique<TCompareTimer>(clock);
  EXPECT_TRUE(clock.ThreadRunning());
  first->Interval = 10;
  std::this_thread::sleep_for(50ms);
  const uint64_t idle = clock.Passes();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(clock.Passes(), idle) << "no timer enabled: the thread sleeps";

  struct State {
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
  };
  for (int round = 0; round < 20; ++round) {
    auto state = std::make_unique<State>();
    auto timer = std::make_unique<TCompareTimer>(clock);
    timer->Interval = 1;
    timer->SetOnCompareMatch([s = state.get()](int64_t) {
      s->inside = true;
      std::this_thread::sleep_for(200us);
      ++s->calls;
      s->inside = false;
    });
    timer->SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + round % 4));
    timer->Stop();
    EXPECT_FALSE(state->inside.load()) << "Stop waits for the handler";
    state.reset();  // a later call would touch freed memory
    std::this_thread::sleep_for(2ms);
  }

  std::atomic<int> count{0};
  first->SetOnCompareMatch([&](int64_t) { ++count; });
  first->Interval = 50;
  const auto enabled = std::chrono::steady_clock::now();
  first->SetEnabled(true);
  std::this_thread::sleep_for(1000ms);
  first->SetEnabled(false);
  const int seen = count.load();
  // The sleep itself may last longer on a loaded machine: the bound is the
  // time the timer was really enabled.
  const auto onMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - enabled).count();
  EXPECT_GE(seen, 10) << "generous: a loaded machine may deschedule the thread";
  EXPECT_LE(seen, onMs / 50 + 1) << "enabled for " << onMs << " ms";
  first.reset();
  EXPECT_FALSE(clock.ThreadRunning()) << "ended and joined with the last timer";
  auto again = std::make_unique<TCompareTimer>(clock);
  EXPECT_TRUE(clock.ThreadRunning()) << "and started again for a new one";
}

}  // namespace
