// The recorder's hand-over chain: every value arrives once and in order,
// across blocks and threads, and a full chain counts what it cannot keep.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "instruments/RecordQueue.h"

namespace {

constexpr size_t N = TRecordQueue::BlockEntries;

std::vector<TRecordEntry> drainAll(TRecordQueue& q) {
  std::vector<TRecordEntry> out;
  q.Drain([&](const TRecordEntry* e, size_t n) { out.insert(out.end(), e, e + n); });
  return out;
}

TEST(RecordQueue, DrainsWhatWasPushedInOrderAcrossBlocks) {
  TRecordQueue q;
  EXPECT_TRUE(drainAll(q).empty());
  // Partial block, then the rest of it and two more, then exactly a block's end.
  const size_t steps[] = {5, N - 5 + 2 * N + 17, N - 17};
  int64_t next = 0, expected = 0;
  for (size_t count : steps) {
    for (size_t i = 0; i < count; ++i, ++next) ASSERT_TRUE(q.Push(next, 0.5 * double(next)));
    const std::vector<TRecordEntry> got = drainAll(q);
    ASSERT_EQ(got.size(), count);
    for (const TRecordEntry& e : got) {
      ASSERT_EQ(e.Time, expected);
      ASSERT_EQ(e.Value, 0.5 * double(expected));
      ++expected;
    }
  }
  EXPECT_EQ(q.Lost(), 0u);
  // Emptied blocks are used again: a steady stream does not allocate more.
  const size_t blocks = q.BlocksAllocated();
  for (int round = 0; round < 20; ++round) {
    for (size_t i = 0; i < N; ++i) q.Push(next++, 1.0);
    drainAll(q);
  }
  EXPECT_LE(q.BlocksAllocated(), blocks + 1);
}

TEST(RecordQueue, AFullChainCountsTheValuesItCannotKeep) {
  TRecordQueue q(4 * N);
  size_t kept = 0;
  for (size_t i = 0; i < 5 * N; ++i) kept += q.Push(int64_t(i), 1.0);
  EXPECT_EQ(kept, 4 * N);
  EXPECT_EQ(q.Lost(), N);
  const std::vector<TRecordEntry> got = drainAll(q);
  ASSERT_EQ(got.size(), 4 * N);
  EXPECT_EQ(got.back().Time, int64_t(4 * N - 1)) << "the first values stay, the surplus is lost";
  // Drained, the chain takes values again.
  EXPECT_TRUE(q.Push(1, 2.0));
  EXPECT_EQ(drainAll(q).size(), 1u);
  EXPECT_EQ(q.Lost(), N);
}

// A producer thread against a consumer that drains as it goes: nothing is
// lost, doubled or reordered (ThreadSanitizer watches the hand-over).
TEST(RecordQueue, ProducerAndConsumerThreadsHandOverEveryValue) {
  TRecordQueue q;
  constexpr int64_t kValues = 1'000'000;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int64_t i = 0; i < kValues; ++i) q.Push(i, double(i) * 2);
    done.store(true, std::memory_order_release);
  });
  int64_t expected = 0;
  bool ordered = true;
  auto take = [&](const TRecordEntry* e, size_t n) {
    for (size_t i = 0; i < n; ++i, ++expected)
      ordered = ordered && e[i].Time == expected && e[i].Value == double(expected) * 2;
  };
  while (!done.load(std::memory_order_acquire)) q.Drain(take);
  producer.join();
  q.Drain(take);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(expected, kValues);
  EXPECT_EQ(q.Lost(), 0u);
}

// A producer that refills blocks faster than the consumer writes them must
// not keep one drain going: it ends after what was there when it began (the
// recorder's stop relies on that).
TEST(RecordQueue, ADrainEndsWhileTheProducerKeepsFilling) {
  TRecordQueue q(16 * N);
  std::atomic<bool> stop{false};
  std::atomic<bool> producing{true};
  std::thread producer([&] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int64_t i = 0; !stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < giveUp; ++i)
      q.Push(i, 0);
    producing = false;
  });
  while (q.BlocksAllocated() < 8) std::this_thread::yield();
  size_t calls = 0;
  q.Drain([&](const TRecordEntry*, size_t) {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow disk
  });
  const bool endedWhileProducing = producing.load();
  stop = true;
  producer.join();
  EXPECT_TRUE(endedWhileProducing) << calls << " blocks taken";
  EXPECT_LE(calls, 16u * 2 + 2);
}

}  // namespace
