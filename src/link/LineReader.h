#pragma once
// Plain text lines from boards that do not speak the instruction protocol:
// "23.4,51.2,1013", "temp:23.4 hum:51.2", "Sensor bereit". A receiving
// port reads either instructions ("Befehle", the default) or such lines
// ("Zeilen"); TLineReading holds a port's choice, its decimal mark, its
// first channel and the table that gives each name a channel. The UI
// thread sets them; the port's thread reads them through a TLineReader,
// which picks up every change before its next chunk.
//
// A line:
//  - ends at LF; a CR before it is dropped. A line that reaches
//    MaxLineLength bytes without an LF is dropped and counted.
//  - has fields separated by ",", ";", tabs or blanks (a run of blanks, and
//    blanks around the other separators, are one separator). With "," as
//    decimal mark commas never separate; "automatisch" reads "." and, in a
//    line that holds a ";" or a tab, "," too.
//  - unnamed fields are positions: the n-th (from 0) is channel
//    FirstChannel + n. A number sets it; an empty field or a word leaves it.
//  - "name:value" or "name=value" ("name: value" too) goes to the name's
//    channel: a number sets its value, anything else its text. A name is
//    letters, digits, "_", "-" and "." with at least one letter; one seen
//    for the first time takes the lowest channel from FirstChannel up that
//    no other name holds, above the positions the port's unnamed fields use.
//  - a line without any number or named field goes to the console; an
//    empty one is skipped.
// Channels beyond 999, and names when no channel is left, are dropped and
// counted.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TMXPort;
class TTerminal;

enum class TReadFormat : int32_t { Commands = 0, Lines = 1 };
enum class TDecimalMark : int32_t { Auto = 0, Point = 1, Comma = 2 };

inline constexpr size_t MaxLineLength = 4096;
inline constexpr size_t MaxChannelName = 64;

// Why a text cannot be a channel name, in German; empty when it can.
std::string CheckChannelName(std::string_view name);

struct TChannelName {
  std::string Name;
  int32_t Channel = 0;
  bool operator==(const TChannelName&) const = default;
};

class TLineReading {
 public:
  // Any thread.
  TReadFormat Format() const { return format_.load(std::memory_order_relaxed); }
  TDecimalMark Decimal() const { return decimal_.load(std::memory_order_relaxed); }
  int32_t FirstChannel() const { return first_.load(std::memory_order_relaxed); }
  void SetFormat(TReadFormat f);
  void SetDecimal(TDecimalMark d);
  // Clamped to 1..999.
  void SetFirstChannel(int32_t channel);

  // The name table in channel order.
  std::vector<TChannelName> Names() const;
  // Replaces the table; entries with a bad name, a channel outside 1..999,
  // or a name or channel already given are left out.
  void SetNames(std::vector<TChannelName> names);
  // The project file's form: "temp=10,hum=11" (channel order); reading
  // skips what does not read.
  std::string NamesText() const;
  void SetNamesText(std::string_view text);
  static std::vector<TChannelName> ParseNames(std::string_view text);

  // Changes with every change of the settings or the table.
  uint32_t Version() const { return version_.load(std::memory_order_acquire); }

  // The port's thread: the channel of a name, learning it when new (see
  // above; `unnamedWidth` is how many positions its unnamed fields use).
  // 0 when no channel is left.
  int32_t Learn(std::string_view name, int32_t unnamedWidth);
  // UI thread: whether names were learned since the last call (the page
  // shows them, the project has changed).
  bool TakeLearned() { return learned_.exchange(false, std::memory_order_acq_rel); }

  // Counted by the readers; the page shows them.
  std::atomic<uint64_t> LinesTooLong{0};
  std::atomic<uint64_t> FieldsDropped{0};

 private:
  void changed() { version_.fetch_add(1, std::memory_order_release); }
  std::atomic<TReadFormat> format_{TReadFormat::Commands};
  std::atomic<TDecimalMark> decimal_{TDecimalMark::Auto};
  std::atomic<int32_t> first_{1};
  std::atomic<uint32_t> version_{0};
  std::atomic<bool> learned_{false};
  mutable std::mutex mutex_;
  std::vector<TChannelName> names_;  // mutex_
};

// The decoder lock for what one chunk or batch brings, taken at the first
// value and held to the end of the scope.
class TDecodeSession {
 public:
  TDecodeSession(TTerminal* terminal, const void* owner, const TMXPort* source)
      : terminal_(terminal), owner_(owner), source_(source) {}
  ~TDecodeSession();
  TDecodeSession(const TDecodeSession&) = delete;
  TDecodeSession& operator=(const TDecodeSession&) = delete;
  // The terminal with the lock held; nullptr when there is none.
  TTerminal* Locked();
  bool WasLocked() const { return locked_; }

 private:
  TTerminal* terminal_;
  const void* owner_;
  const TMXPort* source_;
  bool locked_ = false;
};

// One port thread's reading of lines. Not shared between threads.
class TLineReader {
 public:
  explicit TLineReader(TLineReading& reading) : reading_(reading) {}

  // A byte stream (serial): a line may be split across chunks.
  void FeedStream(const char* data, size_t size, TDecodeSession& session);
  // One datagram or message: one or more lines, the last one with or
  // without its LF; nothing carries over to the next.
  void FeedMessage(const char* data, size_t size, TDecodeSession& session);
  // One complete line without its LF (tests and the fuzzer use it).
  void Line(std::string_view line, TDecodeSession& session);
  // Forgets a partial line (the stream was interrupted).
  void Reset() {
    length_ = 0;
    skipping_ = false;
  }

 private:
  void sync();
  int32_t channelOf(std::string_view name);

  TLineReading& reading_;
  uint32_t seen_ = ~0u;
  TDecimalMark decimal_ = TDecimalMark::Auto;
  int32_t first_ = 1;
  int32_t unnamedWidth_ = 0;
  std::vector<TChannelName> names_;  // a copy of the table, refreshed on change
  char buffer_[MaxLineLength];
  size_t length_ = 0;
  bool skipping_ = false;  // the rest of a line that was too long
};
