#pragma once
// One QApplication per test process (offscreen platform), made on first use.

#include <QApplication>

#include "link/Convert.h"

inline QApplication* GuiApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "meridax-test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return new QApplication(argc, argv);
}

// Sets the decimal separator for one test and restores it.
class DecimalScope {
 public:
  explicit DecimalScope(char sep) : old_(DecimalSeparator()) { SetDecimalSeparator(sep); }
  ~DecimalScope() { SetDecimalSeparator(old_); }

 private:
  char old_;
};
