#include "link/ReplayPort.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/DebugTrace.h"
#include "link/CaptureReader.h"
#include "link/Convert.h"
#include "link/Framing.h"
#include "link/MonitorLog.h"
#include "link/PortThread.h"
#include "link/Terminal.h"

std::function<std::string(const std::string&)> TReplayPort::ResolveFile;
std::function<std::string(const std::string&)> TReplayPort::OutsideProject;

namespace replay {

double SpeedFactor(int32_t speed) {
  switch (speed) {
    case Tenth: return 0.1;
    case Tenfold: return 10.0;
    case Fastest: return 0.0;
    default: return 1.0;
  }
}

const char* SpeedText(int32_t speed) {
  switch (speed) {
    case Tenth: return "0,1×";
    case Tenfold: return "10×";
    case Fastest: return "so schnell wie möglich";
    default: return "1×";
  }
}

std::string CheckOffset(std::string_view text) {
  if (text.empty()) return {};  // from the beginning
  bool ok = false;
  const double v = GetDouble(text, ok);
  if (!ok || !std::isfinite(v) || v < 0 || v > 1e9)
    return "Der Start muss eine Zahl von Sekunden ab 0 sein (z. B. 12,5).";
  return {};
}

std::string FormatTime(int64_t micros) {
  const int64_t s = std::max<int64_t>(micros, 0) / 1'000'000;
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

}  // namespace replay

namespace {

class TSteadyClock : public TReplayClock {
 public:
  int64_t NowMicros() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepFor(int64_t) override {}  // the thread waits on its stop signal instead
};

// How long a scan for the capture's length may hold up the start.
constexpr int64_t ScanBudgetMicros = 200'000;
// The most of one payload a batch keeps: more than an instruction, a
// console line or the monitor's row ever shows.
constexpr size_t MaxKeptPayload = 64 * 1024;
// The longest single wait, so the position is told and a stop is seen.
constexpr int64_t MaxWaitMicros = 50'000;

}  // namespace

class TReplayThread : public TPortThread {
 public:
  const char* ThreadName() const override { return "mx-replay"; }
  TReplayThread(TReplayPort* parent, std::string path, std::shared_ptr<TReplayClock> clock)
      : Parent(parent), Path(std::move(path)), Clock(std::move(clock)) {
    Name = parent->Describe();  // the page may change the file name while this thread runs
    RealClock = !Clock;
    if (!Clock) Clock = std::make_shared<TSteadyClock>();
    Factor = replay::SpeedFactor(parent->Speed);
    Loop = parent->Loop;
    OffsetMicros = static_cast<int64_t>(std::llround(parent->OffsetSeconds * 1e6));
  }
  ~TReplayThread() override {
    RequestStop();
    Wait();
  }

 private:
  void Body() override {
    std::string why;
    const bool ok = Reader.Open(Path, why);
    ReportOpen(ok, why);
    if (!ok || !WaitForGo()) return;
    CmdLn("Thread started");
    scanLength();
    run();
    CmdLn("Thread ended");
  }

  // The capture's length for "00:12 / 01:00", if a quick read finds its end.
  void scanLength() {
    TCaptureReader scan;
    std::string why;
    if (!scan.Open(Path, why)) return;
    TCaptureEntry entry;
    const int64_t deadline = Clock->NowMicros() + ScanBudgetMicros;
    size_t n = 0;
    while (!Stopping() && scan.Next(entry)) {
      Total = entry.Micros;
      if (++n % 4096 == 0 && RealClock && Clock->NowMicros() > deadline) {
        Total = -1;
        return;
      }
    }
  }

  void run() {
    bool first = true;
    bool damageTold = false;
    for (;;) {
      if (!first) {
        std::string why;
        if (!Reader.Open(Path, why)) {
          finish(" (" + why + ")");
          return;
        }
      }
      first = false;
      const int64_t passStart = Clock->NowMicros();
      const uint64_t fed = pass(passStart);
      if (Stopping()) return;
      if (Reader.Damaged() && !damageTold) {
        damageTold = true;
        tell(Reader.Error(), Name + ": Mitschnitt beschädigt, bis dahin wiedergegeben: " + Reader.Error());
      }
      if (!Loop || fed == 0) {
        finish(Reader.Damaged() ? " (" + Reader.Error() + ")" : std::string());
        return;
      }
      // A capture without spacing must not turn a paced loop into a spin.
      if (Factor > 0 && Clock->NowMicros() - passStart < 10'000 && waitFor(10'000)) return;
    }
  }

  // One pass through the file from the offset on; the entries handed on.
  uint64_t pass(int64_t base) {
    uint64_t fed = 0;
    bool pending = false;
    int64_t lastTold = -1;
    for (;;) {
      if (Stopping()) return fed;
      if (!pending) {
        TCaptureEntry& slot = Batch[Count];
        if (!Reader.Next(slot)) break;
        if (slot.Micros < OffsetMicros) continue;
        // A line may hold a megabyte; the batch keeps no more of it than
        // anyone shows, so read-ahead stays small whatever the file holds.
        if (slot.Payload.capacity() > MaxKeptPayload) {
          slot.Payload.resize(std::min(slot.Payload.size(), MaxKeptPayload));
          slot.Payload.shrink_to_fit();
        }
        pending = true;
      }
      const TCaptureEntry& next = Batch[Count];
      if (Factor > 0) {
        const int64_t due = base + static_cast<int64_t>(static_cast<double>(next.Micros - OffsetMicros) / Factor);
        const int64_t now = Clock->NowMicros();
        if (due > now) {
          const size_t at = Count;
          fed += flush();
          if (at != 0) std::swap(Batch[0], Batch[at]);  // the waiting entry leads the next batch
          tellPosition(lastTold, false);
          if (waitFor(std::min(due - now, MaxWaitMicros))) return fed;
          continue;
        }
      }
      pending = false;
      if (++Count == Batch.size()) {
        fed += flush();
        tellPosition(lastTold, false);
      }
    }
    fed += flush();
    tellPosition(lastTold, true);
    return fed;
  }

  // Hands the batch on: the monitor first, then the decoder under one claim.
  uint64_t flush() {
    const size_t count = Count;
    Count = 0;
    if (count == 0) return 0;
    bool decode = false;
    for (size_t i = 0; i < count; ++i) {
      const TCaptureEntry& e = Batch[i];
      if (e.Tag == 'S') {
        MonitorSent(*Parent, e.Payload);
      } else {
        MonitorReceived(*Parent, e.Payload, true);
        decode = true;
      }
    }
    TTerminal* terminal = Terminal;
    if (decode && terminal) {
      TDecoderLockGuard lock(*terminal, this, Parent);
      for (size_t i = 0; i < count; ++i) {
        const TCaptureEntry& e = Batch[i];
        // An instruction longer than any link frames is not one: ignored,
        // as a serial or UDP port would never hand it on.
        if (e.Tag == 'E' && e.Payload.size() <= MaxInstructionLength) terminal->Decoder(e.Payload);
        else if (e.Tag == 'K') terminal->ConsoleLine(e.Payload);
      }
    }
    Parent->position_.store(Batch[count - 1].Micros, std::memory_order_relaxed);
    Parent->fed_.fetch_add(count, std::memory_order_relaxed);
    return count;
  }

  // The position in the port's box, a few times a second.
  void tellPosition(int64_t& lastTold, bool force) {
    const int64_t now = Clock->NowMicros();
    if (!force && lastTold >= 0 && now - lastTold < TReplayPort::PositionEveryMicros) return;
    lastTold = now;
    std::string text = "Wiedergabe " + replay::FormatTime(Parent->PositionMicros());
    if (Total >= 0) text += " / " + replay::FormatTime(Total);
    if (text == LastPosition) return;
    LastPosition = text;
    tell(std::move(text));
  }

  // Told before the flag: whoever sees the replay finished finds its last
  // word among the link's events.
  void finish(const std::string& more) {
    const std::string text = "Ende der Wiedergabe" + more;
    tell(text, Name + ": " + text);
    Parent->finished_.store(true, std::memory_order_release);
  }

  void tell(std::string reason, std::string note = {}) {
    if (!note.empty()) CmdLn(note);
    TLinkEvent event;
    event.State = TLinkEvent::TState::Up;
    event.Reason = std::move(reason);
    event.Note = std::move(note);
    Parent->PostLinkEvent(std::move(event));
  }

  // True when a stop came meanwhile.
  bool waitFor(int64_t micros) {
    if (RealClock) return WaitForStopFor(static_cast<int>((micros + 999) / 1000));
    Clock->SleepFor(micros);
    return Stopping();
  }

  TReplayPort* Parent;
  const std::string Path;
  std::string Name;  // the port's description when it was opened
  std::shared_ptr<TReplayClock> Clock;
  bool RealClock = true;
  double Factor = 1.0;
  bool Loop = false;
  int64_t OffsetMicros = 0;
  int64_t Total = -1;  // the last entry's time; -1 while unknown
  std::string LastPosition;
  TCaptureReader Reader;
  // Entries read ahead; their texts keep their room from batch to batch.
  std::array<TCaptureEntry, TReplayPort::MaxBatch> Batch;
  size_t Count = 0;
};

// ---- TReplayPort ----

TReplayPort::TReplayPort() = default;

TReplayPort::~TReplayPort() { Disconnect(); }

TReplayPort* TReplayPort::ElemCreate() { return Created(new TReplayPort()); }

void TReplayPort::SetFile(const std::string& v) {
  size_t n = std::min(v.size(), MaxFileBytes);
  while (n < v.size() && n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
  File.assign(v, 0, n);
}

void TReplayPort::SetOffset(double v) { OffsetSeconds = std::isfinite(v) ? std::clamp(v, 0.0, 1e9) : 0.0; }

std::string TReplayPort::Describe() const { return "Wiedergabe " + File; }

std::string TReplayPort::Resolved() const { return File.empty() || !ResolveFile ? File : ResolveFile(File); }

std::string TReplayPort::NeedsConsent() const {
  if (File.empty() || !OutsideProject) return {};
  const std::string outside = OutsideProject(Resolved());
  return outside == Agreed ? std::string() : outside;
}

void TReplayPort::Connect() {
  if (Connected) {
    CmdLn("Replay: Verbindung ist bereits vorhanden");
    return;
  }
  Disconnect();
  fed_ = 0;
  position_ = 0;
  finished_ = false;
  const std::string path = Resolved();
  if (!NeedsConsent().empty()) {
    Connected = false;
    LastError = "Der Mitschnitt „" + path + "“ liegt außerhalb des Projektordners und wird ohne Zustimmung nicht gelesen";
    CmdLn("Replay: ", LastError);
    return;
  }
  auto thread = std::make_unique<TReplayThread>(this, path, Clock);
  std::string why;
  if (!thread->Open(why)) {
    thread->Wait();
    Connected = false;
    LastError = why;
    CmdLn("Replay: ", why);
    return;
  }
  LastError.clear();
  Thread = std::move(thread);
  Connected = true;
  TLinkEvent up;
  up.State = TLinkEvent::TState::Up;
  up.Reason = "Wiedergabe " + replay::FormatTime(static_cast<int64_t>(OffsetSeconds * 1e6));
  PostLinkEvent(std::move(up));
}

void TReplayPort::StartReceive() {
  if (Thread) Thread->Go();
}

void TReplayPort::Disconnect() {
  if (!Thread) return;
  Connected = false;
  Thread->RequestStop();
  Thread->Wait();
  Thread.reset();
  PostLinkEvent(TLinkEvent{});  // closed: after every event of the thread
}
