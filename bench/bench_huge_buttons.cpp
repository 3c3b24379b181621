// A project of 10 push buttons and 10 string senders of 10000 x 10000
// pixels (the largest size a project may give), opened in the whole
// application (offscreen) and painted in run mode as the user sees it.
// Printed: the time "Öffnen" and the first paint take, the time of a
// repaint of every instrument, and the peak of the resident set the paints
// add. Goals: open and paint in under 2 s, no paint peak above 64 MB.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "BenchOut.h"
#include "BenchShell.h"
#include "support/PeakMemory.h"
#include "instruments/MXElement.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"

namespace {

std::string generate() {
  std::string text;
  for (int i = 0; i < 10; ++i) {
    text += "MXBUTTON\r\nsource \"#5\"\r\nshowDenom true\r\ndenom \"Taster " + std::to_string(i) +
            "\"\r\nposition x=" + std::to_string(i * 40) + " y=0\r\nsize x=10000 y=10000\r\n";
    text += "MXSTRINGSEND\r\nsource \"#6\"\r\nposition x=0 y=" + std::to_string(i * 40) +
            "\r\nsize x=10000 y=10000\r\n";
  }
  return text;
}

void paintAll(TShell* shell) {
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (auto* w = dynamic_cast<QWidget*>(e)) w->repaint();
  shell->MainForm->repaint();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TBenchOut out(argc, argv);
  TShell* shell = StartBenchShell();

  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("gross.mrdx"));
  QFile project(file);
  project.open(QIODevice::WriteOnly);
  const std::string text = generate();
  project.write(text.data(), static_cast<qint64>(text.size()));
  project.close();

  const bool peaks = ResetPeakResident();
  const long base = PeakResidentKiB();
  QElapsedTimer t;
  t.start();
  shell->FileHandling->OpenFile(file.toStdString());
  shell->MainForm->MenuBar->SetTabIndex(0);  // run mode: the buttons themselves show
  paintAll(shell);
  const double openMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
  t.restart();
  for (int i = 0; i < 5; ++i) paintAll(shell);
  const double repaintMs = static_cast<double>(t.nsecsElapsed()) / 1e6 / 5;
  const double peakMB = peaks ? static_cast<double>(PeakResidentKiB() - base) / 1024 : -1;

  std::printf("20 push buttons and string senders of 10000 x 10000 pixels (offscreen, run mode)\n");
  std::printf("open and paint: %.0f ms   goal < 2000 ms (%s)\n", openMs, openMs < 2000 ? "met" : "MISSED");
  std::printf("repaint of all: %.0f ms\n", repaintMs);
  if (peaks)
    std::printf("peak resident growth while opening and painting: %.1f MB   goal <= 64 MB (%s)\n", peakMB,
                peakMB <= 64 ? "met" : "MISSED");
  out.Add("huge_buttons/open_painted", openMs, "ms", {{"goal_ms", 2000}});
  out.Add("huge_buttons/repaint", repaintMs, "ms");
  if (peaks) out.Add("huge_buttons/peak_growth", peakMB, "MB", {{"goal_MB", 64}});
  GlobalShutdown();
  return 0;
}
