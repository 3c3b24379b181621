// When the sample store takes its memory: an idle store holds no block and
// no table, the UI thread's Prepare readies each block (and the table part
// pointing to it) before the writer needs it, and a writer that finds none
// ready still keeps its samples.

#include <gtest/gtest.h>

#include "instruments/SampleStore.h"

namespace {

constexpr size_t kPart = size_t(1) << TSampleStore::ChunkBits;  // blocks per table part

TEST(SampleStoreBlocks, AnIdleStoreHoldsNothingButItself) {
  for (const int curves : {1, 4}) {
    TSampleStore store(curves);
    EXPECT_EQ(store.BlocksHeld(), 0u);
    EXPECT_LE(sizeof(TSampleStore), 1024u) << "its table of parts, not of blocks";
    store.Clear();
    EXPECT_EQ(store.BlocksHeld(), 0u) << "a reset of an idle chart makes nothing";
    store.Prepare();
    EXPECT_EQ(store.BlocksHeld(), 1u) << "the spare, made at the stream start";
  }
}

// Prepared as the screen updates prepare it, the writer never makes a
// block or a table part itself, also across a part's end; the samples
// come back whole. A reset keeps one block for the next recording.
TEST(SampleStoreBlocks, PreparedAheadTheWriterNeverAllocates) {
  TSampleStore store(1);
  const size_t n = (kPart + 1) * TSampleStore::BlockSize + 10;
  store.Prepare();
  for (size_t i = 0; i < n; ++i) {
    const double v = double(i % 1000);
    ASSERT_TRUE(store.Append(int64_t(i) * 10, &v));
    if (i % 4000 == 0) store.Prepare();  // a screen update every 40 s of 10 ms samples: far apart
  }
  store.Prepare();
  EXPECT_EQ(store.LateAllocations(), 0u);
  ASSERT_EQ(store.Count(), n);
  for (const size_t i : {size_t(0), TSampleStore::BlockSize, kPart * TSampleStore::BlockSize, n - 1}) {
    EXPECT_EQ(store.TimeMs(i), int64_t(i) * 10);
    EXPECT_EQ(store.Value(i, 0), double(i % 1000));
  }
  EXPECT_EQ(store.BlocksHeld(), kPart + 2 + 1) << "the blocks written and a spare";
  store.Clear();
  EXPECT_EQ(store.BlocksHeld(), 1u);
  EXPECT_EQ(store.Count(), 0u);
}

// No screen update for a long time: the writer makes what it needs itself
// (counted), and loses nothing.
TEST(SampleStoreBlocks, AWriterLeftWithoutASpareStillKeepsEverything) {
  TSampleStore store(2);
  const size_t n = 2 * TSampleStore::BlockSize + 1;
  for (size_t i = 0; i < n; ++i) {
    const double v[2] = {double(i), -double(i)};
    ASSERT_TRUE(store.Append(int64_t(i), v));
  }
  EXPECT_EQ(store.Count(), n);
  EXPECT_EQ(store.Value(n - 1, 1), -double(n - 1));
  EXPECT_EQ(store.LateAllocations(), 1u + 3u) << "a table part and three blocks";
  EXPECT_EQ(store.Lost(), 0u);
}

}  // namespace
