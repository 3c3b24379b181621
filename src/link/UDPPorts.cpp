#include "link/UDPPorts.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <array>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <cerrno>
#endif

#include "link/Framing.h"
#include "link/LineReader.h"
#include "link/MonitorLog.h"
#include "link/PortThread.h"
#include "link/Terminal.h"
#include "base/DebugTrace.h"

namespace {

constexpr int ReceiveBufferBytes = 1 << 20;

// Reads an address and a port given as texts; `why` tells what is wrong.
bool parseEndpoint(const std::string& ip, const std::string& port, bool anyFreePort, QHostAddress& address,
                   quint16& portNumber, std::string& why) {
  why = CheckIpAddress(ip);
  if (why.empty()) why = CheckPortNumber(port, anyFreePort);
  if (!why.empty()) return false;
  address.setAddress(QString::fromStdString(ip));
  portNumber = static_cast<quint16>(std::stoi(port));
  return true;
}

// Why a socket could not be bound or connected, in the user's words.
std::string socketFailure(const QUdpSocket& socket) {
  switch (socket.error()) {
    case QAbstractSocket::SocketAddressNotAvailableError: return "Adresse nicht verfügbar";
    case QAbstractSocket::AddressInUseError: return "Port belegt";
    case QAbstractSocket::SocketAccessError: return "keine Berechtigung";
    case QAbstractSocket::NetworkError: return "Netzwerk nicht erreichbar";
    default: return "Fehler: " + socket.errorString().toStdString();
  }
}

// Waits until the socket has a datagram, at most timeoutMs.
void waitReadable(qintptr fd, int timeoutMs) {
#ifdef _WIN32
  WSAPOLLFD p{static_cast<SOCKET>(fd), POLLRDNORM, 0};
  WSAPoll(&p, 1, timeoutMs);
#else
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  ::poll(&p, 1, timeoutMs);
#endif
}

#ifndef _WIN32
// One blocking receive with a timeout per call: a single system call when
// data waits, as cheap as receiving gets. (Qt keeps its sockets
// non-blocking; on Windows it also ties them to its notifier, so there each
// receive that finds nothing waits in poll instead.) Returns whether the
// socket now blocks.
bool blockWithTimeout(qintptr fd, int timeoutMs) {
  // Qt asks for the destination address and TTL of every datagram; this
  // thread reads payloads only, so spare the system that work.
  const int off = 0;
  ::setsockopt(static_cast<int>(fd), IPPROTO_IP, IP_PKTINFO, &off, sizeof off);
  ::setsockopt(static_cast<int>(fd), IPPROTO_IP, IP_RECVTTL, &off, sizeof off);
  ::setsockopt(static_cast<int>(fd), IPPROTO_IPV6, IPV6_RECVPKTINFO, &off, sizeof off);
  ::setsockopt(static_cast<int>(fd), IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &off, sizeof off);
  const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  if (::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return false;
  return flags >= 0 && ::fcntl(static_cast<int>(fd), F_SETFL, flags & ~O_NONBLOCK) == 0;
}
#endif

}  // namespace

std::string CheckIpAddress(std::string_view ip) {
  const QString text = QString::fromUtf8(ip.data(), static_cast<qsizetype>(ip.size()));
  QHostAddress address;
  // QHostAddress also reads the old short forms ("192.168.2" as
  // 192.168.0.2), which here are nearly always a part left out: an IPv4
  // address needs all four numbers.
  const bool fourParts = text.contains(QLatin1Char(':')) || text.count(QLatin1Char('.')) == 3;
  if (fourParts && address.setAddress(text)) return {};
  return "„" + std::string(ip) + "“ ist keine IP-Adresse (Beispiel: 192.168.2.8).";
}

// The receive thread of one UDP receive port; it owns the bound socket.
class TUDPRecvThread : public TPortThread {
 public:
  const char* ThreadName() const override { return "mx-udp-recv"; }
  TUDPRecvThread(TUDPRecv* parent, std::string ip, std::string port)
      : Ip(std::move(ip)), PortText(std::move(port)), ParentPort(parent), Lines(parent->Reading) {}

  ~TUDPRecvThread() override {
    RequestStop();
    Wait();
  }

  // Binds the socket on the thread; the port it got (for port "0").
  bool Open(std::string& why, uint16_t& boundPort) {
    const bool ok = TPortThread::Open(why);
    boundPort = BoundPort;
    return ok;
  }

 private:
#ifdef __linux__
  static constexpr size_t MaxBatch = 64;  // datagrams taken by one recvmmsg
#else
  static constexpr size_t MaxBatch = 1;
#endif

  void Body() override {
    // Gives this thread an event dispatcher, so the socket object may
    // create its (never dispatched) notifiers here.
    QEventLoop dispatcherHolder;
    QUdpSocket socket;  // lives and dies on this thread; no event loop runs here
    socket.setProxy(QNetworkProxy::NoProxy);  // a device link: never ask for system proxies
    QHostAddress address;
    quint16 port = 0;
    std::string why;
    bool ok = parseEndpoint(Ip, PortText, true, address, port, why);
    if (ok && !socket.bind(address, port, QAbstractSocket::DontShareAddress)) {
      ok = false;
      why = socketFailure(socket);
    }
    // Room for the datagrams of a burst that arrives while this thread waits
    // for the decoder lock (compiling a panel holds it for milliseconds);
    // the system caps the size at what it allows.
    if (ok) socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    BoundPort = ok ? socket.localPort() : 0;  // read by Open once the report is in
#ifdef _WIN32
    const bool blocking = false;
#else
    // Before the port reports open: datagrams that queue up until the go
    // must not carry what Qt asked the system to note for each one.
    const bool blocking = ok && blockWithTimeout(socket.socketDescriptor(), 100);
#endif
    ReportOpen(ok, why);
    if (!ok || !WaitForGo()) return;
    CmdLn("Thread started");
    receive(socket.socketDescriptor(), blocking);
    socket.close();
    CmdLn("Thread ended");
  }

  // Frames the `count` datagrams of a batch (datagram i at data + i * slot,
  // sizeOf(i) bytes long), then decodes their instructions in order under one
  // claim of the decoder lock. A backlog so costs one claim per batch, and a
  // thread waiting for the lock (compiling) finds it free while this one is
  // in the next receive call, not just between two instructions. Framing
  // stays outside the lock; the hold is the decoding of one batch.
  template <class SizeOf, class Cut>
  void deliver(char* data, size_t slot, size_t count, SizeOf sizeOf, Cut cut) {
    if (ParentPort->Reading.Format() == TReadFormat::Lines) {
      deliverLines(data, slot, count, sizeOf, cut);
      return;
    }
    std::array<std::string_view, MaxBatch> instructions;
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) {
      MonitorReceived(*ParentPort, std::string_view(data + i * slot, sizeOf(i)), true);  // before framing blanks it
      const std::string_view ins = FrameDatagram(data + i * slot, sizeOf(i));
      if (!ins.empty()) instructions[found++] = ins;
    }
    TTerminal* terminal = Terminal;
    if (found == 0 || !terminal) return;
    TDecoderLockGuard lock(*terminal, this, ParentPort);
    for (size_t i = 0; i < found && !Stopping(); ++i) terminal->Decoder(instructions[i]);
  }

  // A datagram is one or more plain lines. One the system had to cut (longer
  // than a slot) loses its unfinished last line rather than giving a wrong
  // number.
  template <class SizeOf, class Cut>
  void deliverLines(char* data, size_t slot, size_t count, SizeOf sizeOf, Cut cut) {
    TDecodeSession session(Terminal, this, ParentPort);
    for (size_t i = 0; i < count && !Stopping(); ++i) {
      const char* datagram = data + i * slot;
      size_t size = sizeOf(i);
      MonitorReceived(*ParentPort, std::string_view(datagram, size), true);
      if (cut(i)) {
        const std::string_view whole(datagram, size);
        const size_t lf = whole.rfind('\n');
        size = lf == std::string_view::npos ? 0 : lf + 1;
        ParentPort->Reading.LinesTooLong.fetch_add(1, std::memory_order_relaxed);
      }
      Lines.FeedMessage(datagram, size, session);
    }
  }

#ifdef _WIN32
  void receive(qintptr fd, bool /*blocking: never on Windows*/) {
    // Large enough for any datagram, so none is refused; the framing keeps
    // its first 255 characters.
    std::vector<char> buffer(65536);
    while (!Stopping()) {
      const int n = ::recv(static_cast<SOCKET>(fd), buffer.data(), static_cast<int>(buffer.size()), 0);
      if (n != SOCKET_ERROR) {
        deliver(buffer.data(), 0, 1, [n](size_t) { return static_cast<size_t>(n); }, [](size_t) { return false; });
        continue;
      }
      const int err = WSAGetLastError();
      if (err == WSAEWOULDBLOCK)
        waitReadable(fd, 100);
      else if (err != WSAECONNRESET && err != WSAEINTR && err != WSAETIMEDOUT)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // skipped silently, without spinning
    }
  }
#else
  void receive(qintptr fd, bool blocking) {
    // The framing looks at no more than the first 255 characters (and the
    // 255th decides); the terminal's monitor shows a datagram whole up to
    // 2 KiB (a network frame), so a longer one is cut by the system there.
    // On Linux one call takes every datagram that is waiting, up to a batch,
    // so a backlog is worked off with few system calls and few claims of the
    // decoder lock; elsewhere a batch is one datagram.
    constexpr size_t Slot = 2048;
    const int sock = static_cast<int>(fd);
#ifdef __linux__
    std::vector<char> storage(MaxBatch * Slot);
    std::vector<iovec> iov(MaxBatch);
    std::vector<mmsghdr> msgs(MaxBatch);
    for (size_t i = 0; i < MaxBatch; ++i) {
      iov[i] = {storage.data() + i * Slot, Slot};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
#else
    std::vector<char> slot(Slot);
#endif
    while (!Stopping()) {
#ifdef __linux__
      const int n = ::recvmmsg(sock, msgs.data(), MaxBatch, blocking ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
      if (n > 0) {
        deliver(
            storage.data(), Slot, static_cast<size_t>(n), [&msgs](size_t i) { return size_t{msgs[i].msg_len}; },
            [&msgs](size_t i) { return (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0; });
        continue;
      }
#else
      const ssize_t n = ::recv(sock, slot.data(), slot.size(), blocking ? 0 : MSG_DONTWAIT);
      if (n >= 0) {
        deliver(slot.data(), 0, 1, [n](size_t) { return static_cast<size_t>(n); }, [](size_t) { return false; });
        continue;
      }
#endif
      if (n == 0) continue;  // an empty batch: nothing to do
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!blocking) waitReadable(fd, 100);  // else: the 100 ms timeout passed
      } else if (errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // skipped silently, without spinning
      }
    }
  }
#endif

  const std::string Ip;
  const std::string PortText;

  uint16_t BoundPort = 0;

 public:
  TUDPRecv* ParentPort;

 private:
  TLineReader Lines;  // for a port set to read plain lines
};

// ---- TUDPRecv ----

TUDPRecv::TUDPRecv() = default;

TUDPRecv::~TUDPRecv() { Disconnect(); }

TUDPRecv* TUDPRecv::ElemCreate() { return Created(new TUDPRecv()); }

void TUDPRecv::Connect() {
  if (Connected) {
    CmdLn("UDPRecv: Verbindung ist bereits vorhanden");
    return;
  }
  Disconnect();  // a thread left from an earlier attempt
  auto thread = std::make_unique<TUDPRecvThread>(this, IPAdresse, Port);
  std::string why;
  uint16_t bound = 0;
  if (!thread->Open(why, bound)) {
    thread->Wait();
    Connected = false;
    LastError = why;
    CmdLn("UDPRecv:Bind fehlgeschlagen;", why);
    return;
  }
  LastError.clear();
  UDPRecvThread = std::move(thread);
  BoundPort = bound;
  Connected = true;
  CmdLn("UDPRecv:Bind erfolgreich");
}

std::string TUDPRecv::Describe() const { return "UDP-Empfang " + IPAdresse + ":" + Port; }

void TUDPRecv::StartReceive() {
  if (UDPRecvThread) UDPRecvThread->Go();
}

void TUDPRecv::Disconnect() {
  if (!UDPRecvThread) return;
  Connected = false;
  UDPRecvThread->RequestStop();
  UDPRecvThread->Wait();
  UDPRecvThread.reset();
  BoundPort = 0;
}

// ---- TUDPSend ----

TUDPSend::TUDPSend() = default;

TUDPSend::~TUDPSend() { Disconnect(); }

TUDPSend* TUDPSend::ElemCreate() { return Created(new TUDPSend()); }

void TUDPSend::Connect() {
  if (Connected) {
    CmdLn("UDPSend: Verbindung ist bereits vorhanden");
    return;
  }
  Disconnect();
  QHostAddress address;
  quint16 port = 0;
  std::string why;
  auto socket = std::make_unique<QUdpSocket>();
  socket->setProxy(QNetworkProxy::NoProxy);
  bool ok = parseEndpoint(IPAdresse, Port, false, address, port, why);
  if (ok) {
    socket->connectToHost(address, port);
    ok = socket->state() == QAbstractSocket::ConnectedState;
    if (!ok) why = socketFailure(*socket);
  }
  if (!ok) {
    Connected = false;
    LastError = why;
    CmdLn("UDPSend:Connect fehlgeschlagen;", why);
    return;
  }
  LastError.clear();
  UDPSock = std::move(socket);
  Connected = true;
  CmdLn("UDPSend:Connect erfolgreich");
}

std::string TUDPSend::Describe() const { return "UDP-Senden " + IPAdresse + ":" + Port; }

void TUDPSend::Disconnect() {
  if (!UDPSock) return;
  if (Connected) UDPSock->close();
  Connected = false;
  UDPSock.reset();
}

void TUDPSend::Send(std::string_view text) {
  if (!Connected || !UDPSock) return;
  CmdLn("TUDPSend.Send");
  // A send may fail only to report that an earlier datagram found no
  // listener (the device was off); this datagram has not left yet.
  qint64 written = UDPSock->write(text.data(), static_cast<qint64>(text.size()));
  if (written < 0) written = UDPSock->write(text.data(), static_cast<qint64>(text.size()));
  if (written >= 0) MonitorSent(*this, text);
}
