// The file recorder at the rates a link delivers, over loopback UDP.
//
// A sender thread offers "#5F<n>;" for n = 1, 2, ... to a TUDPRecv port;
// a formula instrument on #5 hands each value to a recorder, connected
// through the terminal as the program does (its 400 ms screen tick runs in
// this thread's event loop). Afterwards the file is read back: its value
// lines must be exactly 1 1, 2 2, ... for every value the decoder saw.
//
//  1. Paced at 50,000 instructions/s for 10 s, once without and once with
//     the recorder: lines in the file = values sent, in order, and the
//     receive thread's processor time per value side by side (ratio).
//  2. As fast as one sender goes: what the link carried, what the recorder
//     wrote, and what it counted as lost (goal 0).
//
// Only 127.0.0.1 is ever addressed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "BenchOut.h"
#include "Parser/Calculate.h"
#include "instruments/Recorder.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t threadCpuNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The recorder as the panel's recorder drives it, on channel 5. It also
// reads the receive thread's processor clock at the first value and at the
// `expected`-th, so the thread's cost per value is known without a clock
// read per value.
class RecorderElement : public TMXElementBase {
 public:
  RecorderElement(bool record, QString file) : record_(record), file_(std::move(file)) {
    MXCSource = "#5";
    SourceType = stFormula;
    HasScreenUpdate = true;
    StartStopNotify = true;
  }
  void ResultUpdate(double v) override {
    TMXElementBase::ResultUpdate(v);
    if (record_) Recorder.Push(v);
    const long c = count.load(std::memory_order_relaxed) + 1;
    if (c == 1) firstCpu = threadCpuNs();
    if (c == expected) lastCpu = threadCpuNs();
    count.store(c, std::memory_order_release);
  }
  void ScreenUpdate() override {
    if (!record_) return;
    const auto t0 = Clock::now();
    Recorder.Tick();
    tickMaxMs = std::max(tickMaxMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  void StreamStart() override {
    if (record_ && !Recorder.Start(file_)) std::printf("cannot open %s\n", qPrintable(file_));
  }
  void StreamStop() override {
    if (!record_) return;
    const auto t0 = Clock::now();
    Recorder.Stop();
    stopMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  double CpuNsPerValue() const {
    return expected > 1 && lastCpu > firstCpu ? double(lastCpu - firstCpu) / double(expected - 1) : 0.0;
  }

  TRecorder Recorder;
  std::atomic<long> count{0};
  long expected = 0;
  int64_t firstCpu = 0, lastCpu = 0;
  double tickMaxMs = 0, stopMs = 0;  // the UI thread's share

 private:
  bool record_;
  QString file_;
};

// Sends "#5F1;" ... "#5F<n>;" to 127.0.0.1:port, paced to `rate` per
// second in 1 ms steps (rate 0: as fast as possible); returns the rate
// offered.
double offer(uint16_t port, long n, double rate) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto start = Clock::now();
  char text[32];
  for (long i = 1; i <= n; ++i) {
    if (rate > 0) {
      const auto due = start + std::chrono::microseconds(int64_t(double(i - 1) / rate * 1e6) / 1000 * 1000);
      if (Clock::now() < due) std::this_thread::sleep_until(due);
    }
    const int len = std::snprintf(text, sizeof text, "#5F%ld;", i);
    while (::sendto(fd, text, size_t(len), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      std::this_thread::yield();  // the system's buffer is full: the same datagram again
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return double(n) / seconds;
}

struct Result {
  long sent = 0, decoded = 0, lines = 0;
  bool ordered = false;
  uint64_t lost = 0;
  double offered = 0, cpuNsPerValue = 0;
  double tickMaxMs = 0, stopMs = 0;
};

// Reads the file back: after the header, value lines "k v", numbered
// k = 1, 2, ... without a gap, their values rising as they were sent.
void readBack(const QString& name, Result& r) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return;
  QByteArray all = f.readAll();
  all.append('\0');
  const char* p = all.constData();
  const char* end = p + all.size() - 1;
  p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
  if (!p) return;
  ++p;  // past the header
  long k = 0, last = 0;
  bool ordered = true;
  while (p < end) {
    char* next = nullptr;
    const long number = std::strtol(p, &next, 10);
    const long value = std::strtol(next, &next, 10);
    ordered = ordered && number == k + 1 && value > last && *next == '\n';
    if (*next != '\n') break;
    ++k;
    last = value;
    p = next + 1;
  }
  r.lines = k;
  r.ordered = ordered && p == end;
}

Result run(TTerminal& terminal, TUDPRecv* port, bool record, long n, double rate, const QString& file) {
  auto element = std::make_unique<RecorderElement>(record, file);
  element->expected = n;
  CompileAndInit(terminal);
  terminal.Connect();
  Result r;
  r.sent = n;
  if (!terminal.Connected) {
    std::printf("TUDPRecv could not bind 127.0.0.1\n");
    return r;
  }
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    r.offered = offer(port->LocalPort(), n, rate);
    sent = true;
  });
  // The UI thread's life: the 400 ms screen tick and the 10 ms turn, until
  // nothing has arrived for half a second after the last was sent.
  long seen = -1;
  auto quietSince = Clock::now();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const long c = element->count.load();
    if (c != seen) {
      seen = c;
      quietSince = Clock::now();
    } else if (sent && (c >= n || Clock::now() - quietSince > std::chrono::milliseconds(500))) {
      break;
    }
  }
  sender.join();
  terminal.Disconnect();
  r.decoded = element->count.load();
  r.cpuNsPerValue = element->CpuNsPerValue();
  r.lost = element->Recorder.Lost();
  r.tickMaxMs = element->tickMaxMs;
  r.stopMs = element->stopMs;
  if (record) readBack(file, r);
  element.reset();
  CompileAndInit(terminal);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchOut out(argc, argv);
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString file = dir.filePath("record.dat");

  TTerminal terminal;
  auto* port = TUDPRecv::ElemCreate();
  port->SetIP("127.0.0.1");
  port->SetPort("0");

  constexpr double kRate = 50'000;
  constexpr long kPaced = long(kRate * 10);
  const Result bare = run(terminal, port, false, kPaced, kRate, file);
  const Result rec = run(terminal, port, true, kPaced, kRate, file);
  const double ratio = bare.cpuNsPerValue > 0 ? rec.cpuNsPerValue / bare.cpuNsPerValue : 0.0;
  const bool pacedOk = rec.lines == rec.sent && rec.ordered && rec.lost == 0;
  std::printf("paced, %ld instructions at %.0f/s offered (goal %.0f/s for 10 s):\n", rec.sent, rec.offered, kRate);
  std::printf("  without recorder: decoded %ld, receive thread %.0f ns per value\n", bare.decoded,
              bare.cpuNsPerValue);
  std::printf("  with recorder:    decoded %ld, lines in file %ld, %s, lost %llu; receive thread %.0f ns per value\n",
              rec.decoded, rec.lines, rec.ordered ? "in order" : "NOT in order", (unsigned long long)rec.lost,
              rec.cpuNsPerValue);
  std::printf("  receive thread cost with/without recorder: %.2f\n", ratio);
  std::printf("  UI thread: longest screen tick in the recorder %.3f ms, the stop (last lines, close) %.3f ms "
              "(goal <= 5 ms)\n", rec.tickMaxMs, rec.stopMs);
  std::printf("  lines = values sent, in order, nothing lost: %s\n", pacedOk ? "met" : "MISSED");
  out.Add("recorder_paced_offered", rec.offered, "instructions/s");
  out.Add("recorder_paced_sent", double(rec.sent), "values");
  out.Add("recorder_paced_lines", double(rec.lines), "lines", {{"goal", double(rec.sent)}});
  out.Add("recorder_paced_recv_ns_per_value_bare", bare.cpuNsPerValue, "ns");
  out.Add("recorder_paced_recv_ns_per_value_recorder", rec.cpuNsPerValue, "ns");
  out.Add("recorder_paced_recv_cost_ratio", ratio, "ratio");
  out.Add("recorder_paced_ui_tick_max", rec.tickMaxMs, "ms", {{"goal_ms", 5}});

  constexpr long kFlood = 2'000'000;
  const Result flood = run(terminal, port, true, kFlood, 0, file);
  const bool floodOk = flood.lines == flood.decoded && flood.ordered && flood.lost == 0;
  std::printf("as fast as one sender goes, %ld instructions offered at %.0f/s:\n", flood.sent, flood.offered);
  std::printf("  decoded %ld (the link dropped %ld), lines in file %ld, %s, lost by the recorder %llu\n",
              flood.decoded, flood.sent - flood.decoded, flood.lines, flood.ordered ? "in order" : "NOT in order",
              (unsigned long long)flood.lost);
  std::printf("  UI thread: longest screen tick in the recorder %.3f ms, the stop %.3f ms\n", flood.tickMaxMs,
              flood.stopMs);
  std::printf("  lines = values decoded, nothing lost: %s\n", floodOk ? "met" : "MISSED");
  out.Add("recorder_flood_offered", flood.offered, "instructions/s");
  out.Add("recorder_flood_decoded", double(flood.decoded), "values");
  out.Add("recorder_flood_lines", double(flood.lines), "lines", {{"goal", double(flood.decoded)}});
  out.Add("recorder_flood_lost", double(flood.lost), "values", {{"goal", 0}});

  TMXPort::ClearPorts();
  return 0;
}
