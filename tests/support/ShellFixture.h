#pragma once
// The whole application built as start-up builds it, shown offscreen, on a
// German locale and without the default serial port (which would not open
// here).

#include <gtest/gtest.h>

#include "link/Port.h"
#include "project/FileHandling.h"
#include "project/ProjectState.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "support/GuiApp.h"

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    PrepareApplication();
    SetDecimalSeparator(',');
    shell = GlobalInit();
    form = shell->MainForm;
    form->show();
    TMXPort::ClearPorts();
    TProjectState::MarkSaved();  // the tests start from a saved project
    // A question the test did not expect fails it instead of blocking.
    shell->FileHandling->Hooks.AskSaveChanges = [] {
      ADD_FAILURE() << "unexpected \"Änderungen speichern?\"";
      return TFileHandlingHooks::TAnswer::Cancel;
    };
  }
  void TearDown() override { GlobalShutdown(); }

  DecimalScope german{','};
  TShell* shell = nullptr;
  TMainForm* form = nullptr;
};
