#include "link/ComPort.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include "link/Framing.h"
#include "link/LineReader.h"
#include "link/MonitorLog.h"
#include "link/PortThread.h"
#include "link/Terminal.h"
#include "base/DebugTrace.h"

std::function<void(std::string message)> TComPort::OnReadError;
std::function<std::vector<TComPort::TDeviceInfo>()> TComPort::ListDevices;
int32_t TComPort::OpenSettleMs = 100;

bool TReadErrorGate::ShouldReport(int32_t code, std::string_view text) {
  if (Reported && code == LastCode && text == LastText) return false;
  Reported = true;
  LastCode = code;
  LastText.assign(text);
  return true;
}

namespace {

using TLineSettings = TComPort::TLineSettings;

QSerialPort::FlowControl toQtFlow(char f) {
  switch (f) {
    case 'H': return QSerialPort::HardwareControl;
    case 'S': return QSerialPort::SoftwareControl;
    default: return QSerialPort::NoFlowControl;
  }
}

QSerialPort::Parity toQtParity(char p) {
  switch (p) {
    case 'E': return QSerialPort::EvenParity;
    case 'O': return QSerialPort::OddParity;
    case 'M': return QSerialPort::MarkParity;
    case 'S': return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
  }
}

QSerialPort::StopBits toQtStopBits(int32_t code) {
  switch (code) {
    case 1: return QSerialPort::OneAndHalfStop;
    case 2: return QSerialPort::TwoStop;
    default: return QSerialPort::OneStop;
  }
}

// The device has gone away under an open port (unplugged USB adapter, closed
// pseudo-terminal): no further read can succeed. Qt names it a resource
// error on most systems. On Unix a vanished device hangs the line up, and
// the read then ends with nothing, which Qt reports as a plain read error
// carrying a stale system message; the hang-up itself tells the truth.
// Why a serial device did not open, in the user's words.
std::string openFailure(QSerialPort::SerialPortError e) {
  switch (e) {
    case QSerialPort::DeviceNotFoundError: return "Gerät nicht gefunden";
    case QSerialPort::PermissionError: return "Zugriff verweigert (belegt oder keine Berechtigung)";
    case QSerialPort::OpenError: return "bereits geöffnet";
    case QSerialPort::UnsupportedOperationError: return "Einstellungen vom Gerät nicht unterstützt";
    default: return "lässt sich nicht öffnen";
  }
}

bool deviceGone(QSerialPort& serial, QSerialPort::SerialPortError e) {
  if (e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError ||
      e == QSerialPort::PermissionError || e == QSerialPort::NotOpenError)
    return true;
#ifndef _WIN32
  pollfd p{static_cast<int>(serial.handle()), POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL))) return true;
#else
  (void)serial;
#endif
  return false;
}

}  // namespace

// The receive thread of one serial port; it owns the device.
class TComThread : public TPortThread {
 public:
  const char* ThreadName() const override { return "mx-serial"; }
  TComThread(TComPort* parent, TLineSettings settings)
      : ParentPort(parent), Settings(std::move(settings)), Lines(parent->Reading) {}

  ~TComThread() override {
    RequestStop();
    Wait();
  }

  // False when the text was not taken.
  bool Send(std::string_view text) {
    if (Stopping() || Unplugged) return false;  // a command must not wait for a board to come back
    std::lock_guard<std::mutex> lock(Mutex);
    Outgoing.emplace_back(text);
    HasOutgoing.store(true, std::memory_order_release);
    return true;
  }

  // The device is not open (gone, or it did not open with new settings).
  std::atomic<bool> Unplugged{false};

  void RequestReset() {
    if (Unplugged) return;  // a pulse must not come long after the click
    ResetRequested.store(true, std::memory_order_release);
    HasOutgoing.store(true, std::memory_order_release);  // wakes the loop as a send does
  }

  // New settings from the UI thread: the receive loop ends within one read,
  // and the device is opened again with them.
  void Reconfigure(TLineSettings settings) {
    std::lock_guard<std::mutex> lock(Mutex);
    Pending = std::move(settings);
    SettingsPending.store(true, std::memory_order_release);
  }

  // How long a stopping port goes on writing what was sent before the stop.
  static constexpr auto FlushOnStop = std::chrono::milliseconds(500);

 private:

  void Body() override {
    // Gives this thread an event dispatcher, so the device object may
    // create its (never dispatched) socket notifiers here.
    QEventLoop dispatcherHolder;
    QSerialPort serial;  // lives and dies on this thread
    std::string why;
    const bool ok = openDevice(serial, Settings.name, why);
    if (ok) SerialNumber = QSerialPortInfo(serial).serialNumber();
    ReportOpen(ok, why);
    if (!ok) return;
    CmdLn("Thread started");
    if (WaitForGo()) {
      tell(TLinkEvent::TState::Up, {}, {});
      // A device that vanishes is looked for again until it is back or the
      // link goes down; new settings open it again. The other ports run on
      // meanwhile.
      for (;;) {
        receive(serial);
        if (Stopping()) break;
        bool changed = false;
        if (Unplugged) {
          serial.close();
          dropOutgoing();  // a command must not reach a board long after it was given
          tell(TLinkEvent::TState::Down, "Gerät getrennt",
               where() + ": Gerät getrennt; es wird wieder geöffnet, sobald es zurück ist");
        } else {
          // New settings: what was sent before goes out with the old ones.
          writeOutgoing(serial, std::chrono::steady_clock::now() + FlushOnStop);
          serial.close();
          changed = takeSettings();
          if (openDevice(serial, Settings.name, why)) {
            opened(serial, true);
            continue;
          }
          Unplugged = true;
          dropOutgoing();
          tell(TLinkEvent::TState::Down, why,
               where() + ": lässt sich mit den neuen Einstellungen nicht öffnen: " + why +
                   "; weitere Versuche laufen im Hintergrund");
        }
        if (!reopen(serial, changed)) break;
        opened(serial, changed);
      }
    }
    // What the user sent before "Trennen" still reaches the device, even if
    // the stop came before this thread got round to it (or woke for the
    // go); a device that does not take it within a moment does not hold up
    // the disconnect.
    if (!Unplugged && serial.isOpen()) writeOutgoing(serial, std::chrono::steady_clock::now() + FlushOnStop);
    serial.close();
    CmdLn();
    CmdLn("Thread ended");
  }

  // The device is open again: with the settings the user changed, or back
  // after it was gone.
  void opened(QSerialPort& serial, bool changed) {
    Unplugged = false;
    disturbed_ = false;  // a fresh device: its Up ends any read error told
    ResetRequested.store(false, std::memory_order_relaxed);  // asked for while it was away
    if (changed) {
      SerialNumber = QSerialPortInfo(serial).serialNumber();
      tell(TLinkEvent::TState::Up, SettingsTakenText, where() + ": " + SettingsTakenText);
    } else {
      tell(TLinkEvent::TState::Up, {}, where() + ": Gerät wieder verbunden");
    }
  }

  // Takes the settings the UI thread left; false when there were none. A
  // device of another name is not the USB adapter looked for so far.
  bool takeSettings() {
    if (!SettingsPending.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(Mutex);
    SettingsPending.store(false, std::memory_order_relaxed);
    if (Pending.name != Settings.name) SerialNumber.clear();
    Settings = std::move(Pending);
    return true;
  }

  // Opens and configures the device; false with the reason in why.
  bool openDevice(QSerialPort& serial, const std::string& name, std::string& why) {
    return openDevice(serial, QString::fromStdString(name), why);
  }
  bool openDevice(QSerialPort& serial, const QString& name, std::string& why) {
    serial.setPortName(name);
    if (!serial.open(QIODevice::ReadWrite)) {
      why = openFailure(serial.error());
      return false;
    }
    if (Settings.bits < QSerialPort::Data5 || Settings.bits > QSerialPort::Data8) {
      why = std::to_string(Settings.bits) + " Datenbit werden nicht unterstützt";  // Qt knows 5 to 8
      serial.close();
      return false;
    }
    if (!(serial.setBaudRate(Settings.baud) && serial.setDataBits(static_cast<QSerialPort::DataBits>(Settings.bits)) &&
          serial.setParity(toQtParity(Settings.parity)) && serial.setStopBits(toQtStopBits(Settings.stop)) &&
          serial.setFlowControl(toQtFlow(Settings.flow)))) {
      why = "Einstellungen vom Gerät nicht unterstützt (Baudrate " + std::to_string(Settings.baud) + ")";
      serial.close();
      return false;
    }
    // The line states the user chose; many boards reset when DTR falls.
    serial.setDataTerminalReady(Settings.dtr);
    if (Settings.flow != 'H') serial.setRequestToSend(Settings.rts);
    serial.clearError();  // a device without these lines (a pseudo-terminal) works all the same
    return true;
  }

  // Looks for the device every half second: under its name, or, for a USB
  // adapter that came back under another name, by its serial number; with
  // the newest settings the UI thread left (`changed` tells whether any
  // came since the device was last open). False when the link went down
  // first.
  bool reopen(QSerialPort& serial, bool& changed) {
    while (!WaitForStopFor(kReopenPeriodMs)) {
      if (takeSettings()) changed = true;
      QString name = QString::fromStdString(Settings.name);
      if (!SerialNumber.isEmpty()) {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
          if (info.serialNumber() == SerialNumber) name = info.systemLocation();
      }
      std::string why;
      if (openDevice(serial, name, why)) return true;
    }
    return false;
  }

  void dropOutgoing() {
    std::lock_guard<std::mutex> lock(Mutex);
    Outgoing.clear();
    HasOutgoing.store(false, std::memory_order_relaxed);
  }

  // The port as the user knows it, by the device this thread has open (the
  // port's own name may be changing on the UI thread meanwhile).
  std::string where() const { return TComPort::DescribeDevice(Settings.name); }
  void tell(TLinkEvent::TState state, std::string reason, std::string note) {
    TLinkEvent event;
    event.State = state;
    event.Reason = std::move(reason);
    event.Note = std::move(note);
    ParentPort->PostLinkEvent(std::move(event));
  }

#ifdef _WIN32
  void receive(QSerialPort& serial) {
    TSerialFramer framer;
    Lines.Reset();  // a line cut by a reopening is not finished by the next device
    TReadErrorGate errors;
    char chunk[16384];
    while (!Stopping() && !SettingsPending.load(std::memory_order_acquire)) {
      if (HasOutgoing.load(std::memory_order_acquire)) {
        writeOutgoing(serial);
        if (Unplugged) return;
      }
      if (serial.waitForReadyRead(10)) {
        readSucceeded(errors);
        drainBuffered(serial, chunk, sizeof chunk, framer);
        continue;
      }
      const QSerialPort::SerialPortError e = serial.error();
      serial.clearError();
      if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError) continue;
      if (deviceGone(serial, e)) {
        Unplugged = true;
        return;
      }
      reportError(errors, static_cast<int32_t>(e), serial.errorString().toStdString());
    }
    // An instruction cut off by the stop request is dropped, not decoded in
    // part: its payload would be wrong.
  }
#else
  // Reads straight from the device's descriptor (Qt keeps it non-blocking):
  // one system call per chunk while data streams, a 10 ms poll while it does
  // not. Going through Qt's buffer costs a poll and a copy more per chunk.
  void receive(QSerialPort& serial) {
    const int fd = static_cast<int>(serial.handle());
    TSerialFramer framer;
    Lines.Reset();  // a line cut by a reopening is not finished by the next device
    TReadErrorGate errors;
    char chunk[16384];
    while (!Stopping() && !SettingsPending.load(std::memory_order_acquire)) {
      if (HasOutgoing.load(std::memory_order_acquire)) {
        writeOutgoing(serial);
        if (Unplugged) return;
        // Qt may have read while it waited for the write: take that first.
        drainBuffered(serial, chunk, sizeof chunk, framer);
      }
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        readSucceeded(errors);
        handleChunk(chunk, static_cast<size_t>(n), framer);
        continue;
      }
      // Nothing waiting: Qt's line settings (no minimum, no time) make the
      // read return 0, or EAGAIN on the non-blocking descriptor.
      if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
          // Hung up: what is still buffered comes first, then the port is gone.
          const ssize_t rest = ::read(fd, chunk, sizeof chunk);
          if (rest > 0) {
            handleChunk(chunk, static_cast<size_t>(rest), framer);
            continue;
          }
          Unplugged = true;
          return;
        }
        continue;
      }
      // EIO and its kin: the line hung up, the device has gone.
      if (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF) {
        Unplugged = true;
        return;
      }
      const int code = errno;
      reportError(errors, code, std::strerror(code));
    }
    // An instruction cut off by the stop request is dropped, not decoded in
    // part: its payload would be wrong.
  }
#endif

  // Hands on what the serial object holds in its own buffer.
  void drainBuffered(QSerialPort& serial, char* chunk, size_t size, TSerialFramer& framer) {
    qint64 n;
    while (!Stopping() && (n = serial.read(chunk, static_cast<qint64>(size))) > 0)
      handleChunk(chunk, static_cast<size_t>(n), framer);
  }

  // Once per error (not per failed read), then a pause, so a persisting
  // error neither floods the user nor spins the loop.
  void reportError(TReadErrorGate& errors, int32_t code, const std::string& text) {
    if (errors.ShouldReport(code, text)) {
      if (TComPort::OnReadError) TComPort::OnReadError("LastError:" + std::to_string(code) + " " + text);
      disturbed_ = true;
      tell(TLinkEvent::TState::Down, "Lesefehler: " + text, where() + ": Lesefehler: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A good read after a read error: the line works again.
  void readSucceeded(TReadErrorGate& errors) {
    errors.Success();
    if (!disturbed_) return;
    disturbed_ = false;
    tell(TLinkEvent::TState::Up, {}, where() + ": liest wieder");
  }

  void handleChunk(char* data, size_t size, TSerialFramer& framer) {
    MonitorReceived(*ParentPort, std::string_view(data, size), false);  // raw, before framing
    Cmd(std::string_view(data, size));
    TTerminal* terminal = Terminal;
    if (!terminal) return;
    // One claim of the decoder lock per chunk rather than per instruction: a
    // chunk's instructions take well under a millisecond to decode.
    TDecodeSession session(terminal, this, ParentPort);
    const TReadFormat format = ParentPort->Reading.Format();
    if (format != ReadingAs) {
      // A half-read instruction or line means nothing in the other format.
      framer.Reset();
      Lines.Reset();
      ReadingAs = format;
    }
    if (format == TReadFormat::Lines) {
      Lines.FeedStream(data, size, session);
      return;
    }
    framer.Feed(data, size, [&](std::string_view ins) { session.Locked()->Decoder(ins); });
  }

  // Writes every queued text, in order, and waits until the device has
  // taken them, before the next read starts. Without a deadline a stop
  // request ends the wait (the rest stays queued for the flush at the end);
  // with one, only the deadline does.
  void writeOutgoing(QSerialPort& serial,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    if (ResetRequested.exchange(false, std::memory_order_acq_rel)) {
      // The usual reset pulse: DTR to its other state for a moment and back,
      // so the line is asserted once (boards reset on that edge); long
      // enough for a reset circuit, short enough that no one waits.
      const bool pulsed = serial.setDataTerminalReady(!Settings.dtr);
      if (pulsed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      serial.setDataTerminalReady(Settings.dtr);
      serial.clearError();  // a device without the line: no error for the next write to trip over
      tell(TLinkEvent::TState::Up, {},
           where() + (pulsed ? ": Board zurückgesetzt (DTR-Impuls)"
                             : ": Board zurücksetzen: DTR lässt sich an diesem Gerät nicht schalten"));
    }
    std::vector<std::string> pending;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      pending.swap(Outgoing);
      HasOutgoing.store(false, std::memory_order_relaxed);
    }
    for (const std::string& text : pending) serial.write(text.data(), static_cast<qint64>(text.size()));
    while (serial.bytesToWrite() > 0 &&
           (deadline ? std::chrono::steady_clock::now() < *deadline : !Stopping())) {
      if (serial.waitForBytesWritten(10)) continue;
      const QSerialPort::SerialPortError e = serial.error();
      serial.clearError();
      if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError) continue;
      if (deviceGone(serial, e)) Unplugged = true;
      return;  // the rest stays queued in the device object; the next read retries it
    }
  }

  static constexpr int kReopenPeriodMs = 500;

  TComPort* ParentPort;
  TLineSettings Settings;  // of the open device; this thread's own
  // Plain lines, for a port set to read them ("Zeilen").
  TLineReader Lines;
  TReadFormat ReadingAs = TReadFormat::Commands;
  QString SerialNumber;   // the USB adapter's, to find it again under another name
  bool disturbed_ = false;  // a read error was told and no good read since

  std::vector<std::string> Outgoing;  // guarded by Mutex
  std::atomic<bool> HasOutgoing{false};
  std::atomic<bool> ResetRequested{false};
  TLineSettings Pending;  // guarded by Mutex: the newest settings not yet taken
  std::atomic<bool> SettingsPending{false};
};

// ---- TComPort ----

namespace {
// 12000000 as a German reader reads it: 12.000.000.
std::string grouped(int32_t v) {
  // Built by appending: GCC 12's release build warns falsely about insert.
  const std::string digits = std::to_string(v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return out;
}
}  // namespace

std::string CheckBaud(int32_t baud) {
  if (baud >= MinBaud && baud <= MaxBaud) return {};
  return "Die Baudrate muss eine Zahl von " + grouped(MinBaud) + " bis " + grouped(MaxBaud) + " sein.";
}

TComPort::TComPort() = default;

TComPort::~TComPort() { Disconnect(); }

TComPort* TComPort::ElemCreate() {
  auto* port = new TComPort();
  port->PortNr = DefaultDeviceName();
  return Created(port);
}

TComPort* TComPort::ElemCreateDefault() { return Created(new TComPort()); }

TComPort::TLineSettings TComPort::LineSettings() const {
  return TLineSettings{PortNr, Baud, Bits, Parity, Stop, Flow, Dtr, Rts};
}

void TComPort::Connect() {
  if (Connected) {
    CmdLn("ComPort: Verbindung ist bereits vorhanden");
    return;
  }
  Disconnect();  // a thread left from an earlier attempt
  if (std::string why = CheckBaud(Baud); !why.empty()) {
    Connected = false;
    LastError = why;
    CmdLn("ComPort: Verbindung konnte nicht hergestellt werden: ", why);
    return;
  }
  applied_ = LineSettings();
  auto thread = std::make_unique<TComThread>(this, applied_);
  std::string why;
  if (!thread->Open(why)) {
    thread->Wait();
    Connected = false;
    LastError = why;
    CmdLn("ComPort: Verbindung konnte nicht hergestellt werden: ", why);
    return;
  }
  LastError.clear();
  if (OpenSettleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(OpenSettleMs));
  ComThread = std::move(thread);
  Connected = true;
  CmdLn("ComPort: Verbindung erfolgreich");
}

std::string TComPort::Describe() const { return DescribeDevice(PortNr); }

std::string TComPort::DescribeDevice(const std::string& device) { return "Serielle Schnittstelle " + device; }

void TComPort::StartReceive() {
  if (ComThread) ComThread->Go();
}

void TComPort::Disconnect() {
  if (!ComThread) return;
  Connected = false;
  ComThread->RequestStop();
  ComThread->Wait();
  ComThread.reset();
  PostLinkEvent(TLinkEvent{});  // closed: after every event of the thread
}

bool TComPort::TestUnplugged() { return false; }

void TComPort::Send(std::string_view text) {
  if (Connected && ComThread && ComThread->Send(text)) MonitorSent(*this, text);
}

void TComPort::TakeNewSettings() {
  if (!Connected || !ComThread) return;
  TLineSettings now = LineSettings();
  if (now == applied_) return;  // nothing the device sees has changed
  applied_ = now;
  ComThread->Reconfigure(std::move(now));
}

void TComPort::ResetBoard() {
  if (Connected && ComThread) ComThread->RequestReset();
}

std::vector<TComPort::TDeviceInfo> TComPort::Devices() {
  if (ListDevices) return ListDevices();
  std::vector<TDeviceInfo> out;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    TDeviceInfo d;
    // The name the serial port opens it by.
#ifdef Q_OS_WIN
    d.Path = info.portName().toStdString();
#else
    d.Path = info.systemLocation().toStdString();
#endif
    if (d.Path.empty()) d.Path = info.portName().toStdString();
    if (d.Path.empty()) continue;
    d.Description = info.description().toStdString();
    d.Serial = info.serialNumber().toStdString();
    d.HasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
    d.Vendor = info.vendorIdentifier();
    d.Product = info.productIdentifier();
    out.push_back(std::move(d));
  }
  return out;
}

std::string TComPort::DefaultDeviceName() {
#ifdef Q_OS_WIN
  return "COM5";
#else
  // A board hangs on a USB adapter: it comes before a built-in UART
  // (/dev/ttyS0), which most computers have and hardly anyone uses.
  const std::vector<TDeviceInfo> devices = Devices();
  const auto usb = std::find_if(devices.begin(), devices.end(), [](const TDeviceInfo& d) { return d.HasIds; });
  if (usb != devices.end()) return usb->Path;
  return devices.empty() ? std::string("COM5") : devices.front().Path;
#endif
}
