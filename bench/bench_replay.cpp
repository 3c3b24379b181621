// A replay "so schnell wie möglich" against UDP ingest of the same project,
// side by side in one run.
//
//  (u) a TUDPRecv draining a full socket buffer of "#5F12,3;" datagrams, as
//      bench_udp_ingest measures its capacity;
//  (r) a TReplayPort playing a capture of as many received instructions
//      (plain text), and again gzip-compressed (z);
// each into the same 10 formula instruments on channel 5. Rates count from
// the first result to the last, so neither side's start-up is charged. The
// sides take turns for several rounds; figures are medians, the ratio the
// median of the per-round ratios. Goal: r/u >= 1 (a replay never slower
// than the link it stands in for). Only 127.0.0.1 is ever addressed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchOut.h"
#include "IngestFixtures.h"
#include "Parser/Calculate.h"
#include "link/ReplayPort.h"
#include "link/UDPPorts.h"

using bench::loopback;
using bench::median;
using bench::verdict;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
constexpr double kRatioGoal = 1.0;
const char kInstruction[] = "#5F12,3;";

// Results of the first formula: how many, and when the first and last came
// (the decoding thread writes, the main thread reads once it is quiet).
class TimedElement : public bench::FormulaElement {
 public:
  using FormulaElement::FormulaElement;
  void ResultUpdate(double v) override {
    TMXElementBase::ResultUpdate(v);
    const long c = count.load(std::memory_order_relaxed) + 1;
    const int64_t now = Clock::now().time_since_epoch().count();
    if (c == 1) first.store(now, std::memory_order_relaxed);
    last.store(now, std::memory_order_relaxed);
    count.store(c, std::memory_order_release);
  }
  void Reset() {
    count = 0;
    first = 0;
    last = 0;
  }
  double Rate() const {
    const double seconds = static_cast<double>(last - first) * 1e-9;
    return count > 1 && seconds > 0 ? static_cast<double>(count - 1) / seconds : 0.0;
  }
  std::atomic<long> count{0};
  std::atomic<int64_t> first{0};
  std::atomic<int64_t> last{0};
};

void offer(uint16_t port, int n) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = loopback(port);
  for (int i = 0; i < n; ++i)
    (void)::sendto(fd, kInstruction, sizeof kInstruction - 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// How many datagrams a receive buffer of TUDPRecv's size holds.
int bufferCapacity() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int bytes = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  offer(ntohs(a.sin_port), 50000);
  char buf[64];
  int got = 0;
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) ++got;
  ::close(fd);
  return got;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchOut out(argc, argv);
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;

  TTerminal terminal;
  std::vector<std::unique_ptr<bench::FormulaElement>> elements;
  auto* timed = new TimedElement(bench::TenFormulas.front());
  elements.emplace_back(timed);
  for (size_t i = 1; i < bench::TenFormulas.size(); ++i)
    elements.push_back(std::make_unique<bench::FormulaElement>(bench::TenFormulas[i]));
  CompileAndInit(terminal);

  // The same instructions, as many as the buffer holds, 1 ms apart in the
  // capture (which "so schnell wie möglich" ignores).
  int count = bufferCapacity() * 9 / 10;
  std::string capture = "MXCAP 1 2026-12-17T21:30:00.000+01:00 bench.mrdx\nP 1 UDP-Empfang 127.0.0.1:15005\n";
  for (int i = 0; i < count; ++i) capture += std::to_string(i * 1000) + " 1 E " + kInstruction + "\n";
  const std::string plainPath = dir.filePath("bench.mxcap").toStdString();
  const std::string gzPath = dir.filePath("bench.mxcap.gz").toStdString();
  std::ofstream(plainPath, std::ios::binary) << capture;
  gzFile gz = gzopen(gzPath.c_str(), "wb");
  gzwrite(gz, capture.data(), static_cast<unsigned>(capture.size()));
  gzclose(gz);

  auto* udp = TUDPRecv::ElemCreate();
  udp->SetIP("127.0.0.1");
  udp->SetPort("0");
  auto* replay = TReplayPort::ElemCreate();
  replay->SetSpeed(replay::Fastest);

  // Each port is opened and started on its own, as bench_udp_ingest does.
  auto drainUdp = [&]() -> double {
    timed->Reset();
    udp->Connect();
    if (!udp->Connected) return 0.0;
    offer(udp->LocalPort(), count);
    udp->StartReceive();
    waitUntil([&] { return timed->count.load() >= count; }, std::chrono::seconds(5));
    udp->Disconnect();
    return timed->count.load() >= count ? timed->Rate() : 0.0;
  };
  auto playReplay = [&](const std::string& path) -> double {
    replay->SetFile(path);
    timed->Reset();
    replay->Connect();
    if (!replay->Connected) return 0.0;
    replay->StartReceive();
    waitUntil([&] { return replay->Finished(); }, std::chrono::seconds(30));
    replay->Disconnect();
    return timed->count.load() == count ? timed->Rate() : 0.0;
  };

  std::vector<double> u, r, z, ratios;
  for (int round = 0; round < kRounds; ++round) {
    double ur = 0, rr = 0;
    if (round % 2) {
      rr = playReplay(plainPath);
      ur = drainUdp();
    } else {
      ur = drainUdp();
      rr = playReplay(plainPath);
    }
    z.push_back(playReplay(gzPath));
    if (ur > 0 && rr > 0) {
      u.push_back(ur);
      r.push_back(rr);
      ratios.push_back(rr / ur);
    }
  }
  // A long capture, for the steady rate of reading, pacing and decoding
  // (a full buffer above is over in a millisecond).
  constexpr int kLong = 500000;
  std::string longCapture = "MXCAP 1 2026-12-17T21:30:00.000+01:00 bench.mrdx\nP 1 UDP-Empfang 127.0.0.1:15005\n";
  for (int i = 0; i < kLong; ++i)
    longCapture += std::to_string(i * 1000) + " 1 E #5F" + std::to_string(i % 1000) + ",5;\n";
  const std::string longPath = dir.filePath("long.mxcap").toStdString();
  std::ofstream(longPath, std::ios::binary) << longCapture;
  const std::string longGzPath = dir.filePath("long.mxcap.gz").toStdString();
  gz = gzopen(longGzPath.c_str(), "wb");
  gzwrite(gz, longCapture.data(), static_cast<unsigned>(longCapture.size()));
  gzclose(gz);
  const int shortCount = count;
  std::vector<double> longPlain, longGz;
  for (int round = 0; round < 3; ++round) {
    count = kLong;
    longPlain.push_back(playReplay(longPath));
    longGz.push_back(playReplay(longGzPath));
  }
  count = shortCount;

  const double ratio = median(ratios);
  std::printf("%d instructions into 10 formulas on channel 5 (medians of %zu rounds):\n", count, ratios.size());
  std::printf("(u) TUDPRecv draining a full buffer:         %10.0f instructions/s\n", median(u));
  std::printf("(r) TReplayPort, so schnell wie möglich:     %10.0f instructions/s\n", median(r));
  std::printf("(z) the same capture gzip-compressed:        %10.0f instructions/s\n", median(z));
  std::printf("ratio r/u: %.2f; goal >= %.1f (%s)\n", ratio, kRatioGoal, verdict(ratio >= kRatioGoal));
  std::printf("a long capture of %d instructions (%.1f MB; medians of 3 rounds, for information):\n", kLong,
              static_cast<double>(longCapture.size()) / 1e6);
  std::printf("(r) plain:                                   %10.0f instructions/s\n", median(longPlain));
  std::printf("(z) gzip:                                    %10.0f instructions/s\n", median(longGz));
  out.Add("replay_long_plain_10_formulas", median(longPlain), "instructions/s");
  out.Add("replay_long_gzip_10_formulas", median(longGz), "instructions/s");
  out.Add("replay_udp_drain_10_formulas", median(u), "instructions/s");
  out.Add("replay_fastest_plain_10_formulas", median(r), "instructions/s");
  out.Add("replay_fastest_gzip_10_formulas", median(z), "instructions/s");
  out.Add("replay_ratio_to_udp_drain", ratio, "ratio", {{"goal", kRatioGoal}});
  TMXPort::ClearPorts();
  return ratios.empty() ? 1 : 0;
}
