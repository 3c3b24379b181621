// What a screenful of new device text costs the monitor's text view against
// Qt's plain text field, the way the console and terminal used it: each
// turn appends a screenful of lines (the oldest give way) and the view
// repaints. CPU time of the UI thread per turn, median of many, side by
// side in one run. Goal: the view at most half the field's cost.

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "BenchOut.h"
#include "shell/MonitorSheets.h"
#include "shell/TextView.h"

namespace {

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Case {
  const char* name;
  QString line;
  bool wrap;
};

// Median CPU ms of a turn: `add` appends the turn's text, then the widget
// repaints at once.
double measure(QWidget* viewport, const std::function<void(const QString&)>& add,
               const QString& turnText, int turns) {
  std::vector<double> ms;
  for (int i = 0; i < turns + 5; ++i) {
    const double t0 = threadCpuMs();
    add(turnText);
    viewport->repaint();
    const double t1 = threadCpuMs();
    if (i >= 5) ms.push_back(t1 - t0);  // the first turns fill the caches
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TBenchOut out(argc, argv);
  const Case cases[] = {
      {"numbers, 256 characters wrapped", QString("12,345").repeated(42).left(256), true},
      {"80 characters", QString(80, QLatin1Char('t')), false},
      {"short lines", QStringLiteral("Wert=12,5"), true},
      {"umlauts and degrees", QStringLiteral("Temperatur 17: 21,5 °C, Lüfter än"), true},
  };
  const int turns = 200;
  std::printf("CPU per turn: a screenful of new lines appended and painted (954x463, median of %d)\n", turns);
  std::printf("%-34s %12s %12s %7s\n", "lines", "text field", "text view", "ratio");
  bool met = true;
  for (const Case& c : cases) {
    QString turnText;
    for (int i = 0; i < 30; ++i) turnText += c.line + QLatin1Char('\n');

    QWidget window;
    window.resize(954, 463);
    auto* field = new QPlainTextEdit(&window);
    field->setReadOnly(true);
    field->setFont(MonitorFont());
    field->setUndoRedoEnabled(false);
    field->setLineWrapMode(c.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    field->setMaximumBlockCount(201);
    field->setGeometry(window.rect());
    auto* view = new TTextView(&window);
    view->setFont(MonitorFont());
    view->setWrapping(c.wrap);
    view->setMaximumLineCount(201);
    view->setGeometry(window.rect());
    window.show();
    QApplication::processEvents();

    view->hide();
    const double fieldMs = measure(field->viewport(), [field](const QString& t) {
      QTextCursor end(field->document());
      end.movePosition(QTextCursor::End);
      end.insertText(t);
      field->verticalScrollBar()->setValue(field->verticalScrollBar()->maximum());
    }, turnText, turns);
    field->hide();
    view->show();
    QApplication::processEvents();
    const double viewMs =
        measure(view->viewport(), [view](const QString& t) { view->append(t); }, turnText, turns);
    const double ratio = viewMs / fieldMs;
    std::printf("%-34s %9.3f ms %9.3f ms %7.2f\n", c.name, fieldMs, viewMs, ratio);
    if (ratio > 0.5) met = false;
    out.Add(std::string("text_view/") + c.name + "/field", fieldMs, "ms");
    out.Add(std::string("text_view/") + c.name + "/view", viewMs, "ms");
    out.Add(std::string("text_view/") + c.name + "/ratio", ratio, "ratio", {{"goal", 0.5}});
  }
  std::printf("goal: the view at most 0.5x the field's cost per turn: %s\n", met ? "met" : "MISSED");
  return 0;
}
