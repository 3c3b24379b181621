#include "instruments/SampleStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TSampleStore::TSampleStore(int curves, size_t maxBlocks)
    : curves_(std::clamp(curves, 1, MaxCurves)), maxBlocks_(std::clamp<size_t>(maxBlocks, 1, MaxBlocks)) {}

TSampleStore::~TSampleStore() {
  for (std::atomic<TChunk*>& c : chunks_) {
    TChunk* chunk = c.load();
    if (!chunk) continue;
    for (std::atomic<TBlock*>& b : chunk->block) delete b.load();
    delete chunk;
  }
  delete spare_.load();
}

void TSampleStore::makeChunk(size_t b) {
  std::atomic<TChunk*>& c = chunks_[b >> ChunkBits];
  if (c.load()) return;
  auto* fresh = new TChunk;
  TChunk* expected = nullptr;
  if (!c.compare_exchange_strong(expected, fresh)) delete fresh;
}

size_t TSampleStore::BlocksHeld() const {
  size_t n = spare_.load() ? 1 : 0;
  for (const std::atomic<TChunk*>& c : chunks_)
    if (const TChunk* chunk = c.load())
      for (const std::atomic<TBlock*>& b : chunk->block) n += b.load() ? 1 : 0;
  return n;
}

TSampleStore::TBlock* TSampleStore::newBlock() const { return new TBlock(curves_); }

double TSampleStore::BytesPerSampleAndCurve() const {
  const double perBlock = sizeof(TBlock) + double(curves_) * BlockSize * sizeof(double) +
                          double(curves_) * (TBlock::N1 + TBlock::N2) * (2 * sizeof(double) + sizeof(bool));
  return perBlock / BlockSize / curves_;
}

bool TSampleStore::Append(int64_t timeMs, const double* values) {
  std::lock_guard lock(writeMutex_);
  const size_t n = count_.load(std::memory_order_relaxed);
  const size_t b = n >> BlockBits, i = n & kMask;
  if (b >= maxBlocks_) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (!chunks_[b >> ChunkBits].load()) {
    late_.fetch_add(1, std::memory_order_relaxed);
    makeChunk(b);  // the UI thread has not been round for long: better late than lost
  }
  std::atomic<TBlock*>& s = slot(b);
  TBlock* blk = s.load(std::memory_order_relaxed);
  if (!blk) {
    blk = spare_.exchange(nullptr);
    if (!blk) {
      late_.fetch_add(1, std::memory_order_relaxed);
      blk = newBlock();
    }
    s.store(blk, std::memory_order_release);
  }
  if (i == 0) blk->base = timeMs;
  // Stream times never decrease; a clock that did anyway is held at the base.
  blk->offset[i] = uint32_t(std::clamp<int64_t>(timeMs - blk->base, 0, UINT32_MAX));
  const size_t g1 = i / Group1, g2 = i / Group2;
  for (int c = 0; c < curves_; ++c) {
    const double v = values[c];
    blk->value[size_t(c) * BlockSize + i] = v;
    const size_t s1 = size_t(c) * TBlock::N1 + g1, s2 = size_t(c) * TBlock::N2 + g2;
    if (i % Group1 == 0) {
      blk->min1[s1] = kInf;
      blk->max1[s1] = -kInf;
      blk->gap1[s1] = false;
    }
    if (i % Group2 == 0) {
      blk->min2[s2] = kInf;
      blk->max2[s2] = -kInf;
      blk->gap2[s2] = false;
    }
    if (std::isfinite(v)) {
      blk->min1[s1] = std::min(blk->min1[s1], v);
      blk->max1[s1] = std::max(blk->max1[s1], v);
      blk->min2[s2] = std::min(blk->min2[s2], v);
      blk->max2[s2] = std::max(blk->max2[s2], v);
    } else {
      blk->gap1[s1] = blk->gap2[s2] = true;
    }
  }
  count_.store(n + 1, std::memory_order_release);
  return true;
}

void TSampleStore::Prepare() {
  // The block being written and the next one have their table part: the
  // writer finds it at a block's end, however long this thread is away.
  const size_t b = Count() >> BlockBits;
  for (size_t next : {b, b + 1})
    if (next < maxBlocks_) makeChunk(next);
  if (spare_.load() == nullptr) {
    TBlock* fresh = newBlock();
    TBlock* expected = nullptr;
    if (!spare_.compare_exchange_strong(expected, fresh)) delete fresh;
  }
}

void TSampleStore::Clear() {
  std::lock_guard lock(writeMutex_);
  // The first block stays for the next recording (it becomes the spare if
  // none is ready); the others go.
  for (std::atomic<TChunk*>& c : chunks_) {
    TChunk* chunk = c.load();
    if (!chunk) continue;
    for (std::atomic<TBlock*>& slot : chunk->block) {
      TBlock* blk = slot.exchange(nullptr);
      if (!blk) continue;
      TBlock* expected = nullptr;
      if (!spare_.compare_exchange_strong(expected, blk)) delete blk;
    }
  }
  count_.store(0, std::memory_order_release);
}

size_t TSampleStore::LowerBound(int64_t timeMs, size_t count) const {
  size_t lo = 0, hi = count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (TimeMs(mid) < timeMs)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TSampleStore::RangeStats(size_t a, size_t b, int curve, double& min, double& max, bool& gap) const {
  min = kInf;
  max = -kInf;
  gap = false;
  auto raw = [&](size_t i) {
    const double v = Value(i, curve);
    if (std::isfinite(v)) {
      min = std::min(min, v);
      max = std::max(max, v);
    } else {
      gap = true;
    }
  };
  auto group = [&](size_t i, size_t size) {
    const TBlock* blk = block(i);
    const size_t in = i & kMask;
    const bool big = size == Group2;
    const size_t s = size_t(curve) * (big ? TBlock::N2 : TBlock::N1) + in / size;
    min = std::min(min, big ? blk->min2[s] : blk->min1[s]);
    max = std::max(max, big ? blk->max2[s] : blk->max1[s]);
    gap = gap || (big ? blk->gap2[s] : blk->gap1[s]);
  };
  // Single samples up to a group boundary, then groups of 64 up to a
  // boundary of 4096, groups of 4096, and back down.
  while (a < b && (a % Group1 != 0 || b - a < Group1)) raw(a++);
  while (a < b && a % Group2 != 0 && b - a >= Group1) {
    group(a, Group1);
    a += Group1;
  }
  while (b - a >= Group2) {
    group(a, Group2);
    a += Group2;
  }
  while (b - a >= Group1) {
    group(a, Group1);
    a += Group1;
  }
  while (a < b) raw(a++);
}

void TSampleStore::Decimate(int curve, int64_t t0, int64_t t1, int columns, std::vector<TPlotPoint>& out) const {
  out.clear();
  const size_t count = Count();
  if (count == 0 || columns <= 0 || t1 <= t0 || curve < 0 || curve >= curves_) return;
  bool broken = true;  // the line is not started yet, or stopped at a break
  auto point = [&](size_t i) {
    const double v = Value(i, curve);
    if (!std::isfinite(v)) {
      if (!broken) out.push_back({TimeMs(i) / 1000.0, kNaN});
      broken = true;
      return;
    }
    out.push_back({TimeMs(i) / 1000.0, v});
    broken = false;
  };
  size_t a = LowerBound(t0, count);
  if (a > 0) point(a - 1);  // the line comes in from the left edge
  const double width = double(t1 - t0) / columns;
  for (int c = 0; c < columns && a < count; ++c) {
    const int64_t end = c + 1 == columns ? t1 : t0 + int64_t(std::ceil(width * (c + 1)));
    const size_t b = LowerBound(end, count);
    if (b - a <= 4) {
      for (size_t i = a; i < b; ++i) point(i);
    } else {
      double min = 0, max = 0;
      bool gap = false;
      RangeStats(a + 1, b - 1, curve, min, max, gap);
      point(a);
      if (min <= max) {
        // Minimum and maximum in the column's middle, in the order that
        // joins first and last with the shorter strokes.
        const double mid = (TimeMs(a) + TimeMs(b - 1)) / 2000.0;
        const bool rising = Value(b - 1, curve) >= Value(a, curve);
        out.push_back({mid, rising ? min : max});
        out.push_back({mid, rising ? max : min});
        broken = false;
      }
      if (gap && !broken) {
        out.push_back({(TimeMs(a) + TimeMs(b - 1)) / 2000.0, kNaN});
        broken = true;
      }
      point(b - 1);
    }
    a = b;
  }
  if (a < count) point(a);  // and goes on to the right edge
}
