#pragma once
// A session capture ("Mitschnitt"): every instruction received and sent while
// it runs, with its time and port, written to a text file of its own (the
// format is in the README, "Mitschnitt").
//
// Producers (a receive thread decoding under the decoder lock, the UI thread
// sending) only append a raw record to a fixed block under a short mutex:
// no formatting, allocation or file access on their side. The writer thread
// `mx-capture` takes the filled blocks in batches, formats whole lines and
// writes them, flushing at least every 200 ms. When every block is waiting
// for the writer a record is counted lost instead of waited for.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
  // 8 MiB: at 200,000 instructions/s about two seconds of a stalled disk.
  static constexpr size_t DefaultBlocks = 128;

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
  // UI thread: writes what is queued, the count of lost ones, and closes.
  void Stop();
  bool Running() const { return running_.load(std::memory_order_acquire); }
  const std::string& Path() const { return path_; }

  // Producers, any thread. `port` is only a key (nullptr: all ports, id 0).
  void Received(const void* port, std::string_view instruction);
  // Plain-line reading stores directly; written as the equivalent instruction.
  void ReceivedValue(const void* port, int32_t channel, double value);
  void ReceivedText(const void* port, int32_t channel, std::string_view text);
  void ConsoleLine(const void* port, std::string_view line);
  void Sent(const void* port, std::string_view text);

  // UI thread: how a port is named in its "P" line; a port that goes away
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
  struct TRecord {
    int64_t Micros;
    const void* Port;
    double Value;
    int32_t Channel;
    uint32_t Length;
    TKind Kind;
  };
  struct TBlock {
    size_t Used = 0;
    alignas(TRecord) unsigned char Bytes[BlockBytes];
  };

  void push(TKind kind, const void* port, int32_t channel, double value, std::string_view bytes);
  // With mutex_ held; false when the record could not be kept.
  bool pushLocked(TKind kind, const void* port, int32_t channel, double value, std::string_view bytes);
  void run();
  void format(const TBlock& block, std::string& out);
  bool writeOut(const std::string& text);
  bool flushOut();
  int portId(const void* port, std::string& out);

  TMicroClock clock_;
  std::vector<std::unique_ptr<TBlock>> storage_;
  std::string path_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool accepting_ = false;   // mutex_
  bool stopping_ = false;    // mutex_
  int64_t origin_ = 0;       // mutex_: the clock at the start
  TBlock* current_ = nullptr;       // mutex_
  std::vector<TBlock*> free_;       // mutex_, reserved: never grows
  std::vector<TBlock*> full_;       // mutex_, reserved
  // Described while no capture runs; a running capture takes descriptions
  // in its queue, so each P line names the port as it was at that point.
  std::unordered_map<const void*, std::string> descriptions_;  // mutex_
  std::string writeError_;          // mutex_

  std::atomic<bool> running_{false};
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> lost_{0};

  // The writer thread's own.
  void* file_ = nullptr;  // std::FILE* or gzFile
  bool gzip_ = false;
  bool failed_ = false;
  std::unordered_map<const void*, int> ids_;
  std::unordered_map<const void*, std::string> known_;  // descriptions, in queue order
  int nextId_ = 1;
  std::thread thread_;
};
