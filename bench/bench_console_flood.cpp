// What a flood of console text costs the UI thread. A decoding thread feeds
// channel-0 instructions through the decoder as fast as it can (for the
// terminal: a receive thread its raw characters) while the UI
// thread runs its 10 ms turns; each turn's sheet update and the repaint it
// causes are timed (the sheet's Turn, as the receive turn calls it: what the
// user gets, at most about 30 screen updates a second), with the sheet shown and hidden, on a quiet machine and
// with a second busy process beside it. Goal: at most 5 ms per turn (p99)
// in every row.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <ctime>
#include <vector>

#include "BenchOut.h"
#include "Load.h"
#include "link/MonitorLog.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "shell/MonitorSheets.h"
#include "shell/TextView.h"

namespace {

struct Scenario {
  const char* name;
  std::string instruction;  // for the terminal: the chunk a read returns
  bool terminal = false;
  // The terminal's view: 0 the classic one (fed through TTerm), 1 "Zeilen"
  // and 2 "Hex" (fed through the monitor log).
  int view = 0;
};

struct Figures {
  double medianMs = 0;
  double p99Ms = 0;
  double maxMs = 0;
  double megabytesPerSecond = 0;
  // UI-thread CPU of the slowest 1 % of turns, split into the sheet's update
  // and the repaint it causes: what the turn costs without the waits a busy
  // machine adds.
  double p99UpdateCpuMs = 0;
  double p99PaintCpuMs = 0;
  size_t logBytes = 0;  // what the monitor log held at the end
  int screenRows = 0;   // and the screen
};

enum class Mode { Shown, Hidden };

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Figures run(const Scenario& s, Mode mode, int turns) {
  TTerminal terminal;
  TCons cons;
  TTerm term;
  TMonitorLog monitor;
  cons.Active = true;
  term.Active = true;
  terminal.Console = &cons;
  QWidget window;
  window.resize(954, 463);
  QWidget* sheet = nullptr;
  std::function<void()> screenUpdate;
  if (s.terminal) {
    auto* t = new TTerminalSheet(&window, term, monitor);
    t->ComboView->setCurrentIndex(s.view);
    screenUpdate = [t] { t->Turn(); };
    sheet = t;
  } else {
    auto* c = new TConsoleSheet(&window, cons);
    screenUpdate = [c] { c->Turn(); };
    sheet = c;
  }
  sheet->setGeometry(window.rect());
  window.show();
  if (mode == Mode::Hidden) sheet->hide();
  QApplication::processEvents();

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytes{0};
  std::thread producer([&] {
    int token = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      for (int i = 0; i < 64; ++i) {
        if (s.terminal && s.view == 0) {
          term.Add(s.instruction);
          continue;
        }
        if (s.terminal) {
          monitor.Add(TMonitorLog::TDir::Received, s.instruction, false);
          continue;
        }
        TDecoderLockGuard lock(terminal, &token);
        terminal.Decoder(s.instruction);
      }
      bytes.fetch_add(64 * s.instruction.size(), std::memory_order_relaxed);
    }
  });

  std::vector<double> ms, updateCpu, paintCpu;
  QElapsedTimer wall;
  wall.start();
  for (int turn = 0; turn < turns; ++turn) {
    QThread::msleep(10);
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadCpuMs();
    screenUpdate();
    const double cpu1 = threadCpuMs();
    QApplication::processEvents();  // the repaint the update causes
    ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    updateCpu.push_back(cpu1 - cpu0);
    paintCpu.push_back(threadCpuMs() - cpu1);
  }
  stop = true;
  producer.join();
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  std::sort(ms.begin(), ms.end());
  Figures f;
  f.medianMs = ms[ms.size() / 2];
  f.p99Ms = ms[ms.size() * 99 / 100];
  f.maxMs = ms.back();
  std::sort(updateCpu.begin(), updateCpu.end());
  std::sort(paintCpu.begin(), paintCpu.end());
  f.p99UpdateCpuMs = updateCpu[updateCpu.size() * 99 / 100];
  f.p99PaintCpuMs = paintCpu[paintCpu.size() * 99 / 100];
  f.megabytesPerSecond = static_cast<double>(bytes.load()) / 1e6 / seconds;
  f.logBytes = monitor.BytesKept();
  if (auto* t = dynamic_cast<TTerminalSheet*>(sheet)) f.screenRows = t->Memo1->lineCount();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TBenchOut out(argc, argv);
  // --rows=TEXT runs only the rows whose input names contain TEXT (for a
  // profile of one kind of flood).
  std::string only;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--rows=")) only = argv[i] + 7;
  const std::string text250(250, 'x');
  std::string lines4k;  // device lines as a read returns them
  for (int i = 0; lines4k.size() < 4096; ++i) lines4k += "Temperatur " + std::to_string(i) + ": 21,5 \xC2\xB0" "C\r\n";
  lines4k.resize(4096);
  const Scenario scenarios[] = {
      {"no line end, 250 characters each", "#0S" + text250 + ";"},
      {"short lines", "#0SWert=12,5\\n;"},
      {"long lines ended by CR LF", "#0S" + std::string(240, 'y') + "\r\n;"},
      {"numbers on one line", "#0F12,345;"},
      {"terminal: 4 KB reads", std::string(4096, 't'), true},
      {"terminal Zeilen: 4 KB reads", lines4k, true, 1},
      {"terminal Hex: 4 KB reads", lines4k, true, 2},
  };
  const int turns = 300;  // 3 s of turns per row
  std::printf("UI thread per 10 ms turn under a console or terminal flood (offscreen, %d turns)\n", turns);
  std::printf("%-36s %-8s %-7s %9s %9s %9s %10s %17s\n", "input", "sheet", "machine", "median", "p99", "max",
              "flood MB/s", "p99 CPU upd+paint");
  bool met = true;
  for (const Scenario& s : scenarios) {
    if (!only.empty() && std::string_view(s.name).find(only) == std::string_view::npos) continue;
    for (const auto& [mode, label] : {std::pair{Mode::Shown, "shown"}, std::pair{Mode::Hidden, "hidden"}})
    for (const bool loaded : {false, true}) {
      Figures f;
      if (loaded) {
        bench::SpinningProcess busy;
        f = run(s, mode, turns);
      } else {
        f = run(s, mode, turns);
      }
      std::printf("%-36s %-8s %-7s %7.2f ms %7.2f ms %7.2f ms %10.1f %6.2f+%6.2f ms\n", s.name, label,
                  loaded ? "loaded" : "quiet", f.medianMs, f.p99Ms, f.maxMs, f.megabytesPerSecond, f.p99UpdateCpuMs,
                  f.p99PaintCpuMs);
      if (f.p99Ms > 5.0) met = false;
      // The monitor's bounds hold under the flood: its log, its screen.
      if (f.logBytes > TMonitorLog::DefaultCapacity || f.screenRows > TTerminalSheet::MaxScreenRows) {
        std::printf("  bound broken: log %zu bytes, screen %d rows\n", f.logBytes, f.screenRows);
        met = false;
      }
      const std::string name =
          std::string("console_flood/") + s.name + "/" + label + (loaded ? "/loaded" : "");
      out.Add(name + "/median", f.medianMs, "ms");
      out.Add(name + "/p99", f.p99Ms, "ms", {{"goal_ms", 5.0}});
      out.Add(name + "/max", f.maxMs, "ms");
      out.Add(name + "/flood", f.megabytesPerSecond, "MB/s");
    }
  }
  std::printf("goal: p99 of a turn <= 5 ms with the sheet shown or hidden, quiet or loaded: %s\n",
              met ? "met" : "MISSED");
  return 0;
}
