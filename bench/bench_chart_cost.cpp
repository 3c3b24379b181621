// What idle charts cost: projects of 1000 and 2000 time charts (and 1000
// four-curve charts) opened with "Öffnen" in the whole application
// (offscreen), as a user opens them. Printed: the time to open the file and
// paint the window (edit sheet, as "Öffnen" leaves it), the time to switch to
// run mode and paint the charts themselves, the threads the program runs
// with the charts against the empty panel, and how many charts made their
// plot (those that were painted). Then the real program started
// with each project, as it reports itself: the resident memory each chart
// adds against the program started empty (a fresh process, so memory freed
// by an earlier open does not hide the cost). Goals: 1000 charts open and
// paint (both sheets) in under 1 s, at most 32 KiB per idle chart, one
// sampling thread for all charts, 2000 within 2.2 x the time of 1000.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchOut.h"
#include "BenchShell.h"
#include "instruments/TimeChart.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"

namespace {

// A grid of charts as small as a project file can make them: the block
// head and a place (46 bytes a chart).
std::string generate(int count, bool multi) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += multi ? "MXMULTITIMECHART\r\n" : "MXTIMECHART\r\n";
    text += "position x=" + std::to_string((i % 10) * 310) + " y=" + std::to_string((i / 10) * 210) + "\r\n";
  }
  return text;
}

int threads() {
  const QDir tasks(QStringLiteral("/proc/self/task"));
  return static_cast<int>(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

double msSince(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

struct Figures {
  double openPaintedMs = 0;  // "Öffnen" and the painted window
  double runPaintedMs = 0;   // run mode and the painted charts
  int extraThreads = 0;
  int plotsMade = 0;  // charts that made their plot: those painted
};

int plotsMade() {
  int n = 0;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (auto* chart = dynamic_cast<TMXTimeChart*>(e)) n += chart->PlotMade() ? 1 : 0;
  return n;
}

// One open of a project on an emptied panel.
Figures openOnce(TShell* shell, const QString& file) {
  shell->FileHandling->DateiReset();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const int threadsBefore = threads();
  Figures f;
  QElapsedTimer clock;
  clock.start();
  shell->FileHandling->OpenFile(file.toStdString());
  QApplication::processEvents();
  shell->MainForm->repaint();
  f.openPaintedMs = msSince(clock);
  clock.restart();
  shell->MainForm->MenuBar->SetTabIndex(0);
  QApplication::processEvents();
  shell->MainForm->repaint();
  f.runPaintedMs = msSince(clock);
  f.extraThreads = threads() - threadsBefore;
  f.plotsMade = plotsMade();
  shell->MainForm->MenuBar->SetTabIndex(1);
  QApplication::processEvents();
  return f;
}

// The real program started with a project (none: empty): its resident
// memory once the project is painted, as it reports itself.
long programKiB(const QString& program, const QString& project) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MERIDAX_STARTUP_PROBE"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(program, project.isEmpty() ? QStringList() : QStringList{project});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return -1;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
    if (line.startsWith("rss-kib ")) return line.mid(8).toLong();
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TBenchOut out(argc, argv);
  TShell* shell = StartBenchShell(/*printMessages=*/true);

  QTemporaryDir dir;
  struct Project {
    int count;
    bool multi;
    QString file;
    double totalMs = 0;
    int threads = 0;
    int plots = 0;
  };
  std::vector<Project> projects = {{1000, false, {}}, {2000, false, {}}, {1000, true, {}}};
  std::printf("opening projects of idle charts with \"Öffnen\" (offscreen; median of 3)\n");
  std::printf("%6s %-11s %15s %19s %10s %8s %7s\n", "charts", "kind", "open+painted", "run mode painted", "total",
              "threads", "plots");
  for (Project& p : projects) {
    p.file = dir.filePath(QStringLiteral("c%1%2.mrdx").arg(p.count).arg(p.multi ? "m" : ""));
    QFile project(p.file);
    project.open(QIODevice::WriteOnly);
    const std::string text = generate(p.count, p.multi);
    project.write(text.data(), static_cast<qint64>(text.size()));
    project.close();
    std::vector<double> open, run, total;
    for (int i = 0; i < 3; ++i) {
      const Figures f = openOnce(shell, p.file);
      if (i == 0) {
        p.threads = f.extraThreads;
        p.plots = f.plotsMade;
      }
      open.push_back(f.openPaintedMs);
      run.push_back(f.runPaintedMs);
      total.push_back(f.openPaintedMs + f.runPaintedMs);
    }
    p.totalMs = bench::median(total);
    std::printf("%6d %-11s %12.0f ms %16.0f ms %7.0f ms %+8d %7d\n", p.count, p.multi ? "four-curve" : "time chart",
                bench::median(open), bench::median(run), p.totalMs, p.threads, p.plots);
    const std::string name = std::to_string(p.count) + (p.multi ? "_multi" : "");
    out.Add("open_painted/" + name, bench::median(open), "ms");
    out.Add("run_painted/" + name, bench::median(run), "ms");
    out.Add("open_and_paint/" + name, p.totalMs, "ms", {{"goal_ms_1000", 1000}});
    out.Add("extra_threads/" + name, p.threads, "threads", {{"goal", 1}});
  }
  shell->FileHandling->DateiReset();
  GlobalShutdown();

  const Project& p1000 = projects[0];
  const Project& p2000 = projects[1];
  std::printf("1000 charts open and paint: %.0f ms   goal < 1000 ms (%s)\n", p1000.totalMs,
              bench::verdict(p1000.totalMs < 1000));
  std::printf("threads added by 1000 charts: %d   goal <= 1 (%s)\n", p1000.threads, bench::verdict(p1000.threads <= 1));
  const double ratio = p2000.totalMs / p1000.totalMs;
  std::printf("2000 / 1000 charts: %.2f x   goal <= 2.2 x (%s)\n", ratio, bench::verdict(ratio <= 2.2));
  out.Add("open_2000_over_1000", ratio, "ratio", {{"goal", 2.2}});

  // The real program: the memory it holds with each project against empty.
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/meridax");
  const long empty = programKiB(program, QString());
  if (empty < 0) {
    std::printf("start-up: %s did not start and paint\n", qPrintable(program));
    return 1;
  }
  std::printf("real program started with each project (resident memory against %ld KiB empty)\n", empty);
  double kib1000 = -1;
  for (const Project& p : projects) {
    const long kib = programKiB(program, p.file);
    if (kib < 0) {
      std::printf("%6d charts: the program did not paint within 120 s\n", p.count);
      continue;
    }
    const double perChart = static_cast<double>(kib - empty) / p.count;
    std::printf("%6d %-11s %8ld KiB %8.1f KiB per chart\n", p.count, p.multi ? "four-curve" : "time chart", kib,
                perChart);
    out.Add("memory_per_chart/" + std::to_string(p.count) + (p.multi ? "_multi" : ""), perChart, "KiB",
            {{"goal", 32}});
    if (&p == &p1000) kib1000 = perChart;
  }
  std::printf("memory per idle chart (1000): %.1f KiB   goal <= 32 KiB (%s)\n", kib1000,
              bench::verdict(kib1000 >= 0 && kib1000 <= 32));
  return 0;
}
