#include "shell/StartUp.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>

#include "link/Convert.h"
#include "link/Terminal.h"
#include "shell/DebugTrace.h"

namespace {
// Numbers are written with the user's decimal separator, read once here.
void readLocale() {
  const QString point = QLocale::system().decimalPoint();
  SetDecimalSeparator(point.isEmpty() ? '.' : point.at(0).toLatin1());
}
}  // namespace

int RunMeridax(int argc, char* argv[]) {
  QApplication app(argc, argv);
  ConsoleInit();
  readLocale();

  TTerminal terminal;

  // The main window with its sheets replaces this window.
  QMainWindow window;
  window.setWindowTitle("Meridax");
  auto* label = new QLabel("Meridax", &window);
  label->setAlignment(Qt::AlignCenter);
  window.setCentralWidget(label);
  window.resize(954, 463);
  window.show();
  return app.exec();
}
