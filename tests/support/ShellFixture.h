#pragma once
// The whole application built as start-up builds it, shown offscreen, on a
// German locale and without the default serial port (which would not open
// here).

#include <gtest/gtest.h>

#include "instruments/MXElement.h"
#include "instruments/NumericDisp.h"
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

  // The first instrument of a kind, as start-up or a project placed it.
  template <class K>
  static K* FirstOf() {
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* k = dynamic_cast<K*>(e)) return k;
    return nullptr;
  }
  // Tests of editing mechanics work on the sample numeric display alone:
  // the other samples are deleted as a user would delete them.
  TMXNumericDisp* OnlyTheSampleDisplay() {
    auto* keep = FirstOf<TMXNumericDisp>();
    for (int i = TMXElementBase::MXElementList.Count() - 1; i >= 0; --i) {
      auto* e = dynamic_cast<TMXElement*>(TMXElementBase::MXElementList[i]);
      if (e && e != keep) DestroyElement(e);
    }
    return keep;
  }

  DecimalScope german{','};
  TShell* shell = nullptr;
  TMainForm* form = nullptr;
};
