#include "link/UDPPorts.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#endif

#include "link/Framing.h"
#include "link/Terminal.h"
#include "shell/DebugTrace.h"

namespace {

constexpr int ReceiveBufferBytes = 1 << 20;

// Reads an address and a port given as texts; `why` tells what is wrong.
bool parseEndpoint(const std::string& ip, const std::string& port, QHostAddress& address, quint16& portNumber,
                   std::string& why) {
  if (!address.setAddress(QString::fromStdString(ip))) {
    why = "Invalid address \"" + ip + "\"";
    return false;
  }
  bool ok = false;
  const uint value = QString::fromStdString(port).toUInt(&ok);
  if (!ok || value > 65535) {
    why = "Invalid port \"" + port + "\"";
    return false;
  }
  portNumber = static_cast<quint16>(value);
  return true;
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

}  // namespace

// The receive thread of one UDP receive port; it owns the bound socket.
class TUDPRecvThread {
 public:
  TUDPRecvThread(TUDPRecv* parent, std::string ip, std::string port)
      : ParentPort(parent), Ip(std::move(ip)), PortText(std::move(port)) {}

  ~TUDPRecvThread() {
    RequestStop();
    Wait();
  }

  // Starts the thread, which binds the socket; returns once that has
  // succeeded or failed (why tells the reason).
  bool Open(std::string& why, uint16_t& boundPort) {
    Worker = std::thread([this] { body(); });
    std::unique_lock<std::mutex> lock(Mutex);
    Signal.wait(lock, [this] { return OpenDone; });
    why = OpenError;
    boundPort = BoundPort;
    return OpenOk;
  }

  void Go() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      GoFlag = true;
    }
    Signal.notify_all();
  }

  void RequestStop() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      StopFlag = true;
    }
    StopRequested.store(true, std::memory_order_release);
    Signal.notify_all();
  }

  TUDPRecv* ParentPort;

  // Waits until the thread has ended.
  void Wait() {
    if (Worker.joinable()) Worker.join();
  }

 private:
  void body() {
    // Gives this thread an event dispatcher, so the device object may
    // create its (never dispatched) socket notifiers here.
    QEventLoop dispatcherHolder;
    QUdpSocket socket;  // lives and dies on this thread; no event loop runs here
    socket.setProxy(QNetworkProxy::NoProxy);  // a device link: never ask for system proxies
    QHostAddress address;
    quint16 port = 0;
    std::string why;
    bool ok = parseEndpoint(Ip, PortText, address, port, why);
    if (ok && !socket.bind(address, port, QAbstractSocket::DontShareAddress)) {
      ok = false;
      why = socket.errorString().toStdString();
    }
    // Room for the datagrams of a burst that arrives while this thread waits
    // for the decoder lock (compiling a panel holds it for milliseconds);
    // the system caps the size at what it allows.
    if (ok) socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    {
      std::lock_guard<std::mutex> lock(Mutex);
      OpenOk = ok;
      OpenError = why;
      BoundPort = ok ? socket.localPort() : 0;
      OpenDone = true;
    }
    Signal.notify_all();
    if (!ok) return;

    {
      std::unique_lock<std::mutex> lock(Mutex);
      Signal.wait(lock, [this] { return GoFlag || StopFlag; });
      if (StopFlag) return;
    }
    CmdLn("Thread started");
    receive(socket.socketDescriptor());
    socket.close();
    CmdLn("Thread ended");
  }

  bool stopping() const { return StopRequested.load(std::memory_order_acquire); }

  void receive(qintptr fd) {
    // Large enough for any datagram, so none is split or refused; the
    // framing keeps its first 255 characters.
    std::vector<char> buffer(65536);
    while (!stopping()) {
#ifdef _WIN32
      const int n = ::recv(static_cast<SOCKET>(fd), buffer.data(), static_cast<int>(buffer.size()), 0);
      if (n == SOCKET_ERROR) {
        const int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK)
          waitReadable(fd, 100);
        else if (err != WSAECONNRESET && err != WSAEINTR)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));  // skipped silently, without spinning
        continue;
      }
#else
      const ssize_t n = ::recv(static_cast<int>(fd), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
          waitReadable(fd, 100);
        else if (errno != EINTR)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));  // skipped silently, without spinning
        continue;
      }
#endif
      const std::string_view ins = FrameDatagram(buffer.data(), static_cast<size_t>(n));
      TTerminal* terminal = Terminal;
      if (ins.empty() || !terminal) continue;
      terminal->WaitLockDecoder(this);
      terminal->Decoder(ins);
      terminal->ReleaseDecoder();
    }
  }

  const std::string Ip;
  const std::string PortText;

  std::mutex Mutex;
  std::condition_variable Signal;
  bool OpenDone = false;
  bool OpenOk = false;
  std::string OpenError;
  uint16_t BoundPort = 0;
  bool GoFlag = false;
  bool StopFlag = false;
  std::atomic<bool> StopRequested{false};
  std::thread Worker;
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
    CmdLn("UDPRecv:Bind fehlgeschlagen;", why);
    return;
  }
  UDPRecvThread = std::move(thread);
  BoundPort = bound;
  Connected = true;
  CmdLn("UDPRecv:Bind erfolgreich");
}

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
    if (!ok) why = socket->errorString().toStdString();
  }
  if (!ok) {
    Connected = false;
    CmdLn("UDPSend:Connect fehlgeschlagen;", why);
    return;
  }
  UDPSock = std::move(socket);
  Connected = true;
  CmdLn("UDPSend:Connect erfolgreich");
}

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
