/*
 * Turns the chosen tab into a visible sheet and its mode. MenuTabChange sets the command page,
 * then calls one Start method, which swaps sheets through showOnly and runs the hooks. Unset hooks
 * are skipped, but RunSheet must be set before run or edit mode starts.
 */
#include "shell/SheetSelect.h"

#include <QStackedWidget>

#include "Parser/Calculate.h"
#include "link/Terminal.h"
#include "shell/RunSheet.h"
#include "shell/TabBar.h"

void TSheetSelect::MenuTabChange(TTabBar* bar) {
  const int index = bar->TabIndex();
  if (Notebook) Notebook->setCurrentIndex(index);
  switch (index) {
    case 0: StartRunMode(); break;
    case 1: StartEditMode(); break;
    case 2: StartConsoleSheet(); break;
    case 3: StartTerminalSheet(); break;
    case 4: StartInterfaceSheet(); break;
    default: break;
  }
}

void TSheetSelect::showOnly(QWidget* sheet) {
  // The cast gives the list a single element type. A null sheet hides all four.
  for (QWidget* w : {static_cast<QWidget*>(RunSheet), InterfaceSheet, TerminalSheet, ConsoleSheet})
    if (w && w != sheet) w->hide();
  if (sheet) sheet->show();
}

void TSheetSelect::hidePropertyEditor() {
  if (HidePropertyEditor) HidePropertyEditor();
}

void TSheetSelect::StartRunMode() {
  hidePropertyEditor();
  showOnly(RunSheet);
  // Run and edit mode share this sheet, so each sets its own ground colour on entry.
  RunSheet->ScrollBox1->setColor(0xE9DCD1);
  if (SetEditActive) SetEditActive(false);
  ShowHiddenElements(false);
  if (Terminal) CompileAndInit(*Terminal);
  ShowCompileStates(true);
}

void TSheetSelect::StartEditMode() {
  if (Terminal) Terminal->Disconnect();
  showOnly(RunSheet);
  ShowHiddenElements(true);
  ShowCompileStates(false);  // before the pictures are taken
  RunSheet->ScrollBox1->setFocus();
  if (RefreshPanel) RefreshPanel();
  RunSheet->ScrollBox1->setColor(0xD2EAEC);
  if (SetEditActive) SetEditActive(true);
}

void TSheetSelect::StartConsoleSheet() {
  hidePropertyEditor();
  showOnly(ConsoleSheet);
}

void TSheetSelect::StartTerminalSheet() {
  hidePropertyEditor();
  showOnly(TerminalSheet);
}

void TSheetSelect::StartInterfaceSheet() {
  hidePropertyEditor();
  // Refreshed while still hidden, so the sheet does not appear with old values.
  if (RefreshPortBoxes) RefreshPortBoxes();
  showOnly(InterfaceSheet);
}
