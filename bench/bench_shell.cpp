// Shell benchmarks: the 400 ms screen tick over many displays, removing all
// ports of a large project (quitting, "Neu", "Öffnen"), and the time from
// starting the program to its first painted window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollArea>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "instruments/NumericDisp.h"
#include "link/Port.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "project/FileLoad.h"
#include "shell/InterfaceSheet.h"

namespace {

// A thousand numeric displays on one panel, all in the screen-update list,
// laid out in a grid and all of them visible in a scroll area large enough
// to show the whole panel: no display is covered, so each one is painted.
class Panel1000 {
 public:
  static constexpr int kColumns = 25, kWidth = 200, kHeight = 50;
  Panel1000() {
    auto* panel = new QWidget;
    panel->resize(kColumns * kWidth, 1000 / kColumns * kHeight);
    TMXElement::ElementParent = panel;
    for (int i = 0; i < 1000; ++i) {
      TMXNumericDisp* d = TMXNumericDisp::ElemCreate();
      d->move((i % kColumns) * kWidth, (i / kColumns) * kHeight);
      displays_.push_back(d);
    }
    TMXElementBase::DefineScreenUpdates();
    area_.setFrameShape(QFrame::NoFrame);
    area_.setWidget(panel);
    area_.resize(panel->size());
    area_.show();
    QApplication::processEvents();
  }
  ~Panel1000() {
    for (TMXNumericDisp* d : displays_) DestroyElement(d);
    TMXElement::ElementParent = nullptr;
  }
  // Every display gets a new value, as if each channel had changed.
  void changeAll() {
    value_ += 1.25;
    for (TMXNumericDisp* d : displays_) d->ResultUpdate(value_);
  }
  // True when every display lies in the visible part of the scroll area.
  bool allVisible() const {
    const QRect view = area_.viewport()->rect();
    for (const TMXNumericDisp* d : displays_)
      if (!view.contains(QRect(d->mapTo(area_.viewport(), QPoint(0, 0)), d->size()))) return false;
    return true;
  }
  TTerminal terminal;

 private:
  QScrollArea area_;
  std::vector<TMXNumericDisp*> displays_;
  double value_ = 0.0;
};

// The 400 ms tick with the repaint it causes. Goal: at most 10 ms CPU.
void BM_ScreenUpdate1000(benchmark::State& state) {
  Panel1000 p;
  if (!p.allVisible()) state.SkipWithError("not every display is visible");
  for (auto _ : state) {
    state.PauseTiming();
    p.changeAll();
    state.ResumeTiming();
    p.terminal.TimerCall();
    QApplication::processEvents();
  }
  state.counters["goal_ms"] = 10;
}
BENCHMARK(BM_ScreenUpdate1000)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);

// TimerCall alone: the text of every display, without the repaint.
void BM_ScreenUpdate1000_TimerCallOnly(benchmark::State& state) {
  Panel1000 p;
  for (auto _ : state) {
    state.PauseTiming();
    p.changeAll();
    QApplication::processEvents();
    state.ResumeTiming();
    p.terminal.TimerCall();
  }
}
BENCHMARK(BM_ScreenUpdate1000_TimerCallOnly)->Unit(benchmark::kMillisecond)->Iterations(30);

// Milliseconds to remove `count` UDP ports with their boxes on the
// interface sheet.
double clearPortsMs(int count) {
  TInterfaceSheet sheet;
  sheet.ListSerialDevices = [] { return std::vector<TSerialDevice>(); };
  sheet.Init();
  sheet.resize(954, 400);
  sheet.show();
  for (int i = 0; i < count; ++i) TUDPRecv::ElemCreate();
  QApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  TMXPort::ClearPorts();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void printClearPorts() {
  std::printf("removing all ports (UDP, with their boxes):\n");
  double first = 0;
  for (const int count : {1000, 4000, 20000}) {
    const double ms = clearPortsMs(count);
    if (first == 0) first = ms;
    std::printf("  %6d ports: %8.1f ms   %5.1f x the time for 1000 (linear: %d x)\n", count, ms, ms / first,
                count / 1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A filter picks benchmarks to run alone (profiling): no other figures.
  bool filtered = false;
  for (int i = 1; i < argc; ++i) filtered |= std::string(argv[i]).rfind("--benchmark_filter=", 0) == 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (filtered) return 0;
  printClearPorts();

  // Start-up: the real program, from spawning it to its first painted
  // window (it leaves right after painting).
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/meridax");
  std::vector<double> ms;
  for (int i = 0; i < 7; ++i) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MERIDAX_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
      std::printf("start-up: %s did not start and paint\n", qPrintable(program));
      return 1;
    }
    ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("start-up to first painted window (offscreen): median %.0f ms, best %.0f ms  goal < 300 ms\n",
              ms[ms.size() / 2], ms.front());
  return 0;
}
