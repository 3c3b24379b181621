#pragma once
// The replay port ("Wiedergabe"): plays a capture file back as if its board
// were there. Its thread (mx-replay) reads the file in chunks, waits out the
// captured spacing scaled by the speed, and hands each batch of received
// instructions to the decoder under one claim of the lock, console lines to
// the console; what Meridax sent during the capture is shown in the monitor,
// never sent. It may stand beside real ports. The position, the end ("Ende
// der Wiedergabe") and damage found in the file come as link events; the
// link stays up at the end.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/Port.h"

class TReplayThread;

// The replay's time, injectable so a test can run a 1× replay on a fake
// clock. The default is the steady clock, its sleeps cut short by a stop.
class TReplayClock {
 public:
  virtual ~TReplayClock() = default;
  virtual int64_t NowMicros() = 0;
  // Lets `micros` pass (a fake clock just moves on).
  virtual void SleepFor(int64_t micros) = 0;
};

namespace replay {
// The speeds by their index in the project file and on the page.
enum TSpeed : int32_t { Tenth = 0, Normal = 1, Tenfold = 2, Fastest = 3 };
// 0.1, 1, 10; 0 for "so schnell wie möglich".
double SpeedFactor(int32_t speed);
// "0,1×", "1×", "10×", "so schnell wie möglich".
const char* SpeedText(int32_t speed);
// The start offset as typed (seconds, "." or ","): empty when it can work,
// otherwise why not, in German. The page checks with it as Connect does.
std::string CheckOffset(std::string_view text);
// "01:05" (minutes:seconds), from an hour on "1:02:03".
std::string FormatTime(int64_t micros);
}  // namespace replay

class TReplayPort : public TMXPort {
 public:
  TReplayPort();
  ~TReplayPort() override;

  static TReplayPort* ElemCreate();

  // Opens the capture on the thread and reads its header; Connected false
  // with LastError for a file that is missing, unreadable or no capture.
  void Connect() override;
  std::string Describe() const override;
  void Disconnect() override;
  void StartReceive() override;
  bool Receives() const override { return true; }
  // Sending to a replay does nothing.

  // Settings, read and written by the project file and the interface sheet.
  void GetFile(std::string& out) const { out = File; }
  // A name longer than any path a system opens is cut (at a character's
  // start): a project's megabyte of name never reaches a question or a box.
  void SetFile(const std::string& v);
  static constexpr size_t MaxFileBytes = 4096;
  void GetSpeed(int32_t& out) const { out = Speed; }
  void SetSpeed(int32_t v) { Speed = v >= replay::Tenth && v <= replay::Fastest ? v : replay::Normal; }
  void GetLoop(bool& out) const { out = Loop; }
  void SetLoop(bool v) { Loop = v; }
  void GetOffset(double& out) const { out = OffsetSeconds; }
  void SetOffset(double v);

  std::string File;  // as typed; a relative name lies in the project's folder
  int32_t Speed = replay::Normal;
  bool Loop = false;
  double OffsetSeconds = 0;  // where in the capture the replay starts

  // Makes a relative file name whole (the project's folder before it); set
  // by the project side, unset: the name as it is.
  static std::function<std::string(const std::string&)> ResolveFile;
  // A capture outside the project's folder is read only with the user's
  // yes: a project may come from anyone. Set at start-up: the file's
  // identity when it lies outside, "" inside; unset: all inside.
  static std::function<std::string(const std::string& path)> OutsideProject;
  // The outside file the user agreed to read (chose it on the page, or said
  // yes before "Verbinden"). Not saved: a project cannot agree for the user.
  std::string Agreed;
  // The identity of the file Connect would read when it lies outside the
  // project's folder and nobody agreed to it; "" otherwise.
  std::string NeedsConsent() const;
  // The file Connect reads: the name made whole.
  std::string Resolved() const;

  // The clock of the next Connect; nullptr: the steady clock.
  std::shared_ptr<TReplayClock> Clock;

  // Any thread: entries handed on since Connect (received, console and
  // sent lines), the capture time reached, and whether the replay is over.
  uint64_t Fed() const { return fed_.load(std::memory_order_relaxed); }
  int64_t PositionMicros() const { return position_.load(std::memory_order_relaxed); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // How many entries one claim of the decoder lock takes at most.
  static constexpr size_t MaxBatch = 256;
  // How often the position is told while playing.
  static constexpr int64_t PositionEveryMicros = 250'000;

 private:
  friend class TReplayThread;
  std::unique_ptr<TReplayThread> Thread;
  std::atomic<uint64_t> fed_{0};
  std::atomic<int64_t> position_{0};
  std::atomic<bool> finished_{false};
};
