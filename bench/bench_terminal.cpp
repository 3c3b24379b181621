// The terminal sheet at a terminal's cost: a device on a pseudo-terminal
// prints text lines to a serial port that the terminal watches, with the
// sheet shown and the receive turn running every 10 ms as in the program.
//  - Paced at 1 MB/s: CPU seconds per MB (the program, without the device's
//    writer) and repaints per second, beside the same run repainting on
//    every turn (what the sheet did before it kept to ~30 updates a second).
//    Goals: at most 0.5x the every-turn cost, at most ~30 repaints a second,
//    no gap of more than 50 ms between two repaints while text arrives.
//  - A 20 MB flood: what the port takes per second against a raw read loop
//    on the same kind of pseudo-terminal, in the same run. Goal: >= 0.6x.

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchOut.h"
#include "IngestFixtures.h"
#include "link/ComPort.h"
#include "link/MonitorLog.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "shell/MonitorSheets.h"
#include "shell/TextView.h"

namespace {

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Lines as a board prints them, 4 KB of them.
std::string deviceText() {
  std::string text;
  for (int i = 0; text.size() < 4096; ++i) text += "Temperatur " + std::to_string(i) + ": 21,5 Grad, Druck 1013 hPa\r\n";
  text.resize(4096);
  return text;
}

// Counts the repaints of the sheet's text and the longest pause between two.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      const qint64 now = clock.nsecsElapsed();
      maxGapMs = std::max(maxGapMs, static_cast<double>(now - last) / 1e6);
      last = now;
      ++paints;
    }
    return false;
  }
  QElapsedTimer clock;
  qint64 last = 0;
  int paints = 0;
  double maxGapMs = 0;
};

struct Figures {
  double megabytes = 0;
  double seconds = 0;
  double cpuPerMb = 0;  // the program's CPU seconds per MB, the writer's taken out
  double repaintsPerSecond = 0;
  double maxGapMs = 0;
};

// One run: the device writes `total` bytes, paced at `rate` bytes/s (0: as
// fast as the port takes them), while the UI thread turns.
Figures run(size_t total, double rate, int minUpdateMs) {
  TTerminalSheet::MinUpdateMs = minUpdateMs;
  bench::Pty pty;
  TTerminal terminal;
  TTerm term;
  TMonitorLog monitor;
  term.Active = true;
  QWidget window;
  window.resize(954, 463);
  auto* sheet = new TTerminalSheet(&window, term, monitor);
  sheet->setGeometry(window.rect());
  window.show();
  PaintCounter counter;
  counter.clock.start();
  sheet->Memo1->viewport()->installEventFilter(&counter);
  terminal.View.ReceiverTurn = [sheet] { sheet->Turn(); };
  TComPort::OpenSettleMs = 0;
  TComPort::ListDevices = [] { return std::vector<TComPort::TDeviceInfo>(); };
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(pty.path);
  TMXPort::SetTermOn(true);
  terminal.Connect();
  if (!terminal.Connected) {
    std::printf("the port did not open: %s\n", TMXPort::FailureText.c_str());
    std::exit(1);
  }
  QApplication::processEvents();

  const std::string text = deviceText();
  std::atomic<bool> done{false};
  double writerCpu = 0;
  const double cpuBefore = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  counter.paints = 0;  // those of showing the sheet do not count
  counter.maxGapMs = 0;
  counter.last = counter.clock.nsecsElapsed();
  std::thread writer([&] {
    const auto start = std::chrono::steady_clock::now();
    size_t written = 0;
    while (written < total) {
      if (rate > 0) {
        const auto due = start + std::chrono::duration<double>(static_cast<double>(written) / rate);
        std::this_thread::sleep_until(due);
      }
      const size_t n = std::min(text.size(), total - written);
      size_t off = 0;
      while (off < n) {
        const ssize_t w = ::write(pty.master, text.data() + off, n - off);
        if (w > 0) off += static_cast<size_t>(w);
      }
      written += n;
    }
    writerCpu = threadCpuSeconds();
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) loop.quit();
  });
  poll.start();
  loop.exec();
  writer.join();
  // What the pty still holds is read within a turn or two.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double cpu = cpuSeconds() - cpuBefore - writerCpu;
  terminal.Disconnect();
  TMXPort::SetTermOn(false);
  TMXPort::ClearPorts();

  Figures f;
  f.megabytes = static_cast<double>(total) / 1e6;
  f.seconds = seconds;
  f.cpuPerMb = cpu / f.megabytes;
  f.repaintsPerSecond = counter.paints / seconds;
  f.maxGapMs = counter.maxGapMs;
  return f;
}

// A raw read loop on a pseudo-terminal: what the machine can move.
double rawMegabytesPerSecond(size_t total) {
  bench::Pty pty;
  const std::string text = deviceText();
  std::atomic<size_t> got{0};
  std::thread reader([&] {
    char buf[16384];
    while (got.load(std::memory_order_relaxed) < total) {
      const ssize_t n = ::read(pty.slave, buf, sizeof buf);
      if (n > 0) got.fetch_add(static_cast<size_t>(n), std::memory_order_relaxed);
    }
  });
  QElapsedTimer wall;
  wall.start();
  size_t written = 0;
  while (written < total) {
    const size_t n = std::min(text.size(), total - written);
    const ssize_t w = ::write(pty.master, text.data(), n);
    if (w > 0) written += static_cast<size_t>(w);
  }
  reader.join();
  return static_cast<double>(total) / 1e6 / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TBenchOut out(argc, argv);
  bool met = true;

  // Paced: 1 MB/s for 5 s, ~30 updates a second against every turn.
  const size_t paced = 5'000'000;
  const Figures everyTurn = run(paced, 1e6, 0);
  const Figures kept = run(paced, 1e6, 33);
  std::printf("terminal sheet shown, 1 MB/s of text lines for %.0f s (offscreen)\n", paced / 1e6);
  std::printf("%-30s %10s %12s %12s\n", "", "CPU s/MB", "repaints/s", "max gap");
  for (const auto& [label, f] : {std::pair{"repaint every turn (before)", everyTurn}, std::pair{"~30 updates a second", kept}})
    std::printf("%-30s %10.3f %12.1f %9.1f ms\n", label, f.cpuPerMb, f.repaintsPerSecond, f.maxGapMs);
  const double cpuRatio = kept.cpuPerMb / everyTurn.cpuPerMb;
  const bool cpuMet = cpuRatio <= 0.5;
  const bool rateMet = kept.repaintsPerSecond <= 33;
  const bool gapMet = kept.maxGapMs <= 50;
  std::printf("goal: CPU per MB <= 0.5x repainting every turn: %.2fx %s\n", cpuRatio, cpuMet ? "met" : "MISSED");
  std::printf("goal: at most ~30 repaints a second: %.1f %s\n", kept.repaintsPerSecond, rateMet ? "met" : "MISSED");
  std::printf("goal: a line shows within 50 ms (longest pause between repaints): %.1f ms %s\n", kept.maxGapMs,
              gapMet ? "met" : "MISSED");
  met = met && cpuMet && rateMet && gapMet;
  out.Add("terminal/paced/cpu_per_mb", kept.cpuPerMb, "s/MB");
  out.Add("terminal/paced/cpu_per_mb_every_turn", everyTurn.cpuPerMb, "s/MB");
  out.Add("terminal/paced/cpu_ratio", cpuRatio, "x", {{"goal_max", 0.5}});
  out.Add("terminal/paced/repaints_per_second", kept.repaintsPerSecond, "1/s", {{"goal_max", 33}});
  out.Add("terminal/paced/max_gap", kept.maxGapMs, "ms", {{"goal_ms", 50}});

  // Flood: 20 MB as fast as the port takes them, against a raw read loop,
  // alternating, medians of three.
  const size_t flood = 20'000'000;
  std::vector<double> meridax, raw, cpu;
  for (int round = 0; round < 3; ++round) {
    const Figures f = run(flood, 0, 33);
    meridax.push_back(f.megabytes / f.seconds);
    cpu.push_back(f.cpuPerMb);
    raw.push_back(rawMegabytesPerSecond(flood));
  }
  const double ratio = median(meridax) / median(raw);
  const bool floodMet = ratio >= 0.6;
  std::printf("20 MB flood (medians of 3): terminal %.1f MB/s (%.4f CPU s/MB), raw read loop %.1f MB/s\n",
              median(meridax), median(cpu), median(raw));
  std::printf("goal: flood >= 0.6x the raw read loop: %.2fx %s\n", ratio, floodMet ? "met" : "MISSED");
  met = met && floodMet;
  out.Add("terminal/flood/rate", median(meridax), "MB/s");
  out.Add("terminal/flood/raw_rate", median(raw), "MB/s");
  out.Add("terminal/flood/ratio", ratio, "x", {{"goal_min", 0.6}});
  out.Add("terminal/flood/cpu_per_mb", median(cpu), "s/MB");
  std::printf("all terminal goals: %s\n", met ? "met" : "MISSED");
  return 0;
}
