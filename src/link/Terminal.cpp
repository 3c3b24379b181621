/*
 * Decodes instructions such as "#12F3.5;" into channel values and runs the elements listed for
 * that channel at once, on the decoding thread. Connect and Disconnect move the ports, both timers
 * and the view together from one state to the other. The current port and the capture's time stamp
 * belong to whoever holds the decoder lock, so WaitLockDecoder comes before a decoding or store
 * and ReleaseDecoder after it. While a capture writer is set, traffic in both directions goes to
 * it as well.
 */
#include "link/Terminal.h"

#include <QTimer>
#include <thread>

#include "Parser/Calculate.h"
#include "link/CaptureWriter.h"
#include "link/Port.h"
#include "base/DebugTrace.h"

TTerminal* Terminal = nullptr;

// An element is entered once however often it is added, so one stored value calculates it once.
void TKanal::AddTrigger(TMXElementBase* element) {
  if (TriggerListMXElems.Contains(element)) return;
  TriggerListMXElems.Add(element);
  IsUsed = true;
}

TTerminal::TTerminal() : UpdateTimer(std::make_unique<QTimer>()), ReceiveTimer(std::make_unique<QTimer>()) {
  UpdateTimer->setInterval(400);
  QObject::connect(UpdateTimer.get(), &QTimer::timeout, [this] { TimerCall(); });
  ReceiveTimer->setInterval(10);
  QObject::connect(ReceiveTimer.get(), &QTimer::timeout, [this] { ReceiverTurn(); });
  if (!Terminal) Terminal = this;
}

TTerminal::~TTerminal() {
  if (Terminal == this) Terminal = nullptr;
}

void TTerminal::setStatus(TColor colour, std::string_view caption) {
  if (View.SetStatus) View.SetStatus(colour, caption);
}
void TTerminal::setAliveVisible(bool visible) {
  if (View.SetAliveVisible) View.SetAliveVisible(visible);
}
void TTerminal::statusFramesUpdate() {
  if (View.StatusFramesUpdate) View.StatusFramesUpdate();
}

void TTerminal::Connect() {
  CmdLn("Terminal.Connect");
  if (Connected) return;
  setStatus(StatusConnecting, "Verbinden...");
  if (View.ProcessMessages) View.ProcessMessages();
  describePortsToCapture();
  TMXPort::ConnectAll();
  Connected = TMXPort::Success;
  statusFramesUpdate();
  if (Connected) {
    TMXPort::StartReceiveAll();
    TimerEnable();
    setStatus(StatusConnected, "Verbunden");
    setAliveVisible(true);
    ReceiveTimer->start();
  } else {
    TimerDisable();
    setStatus(StatusDisconnected, "Getrennt");
    setAliveVisible(false);
    if (View.ConnectFailed) View.ConnectFailed(TMXPort::FailureText);
  }
}

void TTerminal::ReceiverTurn() {
  if (!Connected) {
    ReceiveTimer->stop();
    return;
  }
  if (View.ReceiverTurn) View.ReceiverTurn();
  // A true answer takes the whole Disconnect path, which also stops the timer that called this
  // turn.
  if (TMXPort::TestUnpluggedAll()) Disconnect();
}

void TTerminal::Disconnect() {
  CmdLn("TTerminal.Disconnect");
  if (!Connected) return;
  TMXPort::DisconnectAll();
  Connected = false;
  ReceiveTimer->stop();
  TimerDisable();
  // The 400 ms timer is already stopped, so this extra tick shows the values stored since its last
  // one.
  TimerCall();
  // One last turn: what the receive threads handed over before they ended
  // reaches the screen.
  if (View.ReceiverTurn) View.ReceiverTurn();
  setStatus(StatusDisconnected, "Getrennt");
  setAliveVisible(false);
  statusFramesUpdate();
}

void TTerminal::TimerCall() {
  // A kind's ScreenUpdate may not change the list, but copy the count first
  // as the decoder does.
  const int32_t count = TMXElementBase::ScreenUpdateList.Count();
  if (TMXElementBase::OnTickBegin) TMXElementBase::OnTickBegin();
  // The count taken first leaves elements added during the loop to the next tick. The second bound
  // guards a list that shrinks: with 5 entries cut to 3, the loop ends at i = 3.
  for (int32_t i = 0; i < count && i < TMXElementBase::ScreenUpdateList.Count(); ++i)
    TMXElementBase::ScreenUpdateList[i]->ScreenUpdate();
  if (TMXElementBase::OnTickEnd) TMXElementBase::OnTickEnd();
  ToggleAlive();
}

void TTerminal::ToggleAlive() {
  White = !White;
  if (View.SetAliveColor) View.SetAliveColor(White ? 0xFFFFFF : 0x000000);
}

void TTerminal::TimerEnable() {
  UpdateTimer->start();
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (e->StartStopNotify) e->StreamStart();
}

void TTerminal::TimerDisable() {
  UpdateTimer->stop();
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (e->StartStopNotify) e->StreamStop();
}

// Each caller draws a ticket and enters when decoderServing_ equals it. With both counters at 7,
// the first caller draws 7 and enters; the next draws 8 and waits for the release. Only equality
// is tested, so the counters may wrap around. A holder must not claim again: it would wait for its
// own release.
void TTerminal::WaitLockDecoder(const void* owner, const TMXPort* source) {
  // Served in turn. An unfair lock let two UDP floods keep the serial
  // thread out for seconds on a busy processor: its device overflowed and
  // "Trennen" waited for it. A waiter spins briefly (holds are short), then
  // sleeps in the kernel until a release moves the turn on; the sleep also
  // lets a holder that was preempted run again.
  const uint32_t ticket = decoderNext_.fetch_add(1, std::memory_order_relaxed);
  uint32_t serving = decoderServing_.load(std::memory_order_acquire);
  for (int spin = 0; serving != ticket; ++spin) {
    // The wait sleeps only while the counter still holds the value just read, so a release between
    // the load and this call is not missed.
    if (spin >= 100) decoderServing_.wait(serving, std::memory_order_acquire);
    serving = decoderServing_.load(std::memory_order_acquire);
  }
  DecoderLock.store(owner, std::memory_order_relaxed);
  decodingPort_ = source;
  stampTaken_ = false;
}

int64_t TTerminal::captureStamp(TCaptureWriter* capture) {
  if (!stampTaken_) {
    stamp_ = capture->Now();
    stampTaken_ = true;
  }
  return stamp_;
}

// The holder's fields are cleared before the counter moves, because from then on they belong to
// the next holder. All waiters sleep on the same counter, so all are woken and each compares its
// own ticket; waking just one could pick a thread whose turn has not come.
void TTerminal::ReleaseDecoder() {
  decodingPort_ = nullptr;
  DecoderLock.store(nullptr, std::memory_order_relaxed);
  decoderServing_.fetch_add(1, std::memory_order_release);
  decoderServing_.notify_all();
}

void TTerminal::Decoder(std::string_view ins) {
  CmdLn("Decoder:Instruction=", ins);
  // Recorded before the checks below, so the capture also holds instructions that are then
  // dropped.
  if (TCaptureWriter* capture = capture_.load(std::memory_order_acquire))
    capture->Received(decodingPort_, ins, captureStamp(capture));
  const size_t len = ins.size();
  if (len < 2 || ins.front() != '#' || ins.back() != ';') return;

  // The type letter at position 3, 4 or 5 (1-based) gives the channel field's
  // length; it must stand before the closing ";".
  size_t digits = 0;
  // In "#12F3.5;" position 4 holds the F, so digits is 2, the channel field is "12" and the
  // payload "3.5". The search starts at 3 because the channel needs at least one character, and
  // without a letter by position 5 the instruction is dropped.
  for (size_t pos = 3; pos <= 5; ++pos) {
    if (pos >= len) break;  // at or beyond the ";"
    const char c = ins[pos - 1];
    if (c == 'F' || c == 'S') {
      digits = pos - 2;
      break;
    }
  }
  if (digits == 0) return;

  bool ok = false;
  const int32_t channel = GetInt(ins.substr(1, digits), ok);
  CmdLn("Kanal=", channel);
  if (!ok) return;

  const char type = ins[digits + 1];
  const std::string_view payload = ins.substr(digits + 2, len - digits - 3);
  if (channel == 0) {
    // The type letter goes along: "#0Shello;" reaches the console as "Shello".
    if (Console) Console->Process(ins.substr(digits + 1, len - digits - 2));
    return;
  }

  if (type == 'F') {
    const double v = GetDouble(payload, ok);
    // A payload that is no number leaves the channel's old value and starts no calculation.
    if (ok) storeValue(channel, v);
  } else {
    storeText(channel, payload);
  }
}

// The public stores serve plain-line reading, which the capture records as
// the instruction that would have done the same.
void TTerminal::StoreValue(int32_t channel, double value) {
  // Decoder calls the private storeValue instead, as it has already recorded the raw instruction
  // and would otherwise capture it twice.
  if (TCaptureWriter* capture = capture_.load(std::memory_order_acquire))
    capture->ReceivedValue(decodingPort_, channel, value, captureStamp(capture));
  storeValue(channel, value);
}

void TTerminal::StoreText(int32_t channel, std::string_view text) {
  if (TCaptureWriter* capture = capture_.load(std::memory_order_acquire))
    capture->ReceivedText(decodingPort_, channel, text, captureStamp(capture));
  storeText(channel, text);
}

// The value and its feeder are in place before the first element is calculated, so the elements
// work with the new state. The channel is used as an index unchecked, so it must lie inside the
// table.
void TTerminal::storeValue(int32_t channel, double value) {
  TKanal& k = Channels[static_cast<size_t>(channel)];
  k.Value = value;
  k.Source.store(decodingPort_, std::memory_order_relaxed);
  CmdLn("Kanal=", channel, " Wert=", value);
  const int32_t count = k.TriggerListMXElems.Count();
  for (int32_t i = 0; i < count; ++i) Calculate(k.TriggerListMXElems[i], *this);
}

// Leaves the channel's numeric Value as it was; the same trigger list serves both kinds, here
// through StringProcessing.
void TTerminal::storeText(int32_t channel, std::string_view text) {
  TKanal& k = Channels[static_cast<size_t>(channel)];
  k.StringValue.assign(text);
  k.Source.store(decodingPort_, std::memory_order_relaxed);
  CmdLn("Stringeingang:", text);
  const int32_t count = k.TriggerListMXElems.Count();
  for (int32_t i = 0; i < count; ++i) StringProcessing(k.TriggerListMXElems[i], *this);
}

void TTerminal::ConsoleLine(std::string_view line) {
  if (TCaptureWriter* capture = capture_.load(std::memory_order_acquire))
    capture->ConsoleLine(decodingPort_, line, captureStamp(capture));
  if (Console) Console->Line(line);
}

void TTerminal::Transmitter(std::string_view text) {
  if (!Connected) return;
  // The null port stands for a text distributed to the ports, where SendRaw names a single one.
  if (TCaptureWriter* capture = capture_.load(std::memory_order_acquire)) capture->Sent(nullptr, text);
  TMXPort::DistributeSend(text);
  CmdLn("Send \"", text, "\"");
}

void TTerminal::SendRaw(TMXPort* port, std::string_view bytes) {
  if (!port) return;
  if (TCaptureWriter* capture = capture_.load(std::memory_order_acquire)) capture->Sent(port, bytes);
  port->SendRaw(bytes);
}

void TTerminal::SetCapture(TCaptureWriter* writer) {
  // The exchange must come before the lock: decodings that start later then load the new writer,
  // and the claim below waits for the earlier ones. In the opposite order, one could still pick up
  // the old writer after the wait.
  TCaptureWriter* old = capture_.exchange(writer, std::memory_order_acq_rel);
  if (old && old != writer) {
    // A decoding that loaded the old writer ends before the caller may stop it.
    TDecoderLockGuard lock(*this, this);
  }
  describePortsToCapture();
}

void TTerminal::describePortsToCapture() {
  if (TCaptureWriter* capture = capture_.load(std::memory_order_acquire))
    for (const TMXPort* p : TMXPort::PortList) capture->DescribePort(p, p->Describe());
}

void TTerminal::ForgetSource(const TMXPort* port) {
  if (TCaptureWriter* capture = capture_.load(std::memory_order_acquire)) capture->ForgetPort(port);
  for (TKanal& k : Channels) {
    // Set anew for each channel, because a failed exchange overwrites it with the source it found.
    // The exchange clears a channel only if this port is still its feeder, so an entry another
    // port has just made survives.
    const TMXPort* expected = port;
    k.Source.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
  }
}

void TTerminal::ClearTriggerLists() {
  for (TKanal& k : Channels) k.TriggerListMXElems.Clear();
}

void TTerminal::AddTrigger(int32_t channel, TMXElementBase* element) {
  if (channel < 0 || channel >= ChannelCount) return;
  Channels[static_cast<size_t>(channel)].AddTrigger(element);
}

// The lists hold plain pointers, so an element must be taken out of all channels before it is
// deleted.
void TTerminal::RemoveFromTriggerLists(const TMXElementBase* element) {
  for (TKanal& k : Channels) k.TriggerListMXElems.Remove(element);
}
