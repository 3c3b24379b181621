#include "link/UDPPorts.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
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
#include "link/PortThread.h"
#include "link/Terminal.h"
#include "shell/DebugTrace.h"

namespace {

constexpr int ReceiveBufferBytes = 1 << 20;

// Reads an address and a port given as texts; `why` tells what is wrong.
bool parseEndpoint(const std::string& ip, const std::string& port, QHostAddress& address, quint16& portNumber,
                   std::string& why) {
  if (!address.setAddress(QString::fromStdString(ip))) {
    why = "ungültige IP-Adresse \"" + ip + "\"";
    return false;
  }
  bool ok = false;
  const uint value = QString::fromStdString(port).toUInt(&ok);
  if (!ok || value > 65535) {
    why = "ungültiger Port \"" + port + "\"";
    return false;
  }
  portNumber = static_cast<quint16>(value);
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

// The receive thread of one UDP receive port; it owns the bound socket.
class TUDPRecvThread : public TPortThread {
 public:
  TUDPRecvThread(TUDPRecv* parent, std::string ip, std::string port)
      : Ip(std::move(ip)), PortText(std::move(port)), ParentPort(parent) {}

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
  void Body() override {
    // Gives this thread an event dispatcher, so the socket object may
    // create its (never dispatched) notifiers here.
    QEventLoop dispatcherHolder;
    QUdpSocket socket;  // lives and dies on this thread; no event loop runs here
    socket.setProxy(QNetworkProxy::NoProxy);  // a device link: never ask for system proxies
    QHostAddress address;
    quint16 port = 0;
    std::string why;
    bool ok = parseEndpoint(Ip, PortText, address, port, why);
    if (ok && !socket.bind(address, port, QAbstractSocket::DontShareAddress)) {
      ok = false;
      why = socketFailure(socket);
    }
    // Room for the datagrams of a burst that arrives while this thread waits
    // for the decoder lock (compiling a panel holds it for milliseconds);
    // the system caps the size at what it allows.
    if (ok) socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    BoundPort = ok ? socket.localPort() : 0;  // read by Open once the report is in
    ReportOpen(ok, why);
    if (!ok || !WaitForGo()) return;
    CmdLn("Thread started");
    receive(socket.socketDescriptor());
    socket.close();
    CmdLn("Thread ended");
  }

  void deliver(char* data, size_t size) {
    const std::string_view ins = FrameDatagram(data, size);
    TTerminal* terminal = Terminal;
    if (ins.empty() || !terminal) return;
    terminal->WaitLockDecoder(this);
    terminal->Decoder(ins);
    terminal->ReleaseDecoder();
  }

#ifdef _WIN32
  void receive(qintptr fd) {
    // Large enough for any datagram, so none is refused; the framing keeps
    // its first 255 characters.
    std::vector<char> buffer(65536);
    while (!Stopping()) {
      const int n = ::recv(static_cast<SOCKET>(fd), buffer.data(), static_cast<int>(buffer.size()), 0);
      if (n != SOCKET_ERROR) {
        deliver(buffer.data(), static_cast<size_t>(n));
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
  void receive(qintptr fd) {
    // The framing looks at no more than the first 255 characters (and the
    // 255th decides), so a longer datagram may be cut by the system at 256.
    // On Linux one call takes every datagram that is waiting, up to a batch,
    // so a backlog is worked off with few system calls.
    constexpr size_t Slot = MaxInstructionLength + 1;
    const int sock = static_cast<int>(fd);
    const bool blocking = blockWithTimeout(fd, 100);
#ifdef __linux__
    constexpr unsigned Batch = 64;
    std::vector<char> storage(Batch * Slot);
    std::vector<iovec> iov(Batch);
    std::vector<mmsghdr> msgs(Batch);
    for (unsigned i = 0; i < Batch; ++i) {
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
      const int n = ::recvmmsg(sock, msgs.data(), Batch, blocking ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
      if (n > 0) {
        for (int i = 0; i < n && !Stopping(); ++i)
          deliver(storage.data() + static_cast<size_t>(i) * Slot, msgs[static_cast<size_t>(i)].msg_len);
        continue;
      }
#else
      const ssize_t n = ::recv(sock, slot.data(), slot.size(), blocking ? 0 : MSG_DONTWAIT);
      if (n >= 0) {
        deliver(slot.data(), static_cast<size_t>(n));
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
  bool ok = parseEndpoint(IPAdresse, Port, address, port, why);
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
  if (UDPSock->write(text.data(), static_cast<qint64>(text.size())) < 0)
    UDPSock->write(text.data(), static_cast<qint64>(text.size()));
}
