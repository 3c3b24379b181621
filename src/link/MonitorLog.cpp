/*
 * Keeps recent port traffic in two rings, one of raw bytes and one of chunk headers. Add writes at
 * the head once old chunks have made room; Take copies the newest chunks out for a reader that
 * brings its own cursor. Byte positions and sequence numbers run on and are reduced modulo the
 * ring size at access. MonitorReceived and MonitorSent feed the log when their port is the watched
 * one.
 */
#include "link/MonitorLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "link/Port.h"
#include "link/TermCons.h"

TMonitorLog* Monitor = nullptr;

int64_t TMonitorLog::NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {
int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// A capacity of 0 becomes 1, as ring positions are taken modulo it. The two clocks are read
// together, so WallMs can turn a steady time into wall time by its distance from this pair.
TMonitorLog::TMonitorLog(size_t capacity)
    : capacity_(std::max<size_t>(capacity, 1)),
      steadyBaseUs_(NowMicros()),
      systemBaseMs_(systemNowMs()),
      ring_(capacity_),
      headers_(MaxChunks) {
  if (!Monitor) Monitor = this;
}

TMonitorLog::~TMonitorLog() {
  if (Monitor == this) Monitor = nullptr;
}

// The caller holds mutex_ and has checked that a chunk is kept. Only counters move; the bytes stay
// until newer ones overwrite them.
void TMonitorLog::dropOldestLocked() {
  const THeader& h = headers_[firstSeq_ % MaxChunks];
  kept_ -= h.Size;
  dropped_ += h.Size;
  ++firstSeq_;
}

void TMonitorLog::Add(TDir dir, std::string_view data, bool whole, int64_t micros) {
  if (data.empty()) return;
  if (micros < 0) micros = NowMicros();
  std::lock_guard<TUiFirstMutex> lock(mutex_);
  uint64_t& offset = streamOffset_[dir == TDir::Sent ? 1 : 0];
  if (data.size() > capacity_) {
    // With a capacity of 4, "ABCDEF" keeps "CDEF"; the offset still moves on by 2, so the chunk's
    // Offset is the true place of C in the stream.
    const size_t cut = data.size() - capacity_;
    dropped_ += cut;
    offset += cut;
    data.remove_prefix(cut);
  }
  // Must come before the writes, as it frees the header slot and the bytes they overwrite. With
  // capacity 10, 4 + 4 bytes kept and 5 new, one drop leaves 4 + 5 = 9.
  while (firstSeq_ < nextSeq_ && (kept_ + data.size() > capacity_ || nextSeq_ - firstSeq_ >= MaxChunks))
    dropOldestLocked();
  THeader& h = headers_[nextSeq_ % MaxChunks];
  h.Micros = micros;
  h.Start = byteHead_;
  h.Offset = offset;
  h.Size = static_cast<uint32_t>(data.size());
  h.Dir = dir;
  h.Whole = whole;
  // Into the ring, in at most two pieces.
  const size_t at = static_cast<size_t>(byteHead_ % capacity_);
  // With capacity 10 and byteHead_ 18, 5 bytes go 2 to position 8 and 3 to position 0.
  const size_t first = std::min(data.size(), capacity_ - at);
  std::memcpy(ring_.data() + at, data.data(), first);
  if (first < data.size()) std::memcpy(ring_.data(), data.data() + first, data.size() - first);
  byteHead_ += data.size();
  kept_ += data.size();
  offset += data.size();
  ++nextSeq_;
}

void TMonitorLog::Clear() {
  TUiLock lock(mutex_);
  // Sequence numbers do not restart; the changed epoch is what tells a cursor of the Clear.
  firstSeq_ = nextSeq_;
  kept_ = 0;
  dropped_ = 0;
  streamOffset_[0] = streamOffset_[1] = 0;
  ++epoch_;
}

void TMonitorLog::copyOut(uint64_t start, size_t size, std::string& bytes) const {
  const size_t at = static_cast<size_t>(start % capacity_);
  const size_t first = std::min(size, capacity_ - at);
  bytes.append(ring_.data() + at, first);
  if (first < size) bytes.append(ring_.data(), size - first);
}

bool TMonitorLog::Take(TCursor& cursor, size_t maxBytes, size_t maxChunks, std::vector<TChunk>& chunks,
                       std::string& bytes, bool& restart) {
  chunks.clear();
  bytes.clear();
  TUiLock lock(mutex_);
  restart = cursor.Epoch != epoch_;
  uint64_t from = restart ? firstSeq_ : cursor.NextSeq;
  if (from < firstSeq_) {
    from = firstSeq_;  // what the cursor had not seen gave way meanwhile
    restart = true;
  }
  cursor.Epoch = epoch_;
  // After a Clear with nothing added since, this returns true without chunks, so the taker still
  // learns to empty its screen.
  if (from >= nextSeq_) {
    cursor.NextSeq = nextSeq_;
    return restart;
  }
  // The newest chunks that fit, walking back from the last one.
  uint64_t begin = nextSeq_;
  size_t total = 0;
  size_t cutFront = 0;
  // With chunks of 5, 4 and 6 bytes and maxBytes 8, it takes the 6 and the last 2 of the 4:
  // cutFront is 2 and the 5 is skipped.
  while (begin > from && nextSeq_ - begin < maxChunks && total < maxBytes) {
    const THeader& h = headers_[(begin - 1) % MaxChunks];
    const size_t take = std::min<size_t>(h.Size, maxBytes - total);
    total += take;
    cutFront = h.Size - take;
    --begin;
  }
  if (begin > from || cutFront > 0) restart = true;  // older new chunks skipped: only the tail is shown
  bytes.reserve(total);
  for (uint64_t seq = begin; seq < nextSeq_; ++seq) {
    const THeader& h = headers_[seq % MaxChunks];
    const size_t cut = seq == begin ? cutFront : 0;
    TChunk c;
    c.Seq = seq;
    c.Micros = h.Micros;
    c.Dir = h.Dir;
    c.Whole = h.Whole;
    c.Offset = h.Offset + cut;
    c.Begin = bytes.size();
    c.Size = h.Size - cut;
    copyOut(h.Start + cut, c.Size, bytes);
    chunks.push_back(c);
  }
  cursor.NextSeq = nextSeq_;
  return true;
}

size_t TMonitorLog::BytesKept() const {
  TUiLock lock(mutex_);
  return kept_;
}

size_t TMonitorLog::ChunksKept() const {
  TUiLock lock(mutex_);
  return static_cast<size_t>(nextSeq_ - firstSeq_);
}

uint64_t TMonitorLog::DroppedBytes() const {
  TUiLock lock(mutex_);
  return dropped_;
}

void MonitorReceived(const TMXPort& port, std::string_view data, bool whole) {
  if (!port.TermActive.load(std::memory_order_relaxed)) return;
  if (TMonitorLog* log = Monitor) log->Add(TMonitorLog::TDir::Received, data, whole);
  if (TTerm* term = Term) term->AddBlanked(data);
}

void MonitorSent(const TMXPort& port, std::string_view data) {
  if (!port.TermActive.load(std::memory_order_relaxed)) return;
  // Marked whole, so that in the line view a sent text ends its row.
  if (TMonitorLog* log = Monitor) log->Add(TMonitorLog::TDir::Sent, data, true);
}
