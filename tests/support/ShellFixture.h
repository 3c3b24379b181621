#pragma once
// The whole application built as start-up builds it, shown offscreen, on a
// German locale and without the default serial port (which would not open
// here).

#include <gtest/gtest.h>

#include "link/Port.h"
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
  }
  void TearDown() override { GlobalShutdown(); }

  DecimalScope german{','};
  TShell* shell = nullptr;
  TMainForm* form = nullptr;
};
