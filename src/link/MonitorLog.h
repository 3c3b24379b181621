#pragma once
// What the watched port received and sent, for the terminal sheet's
// monitor: a bounded record of chunks (a serial read, a datagram, an MQTT
// message, a text sent), each with its time and direction, the raw bytes
// as they came. Receive threads and the UI thread (what it sends) add; the
// UI thread takes what is new each turn.
//
// Bounded twice, so a flood costs neither memory nor time without limit:
// at most Capacity bytes in one ring allocated at the start, and at most
// MaxChunks chunks; the oldest go first, and the bytes that went are
// counted. Nothing is allocated per chunk. A TUiFirstMutex guards it, so a
// thread in a flood cannot keep the UI thread waiting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/UiFirstMutex.h"

class TMXPort;

class TMonitorLog {
 public:
  static constexpr size_t DefaultCapacity = size_t{1} << 20;  // 1 MiB
  static constexpr size_t MaxChunks = size_t{1} << 16;

  enum class TDir : uint8_t { Received, Sent };

  // A chunk as the UI takes it: its bytes lie in the taker's byte buffer.
  struct TChunk {
    uint64_t Seq = 0;     // counts every chunk added since the log was made
    int64_t Micros = 0;   // steady clock, µs since its epoch
    TDir Dir = TDir::Received;
    bool Whole = false;   // a datagram or message: its end ends a row on screen
    uint64_t Offset = 0;  // of its first byte in its direction's stream since Clear
    size_t Begin = 0;     // where its bytes start in the taker's buffer
    size_t Size = 0;
  };

  // Where a taker stands: the last Clear it saw and the next chunk it wants.
  struct TCursor {
    uint64_t Epoch = ~uint64_t{0};  // none yet: the first take starts afresh
    uint64_t NextSeq = 0;
  };

  explicit TMonitorLog(size_t capacity = DefaultCapacity);
  ~TMonitorLog();
  TMonitorLog(const TMonitorLog&) = delete;
  TMonitorLog& operator=(const TMonitorLog&) = delete;

  // Any thread. Empty data adds nothing. A chunk larger than the capacity
  // keeps its last Capacity bytes. `micros` < 0: now.
  void Add(TDir dir, std::string_view data, bool whole, int64_t micros = -1);

  // UI thread: empties the log (the screen starts again).
  void Clear();

  // UI thread: the chunks after the cursor, at most the newest `maxBytes`
  // bytes of them in at most `maxChunks` chunks (the oldest one taken may
  // be cut at its front), into `chunks` and `bytes` (both replaced, their
  // storage reused). `restart` tells that they do not continue what the
  // cursor had seen (a Clear, chunks dropped or skipped, the first take):
  // the screen starts again with them. False when nothing is new.
  bool Take(TCursor& cursor, size_t maxBytes, size_t maxChunks, std::vector<TChunk>& chunks, std::string& bytes,
            bool& restart);

  size_t Capacity() const { return capacity_; }
  size_t BytesKept() const;
  size_t ChunksKept() const;
  // Bytes that gave way to newer ones since the last Clear.
  uint64_t DroppedBytes() const;

  // The wall clock (ms since 1970, UTC) of a chunk's Micros.
  int64_t WallMs(int64_t micros) const { return systemBaseMs_ + (micros - steadyBaseUs_) / 1000; }
  static int64_t NowMicros();

 private:
  struct THeader {
    int64_t Micros;
    uint64_t Start;  // absolute byte position in the ring's stream
    uint64_t Offset;
    uint32_t Size;
    TDir Dir;
    bool Whole;
  };
  void dropOldestLocked();
  void copyOut(uint64_t start, size_t size, std::string& bytes) const;

  const size_t capacity_;
  const int64_t steadyBaseUs_;
  const int64_t systemBaseMs_;
  mutable TUiFirstMutex mutex_;
  std::vector<char> ring_;         // capacity_ bytes
  std::vector<THeader> headers_;   // MaxChunks, a ring indexed by Seq
  uint64_t firstSeq_ = 0;          // the oldest chunk kept
  uint64_t nextSeq_ = 0;           // the next chunk added
  uint64_t byteHead_ = 0;          // absolute position of the next byte
  size_t kept_ = 0;                // bytes of the chunks kept
  uint64_t dropped_ = 0;
  uint64_t epoch_ = 0;
  uint64_t streamOffset_[2] = {0, 0};  // received, sent since Clear
};

// The program's monitor log: the first one made, until it is destroyed.
extern TMonitorLog* Monitor;

// What a port received (a serial read, a datagram, a message payload),
// raw: reaches the monitor log and the classic terminal buffer (Term,
// control characters as blanks) when the port is the watched one. Called
// by the receive threads before framing.
void MonitorReceived(const TMXPort& port, std::string_view data, bool whole);
// What a port sent, exactly as it went: reaches the monitor log, marked,
// when the port is the watched one.
void MonitorSent(const TMXPort& port, std::string_view data);
