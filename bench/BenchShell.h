#pragma once
// The whole application for a bench that opens projects in it: offscreen,
// a 1280 x 800 window, a new project discarded without asking, messages
// printed (or dropped). Call after the QApplication is made.

#include <QString>
#include <cstdio>

#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"

inline TShell* StartBenchShell(bool printMessages = false) {
  PrepareApplication();
  TShell* shell = GlobalInit();
  shell->MainForm->resize(1280, 800);
  shell->MainForm->show();
  shell->FileHandling->Hooks.ShowMessage = [printMessages](const QString& text) {
    if (printMessages) std::printf("message: %s\n", qPrintable(text));
  };
  shell->FileHandling->Hooks.AskSaveChanges = [] { return TFileHandlingHooks::TAnswer::Discard; };
  return shell;
}
