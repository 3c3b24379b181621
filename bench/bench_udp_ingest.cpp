// Ingest of instructions over loopback UDP, side by side in one run.
//
// Capacity, the figure with a goal: a full socket buffer of "#5F12,3;"
// datagrams is drained by
//  (f) the fair bound: a bare recvmmsg loop (batches of 64) that frames each
//      datagram as the port does, counts the instructions and drops them;
//  (p) a TUDPRecv whose channel feeds 10 formula instruments.
// The two take turns for many rounds, so a noisy, shared machine slows both
// alike; the figures are medians, the ratio the median of the per-round
// ratios. Goal: p/f >= 0.8.
//
// Streaming, with a sender competing for the processor:
//  (a) a plain blocking recv loop, one datagram per call;
//  (b) TUDPRecv + 10 formulas;
// and both again with the offer held at 80 % of (a): TUDPRecv must lose
// nothing. Only 127.0.0.1 is ever addressed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchOut.h"
#include "IngestFixtures.h"

using bench::loopback;
using bench::median;
using bench::verdict;
#include "Parser/Calculate.h"
#include "link/Framing.h"
#include "link/UDPPorts.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDatagrams = 100000;
constexpr int kStreamRounds = 3;
constexpr int kDrainRounds = 31;
constexpr unsigned kBatch = 64;
constexpr double kRatioGoal = 0.8;
const char kInstruction[] = "#5F12,3;";

// Keeps the calling thread, and the threads it starts meanwhile, on the one
// processor it runs on. Whether a receiving thread runs on the sender's
// processor or another changes the system's cost of a datagram by up to
// half here, and would otherwise fall on either side by chance. On the
// sender's own processor that cost is lowest, so the bound is as tight as it
// gets.
class OneProcessor {
 public:
  OneProcessor() {
    CPU_ZERO(&before_);
    const int cpu = ::sched_getcpu();
    pinned_ = cpu >= 0 && ::sched_getaffinity(0, sizeof before_, &before_) == 0;
    if (!pinned_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneProcessor() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t before_;
  bool pinned_ = false;
};

// Counts the instructions that reached the receiver and when the first and
// the last arrived. When the count to expect is known, only the first and
// that last arrival read the clock: a clock read costs a tenth of a
// datagram's way through the system, which the receivers must not be charged
// per datagram. Noted by one thread at a time; read from any.
struct Arrivals {
  std::atomic<long> count{0};
  std::atomic<long> expected{0};
  std::atomic<int64_t> firstNs{0};
  std::atomic<int64_t> lastNs{0};
  void Note() {
    const long c = count.load(std::memory_order_relaxed) + 1;
    const long e = expected.load(std::memory_order_relaxed);
    if (c == 1 || e == 0 || c == e) {
      const int64_t now = Clock::now().time_since_epoch().count();
      if (c == 1) firstNs.store(now, std::memory_order_relaxed);
      lastNs.store(now, std::memory_order_relaxed);
    }
    count.store(c, std::memory_order_release);
    if (c == e) {
      std::lock_guard<std::mutex> lock(mutex_);
      all_.notify_all();
    }
  }
  // Waits (without taking a processor) until the expected count is in, at
  // most `timeout`.
  void WaitAll(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    all_.wait_for(lock, timeout, [this] { return count.load(std::memory_order_acquire) >= expected.load(); });
  }
  void Reset(long expect = 0) {
    count = 0;
    expected = expect;
    firstNs = 0;
    lastNs = 0;
  }
  // From the first arrival to the last, so neither side's start-up counts;
  // 0 when fewer than expected came.
  double Rate() const {
    const long c = count.load(std::memory_order_acquire);
    const double seconds = static_cast<double>(lastNs - firstNs) * 1e-9;
    if (c < expected || c < 2 || seconds <= 0) return 0.0;
    return static_cast<double>(c - 1) / seconds;
  }
  // Waits until nothing has arrived for 300 ms.
  void WaitQuiet() const {
    long seen = -1;
    while (seen != count.load()) {
      seen = count.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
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
// asks for, so losses and capacities compare fairly.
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

// (a): one blocking recv per datagram, nothing else.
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

// How many of our datagrams one receive buffer holds: offered far more than
// fit, with nobody reading.
int bufferCapacity() {
  uint16_t port = 0;
  const int fd = plainSocket(port);
  offer(port, 50000, 0);
  char buf[64];
  int got = 0;
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) ++got;
  ::close(fd);
  return got;
}

// (f): a socket filled with n datagrams, drained on its own thread with
// recvmmsg in batches of 64, each datagram framed as TUDPRecv frames it. The
// thread waits until Go, as TUDPRecv's waits for StartReceive.
class FairBound {
 public:
  FairBound() : fd_(plainSocket(port_)) { thread_ = std::thread([this] { drain(); }); }
  void Fill(int n) {
    arrivals_.Reset(n);
    offer(port_, n, 0);
  }
  ~FairBound() {
    Go();
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  void Go() {
    go_ = true;
    go_.notify_one();
  }
  // Waits for the drain; instructions/s, and how many it framed.
  double Finish(long& found) {
    thread_.join();
    found = arrivals_.count;
    return arrivals_.Rate();
  }

 private:
  void drain() {
    constexpr size_t Slot = MaxInstructionLength + 1;
    std::vector<char> storage(kBatch * Slot);
    std::vector<iovec> iov(kBatch);
    std::vector<mmsghdr> msgs(kBatch);
    for (unsigned i = 0; i < kBatch; ++i) {
      iov[i] = {storage.data() + i * Slot, Slot};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    go_.wait(false);
    for (;;) {
      const int got = ::recvmmsg(fd_, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
      if (got <= 0) break;
      for (int i = 0; i < got; ++i)
        if (!FrameDatagram(storage.data() + static_cast<size_t>(i) * Slot, msgs[static_cast<size_t>(i)].msg_len)
                 .empty())
          arrivals_.Note();
    }
  }

  uint16_t port_ = 0;
  int fd_;
  std::atomic<bool> go_{false};
  Arrivals arrivals_;
  std::thread thread_;
};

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
  TBenchOut out(argc, argv);
  QCoreApplication app(argc, argv);

  TTerminal terminal;
  Arrivals decoded;
  std::vector<std::unique_ptr<BenchElement>> elements;
  for (const char* src : bench::TenFormulas)
    elements.push_back(std::make_unique<BenchElement>(src, elements.empty() ? &decoded : nullptr));
  CompileAndInit(terminal);

  auto* port = TUDPRecv::ElemCreate();
  port->SetIP("127.0.0.1");
  port->SetPort("0");

  // ---- Capacity: draining a full buffer, (f) and (p) in turns ----
  // Nine tenths of what a buffer holds, so no datagram is dropped on the way
  // in and both sides drain the same count.
  const int drainCount = bufferCapacity() * 9 / 10;
  std::vector<double> fair, viaPort, ratios;
  long drainLostFair = 0, drainLostPort = 0;
  for (int round = 0; round < kDrainRounds; ++round) {
    OneProcessor pin;
    port->Connect();  // bound, not yet receiving
    if (!port->Connected) {
      std::printf("TUDPRecv could not bind 127.0.0.1\n");
      return 1;
    }
    FairBound bound;
    // Each side's buffer is filled right before it is drained, and the first
    // in turn changes every round.
    long found = 0;
    double f = 0, p = 0;
    auto drainPort = [&] {
      decoded.Reset(drainCount);
      offer(port->LocalPort(), drainCount, 0);
      port->StartReceive();
      decoded.WaitAll(std::chrono::seconds(2));
      p = decoded.Rate();
    };
    auto drainFair = [&] {
      bound.Fill(drainCount);
      bound.Go();
      f = bound.Finish(found);
    };
    if (round % 2) {
      drainPort();
      drainFair();
    } else {
      drainFair();
      drainPort();
    }
    drainLostFair += drainCount - found;
    drainLostPort += drainCount - decoded.count;
    port->Disconnect();
    if (f > 0 && p > 0) {
      fair.push_back(f);
      viaPort.push_back(p);
      ratios.push_back(p / f);
    }
  }
  const double f = median(fair);
  const double p = median(viaPort);
  const double ratio = median(ratios);
  std::printf("capacity, draining a full buffer of %d datagrams (medians of %zu rounds):\n", drainCount,
              ratios.size());
  std::printf("(f) fair bound, recvmmsg x64 + framing: %10.0f instructions/s, lost %ld\n", f, drainLostFair);
  std::printf("(p) TUDPRecv + 10 formulas:             %10.0f instructions/s, lost %ld\n", p, drainLostPort);
  std::printf("ratio p/f: %.3f; goal >= %.1f (%s)\n", ratio, kRatioGoal, verdict(ratio >= kRatioGoal));
  out.Add("udp_drain_fair_bound", f, "instructions/s");
  out.Add("udp_drain_tudprecv_10_formulas", p, "instructions/s");
  out.Add("udp_drain_ratio_tudprecv_to_fair_bound", ratio, "ratio", {{"goal", kRatioGoal}});
  out.Add("udp_drain_lost_fair_bound", static_cast<double>(drainLostFair), "datagrams");
  out.Add("udp_drain_lost_tudprecv", static_cast<double>(drainLostPort), "datagrams", {{"goal", 0}});

  // ---- Streaming: (a) and (b) in turns, a sender competing ----
  terminal.Connect();
  if (!terminal.Connected) {
    std::printf("TUDPRecv could not bind 127.0.0.1\n");
    return 1;
  }
  auto stream = [&](int n, double rate, double& received, double& offered) {
    decoded.Reset();
    offered = offer(port->LocalPort(), n, rate);
    decoded.WaitQuiet();
    received = decoded.Rate();
    return n - decoded.count.load();
  };
  std::vector<double> rateA, rateB, offeredA, offeredB;
  long lostA = 0, lostB = 0;
  for (int round = 0; round < kStreamRounds; ++round) {
    double rate, offered;
    lostA += plainLoop(kDatagrams, 0, rate, offered);
    rateA.push_back(rate);
    offeredA.push_back(offered);
    // A fresh connection per round, as the plain loop gets a fresh socket
    // and thread.
    terminal.Disconnect();
    terminal.Connect();
    lostB += stream(kDatagrams, 0, rate, offered);
    rateB.push_back(rate);
    offeredB.push_back(offered);
  }
  const double a = median(rateA);
  const double b = median(rateB);
  std::printf("streaming, %d datagrams as fast as one sender goes (medians of %d rounds, losses summed):\n",
              kDatagrams, kStreamRounds);
  print("(a) plain recv loop:", a, median(offeredA), lostA, kDatagrams * kStreamRounds);
  print("(b) TUDPRecv + 10 formulas:", b, median(offeredB), lostB, kDatagrams * kStreamRounds);
  std::printf("ratio b/a: %.3f (bound by the sender, for information)\n", a > 0 ? b / a : 0.0);
  out.Add("udp_stream_plain_recv", a, "datagrams/s");
  out.Add("udp_stream_tudprecv_10_formulas", b, "datagrams/s");
  out.Add("udp_stream_ratio_tudprecv_to_plain", a > 0 ? b / a : 0.0, "ratio");
  out.Add("udp_stream_lost_plain_recv", static_cast<double>(lostA), "datagrams");
  out.Add("udp_stream_lost_tudprecv", static_cast<double>(lostB), "datagrams");

  // The offer held at 80 % of (a), about two seconds: TUDPRecv must lose
  // nothing. The plain loop at the same offer shows what the machine loses.
  const int pacedCount = static_cast<int>(0.8 * a * 2.0);
  double rate, offered;
  const long lostPlain = plainLoop(pacedCount, 0.8 * a, rate, offered);
  print("(a) plain recv loop at 80 % of (a):", rate, offered, lostPlain, pacedCount);
  out.Add("udp_paced_plain_recv", rate, "datagrams/s", {{"offered", offered}});
  out.Add("udp_paced_lost_plain_recv", static_cast<double>(lostPlain), "datagrams");
  const long lostPort = stream(pacedCount, 0.8 * a, rate, offered);
  print("(b) TUDPRecv at 80 % of (a):", rate, offered, lostPort, pacedCount);
  out.Add("udp_paced_tudprecv_10_formulas", rate, "datagrams/s", {{"offered", offered}});
  std::printf("lost by TUDPRecv at 80 %% of (a): %ld; goal 0 (%s)\n", lostPort, verdict(lostPort == 0));
  out.Add("udp_paced_lost_tudprecv", static_cast<double>(lostPort), "datagrams", {{"goal", 0}});

  terminal.Disconnect();
  TMXPort::ClearPorts();
  return 0;
}
