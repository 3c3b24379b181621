// Meridax start-up. The engine is complete; the main window with its sheets
// arrives with the application shell, so for now this opens a placeholder.

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>

#include "link/Convert.h"
#include "link/Terminal.h"
#include "shell/DebugTrace.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  ConsoleInit();
  const QString point = QLocale::system().decimalPoint();
  SetDecimalSeparator(point.isEmpty() ? '.' : point.at(0).toLatin1());

  TTerminal terminal;

  QMainWindow window;
  window.setWindowTitle("Meridax");
  auto* label = new QLabel("Meridax", &window);
  label->setAlignment(Qt::AlignCenter);
  window.setCentralWidget(label);
  window.resize(954, 463);
  window.show();
  return app.exec();
}
