#pragma once
// One QCoreApplication per test process of the simulator's tests (no
// display needed), made on first use.

#include <QCoreApplication>

inline QCoreApplication* coreApp() {
  if (auto* app = QCoreApplication::instance()) return app;
  static int argc = 1;
  static char name[] = "meridax-sim-test";
  static char* argv[] = {name, nullptr};
  return new QCoreApplication(argc, argv);
}
