// The edit history: every change of the panel made in the edit mode is one
// step that Ctrl+Z takes back and Ctrl+Shift+Z (or Ctrl+Y) makes again,
// leaving the project exactly as it was, and the caption's "*" follows it.

#include <QTemporaryDir>
#include <QToolButton>

#include "editing/EditFixture.h"
#include "instruments/MultiTimeChart.h"
#include "instruments/NumericDisp.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/TabBar.h"

namespace {

class HistoryTest : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    removeAll();
  }
  std::vector<QPushButton*> addButtons() const {
    return {form->ButtonAddGraph,       form->ButtonAddDigital,    form->ButtonAddTimeChart,
            form->ButtonAddMultiTimeChart, form->ButtonAddRemoteLabel, form->ButtonAddStringSend,
            form->ButtonAddButton,      form->ButtonAddLed,        form->ButtonAddFileRec,
            form->ButtonAddSlider,      form->ButtonAddNumberEntry, form->ButtonAddSwitch};
  }
};

// Every kind, each change a user makes to it: undone, the project's text is
// the one before byte for byte, and MXElementList holds the same objects in
// the same order (a chart's hidden curve elements too); done again, the
// text is the one after.
TEST_F(HistoryTest, EveryKindAndEveryChangeIsUndoneExactly) {
  enum Change { Delete, Move, Resize, Property };
  const char* names[] = {"Löschen", "Verschieben", "Größe", "Name"};
  for (QPushButton* button : addButtons()) {
    TMXElement* e = addWith(button);
    ASSERT_NE(e, nullptr);
    SCOPED_TRACE(e->Description);
    // One made after it: a deleted one must come back beneath it.
    TMXElement* later = addWith(form->ButtonAddDigital);
    for (Change change : {Delete, Move, Resize, Property}) {
      SCOPED_TRACE(names[change]);
      click(e);
      const std::string before = projectText();
      const auto beforeList = list();
      switch (change) {
        case Delete: press(Qt::Key_Delete); break;
        case Move: drag(e, QPoint(30, 20)); break;
        case Resize: UserDrag(panel->Handles()[4], QPoint(3, 3), QPoint(20, 10)); break;
        case Property: type(nameField(e->MXControlType), "Neu"); break;
      }
      settle();
      const std::string after = projectText();
      ASSERT_NE(after, before);
      click(later);  // the panel has the keyboard again
      undo();
      EXPECT_EQ(projectText(), before);
      EXPECT_EQ(list(), beforeList);
      redo();
      EXPECT_EQ(projectText(), after);
      press(Qt::Key_Y, Qt::ControlModifier);  // nothing left to do again
      EXPECT_EQ(projectText(), after);
      undo();
      ASSERT_EQ(projectText(), before);
    }
    removeAll();
  }
}

// What a deleted instrument showed and held comes back with it: the
// object itself is kept by the history.
TEST_F(HistoryTest, AnUndoneDeleteBringsBackTheInstrumentItself) {
  auto* display = dynamic_cast<TMXNumericDisp*>(addWith(form->ButtonAddDigital));
  auto* chart = dynamic_cast<TMXMultiTimeChart*>(addWith(form->ButtonAddMultiTimeChart));
  ASSERT_TRUE(display && chart);
  display->ResultUpdate(13.25);
  display->ScreenUpdate();
  const QString shown = display->LblNumber->text();
  const auto curves = chart->Kanal;
  click(display);
  click(chart, Qt::ControlModifier);
  press(Qt::Key_Delete);
  EXPECT_TRUE(instruments().empty());
  EXPECT_TRUE(list().empty());  // the curve elements left with their chart
  undo();
  ASSERT_EQ(instruments(), (std::vector<TMXElement*>{display, chart}));
  EXPECT_EQ(list()[2], curves[0]);
  EXPECT_EQ(display->LblNumber->text(), shown);
  EXPECT_TRUE(display->isVisible() && display->EditOwner->isVisible());
  EXPECT_EQ(marked(), (std::vector<TMXElement*>{display, chart}));
  // Back on the panel, it is an instrument like any other.
  drag(display, QPoint(40, 0));
  EXPECT_EQ(display->EditOwner->pos(), display->pos());
  // Deleted again and the history forgotten ("Neu"): then it goes for good.
  click(display);
  press(Qt::Key_Delete);
  QPointer<TMXElement> gone = display;
  panel->ClearHistory();
  EXPECT_TRUE(gone.isNull());
}

// One drag is one step; so is one run of arrow presses, which ends with
// anything else the user does.
TEST_F(HistoryTest, OneDragAndOneRunOfArrowsAreOneStepEach) {
  TMXElement* e = addWith(form->ButtonAddDigital);
  TMXElement* other = addWith(form->ButtonAddDigital);
  place(e, 100, 100);
  place(other, 400, 100);
  panel->ClearHistory();
  click(e);
  const QPoint start = e->pos();
  drag(e, QPoint(50, 30));
  for (int i = 0; i < 3; ++i) press(Qt::Key_Right);
  press(Qt::Key_Down);
  EXPECT_EQ(e->pos(), start + QPoint(80, 40));
  EXPECT_EQ(panel->History()->count(), 2);
  click(other);
  click(e);
  press(Qt::Key_Left);
  EXPECT_EQ(panel->History()->count(), 3);  // a new run
  undo();
  EXPECT_EQ(e->pos(), start + QPoint(80, 40));
  undo();
  EXPECT_EQ(e->pos(), start + QPoint(50, 30));
  undo();
  EXPECT_EQ(e->pos(), start);
  // There and back within one run: no step at all.
  click(e);
  press(Qt::Key_Right);
  press(Qt::Key_Left);
  EXPECT_FALSE(panel->History()->canUndo());
}

// A small panel made with ten steps of every sort, then undone step by
// step to the empty panel and done again to the end.
TEST_F(HistoryTest, TenStepsUndoneAndDoneAgain) {
  std::vector<std::string> texts{projectText()};
  auto step = [&](auto&& action) {
    action();
    settle();
    texts.push_back(projectText());
    ASSERT_NE(texts[texts.size() - 1], texts[texts.size() - 2]);
  };
  TMXElement* a = nullptr;
  TMXElement* b = nullptr;
  step([&] { a = addWith(form->ButtonAddDigital); });
  step([&] { b = addWith(form->ButtonAddLed); });
  step([&] { type(nameField(9), "Pumpe"); });
  step([&] { drag(b, QPoint(60, 40)); });
  step([&] {
    click(a);
    press(Qt::Key_Down);
  });
  step([&] { UserDrag(panel->Handles()[3], QPoint(3, 3), QPoint(40, 0)); });
  step([&] {
    click(b);
    press(Qt::Key_D, Qt::ControlModifier);
  });
  step([&] {
    click(a);
    choose(menuAt(a, QPoint(5, 5)), "In den Vordergrund");
  });
  step([&] {
    click(b);
    press(Qt::Key_Delete);
  });
  step([&] { addWith(form->ButtonAddRemoteLabel); });
  ASSERT_EQ(texts.size(), 11u);
  ASSERT_EQ(panel->History()->count(), 10);
  UserClick(panel, QPoint(2, 2));  // the panel's background takes the keyboard
  for (int i = 10; i > 0; --i) {
    undo();
    EXPECT_EQ(projectText(), texts[static_cast<size_t>(i - 1)]) << "undo to step " << i - 1;
  }
  for (int i = 1; i <= 10; ++i) {
    i % 2 ? redo() : press(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(projectText(), texts[static_cast<size_t>(i)]) << "redo of step " << i;
  }
}

// The caption's "*" follows the history: undoing back to the saved step
// clears it, doing again sets it. A change outside the history (a port)
// still shows.
TEST_F(HistoryTest, TheCaptionFollowsTheSavedStep) {
  QTemporaryDir dir;
  ASSERT_TRUE(shell->FileHandling->SaveFileAs(dir.filePath("p.mrdx").toStdString()));
  settle();
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx");
  TMXElement* e = addWith(form->ButtonAddDigital);
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx*");
  undo();
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx");
  redo();
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx*");
  QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
  settle();
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx");
  click(e);
  press(Qt::Key_Right);
  press(Qt::Key_Right);
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx*");
  undo();
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx");
  // Moved right and back by hand: the same text, but two steps away from
  // the saved one.
  click(e);
  press(Qt::Key_Right);
  click(e);
  press(Qt::Key_Left);
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx*");
  undo();
  undo();
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx");
  form->ButtonAddUdpRecv->click();
  settle();
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx*");
}

// "Neu" and "Öffnen" start a new history; the keys do nothing outside the
// edit mode.
TEST_F(HistoryTest, NewAndOpenStartANewHistory) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("p.mrdx").toStdString();
  addWith(form->ButtonAddDigital);
  ASSERT_TRUE(shell->FileHandling->SaveFileAs(file));
  addWith(form->ButtonAddLed);
  shell->FileHandling->Hooks.AskSaveChanges = [] { return TFileHandlingHooks::TAnswer::Discard; };
  ASSERT_TRUE(shell->FileHandling->OpenFile(file));
  EXPECT_FALSE(panel->History()->canUndo());
  EXPECT_EQ(form->windowTitle(), "Meridax - p.mrdx");
  addWith(form->ButtonAddLed);
  QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
  settle();
  EXPECT_FALSE(panel->History()->canUndo());
  EXPECT_TRUE(instruments().empty());

  addWith(form->ButtonAddDigital);
  UserClick(form->MenuBar->TabElement[0]);  // run mode
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(instruments().size(), 1u);
  UserClick(form->MenuBar->TabElement[1]);
  UserClick(panel, QPoint(2, 2));
  undo();
  EXPECT_TRUE(instruments().empty());
}

// Front and back change the file's order, and undo restores it.
TEST_F(HistoryTest, FrontAndBackChangeTheOrderUndoably) {
  TMXElement* a = addWith(form->ButtonAddDigital);
  TMXElement* chart = addWith(form->ButtonAddMultiTimeChart);
  TMXElement* c = addWith(form->ButtonAddLed);
  const auto before = list();
  choose(menuAt(chart, QPoint(5, 5)), "In den Hintergrund");
  EXPECT_EQ(instruments(), (std::vector<TMXElement*>{chart, a, c}));
  EXPECT_EQ(list()[1]->IsAttached, true);  // its curves go with it
  const std::string text = projectText();
  EXPECT_LT(text.find("MXMULTITIMECHART"), text.find("MXNUMERICDISP"));
  choose(menuAt(a, QPoint(5, 5)), "In den Vordergrund");
  EXPECT_EQ(instruments(), (std::vector<TMXElement*>{chart, c, a}));
  // The one in front takes the click where they overlap.
  place(c, a->x() + 5, a->y() + 5);
  settle();
  EXPECT_EQ(WidgetAt(form, WindowPos(a, QPoint(10, 10))), a->EditOwner);
  UserClick(panel, QPoint(2, 2));
  undo();
  undo();
  EXPECT_EQ(list(), before);
}

}  // namespace
