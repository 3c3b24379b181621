#pragma once
// The channel table and the hub of the instruction exchange: decodes incoming
// instructions into channel values and recalculates the instruments that read
// them, hands outgoing instructions to every port, and runs the connection
// (connect/disconnect all ports, the 400 ms screen timer, the 10 ms receive
// task, the status display and its "alive" dot).
//
// Threads: the UI thread owns the connection state machine and the timers;
// receive threads and the UI thread's manual receive call Decoder, each with
// the decoder lock held. Compiling and deleting instruments take the same
// lock, so a decoder never sees a list being rebuilt.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/Convert.h"
#include "link/Kanal.h"
#include "link/Lists.h"

class QTimer;
class TCaptureWriter;
class TMXPort;

// Receives what the device sends on channel 0: the type letter and the
// payload. The console sheet implements it.
class TConsoleSink {
 public:
  virtual ~TConsoleSink() = default;
  virtual void Process(std::string_view text) = 0;
  // A plain line a board printed, shown as it is.
  virtual void Line(std::string_view line) { (void)line; }
};

// What the main window shows of the connection. The shell fills these in;
// unset ones are skipped, so the engine runs without any window.
struct TTerminalView {
  std::function<void(TColor colour, std::string_view caption)> SetStatus;
  std::function<void(bool visible)> SetAliveVisible;
  std::function<void(TColor colour)> SetAliveColor;
  std::function<void()> ProcessMessages;     // paint the "Verbinden..." status before ports open
  std::function<void()> StatusFramesUpdate;  // terminal and console status frames
  std::function<void()> ReceiverTurn;        // every 10 ms turn while connected (terminal refresh)
  // Connecting failed: which port did not open and why (TMXPort::FailureText).
  std::function<void(const std::string& why)> ConnectFailed;
};

inline constexpr TColor StatusConnecting = 0x00FFFF;    // yellow
inline constexpr TColor StatusConnected = 0x00FF00;     // green
inline constexpr TColor StatusDisconnected = 0xC0C0C0;  // silver
inline constexpr TColor StatusDisturbed = 0x00B0FF;     // amber: a port lost its device or broker

class TTerminal {
 public:
  TTerminal();
  ~TTerminal();
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  std::array<TKanal, ChannelCount> Channels;
  std::atomic<bool> Connected{false};
  std::atomic<const void*> DecoderLock{nullptr};  // the holder, for checks
  bool White = false;
  TConsoleSink* Console = nullptr;
  TTerminalView View;
  std::unique_ptr<QTimer> UpdateTimer;   // 400 ms, TimerCall
  std::unique_ptr<QTimer> ReceiveTimer;  // 10 ms, ReceiverTurn, while connected

  // Connection (UI thread). Connect returns at once; while connected the
  // receive task runs every 10 ms from the event loop.
  void Connect();
  void Disconnect();
  void ReceiverTurn();
  void TimerCall();
  void TimerEnable();
  void TimerDisable();
  void ToggleAlive();

  // Decoding: callers hold the decoder lock. A port decoding what it
  // received names itself as `source`, so each channel knows its feeder.
  void Decoder(std::string_view instruction);
  void WaitLockDecoder(const void* owner, const TMXPort* source = nullptr);
  void ReleaseDecoder();
  // What a decoded instruction does to a channel (1..999), also for values
  // read from plain lines: store, note the feeder, recalculate. Callers
  // hold the decoder lock.
  void StoreValue(int32_t channel, double value);
  void StoreText(int32_t channel, std::string_view text);
  // A plain line for the console (lock held).
  void ConsoleLine(std::string_view line);
  // The channels a port fed forget it (the port goes away).
  void ForgetSource(const TMXPort* port);

  void Transmitter(std::string_view text);
  // The terminal's send line: exactly these bytes to one port (captured).
  void SendRaw(TMXPort* port, std::string_view bytes);

  // The session capture (UI thread): from now on every instruction decoded,
  // stored from a plain line, printed to the console from one, or sent goes
  // to `writer` too; nullptr ends it, after any decoding under way. The
  // ports are described to it now and at each connection.
  void SetCapture(TCaptureWriter* writer);
  TCaptureWriter* Capture() const { return capture_.load(std::memory_order_acquire); }

  // Trigger lists (with the decoder lock held).
  void ClearTriggerLists();
  void AddTrigger(int32_t channel, TMXElementBase* element);
  void RemoveFromTriggerLists(const TMXElementBase* element);

 private:
  // The decoder lock is a ticket lock: claims are served in the order they
  // were made, so a receive thread in a flood cannot starve another one.
  std::atomic<uint32_t> decoderNext_{0};
  std::atomic<uint32_t> decoderServing_{0};
  const TMXPort* decodingPort_ = nullptr;  // the lock holder's
  // Read once per instruction; off, that load is the whole cost.
  std::atomic<TCaptureWriter*> capture_{nullptr};
  // The capture's time, read once per claim of the decoder lock (the lock
  // holder's): what one read of a port brought arrived at once.
  bool stampTaken_ = false;
  int64_t stamp_ = 0;
  int64_t captureStamp(TCaptureWriter* capture);

  void describePortsToCapture();
  void storeValue(int32_t channel, double value);
  void storeText(int32_t channel, std::string_view text);

  void setStatus(TColor colour, std::string_view caption);
  void setAliveVisible(bool visible);
  void statusFramesUpdate();
};

// Holds the decoder lock for one scope.
class TDecoderLockGuard {
 public:
  TDecoderLockGuard(TTerminal& terminal, const void* owner, const TMXPort* source = nullptr) : terminal_(terminal) {
    terminal_.WaitLockDecoder(owner, source);
  }
  ~TDecoderLockGuard() { terminal_.ReleaseDecoder(); }
  TDecoderLockGuard(const TDecoderLockGuard&) = delete;
  TDecoderLockGuard& operator=(const TDecoderLockGuard&) = delete;

 private:
  TTerminal& terminal_;
};

// The one terminal of the program: the first TTerminal created, until it is
// destroyed.
extern TTerminal* Terminal;
