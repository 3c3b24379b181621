#pragma once
// The file recorder's hand-over of values from the decoding thread to the
// thread that writes the file: a chain of fixed blocks. The producer (the
// decoding thread; several receive threads take turns under the decoder
// lock, so there is one producer at a time) appends and publishes each
// block's count atomically; the consumer reads up to the published count
// and hands emptied blocks back through a free list. Nothing blocks, and
// a value costs no allocation while the consumer keeps spare blocks ready.
//
// The chain is bounded: beyond MaxEntries waiting values the producer
// counts the values it cannot keep (Lost) instead of growing further.

#include <atomic>
#include <cstddef>
#include <cstdint>

struct TRecordEntry {
  int64_t Time;  // the monotonic clock's milliseconds when the value came
  double Value;
};

class TRecordQueue {
 public:
  static constexpr size_t BlockEntries = 4096;  // 64 KiB per block
  // 8 M values (128 MiB): at 50,000 values/s the writer may stall for
  // almost three minutes before anything is lost.
  static constexpr size_t DefaultMaxEntries = size_t(1) << 23;

  explicit TRecordQueue(size_t maxEntries = DefaultMaxEntries);
  ~TRecordQueue();
  TRecordQueue(const TRecordQueue&) = delete;
  TRecordQueue& operator=(const TRecordQueue&) = delete;

  // Producer. False when the bound is reached: the value is counted as lost.
  bool Push(int64_t time, double value);

  // Consumer: hands the published values in order to `take`, called with a
  // pointer and a count (possibly several times); returns how many there
  // were. Emptied blocks go back to the free list, which is then topped up
  // so the producer need not allocate.
  template <class F>
  size_t Drain(F&& take);

  // Values the producer could not keep, since construction (any thread).
  uint64_t Lost() const { return lost_.load(std::memory_order_acquire); }
  // Blocks in use and spare (tests and figures).
  size_t BlocksAllocated() const { return allocated_.load(std::memory_order_relaxed); }

 private:
  struct TBlock {
    TRecordEntry Entry[BlockEntries];
    std::atomic<uint32_t> Count{0};
    std::atomic<TBlock*> Next{nullptr};  // the chain; in the free list, the next free block
  };

  TBlock* newBlock();
  TBlock* takeFree();         // producer
  void giveFree(TBlock* b);   // consumer
  void topUp(size_t spare);   // consumer

  const size_t maxBlocks_;
  std::atomic<size_t> allocated_{0};
  std::atomic<uint64_t> lost_{0};
  std::atomic<TBlock*> free_{nullptr};
  std::atomic<size_t> freeCount_{0};
  TBlock* tail_;          // producer's block
  TBlock* head_;          // consumer's block
  uint32_t readPos_ = 0;  // consumer's position in head_
};

template <class F>
size_t TRecordQueue::Drain(F&& take) {
  size_t taken = 0;
  size_t emptied = 0;
  // The chain holds no more blocks than exist now, so visiting that many
  // takes everything published before this call; a producer that keeps
  // filling blocks faster than `take` works cannot keep the drain (and a
  // recorder's stop) going forever.
  const size_t chain = allocated_.load(std::memory_order_acquire);
  size_t visited = 1;
  for (;;) {
    const uint32_t n = head_->Count.load(std::memory_order_acquire);
    if (n > readPos_) {
      take(head_->Entry + readPos_, size_t(n - readPos_));
      taken += n - readPos_;
      readPos_ = n;
    }
    if (n < BlockEntries || visited++ >= chain) break;
    TBlock* next = head_->Next.load(std::memory_order_acquire);
    if (!next) break;  // the producer has not needed the next block yet
    TBlock* done = head_;
    head_ = next;
    readPos_ = 0;
    giveFree(done);
    ++emptied;
  }
  // Keep as many spare blocks as this drain emptied (at least two), so a
  // steady stream finds its blocks ready.
  topUp(emptied < 2 ? 2 : emptied);
  return taken;
}
