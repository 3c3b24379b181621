#pragma once
// A session capture ("Mitschnitt"): every instruction received and sent while
// it runs, with its time and port, written to a text file of its own (the
// format is in the README, "Mitschnitt").
//
// Two roads in, each a chain of fixed blocks of raw records; nothing is
// formatted, allocated or written by a producer:
//  - received: the decoder lock's holder (one at a time, from any receive
//    thread) appends to its block and publishes the block's length
//    atomically; only changing blocks takes a mutex. The decoder reads the
//    clock once per claim of its lock: what one read brought in arrived at
//    once, and a clock read costs more here than the decoding itself;
//  - sent, and the ports' names: any thread, under a short mutex.
// The writer thread `mx-capture` takes both in batches, merges them by time,
// formats whole lines and writes them, flushing at least every 100 ms. It
// wakes on that turn or when half the blocks wait, not for every block: on a
// processor whose cores share their execution units a writer busy beside the
// decoding thread slows it more than the records themselves cost. When every
// block waits for the writer a record is counted lost instead of waited for.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

class TCaptureWriter {
 public:
  // Microseconds of a monotonic clock; tests give a fake one.
  using TMicroClock = std::function<int64_t()>;
  static constexpr size_t BlockBytes = 64 * 1024;
  // 8 MiB: at 200,000 instructions/s over a second of a stalled disk.
  static constexpr size_t DefaultBlocks = 128;
  // No time given: the writer reads its clock.
  static constexpr int64_t ClockNow = INT64_MIN;

  explicit TCaptureWriter(TMicroClock clock = {}, size_t blocks = DefaultBlocks);
  ~TCaptureWriter();
  TCaptureWriter(const TCaptureWriter&) = delete;
  TCaptureWriter& operator=(const TCaptureWriter&) = delete;

  // What is at a path the user chose (the UI asks before replacing a capture).
  enum class TExisting { None, Capture, Other };
  static TExisting Existing(const std::string& path);

  // UI thread. Opens `path` (gzip when it ends in ".gz"), writes the header
  // and starts the writer. An existing capture is replaced (the caller asked);
  // anything else that exists is refused. Returns "" or the German reason.
  // `startText` replaces the wall-clock start in the header (tests).
  std::string Start(const std::string& path, const std::string& projectName, const std::string& startText = {});
  // UI thread, after the received road's producers have ended: writes what
  // is queued, the count of lost ones, and closes.
  void Stop();
  bool Running() const { return running_.load(std::memory_order_acquire); }
  const std::string& Path() const { return path_; }

  // The clock, for a producer that takes one time for several records.
  int64_t Now() const { return clock_(); }

  // Received: one caller at a time (the decoder lock's holder). `port` is
  // only a key (nullptr: all ports, id 0); `at` a time from Now().
  void Received(const void* port, std::string_view instruction, int64_t at = ClockNow);
  // Plain-line reading stores directly; written as the equivalent instruction.
  void ReceivedValue(const void* port, int32_t channel, double value, int64_t at = ClockNow);
  void ReceivedText(const void* port, int32_t channel, std::string_view text, int64_t at = ClockNow);
  void ConsoleLine(const void* port, std::string_view line, int64_t at = ClockNow);
  // Sent: any thread.
  void Sent(const void* port, std::string_view text);

  // Any thread: how a port is named in its "P" line; a port that goes away
  // (a new port at its address gets a new id).
  void DescribePort(const void* port, std::string_view description);
  void ForgetPort(const void* port);

  // Any thread: data lines written, records lost to a full queue, and why
  // writing failed ("" while it works).
  uint64_t Written() const { return written_.load(std::memory_order_relaxed); }
  uint64_t Lost() const { return lost_.load(std::memory_order_relaxed); }
  std::string WriteError() const;

  // Tests: called on the writer thread before it takes each batch (hold it
  // there to fill the queue). Set before Start.
  std::function<void()> BatchGate;

  // The escaping of descriptions and payloads, appended to `out`.
  static void Escape(std::string_view text, std::string& out);

 private:
  enum class TKind : uint8_t { Received, Value, Text, Console, Sent, Forget, Describe };
  // 24 bytes, then the payload (a value's 8 bytes), padded to 8.
  struct TRecord {
    int64_t Micros;
    const void* Port;
    uint32_t Length;
    uint16_t Channel;
    TKind Kind;
  };
  static_assert(sizeof(TRecord) == 24);
  struct TBlock {
    std::atomic<size_t> Used{0};            // published length
    std::atomic<TBlock*> Next{nullptr};     // the received road's chain
    alignas(TRecord) unsigned char Bytes[BlockBytes];
  };

  void received(TKind kind, const void* port, int32_t channel, std::string_view bytes, int64_t at);
  TBlock* nextReceivedBlock();
  void blockFilledLocked();  // wakes the writer when half the blocks wait
  void push(TKind kind, const void* port, std::string_view bytes);
  bool pushLocked(TKind kind, const void* port, std::string_view bytes);
  void run();
  // One batch: the received road up to what is published, the sent road's
  // blocks; merged by time into `out`.
  void formatBatch(const std::vector<TBlock*>& sent, std::string& out);
  void formatRecord(const unsigned char* at, std::string& out);
  bool writeOut(const std::string& text);
  bool flushOut();
  int portId(const void* port, std::string& out);

  TMicroClock clock_;
  const size_t blocks_;
  std::vector<std::unique_ptr<TBlock>> storage_;  // while running
  std::string path_;
  int64_t origin_ = 0;  // the clock at the start; set before producers see the writer

  // The received road's producer side (one at a time).
  std::atomic<bool> receiving_{false};
  TBlock* recvCurrent_ = nullptr;
  size_t recvUsed_ = 0;  // recvCurrent_'s length, as published

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool accepting_ = false;    // mutex_: the sent road
  bool stopping_ = false;     // mutex_
  bool wakePending_ = false;  // mutex_: half the blocks wait
  size_t waiting_ = 0;        // mutex_: blocks filled since the writer's last batch
  int64_t lastSent_ = 0;      // mutex_
  TBlock* current_ = nullptr;  // mutex_: the sent road's block
  std::vector<TBlock*> free_;  // mutex_, reserved: never grows
  std::vector<TBlock*> full_;  // mutex_, reserved
  // Described while no capture runs; a running capture takes descriptions
  // in its sent road, so each P line names the port as it was then.
  std::unordered_map<const void*, std::string> descriptions_;  // mutex_
  std::string writeError_;                                      // mutex_

  std::atomic<bool> running_{false};
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> lost_{0};

  // The writer thread's own.
  TBlock* recvHead_ = nullptr;
  size_t recvRead_ = 0;
  std::vector<const unsigned char*> recvRecords_, sentRecords_;
  int64_t lastWritten_ = 0;
  void* file_ = nullptr;  // std::FILE* or gzFile
  bool gzip_ = false;
  bool failed_ = false;
  std::unordered_map<const void*, int> ids_;
  std::unordered_map<const void*, std::string> known_;  // descriptions, in time order
  int nextId_ = 1;
  std::thread thread_;
};
