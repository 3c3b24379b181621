// Shell benchmarks: the 400 ms screen tick over many displays, removing all
// ports of a large project (quitting, "Neu", "Öffnen"), and the time from
// starting the program to its first painted window. Every figure is a
// Google Benchmark, so --benchmark_out writes them all.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPainter>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollArea>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <string>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "Load.h"
#include "instruments/AnalogDisp.h"
#include "instruments/Led.h"
#include "Parser/Calculate.h"
#include "instruments/NumberEntry.h"
#include "instruments/NumericDisp.h"
#include "instruments/RemoteLabel.h"
#include "instruments/Slider.h"
#include "instruments/ToggleSwitch.h"
#include "instruments/SampleStore.h"
#include "instruments/MultiTimeChart.h"
#include "shell/RunSheet.h"
#include "instruments/TimeChart.h"
#include "link/Port.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "project/FileLoad.h"
#include "shell/InterfaceSheet.h"

namespace {

// A thousand displaying instruments on one panel, all in the screen-update
// list, laid out in a grid and all of them visible in a scroll area large
// enough to show the whole panel: no instrument is covered, so each one is
// painted. Numeric displays only, or numeric and analog displays and remote
// labels in turn, or those and the setting controls (sliders and switches
// following their feedback, number entries) in turn.
enum class TMix { Numeric, Displays, WithControls };
class Panel1000 {
 public:
  static constexpr int kColumns = 25, kWidth = 200, kHeight = 50;
  // limits: every display has a lower and an upper limit with a warning
  // band, which the changing values cross again and again (each crossing a
  // console line).
  explicit Panel1000(TMix mix = TMix::Numeric, bool limits = false) {
    // The run sheet's panel, as in the program: its ground and the way it
    // repaints belong to what a tick costs.
    auto* panel = new TRunPanel;
    panel->resize(kColumns * kWidth, 1000 / kColumns * kHeight);
    TMXElement::ElementParent = panel;
    for (int i = 0; i < 1000; ++i) {
      TMXElement* e = nullptr;
      const int kinds = mix == TMix::Numeric ? 1 : mix == TMix::Displays ? 3 : 6;
      switch (i % kinds) {
        case 0: e = TMXNumericDisp::ElemCreate(); break;
        case 1: e = TMXAnalogDisp::ElemCreate(); break;
        case 2: e = labels_.emplace_back(TMXRemoteLabel::ElemCreate()); break;
        case 3: e = withFeedback(TMXSlider::ElemCreate()); break;
        case 4: e = withFeedback(TMXSwitch::ElemCreate()); break;
        default: e = TMXNumberEntry::ElemCreate(); break;
      }
      e->setGeometry((i % kColumns) * kWidth, (i / kColumns) * kHeight, kWidth, kHeight);
      if (auto* d = dynamic_cast<TMXLimitedElement*>(e); d && limits) {
        d->SetDenom("Anzeige " + std::to_string(i));
        d->SetLowerOn(true);
        d->SetLower(20);
        d->SetUpperOn(true);
        d->SetUpper(70);
        d->SetWarnBand(10);
      }
      instruments_.push_back(e);
    }
    TMXElementBase::DefineScreenUpdates();
    area_.setFrameShape(QFrame::NoFrame);
    area_.setWidget(panel);
    // The panel keeps a little room beyond its last instrument.
    area_.resize(panel->size() + QSize(8, 8));
    area_.show();
    QApplication::processEvents();
  }
  ~Panel1000() {
    for (TMXElement* e : instruments_) DestroyElement(e);
    TMXElement::ElementParent = nullptr;
  }
  // Every instrument gets a new value (a new text for the labels), as if
  // each channel had changed; the values stay inside the scale so every
  // needle moves.
  void changeAll() {
    value_ = std::fmod(value_ + 13.7, 100.0);
    const std::string text = "Zustand " + std::to_string(++round_);
    for (TMXElement* e : instruments_) e->ResultUpdate(value_);
    for (TMXRemoteLabel* l : labels_) l->ResultStringUpdate(text);
    // The switches' reports alternate between on and off.
    for (TMXControl* c : controls_) c->Feedback->ResultUpdate(round_ % 2 ? value_ : 0.0);
  }
  // True when every instrument lies in the visible part of the scroll area.
  bool allVisible() const {
    const QRect view = area_.viewport()->rect();
    for (const TMXElement* e : instruments_)
      if (!view.contains(QRect(e->mapTo(area_.viewport(), QPoint(0, 0)), e->size()))) return false;
    return true;
  }
  TTerminal terminal;
  TCons console;  // where the crossings go

 private:
  // A control following a compiled feedback formula, as in run mode.
  TMXControl* withFeedback(TMXControl* c) {
    c->SetFeedback("#1");
    CompileElement(*c->Feedback);
    return controls_.emplace_back(c);
  }
  QScrollArea area_;
  std::vector<TMXElement*> instruments_;
  std::vector<TMXRemoteLabel*> labels_;
  std::vector<TMXControl*> controls_;
  double value_ = 0.0;
  long round_ = 0;
};

// The 400 ms tick with the repaint it causes. Goal: at most 10 ms, quiet
// and with a second busy process beside it (`loaded`).
void screenUpdate(benchmark::State& state, TMix mix, bool loaded = false, bool limits = false) {
  std::optional<bench::SpinningProcess> spinner;
  if (loaded) spinner.emplace();
  Panel1000 p(mix, limits);
  if (!p.allVisible()) state.SkipWithError("not every instrument is visible");
  for (auto _ : state) {
    state.PauseTiming();
    p.changeAll();
    state.ResumeTiming();
    p.terminal.TimerCall();
    QApplication::processEvents();
  }
  state.counters["goal_ms"] = 10;
}
void BM_ScreenUpdate1000(benchmark::State& state) { screenUpdate(state, TMix::Numeric); }
BENCHMARK(BM_ScreenUpdate1000)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);
// The same with numeric and analog displays and remote labels, a third each.
void BM_ScreenUpdateMixed(benchmark::State& state) { screenUpdate(state, TMix::WithControls); }
BENCHMARK(BM_ScreenUpdateMixed)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);
// The mix without the setting controls, as it was before they came: the
// two side by side show what the controls cost.
void BM_ScreenUpdateMixedDisplays(benchmark::State& state) { screenUpdate(state, TMix::Displays); }
BENCHMARK(BM_ScreenUpdateMixedDisplays)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);
// The displays' mix with limits on every display, crossed by most new values.
void BM_ScreenUpdateMixedLimits(benchmark::State& state) { screenUpdate(state, TMix::Displays, false, true); }
BENCHMARK(BM_ScreenUpdateMixedLimits)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);
// Both again with a process spinning on another core.
void BM_ScreenUpdate1000_Loaded(benchmark::State& state) { screenUpdate(state, TMix::Numeric, true); }
BENCHMARK(BM_ScreenUpdate1000_Loaded)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);
void BM_ScreenUpdateMixed_Loaded(benchmark::State& state) { screenUpdate(state, TMix::WithControls, true); }
BENCHMARK(BM_ScreenUpdateMixed_Loaded)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);

// Decimating a chart's whole recording for a plot 600 pixels wide: a few
// hundred microseconds whatever the length of the recording.
void BM_Decimate(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  TSampleStore store(1);
  double v = 0;
  for (size_t i = 0; i < n; ++i) {
    v += (i * 7919 % 13) - 6.0;
    store.Append(static_cast<int64_t>(i) * 10, &v);
  }
  std::vector<TPlotPoint> out;
  for (auto _ : state) {
    store.Decimate(0, 0, static_cast<int64_t>(n) * 10, 600, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["points_out"] = static_cast<double>(out.size());
  state.counters["bytes_per_sample"] = store.BytesPerSampleAndCurve();
}
BENCHMARK(BM_Decimate)->Arg(1000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);

long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// One screen update of a time chart holding `points` recorded samples:
// 40 new samples (0.01 s for 400 ms), then the redraw into an offscreen
// image. Goal: at most 10 ms at every size, 1e7 within 2 x of 1e3.
void chartScreenUpdate(benchmark::State& state, bool reading) {
  const auto points = static_cast<int64_t>(state.range(0));
  int64_t now = 0;
  TMXTimeChart::TestClock = [&now] { return now; };
  QWidget panel;
  panel.resize(700, 500);
  TMXElement::ElementParent = &panel;
  TMXTimeChart* chart = TMXTimeChart::ElemCreate();
  chart->resize(600, 400);
  chart->SetPeriode(0.01);
  // A 20 s window around the newest sample, as a recording chart shows it:
  // the same 1000 samples in view at every size, with room for the new
  // ones (25 updates of 40 samples, so it does not page).
  const double end = static_cast<double>(points) / 100.0;
  chart->SetTMin(end - 10);
  chart->SetTMax(end + 10);
  chart->SetYMin(-1000);
  chart->SetYMax(1000);
  panel.show();
  double v = 0;
  const long rssBefore = residentKiB();
  for (int64_t i = 0; i < points; ++i) {
    v = std::sin(static_cast<double>(i) / 50.0) * 900;
    chart->Store.Append(i * 10, &v);
    if (i % 65536 == 0) chart->Store.Prepare();  // as the screen updates would
  }
  state.counters["rss_bytes_per_sample"] =
      static_cast<double>(residentKiB() - rssBefore) * 1024.0 / static_cast<double>(points);
  now = points * 10;
  chart->StreamStart();
  if (reading) {
    // The legend, both measuring cursors with their box, curve names.
    chart->SetCurveName(0, "Sinus");
    chart->SetShowLegend(true);
    chart->ShowCompileState(true);
    chart->SetMeasuring(true);
  }
  QImage image(chart->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      now += 10;
      chart->ResultUpdate(std::sin(static_cast<double>(now) / 500.0) * 900);
      while (chart->UpdateTimer->Step() == 0) {
      }
    }
    chart->ScreenUpdate();
    QPainter p(&image);
    chart->ChartView->render(&p);  // the overlay with the cursors is the view's child
  }
  state.counters["samples"] = static_cast<double>(chart->Store.Count());
  DestroyElement(chart);
  TMXElement::ElementParent = nullptr;
  TMXTimeChart::TestClock = nullptr;
}
void BM_ChartScreenUpdate(benchmark::State& state) { chartScreenUpdate(state, false); }
BENCHMARK(BM_ChartScreenUpdate)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);
// The same with the legend and the measuring cursors shown.
void BM_ChartScreenUpdateReading(benchmark::State& state) { chartScreenUpdate(state, true); }
BENCHMARK(BM_ChartScreenUpdateReading)->Arg(1000)->Arg(10000000)->Iterations(25)->Unit(benchmark::kMillisecond);

// One zoom step on a chart holding `points` samples, the redraw into an
// offscreen image included. The view spans the whole recording and zooms in
// and out in turn around its middle, so every step decimates most of the
// store. Goal: at most 10 ms, and 1e7 about as fast as 1e6.
void BM_ChartZoom(benchmark::State& state) {
  const auto points = static_cast<int64_t>(state.range(0));
  int64_t now = 0;
  TMXTimeChart::TestClock = [&now] { return now; };
  QWidget panel;
  panel.resize(700, 500);
  TMXElement::ElementParent = &panel;
  TMXTimeChart* chart = TMXTimeChart::ElemCreate();
  chart->resize(600, 400);
  chart->SetPeriode(0.01);
  chart->SetYMin(-1000);
  chart->SetYMax(1000);
  panel.show();
  for (int64_t i = 0; i < points; ++i) {
    const double v = std::sin(static_cast<double>(i) / 50.0) * 900;
    chart->Store.Append(i * 10, &v);
    if (i % 65536 == 0) chart->Store.Prepare();
  }
  const double end = static_cast<double>(points) / 100.0;
  chart->ZoomTo(0, end, -1000, 1000);
  QImage image(chart->size(), QImage::Format_RGB32);
  bool in = true;
  QElapsedTimer clock;
  int64_t zoomNs = 0;
  for (auto _ : state) {
    clock.start();
    chart->ZoomTime(in ? 0.8 : 1.25, end / 2);
    zoomNs += clock.nsecsElapsed();
    in = !in;
    QPainter p(&image);
    chart->ChartView->render(&p);
  }
  state.counters["samples"] = static_cast<double>(chart->Store.Count());
  // The part before the painting: the view, the decimation, the series.
  state.counters["zoom_ms"] = static_cast<double>(zoomNs) / 1e6 / static_cast<double>(state.iterations());
  DestroyElement(chart);
  TMXElement::ElementParent = nullptr;
  TMXTimeChart::TestClock = nullptr;
}
BENCHMARK(BM_ChartZoom)->Arg(1000000)->Arg(10000000)->Iterations(40)->Unit(benchmark::kMillisecond);

// The sampling of a busy panel: a four-curve chart and ten time charts, all
// at the shortest period (0.01 s), for 60 s of fake time. Reports the
// sampling thread's cost per sample; every chart must hold all 6000.
void BM_ChartSampling(benchmark::State& state) {
  int64_t now = 0;
  TMXTimeChart::TestClock = [&now] { return now; };
  QWidget panel;
  TMXElement::ElementParent = &panel;
  std::vector<TMXTimeChart*> charts;
  charts.push_back(TMXMultiTimeChart::ElemCreate());
  for (int i = 0; i < 10; ++i) charts.push_back(TMXTimeChart::ElemCreate());
  for (TMXTimeChart* c : charts) {
    c->SetPeriode(0.01);
    c->StreamStart();
    c->UpdateTimer->Step();  // the thread's first look after the start, at once
  }
  int64_t samples = 0;
  bool complete = true;
  for (auto _ : state) {
    for (TMXTimeChart* c : charts) c->ValueReset();
    QElapsedTimer clock;
    int64_t sampling = 0;
    for (int tick = 0; tick < 6000; ++tick) {
      now += 10;
      clock.start();
      for (TMXTimeChart* c : charts)
        while (c->UpdateTimer->Step() == 0) {
        }
      sampling += clock.nsecsElapsed();
      if (tick % 40 == 39)
        for (TMXTimeChart* c : charts) c->Store.Prepare();  // what the screen update does for the store
    }
    for (TMXTimeChart* c : charts) {
      complete = complete && c->Store.Count() == 6000 && c->Store.Lost() == 0;
      samples += static_cast<int64_t>(c->Store.Count());
    }
    state.SetIterationTime(static_cast<double>(sampling) / 1e9);
  }
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate |
                                                                                       benchmark::Counter::kInvert);
  state.counters["all_samples_kept"] = complete ? 1 : 0;
  for (TMXTimeChart* c : charts) DestroyElement(c);
  TMXElement::ElementParent = nullptr;
  TMXTimeChart::TestClock = nullptr;
}
BENCHMARK(BM_ChartSampling)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A four-curve chart fed a whole simulated day at 0.01 s (8.64 million
// samples per curve): one screen update with 40 new samples and the redraw.
void BM_ChartScreenUpdateDay(benchmark::State& state) {
  int64_t now = 0;
  TMXTimeChart::TestClock = [&now] { return now; };
  QWidget panel;
  panel.resize(700, 500);
  TMXElement::ElementParent = &panel;
  TMXTimeChart* chart = TMXMultiTimeChart::ElemCreate();
  chart->resize(600, 400);
  chart->SetPeriode(0.01);
  constexpr int64_t kDay = 8'640'000;
  chart->SetTMin(kDay / 100.0 - 10);
  chart->SetTMax(kDay / 100.0 + 10);
  chart->SetYMin(-1000);
  chart->SetYMax(1000);
  panel.show();
  for (int64_t i = 0; i < kDay; ++i) {
    const double x = static_cast<double>(i) / 50.0;
    const double v[4] = {std::sin(x) * 900, std::cos(x) * 500, std::sin(x / 7) * 300, std::cos(x / 3) * 700};
    chart->Store.Append(i * 10, v);
    if (i % 65536 == 0) chart->Store.Prepare();
  }
  now = kDay * 10;
  chart->StreamStart();
  QImage image(chart->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      now += 10;
      while (chart->UpdateTimer->Step() == 0) {
      }
    }
    chart->ScreenUpdate();
    QPainter p(&image);
    chart->ChartView->render(&p);
  }
  state.counters["samples_per_curve"] = static_cast<double>(chart->Store.Count());
  DestroyElement(chart);
  TMXElement::ElementParent = nullptr;
  TMXTimeChart::TestClock = nullptr;
}
BENCHMARK(BM_ChartScreenUpdateDay)->Iterations(25)->Unit(benchmark::kMillisecond);

// The same as a user of Qt Charts would write it: every new sample appended
// to the series, which holds every point.
void BM_ChartScreenUpdateNaive(benchmark::State& state) {
  const auto points = static_cast<int>(state.range(0));
  QChart chart;
  auto* series = new QLineSeries;
  chart.addSeries(series);
  chart.createDefaultAxes();
  chart.legend()->hide();
  QList<QPointF> list;
  for (int i = 0; i < points; ++i) list.append(QPointF(i / 100.0, std::sin(i / 50.0) * 900));
  series->replace(list);
  chart.axes(Qt::Horizontal).front()->setRange(points / 100.0 - 10, points / 100.0 + 10);
  chart.axes(Qt::Vertical).front()->setRange(-1000, 1000);
  QChartView view(&chart);
  view.resize(600, 400);
  QImage image(view.size(), QImage::Format_RGB32);
  int n = points;
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i, ++n) series->append(QPointF(n / 100.0, std::sin(n / 50.0) * 900));
    QPainter p(&image);
    view.render(&p);
  }
  view.setChart(new QChart);  // the chart above is the stack's
}
BENCHMARK(BM_ChartScreenUpdateNaive)->Arg(1000)->Arg(100000)->Iterations(25)->Unit(benchmark::kMillisecond);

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

// 100,000 results on one LED from a decoding thread while the UI thread
// runs its event loop: the lamp repaints at most once per turn of the loop
// (goal), whatever the rate of results.
void BM_LedBurst(benchmark::State& state) {
  QWidget panel;
  panel.resize(200, 200);
  TMXElement::ElementParent = &panel;
  TMXled* led = TMXled::ElemCreate();
  panel.show();
  QApplication::processEvents();
  struct PaintCount : QObject {
    long n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++n;
      return false;
    }
  } paints;
  led->installEventFilter(&paints);
  long turns = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    QElapsedTimer clock;
    clock.start();
    std::thread decoder([&] {
      for (int i = 0; i < 100000; ++i) led->ResultUpdate(i % 2);
      done = true;
    });
    while (!done) {  // the UI thread's receive turns
      TMXled::ShowPending();
      QApplication::processEvents();
      ++turns;
    }
    decoder.join();
    TMXled::ShowPending();
    QApplication::processEvents();
    seconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
  }
  state.counters["repaints"] = static_cast<double>(paints.n);
  state.counters["loop_turns"] = static_cast<double>(turns);
  state.counters["repaints_per_s"] = seconds > 0 ? static_cast<double>(paints.n) / seconds : 0;
  DestroyElement(led);
  TMXElement::ElementParent = nullptr;
}
BENCHMARK(BM_LedBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

// Milliseconds to remove `count` UDP ports with their boxes on the
// interface sheet.
double clearPortsMs(int count) {
  TInterfaceSheet sheet;
  sheet.ListSerialDevices = [] { return std::vector<TComPort::TDeviceInfo>(); };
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

// Removing all ports of a large project: linear in their number.
void BM_ClearPorts(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(clearPortsMs(static_cast<int>(state.range(0))) / 1e3);
}
BENCHMARK(BM_ClearPorts)->Arg(1000)->Arg(4000)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Start-up: the real program, from spawning it to its first painted window
// (it leaves right after painting). Goal: under 300 ms.
void BM_StartUp(benchmark::State& state) {
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/meridax");
  for (auto _ : state) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MERIDAX_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
      state.SkipWithError("the program did not start and paint");
      break;
    }
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }
  state.counters["goal_ms"] = 300;
}
BENCHMARK(BM_StartUp)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Prints each figure again with its goal, once every benchmark has run.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_type == Run::RT_Aggregate ? r.run_name.str() + "_" + r.aggregate_name
                                                                : r.benchmark_name();
      ms[name] = r.GetAdjustedRealTime();  // in the benchmark's unit: ms
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        cpu[r.run_name.str().substr(0, r.run_name.str().find('/') + 1)] = r.GetAdjustedCPUTime();
      if (name.rfind("BM_ChartSampling", 0) == 0)
        for (const char* c : {"ns_per_sample", "all_samples_kept"})
          if (r.counters.count(c)) sampling[c] = r.counters.at(c).value;
      if (name.rfind("BM_ChartScreenUpdate/10000000", 0) == 0 && r.counters.count("rss_bytes_per_sample"))
        rss10M = r.counters.at("rss_bytes_per_sample").value;
      if (name.rfind("BM_LedBurst", 0) == 0)
        for (const char* c : {"repaints", "loop_turns", "repaints_per_s"})
          if (r.counters.count(c)) led[c] = r.counters.at(c).value;
    }
  }
  // The figure whose name starts and ends so (Google Benchmark adds the
  // run's settings in between).
  const double* find(const std::string& start, const std::string& end) const {
    for (const auto& [name, value] : ms)
      if (name.rfind(start, 0) == 0 && name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
        return &value;
    return nullptr;
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n== figures ==\n");
    for (const auto& [bench, what] : {std::pair{"BM_ScreenUpdate1000", "1000 visible numeric displays"},
                                      std::pair{"BM_ScreenUpdateMixed", "1000 visible numeric/analog displays, "
                                                                        "remote labels, sliders, switches and number "
                                                                        "entries"},
                                      std::pair{"BM_ScreenUpdateMixedDisplays", "the same without the setting "
                                                                                "controls (displays and labels)"},
                                      std::pair{"BM_ScreenUpdateMixedLimits", "displays and labels, every display "
                                                                              "with limits that the values cross"}}) {
      const double* quiet = find(std::string(bench) + "/", "_median");
      const double* loaded = find(std::string(bench) + "_Loaded/", "_median");
      if (!quiet && !loaded) continue;
      std::printf("screen tick with repaint, %s (median; wall / CPU time of the UI thread):\n", what);
      for (const auto& [load, t] : {std::pair{"quiet", quiet}, std::pair{"beside a busy process", loaded}}) {
        if (!t) continue;
        const std::string name = std::string(bench) + (t == loaded ? "_Loaded/" : "/");
        const double* cpuTime = cpu.count(name) ? &cpu.at(name) : nullptr;
        std::printf("  %-22s %6.2f ms / %6.2f ms   goal <= 10 ms (%s)\n", load, *t, cpuTime ? *cpuTime : 0.0,
                    std::max(*t, cpuTime ? *cpuTime : 0.0) <= 10 ? "met" : "MISSED");
      }
    }
    if (const double* first = find("BM_ClearPorts/1000/", "")) {
      std::printf("removing all ports (UDP, with their boxes):\n");
      for (const int count : {1000, 4000, 20000}) {
        const double* t = find("BM_ClearPorts/" + std::to_string(count) + "/", "");
        if (!t) continue;
        std::printf("  %6d ports: %8.1f ms   %5.1f x the time for 1000 (linear: %d x)\n", count, *t, *t / *first,
                    count / 1000);
      }
    }
    if (const double* small = find("BM_ChartScreenUpdate/1000/", "")) {
      std::printf("time chart screen update (40 new samples and the redraw, 600 x 400, 20 s in view):\n");
      for (const char* n : {"1000", "100000", "1000000", "10000000"}) {
        const double* t = find(std::string("BM_ChartScreenUpdate/") + n + "/", "");
        if (!t) continue;
        std::printf("  %9s samples: %6.2f ms   goal <= 10 ms (%s)", n, *t, *t <= 10 ? "met" : "MISSED");
        if (const double* naive = find(std::string("BM_ChartScreenUpdateNaive/") + n + "/", ""))
          std::printf("   QLineSeries::append per sample: %.2f ms (%.1f x)", *naive, *naive / *t);
        std::printf("\n");
      }
      if (rss10M > 0)
        std::printf("  memory: %.1f bytes of resident memory per recorded sample (1e7 samples, one curve)   goal <= 20 "
                    "(%s)\n",
                    rss10M, rss10M <= 20 ? "met" : "MISSED");
      if (const double* large = find("BM_ChartScreenUpdate/10000000/", ""))
        std::printf("  1e7 / 1e3: %.2f x   goal <= 2 x (%s)\n", *large / *small, *large <= 2 * *small ? "met" : "MISSED");
    }
    if (const double* small = find("BM_ChartScreenUpdateReading/1000/", "")) {
      const double* large = find("BM_ChartScreenUpdateReading/10000000/", "");
      std::printf("the same with the legend and both measuring cursors shown: %.2f ms at 1e3", *small);
      if (large)
        std::printf(", %.2f ms at 1e7; 1e7 / 1e3: %.2f x   goal <= 2 x (%s)", *large, *large / *small,
                    *large <= 2 * *small ? "met" : "MISSED");
      std::printf("\n");
    }
    if (const double* small = find("BM_ChartZoom/1000000/", "")) {
      std::printf("one zoom step on a chart whose view spans the whole recording, redraw included:\n");
      for (const char* n : {"1000000", "10000000"})
        if (const double* t = find(std::string("BM_ChartZoom/") + n + "/", ""))
          std::printf("  %9s samples: %6.2f ms   goal <= 10 ms (%s)\n", n, *t, *t <= 10 ? "met" : "MISSED");
      if (const double* large = find("BM_ChartZoom/10000000/", ""))
        std::printf("  1e7 / 1e6: %.2f x (flat: about 1)\n", *large / *small);
    }
    if (const double* day = find("BM_ChartScreenUpdateDay/", ""))
      std::printf("four-curve chart holding a simulated day at 0.01 s (8.64 M samples per curve): screen update %.2f ms"
                  "   goal <= 10 ms (%s)\n",
                  *day, *day <= 10 ? "met" : "MISSED");
    if (sampling.count("ns_per_sample"))
      std::printf("sampling a four-curve chart and ten time charts at 0.01 s for 60 s (fake clock): %.0f ns per sample; "
                  "every sample kept: %s\n",
                  sampling["ns_per_sample"] * 1e9, sampling["all_samples_kept"] > 0 ? "yes (met)" : "NO (MISSED)");
    if (ms.count("BM_Decimate/1000") && ms.count("BM_Decimate/10000000")) {
      const double* small = &ms.at("BM_Decimate/1000");
      const double* large = &ms.at("BM_Decimate/10000000");
        std::printf("decimating a whole recording for 600 columns: %.0f us at 1e3 samples, %.0f us at 1e7 (%.1f x; "
                    "the chart's 10 ms screen update is the goal, of which this is the part that grows)\n",
                    *small, *large, *large / *small);
    }
    if (led.count("repaints"))
      std::printf("LED, 100000 results from a decoding thread: %.0f repaints (%.0f/s) in %.0f turns of the event loop"
                  "   goal <= one per turn (%s)\n",
                  led["repaints"], led["repaints_per_s"], led["loop_turns"],
                  led["repaints"] <= led["loop_turns"] + 1 ? "met" : "MISSED");
    if (const double* startUp = find("BM_StartUp/", "_median"))
      std::printf("start-up to first painted window (offscreen): median %.0f ms   goal < 300 ms (%s)\n", *startUp,
                  *startUp < 300 ? "met" : "MISSED");
  }
  std::map<std::string, double> ms;
  std::map<std::string, double> led;
  std::map<std::string, double> cpu;  // median CPU time by benchmark ("BM_X/")
  double rss10M = 0;
  std::map<std::string, double> sampling;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
