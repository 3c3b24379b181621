// Ingest of instructions over loopback UDP, side by side in one run:
//  (a) a plain blocking recv loop, the most the system gives us;
//  (b) a connected TUDPRecv whose channel feeds 10 formula instruments;
//  (c) TUDPRecv again with the offer held at 80 % of (a): nothing may be lost.
// Goal: b/a >= 0.9, and no loss in (c). Only 127.0.0.1 is ever addressed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Parser/Calculate.h"
#include "link/UDPPorts.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDatagrams = 100000;
const char kInstruction[] = "#5F12,3;";

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Counts the datagrams that reached the receiver and when the first and the
// last arrived.
struct Arrivals {
  std::atomic<long> count{0};
  std::atomic<int64_t> firstNs{0};
  std::atomic<int64_t> lastNs{0};
  void Note() {
    const int64_t now = Clock::now().time_since_epoch().count();
    if (count.fetch_add(1, std::memory_order_relaxed) == 0) firstNs.store(now, std::memory_order_relaxed);
    lastNs.store(now, std::memory_order_relaxed);
  }
  void Reset() {
    count = 0;
    firstNs = 0;
    lastNs = 0;
  }
  double Rate() const {
    const double seconds = static_cast<double>(lastNs - firstNs) * 1e-9;
    return count > 1 && seconds > 0 ? static_cast<double>(count - 1) / seconds : 0.0;
  }
  // Waits until nothing has arrived for 300 ms.
  void WaitQuiet() const {
    long seen = -1;
    while (seen != count.load()) {
      seen = count.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
};

// Sends n datagrams to 127.0.0.1:port, as fast as possible (rate 0) or
// paced to `rate` per second; returns the offered rate.
double offer(uint16_t port, int n, double rate) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = loopback(port);
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (rate > 0 && i % 8 == 0) {
      const auto due = start + std::chrono::duration<double>(i / rate);
      while (Clock::now() < due) {
      }
    }
    (void)::sendto(fd, kInstruction, sizeof kInstruction - 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return n / seconds;
}

// A socket bound to a free loopback port, with the receive buffer TUDPRecv
// asks for, so losses compare fairly.
int plainSocket(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int bufferBytes = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  port = ntohs(a.sin_port);
  return fd;
}

// (a): one blocking recv per datagram, nothing else. Its socket gets the
// same receive buffer as TUDPRecv's, so losses compare fairly.
long plainLoop(int n, double rate, double& received, double& offered) {
  Arrivals arrivals;
  uint16_t port = 0;
  const int fd = plainSocket(port);
  timeval timeout{0, 300000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::atomic<bool> sent{false};
  std::thread receiver([&] {
    char buf[2048];
    for (;;) {
      if (::recv(fd, buf, sizeof buf, 0) >= 0)
        arrivals.Note();
      else if (sent)
        break;  // timed out after the last datagram
    }
  });
  offered = offer(port, n, rate);
  sent = true;
  receiver.join();
  ::close(fd);
  received = arrivals.Rate();
  return n - arrivals.count;
}

// Receive capacity without a sender competing for the processor: the
// socket's buffer is filled first, then drained. Returns datagrams/s.
double plainDrain(int n) {
  uint16_t port = 0;
  const int fd = plainSocket(port);
  offer(port, n, 0);
  char buf[2048];
  int got = 0;
  const auto start = Clock::now();
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) ++got;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return got / seconds;
}

// A formula instrument that notes when its result arrives.
class BenchElement : public TMXElementBase {
 public:
  BenchElement(const char* source, Arrivals* arrivals) : arrivals_(arrivals) {
    MXCSource = source;
    SourceType = stFormula;
    HasScreenUpdate = true;
  }
  void ResultUpdate(double v) override {
    TMXElementBase::ResultUpdate(v);
    if (arrivals_) arrivals_->Note();
  }

 private:
  Arrivals* arrivals_;
};

void print(const char* what, double rate, double offered, long lost, int sent) {
  std::printf("%-36s %9.0f datagrams/s received (offered %9.0f/s), lost %ld of %d\n", what, rate, offered, lost, sent);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);

  TTerminal terminal;
  Arrivals decoded;
  std::vector<std::unique_ptr<BenchElement>> elements;
  for (const char* src : {"#5*2+1", "min(#5;#6;3)", "(#5+#6)*(#5-#6)/2", "-#5+1", "#5/4", "max(#5;#6)", "#5^2",
                          "#5>=#6", "(#5-1)*(#5+1)", "pi()*#5*#5"})
    elements.push_back(std::make_unique<BenchElement>(src, elements.empty() ? &decoded : nullptr));
  CompileAndInit(terminal);

  auto* port = TUDPRecv::ElemCreate();
  port->SetIP("127.0.0.1");
  port->SetPort("0");
  terminal.Connect();
  if (!terminal.Connected) {
    std::printf("TUDPRecv could not bind 127.0.0.1\n");
    return 1;
  }
  auto viaPort = [&](int n, double rate, double& received, double& offered) {
    decoded.Reset();
    offered = offer(port->LocalPort(), n, rate);
    decoded.WaitQuiet();
    received = decoded.Rate();
    return n - decoded.count.load();
  };

  // Both receivers in turn, five times; the best run of each is the one
  // least disturbed by whatever else the machine does.
  double a = 0, b = 0, offeredA = 0, offeredB = 0;
  long lostA = 0, lostB = 0;
  for (int round = 0; round < 5; ++round) {
    double rate, offered;
    long lost = plainLoop(kDatagrams, 0, rate, offered);
    if (rate > a) a = rate, offeredA = offered, lostA = lost;
    // A fresh connection per round, as the plain loop gets a fresh socket
    // and thread.
    terminal.Disconnect();
    terminal.Connect();
    lost = viaPort(kDatagrams, 0, rate, offered);
    if (rate > b) b = rate, offeredB = offered, lostB = lost;
  }
  print("(a) plain recv loop:", a, offeredA, lostA, kDatagrams);
  print("(b) TUDPRecv + 10 formulas:", b, offeredB, lostB, kDatagrams);
  std::printf("ratio b/a: %.3f (goal >= 0.9)\n", a > 0 ? b / a : 0.0);

  // Capacity of each receiver alone (best of 20 drains of a full buffer).
  constexpr int kDrain = 1000;
  double drainA = 0, drainB = 0;
  for (int round = 0; round < 20; ++round) {
    drainA = std::max(drainA, plainDrain(kDrain));
    terminal.Disconnect();
    port->Connect();  // bound, not yet receiving
    decoded.Reset();
    offer(port->LocalPort(), kDrain, 0);
    const auto start = Clock::now();
    port->StartReceive();
    while (decoded.count < kDrain && Clock::now() - start < std::chrono::seconds(2)) std::this_thread::yield();
    const double seconds = static_cast<double>(decoded.lastNs - start.time_since_epoch().count()) * 1e-9;
    if (decoded.count == kDrain) drainB = std::max(drainB, kDrain / seconds);
    port->Disconnect();
    terminal.Connect();
  }
  std::printf("capacity alone (draining a full buffer): plain %.0f/s, TUDPRecv + 10 formulas %.0f/s, ratio %.3f\n",
              drainA, drainB, drainA > 0 ? drainB / drainA : 0.0);

  // The offer held at 80 % of (a), about two seconds: TUDPRecv must lose
  // nothing. The plain loop at the same offer shows what the machine loses.
  const int pacedCount = static_cast<int>(0.8 * a * 2.0);
  double rate, offered;
  const long lostPlain = plainLoop(pacedCount, 0.8 * a, rate, offered);
  print("(a) plain recv loop at 80 % of (a):", rate, offered, lostPlain, pacedCount);
  const long lostPort = viaPort(pacedCount, 0.8 * a, rate, offered);
  print("(b) TUDPRecv at 80 % of (a):", rate, offered, lostPort, pacedCount);
  std::printf("lost by TUDPRecv at 80 %% of (a): %ld (goal 0)\n", lostPort);

  terminal.Disconnect();
  TMXPort::ClearPorts();
  return 0;
}
