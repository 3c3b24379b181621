/*
 * Keeps the static list of ports and runs them as a group. A port enters PortList in its
 * constructor and leaves it in its destructor. PostLinkEvent puts link events into a locked inbox;
 * TakeLinkEvents empties it and sets LinkState from the last one. From the terminal's switch and
 * the chosen port, UpdateTermPort marks at most one listed port as watched, in the TermActive flag
 * that the monitor functions read.
 */
#include "link/Port.h"

#include <algorithm>

#include "base/DebugTrace.h"
#include "link/Terminal.h"

std::vector<TMXPort*> TMXPort::PortList;

std::string CheckPortNumber(std::string_view port, bool anyFreePort) {
  // At most five digits keep v below 100000, so it cannot overflow. "00080" passes as 80, "0" only
  // with anyFreePort.
  bool ok = !port.empty() && port.size() <= 5;
  for (const char c : port) ok = ok && c >= '0' && c <= '9';
  if (ok) {
    int v = 0;
    for (const char c : port) v = v * 10 + (c - '0');
    ok = (v >= 1 || anyFreePort) && v <= 65535;
  }
  return ok ? std::string() : "Der Port muss eine Zahl von 1 bis 65535 sein.";
}
bool TMXPort::Success = false;
bool TMXPort::termOn_ = false;
TMXPort* TMXPort::termChoice_ = nullptr;
std::string TMXPort::FailureText;
std::function<void()> TMXPort::OnClearPortsBegin;
std::function<void()> TMXPort::OnClearPortsEnd;
std::function<void(TMXPort*)> TMXPort::OnPortCreated;
std::function<void()> TMXPort::OnPortsChanged;

TMXPort::TMXPort() {
  PortList.push_back(this);
  // The kind's own part is not built yet, so virtual calls made from this callback do not reach
  // its overrides.
  if (OnPortsChanged) OnPortsChanged();
}

TMXPort::~TMXPort() {
  if (OnPortsChanged) OnPortsChanged();
  OwnedPortBox.reset();
  // Its threads have ended (the kind's destructor disconnected it).
  if (Terminal) Terminal->ForgetSource(this);
  // Searched from the end: ClearPorts removes the last port first.
  if (const auto it = std::find(PortList.rbegin(), PortList.rend(), this); it != PortList.rend())
    PortList.erase(std::next(it).base());
  // The terminal falls back to the first receiving port left.
  if (termChoice_ == this) termChoice_ = nullptr;
  // UpdateTermPort visits only listed ports, and this one has just left the list.
  TermActive = false;
  UpdateTermPort();
  CmdLn("Remaining Ports:", static_cast<int64_t>(PortList.size()));
}

void TMXPort::PostLinkEvent(TLinkEvent event) {
  std::lock_guard lock(linkMutex_);
  // When the inbox is full the oldest event goes, so the newest state still gets through.
  if (linkInbox_.size() >= LinkInboxSize) {
    linkInbox_.pop_front();
    ++linkDropped_;
  }
  linkInbox_.push_back(std::move(event));
}

std::vector<TLinkEvent> TMXPort::TakeLinkEvents(size_t& dropped) {
  std::vector<TLinkEvent> events;
  {
    std::lock_guard lock(linkMutex_);
    dropped = linkDropped_;
    linkDropped_ = 0;
    // Without events LinkState keeps its value, and back() below is never called on an empty
    // vector.
    if (linkInbox_.empty()) return events;
    events.assign(std::make_move_iterator(linkInbox_.begin()), std::make_move_iterator(linkInbox_.end()));
    linkInbox_.clear();
  }
  LinkState = events.back().State;
  LinkReason = events.back().Reason;
  return events;
}

void TMXPort::TakeNewSettings() {
  // reopened_ covers a port whose last reopening failed: it is not Connected, yet new settings
  // must give it another try.
  if (Connected || reopened_) Reopen();
}

void TMXPort::Reopen() {
  Disconnect();
  Connect();
  reopened_ = true;
  TLinkEvent event;
  if (Connected) {
    event.State = ReopenedState();
    event.Reason = SettingsTakenText;
    event.Note = Describe() + ": " + SettingsTakenText;
  } else {
    event.State = TLinkEvent::TState::Down;
    event.Reason = LastError.empty() ? std::string("öffnet nicht") : LastError;
    event.Note = Describe() + ": lässt sich mit den neuen Einstellungen nicht öffnen: " + event.Reason;
  }
  CmdLn("Reopen: ", event.Note);
  const bool receive = Connected;
  PostLinkEvent(std::move(event));
  // Only now: the receive thread's own events (MQTT's "Up") must come after
  // this one, or the port would look stuck in its reopened state.
  if (receive) StartReceive();
}

void TMXPort::DestroyPort(TMXPort* port) {
  if (!port) return;
  // Done before delete, while the kind's part still exists, so that its own Disconnect runs.
  if (port->Connected) port->Disconnect();
  delete port;
}

void TMXPort::ConnectAll() {
  Success = true;
  FailureText.clear();
  CmdLn("TMXPort.ConnectAll");
  CmdLn("Ports:", static_cast<int64_t>(PortList.size()));
  // Every port is tried, so one "Verbinden" names every port that does not
  // open, not one per round.
  for (TMXPort* p : PortList) {
    p->Connect();
    if (!p->Connected) {
      Success = false;
      if (!FailureText.empty()) FailureText += '\n';
      FailureText += p->Describe() + ": " + (p->LastError.empty() ? std::string("öffnet nicht") : p->LastError);
    }
  }
  // All or none: one failed port closes those that did open. DisconnectAll itself leaves Success
  // and FailureText as set here.
  if (!Success) DisconnectAll();
}

void TMXPort::DisconnectAll() {
  CmdLn("TMXPort.DisconnectAll");
  for (TMXPort* p : PortList) {
    p->Disconnect();
    // Reopen left its own state in LinkState; a default event replaces it once the inbox is taken.
    if (p->reopened_) {
      p->reopened_ = false;
      p->PostLinkEvent(TLinkEvent{});
    }
  }
}

void TMXPort::StartReceiveAll() {
  for (TMXPort* p : PortList) p->StartReceive();
}

bool TMXPort::TestUnpluggedAll() {
  for (TMXPort* p : PortList)
    if (p->TestUnplugged()) return true;
  return false;
}

void TMXPort::DistributeSend(std::string_view text) {
  for (TMXPort* p : PortList) p->Send(text);
}

void TMXPort::SetTermOn(bool on) {
  termOn_ = on;
  UpdateTermPort();
}

void TMXPort::ChooseTermPort(TMXPort* port) {
  termChoice_ = port;
  UpdateTermPort();
}

TMXPort* TMXPort::TermPort() {
  // A choice that does not receive is passed over but not forgotten; the first receiving port in
  // creation order stands in.
  if (termChoice_ && termChoice_->Receives() &&
      std::find(PortList.begin(), PortList.end(), termChoice_) != PortList.end())
    return termChoice_;
  for (TMXPort* p : PortList)
    if (p->Receives()) return p;
  return nullptr;
}

void TMXPort::UpdateTermPort() {
  TMXPort* watched = termOn_ ? TermPort() : nullptr;
  // With the terminal off, watched is null and matches no port, so every flag is cleared.
  for (TMXPort* p : PortList) p->TermActive = p == watched;
}

// Each port's destructor takes it out of PortList, which is what moves the loop on; an iterator
// over the list would be invalidated.
void TMXPort::ClearPorts() {
  if (OnClearPortsBegin) OnClearPortsBegin();
  while (!PortList.empty()) DestroyPort(PortList.back());  // last to first
  PortList.clear();
  if (OnClearPortsEnd) OnClearPortsEnd();
}
