#pragma once
// Every sample of a chart since its last reset: the stream time and one
// value per curve. The sampling thread appends, the UI thread reads what
// has been published. Samples live in fixed blocks that never move once
// written, so the reader takes no lock and a UI thread that is blocked for
// seconds (a dialog, a big save) loses nothing: there is no cap between
// two screen updates.
//
// Each block also keeps the minimum and maximum of every curve over groups
// of 64 and 4096 samples, so any stretch of the recording is decimated per
// pixel column at a cost that does not grow with its length.
//
// A store that has recorded nothing holds no block and no table: panels of
// thousands of charts are common, and most of them idle. The UI thread
// readies the next block (and the table part that points to it) before the
// writer needs it, so the sampling path does not allocate.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A point of a plotted curve: time in seconds and value. A point whose
// value is NaN is no point but a break: the line stops there and starts
// again at the next point (the device sent no number the chart can draw).
struct TPlotPoint {
  double t = 0;
  double y = 0;
};

class TSampleStore {
 public:
  static constexpr int MaxCurves = 4;
  static constexpr size_t BlockBits = 15;
  static constexpr size_t BlockSize = size_t(1) << BlockBits;  // samples per block
  static constexpr size_t ChunkBits = 6;                        // block pointers per table part: 64
  static constexpr size_t MaxBlocks = size_t(64) << ChunkBits;  // 134 M samples: 15 days at 0.01 s
  static constexpr size_t Group1 = 64, Group2 = 4096;

 private:
  // One block: the times, the values curve after curve, and per curve the
  // minimum, maximum and gap flag of every group of 64 and of 4096 samples.
  // A group's summary is read only once the whole group is published.
  struct TBlock {
    static constexpr size_t N1 = BlockSize / Group1, N2 = BlockSize / Group2;
    explicit TBlock(int curves)
        : value(new double[size_t(curves) * BlockSize]),
          min1(new double[size_t(curves) * N1]),
          max1(new double[size_t(curves) * N1]),
          gap1(new bool[size_t(curves) * N1]),
          min2(new double[size_t(curves) * N2]),
          max2(new double[size_t(curves) * N2]),
          gap2(new bool[size_t(curves) * N2]) {}
    // Times as offsets from the block's first: a block spans at most 32768
    // periods of 60 s, well within 32 bits of milliseconds.
    int64_t base = 0;
    uint32_t offset[BlockSize];
    std::unique_ptr<double[]> value;
    std::unique_ptr<double[]> min1, max1;
    std::unique_ptr<bool[]> gap1;
    std::unique_ptr<double[]> min2, max2;
    std::unique_ptr<bool[]> gap2;
  };

 public:
  // maxBlocks: a smaller bound than MaxBlocks (tests of a full store).
  explicit TSampleStore(int curves, size_t maxBlocks = MaxBlocks);
  ~TSampleStore();
  TSampleStore(const TSampleStore&) = delete;
  TSampleStore& operator=(const TSampleStore&) = delete;

  int Curves() const { return curves_; }

  // Sampling thread: one sample (time in milliseconds, Curves() values).
  // Allocates nothing while a spare block is ready. False when the store
  // is full; the sample is then counted as lost.
  bool Append(int64_t timeMs, const double* values);
  // UI thread, at a stream start and every screen update: a spare block
  // and the table part for the writer's next block.
  void Prepare();
  // UI thread: forgets every sample (the writer may be running).
  void Clear();

  // UI thread: the samples published so far, and the ones lost to a full store.
  size_t Count() const { return count_.load(std::memory_order_acquire); }
  uint64_t Lost() const { return lost_.load(std::memory_order_relaxed); }
  int64_t TimeMs(size_t i) const {
    const TBlock* b = block(i);
    return b->base + b->offset[i & kMask];
  }
  double Value(size_t i, int curve) const { return block(i)->value[size_t(curve) * BlockSize + (i & kMask)]; }
  // Bytes held per sample and curve once blocks are full (memory report).
  double BytesPerSampleAndCurve() const;
  // Blocks held (those written and the spare), and those the writer had to
  // make itself because the UI thread had not readied one in time.
  size_t BlocksHeld() const;
  uint64_t LateAllocations() const { return late_.load(std::memory_order_relaxed); }

  // The first sample at or after timeMs among the first `count`.
  size_t LowerBound(int64_t timeMs, size_t count) const;
  // The finite minimum and maximum of a curve over samples [a, b), and
  // whether a value there is not finite. min > max when none is finite.
  void RangeStats(size_t a, size_t b, int curve, double& min, double& max, bool& gap) const;

  // The curve between t0 and t1 (milliseconds) for `columns` pixel
  // columns: in each column its first and last sample, its minimum and its
  // maximum; a column of a few samples gives them all. One sample on each
  // side of the window continues the line to its edges. The result has at
  // most about 4 points per column whatever the number of samples.
  void Decimate(int curve, int64_t t0, int64_t t1, int columns, std::vector<TPlotPoint>& out) const;

 private:
  static constexpr size_t kMask = BlockSize - 1;
  static constexpr size_t kChunk = size_t(1) << ChunkBits, kChunks = MaxBlocks / kChunk;
  // A part of the block table. Parts are made when a recording first
  // reaches them and kept until the store goes (512 bytes each).
  struct TChunk {
    std::atomic<TBlock*> block[kChunk] = {};
  };
  std::atomic<TBlock*>& slot(size_t b) const {
    return chunks_[b >> ChunkBits].load(std::memory_order_acquire)->block[b & (kChunk - 1)];
  }
  const TBlock* block(size_t i) const { return slot(i >> BlockBits).load(std::memory_order_acquire); }
  TBlock* newBlock() const;
  // The table part holding block b, made now if there is none.
  void makeChunk(size_t b);

  const int curves_;
  const size_t maxBlocks_;
  std::atomic<TChunk*> chunks_[kChunks] = {};
  std::atomic<TBlock*> spare_{nullptr};
  std::atomic<size_t> count_{0};
  std::atomic<uint64_t> lost_{0};
  std::atomic<uint64_t> late_{0};
  std::mutex writeMutex_;  // Append against Clear
};
