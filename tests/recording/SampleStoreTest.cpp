// The charts' sample store: what the sampling thread appends comes back
// whole and in order while the UI thread reads; the decimated curve has the
// raw data's minimum and maximum in every pixel column; values that are not
// finite leave breaks; a full store counts what it loses.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "instruments/SampleStore.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A random walk sampled every 10 ms, with a pause of 5 s after sample
// 40000 (the stream time goes on without it), and values that are not
// finite here and there.
std::vector<double> fill(TSampleStore& store, size_t n, std::vector<int64_t>& times) {
  std::mt19937 rng(7);
  std::normal_distribution<double> step(0, 1);
  std::vector<double> values;
  double v = 0;
  int64_t t = 0;
  for (size_t i = 0; i < n; ++i) {
    t += i == 40000 ? 5010 : 10;
    v += step(rng);
    double sample = v;
    if (i % 9973 == 5000) sample = kNaN;
    if (i % 15013 == 7000) sample = i % 2 ? kInf : -kInf;
    EXPECT_TRUE(store.Append(t, &sample));
    values.push_back(sample);
    times.push_back(t);
  }
  return values;
}

TEST(SampleStore, DecimatedColumnsHoldTheRawMinimumAndMaximum) {
  TSampleStore store(1);
  std::vector<int64_t> times;
  const std::vector<double> raw = fill(store, 300000, times);
  ASSERT_EQ(store.Count(), raw.size());
  for (size_t i : {size_t(0), size_t(12345), raw.size() - 1}) {
    EXPECT_EQ(store.TimeMs(i), times[i]);
    EXPECT_TRUE(store.Value(i, 0) == raw[i] || (std::isnan(raw[i]) && std::isnan(store.Value(i, 0))));
  }

  struct Window {
    int64_t t0, t1;
    int columns;
  };
  // The whole recording, a stretch across the pause, and one so narrow that
  // a column holds a sample or none.
  const Window windows[] = {{0, times.back() + 1, 300}, {350000, 460000, 517}, {1000000, 1003000, 400}};
  std::vector<TPlotPoint> out;
  for (const Window& w : windows) {
    SCOPED_TRACE(w.t0);
    store.Decimate(0, w.t0, w.t1, w.columns, out);
    EXPECT_LE(out.size(), size_t(4 * w.columns + 2) + 64) << "bounded by the columns, not the samples";
    const double width = double(w.t1 - w.t0) / w.columns;
    std::vector<double> lo(size_t(w.columns), kInf), hi(size_t(w.columns), -kInf);
    for (size_t i = 0; i < raw.size(); ++i) {
      if (times[i] < w.t0 || times[i] >= w.t1 || !std::isfinite(raw[i])) continue;
      const auto c = std::min<size_t>(size_t(w.columns - 1), size_t((times[i] - w.t0) / width));
      lo[c] = std::min(lo[c], raw[i]);
      hi[c] = std::max(hi[c], raw[i]);
    }
    std::vector<double> dlo(size_t(w.columns), kInf), dhi(size_t(w.columns), -kInf);
    for (const TPlotPoint& p : out) {
      const double ms = p.t * 1000;
      if (ms < w.t0 || ms >= w.t1 || std::isnan(p.y)) continue;
      ASSERT_TRUE(std::isfinite(p.y));
      const auto c = std::min<size_t>(size_t(w.columns - 1), size_t((ms - w.t0) / width));
      dlo[c] = std::min(dlo[c], p.y);
      dhi[c] = std::max(dhi[c], p.y);
    }
    for (int c = 0; c < w.columns; ++c) {
      ASSERT_EQ(dlo[size_t(c)], lo[size_t(c)]) << "column " << c;
      ASSERT_EQ(dhi[size_t(c)], hi[size_t(c)]) << "column " << c;
    }
    for (size_t i = 1; i < out.size(); ++i) ASSERT_LE(out[i - 1].t, out[i].t) << "in time order";
  }
}

// NaN and ±Inf break the line; nothing else does, and a break never stands
// first or twice in a row.
TEST(SampleStore, ValuesThatAreNotFiniteLeaveBreaks) {
  TSampleStore store(1);
  const double values[] = {1, 2, kNaN, 3, 4, kInf, -kInf, 5, 6};
  for (size_t i = 0; i < std::size(values); ++i) store.Append(int64_t(i) * 100, &values[i]);
  std::vector<TPlotPoint> out;
  store.Decimate(0, 0, 1000, 100, out);
  std::vector<double> ys;
  for (const TPlotPoint& p : out) ys.push_back(p.y);
  ASSERT_EQ(ys.size(), 8u);
  EXPECT_EQ(ys[0], 1);
  EXPECT_EQ(ys[1], 2);
  EXPECT_TRUE(std::isnan(ys[2]));
  EXPECT_EQ(ys[3], 3);
  EXPECT_EQ(ys[4], 4);
  EXPECT_TRUE(std::isnan(ys[5]));
  EXPECT_EQ(ys[6], 5);
  EXPECT_EQ(ys[7], 6);

  // The same when a column summarises thousands of samples.
  TSampleStore big(1);
  for (int i = 0; i < 100000; ++i) {
    const double v = i == 50000 ? kNaN : std::sin(i / 1000.0);
    big.Append(i, &v);
  }
  big.Decimate(0, 0, 100000, 10, out);
  int breaks = 0;
  for (const TPlotPoint& p : out) breaks += std::isnan(p.y);
  EXPECT_EQ(breaks, 1);
  EXPECT_FALSE(std::isnan(out.front().y));
}

// The sampling thread appends a million samples of four curves while the
// UI thread reads and decimates: every sample arrives, whole and in order.
TEST(SampleStore, AWriterAndAReaderShareItWithoutLocksOrLoss) {
  TSampleStore store(4);
  constexpr size_t n = 1'000'000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (size_t i = 0; i < n; ++i) {
      const double v[4] = {double(i), double(i) + 2, double(i) + 4, -double(i)};
      store.Append(int64_t(i) * 10, v);
    }
    done = true;
  });
  std::vector<TPlotPoint> out;
  size_t seen = 0;
  while (!done.load()) {
    store.Prepare();
    const size_t count = store.Count();
    ASSERT_GE(count, seen);
    seen = count;
    if (count > 0) {
      EXPECT_EQ(store.Value(count - 1, 3), -double(count - 1));
      store.Decimate(1, 0, int64_t(count) * 10, 200, out);
      const size_t after = store.Count();  // the decimation reads what is published by then
      if (!out.empty()) {
        EXPECT_LE(out.back().y, double(after - 1) + 2);
      }
    }
  }
  writer.join();
  ASSERT_EQ(store.Count(), n);
  EXPECT_EQ(store.Lost(), 0u);
  for (size_t i = 0; i < n; i += 997) {
    ASSERT_EQ(store.TimeMs(i), int64_t(i) * 10);
    ASSERT_EQ(store.Value(i, 2), double(i) + 4);
  }
  EXPECT_LE(store.BytesPerSampleAndCurve(), 16.0);
  EXPECT_LE(TSampleStore(1).BytesPerSampleAndCurve(), 16.0);
}

// "Werte löschen" while recording, and a store that is full: what does not
// fit is counted, never written over.
TEST(SampleStore, ClearWhileWritingAndAFullStore) {
  TSampleStore store(1);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int64_t i = 0; !stop.load(); ++i) {
      const double v = 1;
      store.Append(i, &v);
    }
  });
  for (int i = 0; i < 50; ++i) {
    store.Prepare();
    store.Clear();
  }
  stop = true;
  writer.join();

  TSampleStore small(1, 2);
  const size_t room = 2 * TSampleStore::BlockSize;
  for (size_t i = 0; i < room + 10; ++i) {
    const double v = double(i);
    EXPECT_EQ(small.Append(int64_t(i), &v), i < room);
  }
  EXPECT_EQ(small.Count(), room);
  EXPECT_EQ(small.Lost(), 10u);
  EXPECT_EQ(small.Value(room - 1, 0), double(room - 1));
}

}  // namespace
