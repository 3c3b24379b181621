#include "instruments/RecordQueue.h"

#include <new>

TRecordQueue::TRecordQueue(size_t maxEntries)
    : maxBlocks_(maxEntries / BlockEntries < 2 ? 2 : maxEntries / BlockEntries) {
  tail_ = head_ = newBlock();
  topUp(2);
}

TRecordQueue::~TRecordQueue() {
  for (TBlock* b = head_; b;) {
    TBlock* next = b->Next.load(std::memory_order_relaxed);
    delete b;
    b = next;
  }
  for (TBlock* b = free_.load(std::memory_order_relaxed); b;) {
    TBlock* next = b->Next.load(std::memory_order_relaxed);
    delete b;
    b = next;
  }
}

TRecordQueue::TBlock* TRecordQueue::newBlock() {
  size_t n = allocated_.load(std::memory_order_relaxed);
  do {
    if (n >= maxBlocks_) return nullptr;
  } while (!allocated_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
  auto* b = new (std::nothrow) TBlock;
  if (!b) allocated_.fetch_sub(1, std::memory_order_relaxed);
  return b;
}

// Only the producer takes from the free list, so the block it reads cannot
// be taken and given back in between (no ABA): a failed exchange only
// means the consumer has given another block meanwhile.
TRecordQueue::TBlock* TRecordQueue::takeFree() {
  TBlock* b = free_.load(std::memory_order_acquire);
  while (b && !free_.compare_exchange_weak(b, b->Next.load(std::memory_order_relaxed), std::memory_order_acquire,
                                           std::memory_order_acquire)) {
  }
  if (b) {
    freeCount_.fetch_sub(1, std::memory_order_relaxed);
    b->Next.store(nullptr, std::memory_order_relaxed);
  }
  return b;
}

void TRecordQueue::giveFree(TBlock* b) {
  b->Count.store(0, std::memory_order_relaxed);
  TBlock* top = free_.load(std::memory_order_relaxed);
  do {
    b->Next.store(top, std::memory_order_relaxed);
  } while (!free_.compare_exchange_weak(top, b, std::memory_order_release, std::memory_order_relaxed));
  freeCount_.fetch_add(1, std::memory_order_relaxed);
}

void TRecordQueue::topUp(size_t spare) {
  while (freeCount_.load(std::memory_order_relaxed) < spare) {
    TBlock* b = newBlock();
    if (!b) return;
    giveFree(b);
  }
}

bool TRecordQueue::Push(int64_t time, double value) {
  TBlock* b = tail_;
  uint32_t n = b->Count.load(std::memory_order_relaxed);
  if (n == BlockEntries) {
    // The consumer keeps spares ready; only when it lags far behind does
    // the producer allocate a block itself, up to the bound.
    TBlock* next = takeFree();
    if (!next) next = newBlock();
    if (!next) {
      lost_.fetch_add(1, std::memory_order_release);
      return false;
    }
    b->Next.store(next, std::memory_order_release);
    tail_ = b = next;
    n = 0;
  }
  b->Entry[n] = TRecordEntry{time, value};
  b->Count.store(n + 1, std::memory_order_release);
  return true;
}
