#pragma once
// Base of the port kinds (serial, UDP receive, UDP send, MQTT) and, through
// its class-wide state, the registry of all ports. The link is up only when
// every port opened; connecting, starting, testing, sending and disconnecting
// go to all ports at once. The registry is used by the UI thread only.
// A port whose far side answers late (MQTT's broker) counts as open once its
// settings pass and its thread runs: "Verbinden" must not wait on a network,
// so the answer, or its absence, comes later as a link event.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/LineReader.h"

class TFLSet;

// Why a port number given as text cannot work, in German for the user;
// empty when it can: a decimal 1..65535. `anyFreePort` also takes 0, with
// which a receiving socket lets the system choose (tests and tools do).
// The interface sheet checks its fields with it as Connect does.
std::string CheckPortNumber(std::string_view port, bool anyFreePort = false);

// News of a port's link for the UI: its state changed, perhaps with a line
// for the console or a failure to tell like a failed connection.
struct TLinkEvent {
  enum class TState : uint8_t {
    Closed,      // not connected (the port's Disconnect)
    Connecting,  // connected, waiting for the other side's first answer
    Up,
    Down,        // connected, but the other side is away; the port tries again
  };
  TState State = TState::Closed;
  std::string Reason;  // why Down, in German
  std::string Note;    // a line for the console; empty for none
  // The first attempt after "Verbinden" failed: told as a failed connection.
  bool ConnectFailed = false;
};

// What a port opened again with the settings the user changed says, in its
// box and (after its name) on the console.
inline constexpr const char* SettingsTakenText = "Einstellungen übernommen, Schnittstelle neu geöffnet";

// The port's box on the interface sheet, owned by the port. The UI derives
// from it; the engine only keeps and frees it.
class TPortView {
 public:
  virtual ~TPortView() = default;
};

class TMXPort {
 public:
  TMXPort();
  // Kinds disconnect in their own destructor (a base destructor cannot reach
  // the kind's Disconnect); DestroyPort does it before deleting as well.
  virtual ~TMXPort();
  TMXPort(const TMXPort&) = delete;
  TMXPort& operator=(const TMXPort&) = delete;

  virtual void Connect() {}
  virtual void Disconnect() {}
  // The port as the user knows it, e.g. "Serielle Schnittstelle COM5".
  virtual std::string Describe() const { return "Schnittstelle"; }
  virtual void StartReceive() {}
  virtual bool TestUnplugged() { return false; }
  virtual void Send(std::string_view /*text*/) {}
  // The user changed this port's settings (UI thread). While the port is
  // part of the open link it takes them at once: here it is closed and
  // opened again (Reopen); the serial port does it on its own thread.
  // Otherwise they count from the next "Verbinden".
  virtual void TakeNewSettings();
  // The monitor's send line: exactly these bytes, nothing added or changed
  // (Send may shape a text, as MQTT's "Kanal im Thema" does).
  virtual void SendRaw(std::string_view bytes) { Send(bytes); }
  // Whether the kind receives (the terminal can watch it) and sends.
  virtual bool Receives() const { return false; }
  virtual bool Sends() const { return false; }

  std::atomic<bool> Connected{false};
  std::atomic<bool> TermActive{false};
  // Why the last Connect failed, in German ("Gerät nicht gefunden"); empty
  // after a success.
  std::string LastError;
  std::unique_ptr<TPortView> OwnedPortBox;
  TFLSet* FLSetPort = nullptr;

  // How a receiving port reads: instructions or plain lines (with the
  // lines' decimal mark, first channel and name table). Taken by the
  // port's thread before its next chunk; no reopening needed.
  TLineReading Reading;
  // The project file's view of it.
  void GetReadFormat(int32_t& out) const { out = static_cast<int32_t>(Reading.Format()); }
  void SetReadFormat(int32_t v) {
    if (v == 0 || v == 1) Reading.SetFormat(static_cast<TReadFormat>(v));
  }
  void GetDecimalMark(int32_t& out) const { out = static_cast<int32_t>(Reading.Decimal()); }
  void SetDecimalMark(int32_t v) {
    if (v >= 0 && v <= 2) Reading.SetDecimal(static_cast<TDecimalMark>(v));
  }
  void GetFirstChannel(int32_t& out) const { out = Reading.FirstChannel(); }
  void SetFirstChannel(int32_t v) { Reading.SetFirstChannel(v); }
  void GetChannelNames(std::string& out) const { out = Reading.NamesText(); }
  void SetChannelNames(const std::string& v) { Reading.SetNamesText(v); }

  // Link events cross from the port's threads to the UI thread through a
  // short inbox that the UI thread empties in its 10 ms turn: a mutex the
  // thread sanitizer sees, the order kept, and no event outlives its port.
  static constexpr size_t LinkInboxSize = 32;
  // Any thread. When the inbox is full the oldest event gives way.
  void PostLinkEvent(TLinkEvent event);
  // UI thread: the events since the last call, oldest first, and how many
  // older ones gave way meanwhile. LinkState and LinkReason follow them.
  std::vector<TLinkEvent> TakeLinkEvents(size_t& dropped);
  // UI thread: the link as the events taken so far tell it.
  TLinkEvent::TState LinkState = TLinkEvent::TState::Closed;
  std::string LinkReason;

  // Registry.
  static std::vector<TMXPort*> PortList;
  static bool Success;
  // After a failed ConnectAll: every port that did not open and why, a line
  // each, e.g. "UDP-Empfang 192.168.2.8:15005: Adresse nicht verfügbar".
  static std::string FailureText;
  static void ConnectAll();
  static void DisconnectAll();
  static void StartReceiveAll();
  static bool TestUnpluggedAll();
  static void DistributeSend(std::string_view text);
  // The terminal watches one receiving port: the one chosen while it is
  // in the registry, else the first receiving port of the registry (none
  // when there is none). While the terminal is on, that port alone has
  // TermActive; the registry keeps it so as ports come and go.
  static void SetTermOn(bool on);
  static bool TermOn() { return termOn_; }
  // nullptr: the default, the first receiving port.
  static void ChooseTermPort(TMXPort* port);
  static TMXPort* TermPort();
  static void ClearPorts();
  // Disconnects the port if needed, then deletes it.
  static void DestroyPort(TMXPort* port);

  // The interface sheet's part of ClearPorts: before (hide its settings,
  // forget marked boxes) and after (re-arrange the empty column).
  static std::function<void()> OnClearPortsBegin;
  static std::function<void()> OnClearPortsEnd;

  // Called by every kind's ElemCreate with the new port, so the interface
  // sheet can give it its box (the engine knows no widgets).
  static std::function<void(TMXPort*)> OnPortCreated;
  // A port was made or removed: the project may have changed. The shell
  // tells the project's state (the link knows nothing of project files).
  static std::function<void()> OnPortsChanged;
  // The last step of ElemCreate: announces the port and hands it back.
  template <class K>
  static K* Created(K* port) {
    if (OnPortCreated) OnPortCreated(port);
    UpdateTermPort();
    return port;
  }

 protected:
  // Closes this port and opens it again with its settings, the other ports
  // running on, and tells the outcome as a link event: ReopenedState with
  // SettingsTakenText, or Down with LastError. A port that failed so stays
  // closed until its settings change again or the link is closed.
  void Reopen();
  // The state of a port opened again: Up; a port whose far side answers
  // later (MQTT) says Connecting, its thread tells the rest.
  virtual TLinkEvent::TState ReopenedState() const { return TLinkEvent::TState::Up; }

 private:
  // Reopen told a state that the kind's own Disconnect does not end:
  // DisconnectAll tells Closed after it.
  bool reopened_ = false;
  static void UpdateTermPort();
  static bool termOn_;
  static TMXPort* termChoice_;

  std::mutex linkMutex_;
  std::deque<TLinkEvent> linkInbox_;  // linkMutex_
  size_t linkDropped_ = 0;            // linkMutex_
};
