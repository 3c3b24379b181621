// Opening large projects as a user does: generated projects of 100, 1000
// and 5000 numeric displays (and of 1000 and 5000 of six kinds in turn, and
// of 1000 of all twelve kinds, charts, recorders and controls included), opened in
// the whole application (offscreen)
// while the edit sheet shows. Printed: the time "Öffnen" takes and the time
// until the window with the opened panel is painted; then the real program
// started with each project: its first painted window, the painted
// project, and the memory each display costs (resident memory against the
// program started empty). Goals: 1000 displays open in under 0.5 s, 5000
// within 5.5 x the time of 1000, at most 16 KiB per display; 1000 of all
// kinds open in under 0.5 s, at most 24 kB per instrument.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchOut.h"
#include "BenchShell.h"
#include "editing/EditPanel.h"
#include "editing/PropertyEditor.h"
#include "instruments/NumericDisp.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"

namespace {

// A grid of displays, each with its own formula, name and unit.
std::string generate(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int x = (i % 20) * 210, y = (i / 20) * 60;
    text += "MXNUMERICDISP\r\n";
    text += "denom \"Wert " + std::to_string(i) + "\"\r\n";
    text += "source \"#" + std::to_string(1 + i % 999) + "*2+1\"\r\n";
    text += "unit \"V\"\r\n";
    text += "position x=" + std::to_string(x) + " y=" + std::to_string(y) + "\r\n";
    text += "size x=200 y=50\r\nshowName true\r\nshowUnit true\r\ndecimal 2\r\n";
  }
  return text;
}

// The same grid with every kind built so far, in turn: numeric and analog
// displays, LEDs, remote labels, string senders and push buttons.
std::string generateMix(int count) {
  static const char* const head[] = {"MXNUMERICDISP\r\nshowName true\r\n",
                                     "MXANALOGDISP\r\nshowName true\r\nscaleLabeling true\r\n",
                                     "MXLED\r\n",
                                     "MXREMOTELABEL\r\n",
                                     "MXSTRINGSEND\r\nshowName true\r\n",
                                     "MXBUTTON\r\nshowDenom true\r\n"};
  static const char* const formula[] = {"*2+1", "", ">2", "", "", ""};
  static const char* const size[] = {"size x=200 y=50\r\n", "size x=200 y=50\r\n", "size x=50 y=50\r\n",
                                     "size x=200 y=50\r\n", "size x=200 y=50\r\n", "size x=100 y=50\r\n"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int kind = i % 6;
    text += head[kind];
    text += "denom \"W";
    text += std::to_string(i);
    text += "\"\r\nsource \"#";
    text += std::to_string(1 + i % 999);
    text += formula[kind];
    text += "\"\r\nposition x=";
    text += std::to_string((i % 20) * 210);
    text += " y=";
    text += std::to_string((i / 20) * 60);
    text += "\r\n";
    text += size[kind];
  }
  return text;
}

// Every kind in turn, charts and file recorders included, on a grid of
// 300 x 130 cells (charts fill theirs): numeric and analog displays, LEDs,
// push buttons, remote labels, string senders, time charts, four-curve
// charts, file recorders (each writing its own file beside the project),
// sliders, number entries and switches.
std::string generateAllKinds(int count) {
  struct Kind {
    const char* head;
    const char* formula;
    const char* size;
  };
  static const Kind kinds[] = {
      {"MXNUMERICDISP\r\nshowName true\r\nunit \"V\"\r\nshowUnit true\r\n", "*2+1", "size x=200 y=50\r\n"},
      {"MXANALOGDISP\r\nshowName true\r\nscaleLabeling true\r\n", "", "size x=200 y=120\r\n"},
      {"MXLED\r\nshowDenom true\r\n", ">0", "size x=80 y=80\r\n"},
      {"MXBUTTON\r\nshowDenom true\r\n", "", "size x=140 y=70\r\n"},
      {"MXREMOTELABEL\r\n", "", "size x=200 y=80\r\n"},
      {"MXSTRINGSEND\r\nshowName true\r\n", "", "size x=290 y=70\r\n"},
      {"MXTIMECHART\r\nshowName true\r\ndutycycle 0,05\r\nscaleYMin -100\r\nscaleYMax 100\r\n", "",
       "size x=290 y=120\r\n"},
      {"MXMULTITIMECHART\r\nshowName true\r\nsource2 \"#2\"\r\nsource3 \"#3*5\"\r\nsource4 \"#4*50\"\r\n"
       "dutycycle 0,1\r\n",
       "", "size x=290 y=120\r\n"},
      {"MXFILEREC\r\nshowDenom true\r\nshowSource true\r\nordinal true\r\ntimestamp true\r\ncsvfile true\r\n",
       "", "size x=290 y=40\r\n"},
      {"MXSLIDER\r\nshowName true\r\nfeedback \"#7\"\r\n", "", "size x=250 y=70\r\n"},
      {"MXNUMINPUT\r\nshowName true\r\n", "", "size x=250 y=70\r\n"},
      {"MXSWITCH\r\nshowName true\r\nfeedback \"#8\"\r\n", "", "size x=200 y=60\r\n"},
  };
  constexpr int kKinds = static_cast<int>(std::size(kinds));
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int k = i % kKinds;
    const Kind& kind = kinds[k];
    text += kind.head;
    text += "denom \"W" + std::to_string(i) + "\"\r\n";
    // The four-curve chart names its first curve source1; the others source.
    text += k == 7 ? "source1 \"#" : "source \"#";
    text += std::to_string(1 + i % 999) + kind.formula + "\"\r\n";
    if (k == 8) text += "file \"rec" + std::to_string(i) + ".csv\"\r\n";
    text += "position x=" + std::to_string((i % 12) * 300) + " y=" + std::to_string((i / 12) * 130) + "\r\n";
    text += kind.size;
  }
  return text;
}

struct Figures {
  double openMs = 0;
  double paintedMs = 0;
};

Figures openOnce(TShell* shell, const QString& file) {
  QApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  shell->FileHandling->OpenFile(file.toStdString());
  Figures f;
  f.openMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  QApplication::processEvents();
  shell->MainForm->repaint();
  f.paintedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The real program started with a project (none: empty string), as it
// reports itself: times to its first painted window and to the painted
// project since it started, its resident memory then, and the wall time
// from spawning it to its exit right after.
struct StartUp {
  double firstPaintMs = 0;
  double projectPaintedMs = 0;
  double rssKiB = 0;
  double wallMs = 0;
  bool ok = false;
};

StartUp startProgram(const QString& program, const QString& project) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MERIDAX_STARTUP_PROBE"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  QElapsedTimer clock;
  clock.start();
  p.start(program, project.isEmpty() ? QStringList() : QStringList{project});
  StartUp s;
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return s;
  s.wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 2) continue;
    if (f[0] == "first-paint-ms") s.firstPaintMs = f[1].toDouble();
    if (f[0] == "project-painted-ms") s.projectPaintedMs = f[1].toDouble();
    if (f[0] == "rss-kib") s.rssKiB = f[1].toDouble();
  }
  s.ok = true;
  return s;
}

StartUp medianStart(const QString& program, const QString& project, int runs) {
  std::vector<StartUp> all;
  for (int i = 0; i < runs; ++i) {
    const StartUp s = startProgram(program, project);
    if (!s.ok) return s;
    all.push_back(s);
  }
  StartUp m;
  m.ok = true;
  std::vector<double> v;
  auto mid = [&](double StartUp::*field) {
    v.clear();
    for (const StartUp& s : all) v.push_back(s.*field);
    return median(v);
  };
  m.firstPaintMs = mid(&StartUp::firstPaintMs);
  m.projectPaintedMs = mid(&StartUp::projectPaintedMs);
  m.rssKiB = mid(&StartUp::rssKiB);
  m.wallMs = mid(&StartUp::wallMs);
  return m;
}

}  // namespace

// Editing the opened panel of 1000: a drag of 100 marked pictures, step by
// step, and property changes with the property editor open. Each step
// is timed with the repaint it causes: one frame is 16 ms.
void printEditing(TShell* shell, const QString& file, TBenchOut& out) {
  shell->FileHandling->DateiReset();
  shell->FileHandling->OpenFile(file.toStdString());
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  TEditPanel* panel = shell->EditPanel;
  const std::vector<TEditComp*> pictures = panel->EditComponentsList;
  panel->ResetMarked();
  for (int i = 0; i < TEditPanel::MaxMarked; ++i) panel->AddMarked(pictures[static_cast<size_t>(i)]);
  TEditComp* grip = pictures.front();
  QElapsedTimer clock;
  // The pointer's screen position: the picture under it moves along.
  const QPoint origin = grip->mapToGlobal(QPoint(0, 0));
  auto mouse = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(local), QPointF(origin + local), Qt::LeftButton, buttons, Qt::ControlModifier);
    QApplication::sendEvent(grip, &e);
  };
  auto frameMs = [&](const std::function<void()>& step) {
    clock.restart();
    step();
    QApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
  };
  struct PaintCount : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++n;
      return false;
    }
  } count;
  grip->installEventFilter(&count);
  QPoint at(10, 10);
  const QPoint from = grip->AttachedControl->pos();
  mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
  std::vector<double> steps;
  for (int i = 0; i < 40; ++i) {
    at += QPoint(3, 2);
    steps.push_back(frameMs([&] { mouse(QEvent::MouseMove, at, Qt::LeftButton); }));
  }
  if (count.n == 0) std::printf("the drag was not painted: the dragged pictures are out of view\n");
  const double drop = frameMs([&] { mouse(QEvent::MouseButtonRelease, at, Qt::NoButton); });
  if (grip->AttachedControl->pos() != from + QPoint(120, 80) || panel->QtyOfMarked() != TEditPanel::MaxMarked)
    std::printf("the drag did not move the marked displays\n");
  std::sort(steps.begin(), steps.end());
  std::printf("dragging 100 marked of 1000 displays: per step median %.2f ms, worst %.2f ms; dropping %.2f ms   "
              "goal <= 16 ms (%s)\n",
              median(steps), steps.back(), drop, std::max(steps.back(), drop) <= 16 ? "met" : "MISSED");
  out.Add("drag_100_of_1000/step_median", median(steps), "ms", {{"goal_ms", 16}});
  out.Add("drag_100_of_1000/step_worst", steps.back(), "ms", {{"goal_ms", 16}});
  out.Add("drag_100_of_1000/drop", drop, "ms", {{"goal_ms", 16}});

  auto* element = dynamic_cast<TMXNumericDisp*>(grip->AttachedControl);
  panel->ResetMarked();
  TEEListing::Show(element);
  QApplication::processEvents();
  std::vector<double> changes;
  for (int i = 0; i < 20; ++i) {
    changes.push_back(frameMs([&] {
      element->SetColBckgrnd(i % 2 ? 0xFFFFFF : 0xC0FFC0);
      element->SetDecimal(i % 4);
      TEEListing::Refresh(element);
    }));
  }
  std::sort(changes.begin(), changes.end());
  std::printf("property change on a panel of 1000 (editor open): median %.2f ms, worst %.2f ms   goal <= 16 ms (%s)\n",
              median(changes), changes.back(), changes.back() <= 16 ? "met" : "MISSED");
  out.Add("property_change_1000/median", median(changes), "ms", {{"goal_ms", 16}});
  out.Add("property_change_1000/worst", changes.back(), "ms", {{"goal_ms", 16}});
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TBenchOut out(argc, argv);
  TShell* shell = StartBenchShell();

  std::vector<int> counts = {100, 1000, 5000};
  // For profiling one size: bench_open_project --only=5000
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--only=", 0) == 0) counts = {std::atoi(argv[i] + 7)};

  QTemporaryDir dir;
  std::printf("opening projects of numeric displays with \"Öffnen\" (offscreen, edit sheet shown; median of 3)\n");
  std::printf("%8s %12s %16s\n", "displays", "open", "open+painted");
  double painted1000 = 0, painted5000 = 0;
  // Numeric displays only, the six kinds of the first mix, every kind.
  enum class Contents { numeric, mix, allKinds };
  struct Project {
    int count;
    Contents contents;
  };
  static const char* const suffix[] = {"", "mix", "all"};
  std::vector<Project> projects;
  for (const int count : counts) projects.push_back({count, Contents::numeric});
  for (const int count : counts)
    if (count >= 1000) projects.push_back({count, Contents::mix});
  for (const int count : counts)
    if (count == 1000) projects.push_back({count, Contents::allKinds});
  double paintedAll1000 = 0;
  for (const auto& [count, contents] : projects) {
    const bool mix = contents != Contents::numeric;
    const QString file = dir.filePath(QStringLiteral("p%1%2.mrdx").arg(count).arg(suffix[static_cast<int>(contents)]));
    QFile project(file);
    project.open(QIODevice::WriteOnly);
    const std::string text = contents == Contents::allKinds ? generateAllKinds(count)
                             : mix                          ? generateMix(count)
                                                            : generate(count);
    project.write(text.data(), static_cast<qint64>(text.size()));
    project.close();
    std::vector<double> open, painted;
    for (int run = 0; run < 3; ++run) {
      shell->FileHandling->DateiReset();
      QApplication::processEvents();
      const Figures f = openOnce(shell, file);
      open.push_back(f.openMs);
      painted.push_back(f.paintedMs);
    }
    // The four-curve chart's further curves are attached elements of their own.
    const auto opened = std::count_if(TMXElementBase::MXElementList.Items.begin(),
                                      TMXElementBase::MXElementList.Items.end(),
                                      [](const TMXElementBase* e) { return !e->IsAttached; });
    if (opened != count) std::printf("the project opened with %td instruments instead of %d\n", opened, count);
    std::printf("%8d %9.0f ms %13.0f ms%s\n", count, median(open), median(painted),
                contents == Contents::allKinds ? "   (all twelve kinds in turn, charts, file recorders and controls included)"
                : mix                          ? "   (six kinds in turn, no charts or recorders)"
                                               : "");
    const std::string name = std::to_string(count) + (contents == Contents::allKinds ? "_all" : mix ? "_mix" : "");
    if (contents == Contents::allKinds) paintedAll1000 = median(painted);
    out.Add("open/" + name, median(open), "ms");
    out.Add("open_painted/" + name, median(painted), "ms", {{"goal_ms_1000", 500}});
    if (mix) continue;
    if (count == 1000) painted1000 = median(painted);
    if (count == 5000) painted5000 = median(painted);
  }
  if (painted1000 > 0) {
    std::printf("1000 displays open and painted: %.0f ms   goal < 500 ms (%s)\n", painted1000,
                painted1000 < 500 ? "met" : "MISSED");
  }
  if (paintedAll1000 > 0)
    std::printf("1000 instruments of all twelve kinds open and painted: %.0f ms   goal < 500 ms (%s)\n", paintedAll1000,
                paintedAll1000 < 500 ? "met" : "MISSED");
  if (painted1000 > 0 && painted5000 > 0) {
    std::printf("5000 / 1000 displays: %.1f x   goal <= 5.5 x (%s)\n", painted5000 / painted1000,
                painted5000 / painted1000 <= 5.5 ? "met" : "MISSED");
    out.Add("open_5000_over_1000", painted5000 / painted1000, "ratio", {{"goal", 5.5}});
  }
  if (painted1000 > 0) printEditing(shell, dir.filePath(QStringLiteral("p1000.mrdx")), out);
  GlobalShutdown();

  // The real program started with the project: its window paints first,
  // then the project opens.
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/meridax");
  const StartUp empty = medianStart(program, QString(), 3);
  if (!empty.ok) {
    std::printf("start-up: %s did not start and paint\n", qPrintable(program));
    return 1;
  }
  std::printf("start-up (real program; median of 3)\n");
  std::printf("%8s %14s %18s %12s %14s\n", "displays", "first paint", "project painted", "wall", "KiB/display");
  std::printf("%8d %11.0f ms %15s    %9.0f ms %14s\n", 0, empty.firstPaintMs, "-", empty.wallMs, "-");
  out.Add("startup/0/first_paint", empty.firstPaintMs, "ms");
  for (const int count : counts) {
    if (count < 1000) continue;
    const StartUp s = medianStart(program, dir.filePath(QStringLiteral("p%1.mrdx").arg(count)), 3);
    if (!s.ok) {
      std::printf("start-up with %d displays: did not paint within 120 s\n", count);
      continue;
    }
    const double kib = (s.rssKiB - empty.rssKiB) / count;
    const std::string name = "startup/" + std::to_string(count);
    out.Add(name + "/first_paint", s.firstPaintMs, "ms");
    out.Add(name + "/project_painted", s.projectPaintedMs, "ms");
    out.Add(name + "/wall", s.wallMs, "ms");
    out.Add(name + "/memory_per_display", kib, "KiB", {{"goal", 16}});
    std::printf("%8d %11.0f ms %15.0f ms %9.0f ms %14.1f\n", count, s.firstPaintMs, s.projectPaintedMs, s.wallMs, kib);
    if (count == 1000)
      std::printf("memory per display (1000): %.1f KiB   goal <= 16 KiB (%s)\n", kib, kib <= 16 ? "met" : "MISSED");
  }
  if (std::find(counts.begin(), counts.end(), 1000) != counts.end()) {
    const StartUp s = medianStart(program, dir.filePath(QStringLiteral("p1000all.mrdx")), 3);
    if (!s.ok) {
      std::printf("start-up with 1000 instruments of all kinds: did not paint within 120 s\n");
    } else {
      const double kib = (s.rssKiB - empty.rssKiB) / 1000;
      out.Add("startup/1000_all/project_painted", s.projectPaintedMs, "ms");
      out.Add("startup/1000_all/memory_per_instrument", kib, "KiB", {{"goal_kb", 24}});
      std::printf("%8s %11.0f ms %15.0f ms %9.0f ms %14.1f   (all twelve kinds)\n", "1000", s.firstPaintMs,
                  s.projectPaintedMs, s.wallMs, kib);
      // The goal is in kB (1000 bytes).
      std::printf("memory per instrument (1000 of all twelve kinds): %.1f kB   goal <= 24 kB (%s)\n", kib * 1.024,
                  kib * 1.024 <= 24 ? "met" : "MISSED");
    }
  }
  return 0;
}
