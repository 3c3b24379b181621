/*
 * Drives the edit mode of the whole application with real clicks, drags and key presses and checks
 * what the user would then find. The tests share one fixture: it starts the shell, leaves a single
 * sample display and hands out helpers that add, click, drag and type. A click marks an instrument
 * and opens its listing, typing in a row writes to the instrument, and the first tab then compiles
 * the formulas for run mode. Beside the instrument itself, many checks look at the two things that
 * must follow it, its picture on the edit surface and the marking ring. The last tests go through
 * all the kinds with an add button, comparing their listings row by row.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <cmath>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "editing/EditFixture.h"
#include "editing/EditPanel.h"
#include "editing/PropertyEditor.h"
#include "instruments/FileRec.h"
#include "instruments/Led.h"
#include "instruments/NumericDisp.h"
#include "link/Port.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/RunSheet.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

// Rows of the numeric display's listing, top to bottom.
enum Row { rLine = 1, rName = 2, rSource = 3, rUnit = 4, rPosition = 6, rSize = 7, rDecimals = 9, rFixed = 10, rFont = 12,
           // The values are zero-based indexes into the row list of kind 2, and the gaps are
           // separator lines or rows these tests don't use. A row inserted into that listing
           // shifts the values after it. The listing test further down spells out the same order,
           // so rDescription = 24 can be counted off there.
           rBackground = 13, rFrameColour = 14, rFrameWidth = 15, rDescription = 24 };

// Relative luminance and contrast ratio as the accessibility guidelines
// define them.
double luminance(QRgb c) {
  // Takes one colour channel from 0 to 255 and undoes the display's gamma, so the result is linear
  // light from 0 to 1. Very dark values take the straight branch, the others the power curve; 255
  // gives (1 + 0.055) / 1.055 = 1 exactly.
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  // The three weights add up to 1, so white gives 1 and black gives 0.
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
// The order of the arguments doesn't matter, since the lighter colour always goes on top. Equal
// colours give 1, and black on white gives 1.05 / 0.05 = 21, the largest ratio possible.
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Fixture for all tests here. Its pointers to instruments are borrowed: after a test deletes
// instruments or opens a project they must not be used again, and such tests fetch the new ones
// from MXElementList.
class EditModeTest : public ShellFixture {
 protected:
  // The base class has to run first, because it provides the shell that the panel is taken from.
  // The two dialog functions are static and outlive a test, so they are saved before a test can
  // replace them.
  void SetUp() override {
    ShellFixture::SetUp();
    panel = shell->EditPanel;
    sample = OnlyTheSampleDisplay();
    savedChooseColor = TEEDialogs::ChooseColor;
    savedChooseFont = TEEDialogs::ChooseFont;
    QApplication::processEvents();
  }
  // Puts the dialog functions back before the shell is torn down. Without this a stub from the
  // colour and font test would still answer in the tests that follow in the same process.
  void TearDown() override {
    TEEDialogs::ChooseColor = savedChooseColor;
    TEEDialogs::ChooseFont = savedChooseFont;
    ShellFixture::TearDown();
  }

  // Adds through the button and takes the last entry of the list as the new display. That holds as
  // long as the button appends one numeric display and nothing after it; the cast isn't checked.
  // The position is then set directly so that later clicks don't meet another instrument.
  TMXNumericDisp* add(int left, int top) {
    UserClick(form->ButtonAddDigital);
    auto* d = dynamic_cast<TMXNumericDisp*>(TMXElementBase::MXElementList[TMXElementBase::MXElementList.Count() - 1]);
    d->SetLeft(left);
    d->SetTop(top);
    return d;
  }
  // Presses where the instrument stands on screen, moves the pointer by
  // (dx, dy) in steps, releases: the widget there (its picture, when the
  // edit surface lies on top as it must) gets the events.
  void drag(TMXNumericDisp* d, int dx, int dy, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The press lands 10 pixels inside the top left corner, and the pointer keeps that offset
    // during the move. The instrument's own position therefore changes by the same amount as the
    // pointer, apart from the grid.
    UserDrag(d, QPoint(10, 10), QPoint(dx, dy), mods);
  }
  void click(TMXNumericDisp* d, Qt::KeyboardModifiers mods = Qt::NoModifier) { UserClick(d, QPoint(10, 10), mods); }
  // Sends the key straight to the run sheet's scroll box, whichever widget has the focus. Typing
  // in an editor field beforehand therefore doesn't swallow the arrow or Delete key.
  void key(int k) { QTest::keyClick(shell->RunSheet->ScrollBox1, static_cast<Qt::Key>(k)); }
  // 2 is the kind number of the numeric display, so this reads that listing whatever instrument is
  // loaded. Rows of other kinds have to be taken from their own EETable entry.
  TEEEintrag* row(int index) { return TEEListing::EETable[2]->EEZeilenListe[static_cast<size_t>(index)]; }
  template <class R>
  R* rowAs(int index) {
    // Gives null when the row is of another class, and most callers use the result at once, so R
    // must fit the index. A base class fits too: the source row is fetched both as
    // TEEEZeichenUAuswahl and as TEEEEingangUAuswahl.
    return dynamic_cast<R*>(row(index));
  }
  // Selecting everything first makes the typed text replace the old content instead of being added
  // to it. Return then confirms the entry, which is what makes the row write to the instrument.
  void type(QLineEdit* e, const QString& text) {
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }
  bool editorShown() const { return form->PanelProperties->isVisible(); }
  // A click on "+ ..." adds an instrument of kind K; moved to a free place
  // and clicked, it has its listing open. Null when something else came.
  template <class K>
  K* addAndClick(QPushButton* add, const QPoint& at) {
    // Relies on the new instrument being the last in the list, as add() does, but checks the kind
    // by the cast. A null goes back to the caller, which stops its test with ASSERT_NE.
    UserClick(add);
    auto* e = dynamic_cast<K*>(TMXElementBase::MXElementList[TMXElementBase::MXElementList.Count() - 1]);
    if (!e) return nullptr;
    e->SetLeft(400);
    e->SetTop(150);
    // Lets the move take effect before the click, since the click goes to whatever lies at that
    // place on screen.
    QApplication::processEvents();
    UserClick(e, at);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and can't
    // be used in a function that returns a pointer.
    EXPECT_TRUE(editorShown());
    EXPECT_EQ(TEEListing::LoadedMXElement, e);
    return e;
  }
  // A click on the check box's indicator, where a user clicks.
  void tick(QCheckBox* box) { UserClick(box, QPoint(8, box->height() / 2)); }

  // Belongs to the shell; the fixture doesn't delete it.
  TEditPanel* panel = nullptr;
  // The one display present at the start. The tests count on it standing at (50, 0) with the
  // source "#5".
  TMXNumericDisp* sample = nullptr;
  // The dialog functions as they were before the test, put back in TearDown.
  std::function<TColor(TColor)> savedChooseColor;
  std::function<TMXFont(const TMXFont&)> savedChooseFont;
};

TEST_F(EditModeTest, ClickOpensTheEditorAndASmallMoveIsStillAClick) {
  // Four pixels in both directions is still below the drag threshold, so the display must stay at
  // (50, 0) and the release counts as a click: one mark and an open editor. The next test shows
  // that five pixels are enough to drag.
  drag(sample, 4, 4);
  EXPECT_EQ(sample->pos(), QPoint(50, 0));
  EXPECT_EQ(panel->QtyOfMarked(), 1);
  EXPECT_TRUE(editorShown());
  EXPECT_EQ(TEEListing::LoadedMXElement, sample);
  EXPECT_EQ(rowAs<TEEEZeichenUAuswahl>(rSource)->Input1Edit->text(), "#5");

  // The ring: 2 pixels around the picture, the inside left to the picture.
  const TMarkFrame* ring = panel->MarkingRects().front();
  // The ring is a widget of its own, four pixels wider and higher than the display. With the
  // display at (50, 0) it starts at (48, -2).
  EXPECT_EQ(ring->geometry(), sample->geometry().adjusted(-2, -2, 2, 2));
  // The mask cuts out the middle, so a point 10 pixels inside is not part of the ring and clicks
  // there reach the picture beneath. The two points checked next lie on the border: the corner,
  // and the inner of the two columns at the right edge.
  EXPECT_FALSE(ring->mask().contains(QPoint(10, 10)));
  EXPECT_TRUE(ring->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(ring->mask().contains(QPoint(ring->width() - 2, 10)));
}

// Alt held: off the grid, the pictures follow the pointer pixel by pixel.
TEST_F(EditModeTest, FivePixelsMakeADrag) {
  // Exactly the threshold. All five pixels count and none is lost in recognising the drag: 50 + 5
  // = 55.
  UserDragHolding(sample, QPoint(10, 10), QPoint(5, 0), Qt::AltModifier);
  EXPECT_EQ(sample->pos(), QPoint(55, 0));
  // A drag marks the display but doesn't open the editor, unlike the click in the test before.
  EXPECT_FALSE(editorShown());
  // Starts from (55, 0), so the display ends at (85, 40). Without Alt the grid would apply and 85
  // could not be reached.
  UserDragHolding(sample, QPoint(10, 10), QPoint(30, 40), Qt::AltModifier);
  EXPECT_EQ(sample->pos(), QPoint(85, 40));
  // EditOwner is the picture on the edit surface. It and the ring are separate widgets and have to
  // be moved along with the instrument, or the next press would miss.
  EXPECT_EQ(sample->EditOwner->pos(), sample->pos());
  EXPECT_EQ(panel->MarkingRects().front()->geometry(), sample->geometry().adjusted(-2, -2, 2, 2));
  EXPECT_TRUE(panel->MarkingRects().front()->isVisible());
}

// An instrument added with "+ Digitalanzeige", or loaded while the edit
// sheet is shown, lies beneath the edit surface at once: the user's click
// reaches its picture and opens the editor, and a drag moves it.
TEST_F(EditModeTest, NewAndLoadedInstrumentsTakeTheClick) {
  // No events are processed and no tab is changed between adding and clicking, so the picture has
  // to be in place as soon as the instrument is made.
  TMXNumericDisp* added = add(300, 200);
  click(added);
  EXPECT_TRUE(editorShown());
  EXPECT_EQ(TEEListing::LoadedMXElement, added);
  // Without Alt the grid is on, but 300 and 330 both lie on it, so the result is exact.
  drag(added, 30, 0);
  EXPECT_EQ(added->pos(), QPoint(330, 200));

  QTemporaryDir dir;
  const std::string file = dir.filePath("p.mrdx").toStdString();
  // Saving and opening the same file replaces the instruments, so neither added nor sample may be
  // used from here on. The temporary directory removes itself at the end of the test.
  ASSERT_TRUE(shell->FileHandling->SaveFileAs(file));
  ASSERT_TRUE(shell->FileHandling->OpenFile(file));
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 2);
  auto* loaded = dynamic_cast<TMXNumericDisp*>(TMXElementBase::MXElementList[1]);
  // Dragged before it was ever clicked: the press alone has to reach the loaded picture. 200 + 40
  // gives 240.
  drag(loaded, 0, 40);
  EXPECT_EQ(loaded->pos(), QPoint(330, 240));
  click(loaded);
  EXPECT_TRUE(editorShown());
  EXPECT_EQ(TEEListing::LoadedMXElement, loaded);
}

TEST_F(EditModeTest, CtrlClickMarksTwoAndDragMovesBoth) {
  TMXNumericDisp* second = add(300, 100);
  click(sample);
  EXPECT_TRUE(editorShown());
  // Ctrl adds to the marks instead of replacing them. With two marked the editor closes, as its
  // rows describe one instrument.
  click(second, Qt::ControlModifier);
  EXPECT_EQ(panel->QtyOfMarked(), 2);
  EXPECT_FALSE(editorShown());
  click(second, Qt::ControlModifier);  // marked already: unchanged
  EXPECT_EQ(panel->QtyOfMarked(), 2);

  // The drag starts on the second display but moves both by (20, 10): (50, 0) becomes (70, 10) and
  // (300, 100) becomes (320, 110). Ctrl is held so that the press keeps the existing marks.
  drag(second, 20, 10, Qt::ControlModifier);
  EXPECT_EQ(sample->pos(), QPoint(70, 10));
  EXPECT_EQ(second->pos(), QPoint(320, 110));
  // Stops the test if the number is wrong, because the loop indexes both lists. Rings and marked
  // pictures are kept in the same order, so ring i belongs to picture i.
  ASSERT_EQ(panel->MarkingRects().size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(panel->MarkingRects()[i]->geometry(), panel->MarkedPictures()[i]->geometry().adjusted(-2, -2, 2, 2));

  click(second);  // without Ctrl: only this one
  EXPECT_EQ(panel->QtyOfMarked(), 1);
  // The point must hit neither display. They start at (70, 10) and (320, 110) after the drag, and
  // (150, 250) is free ground.
  UserClick(panel, QPoint(150, 250));  // the background
  EXPECT_EQ(panel->QtyOfMarked(), 0);
  EXPECT_FALSE(editorShown());
}

TEST_F(EditModeTest, ArrowKeysStepOnTheTenPixelGrid) {
  // Starts off the grid on purpose. The first step right goes to the next grid line, 60 and not
  // 63; from there each step is a full 10 pixels.
  sample->SetLeft(53);
  click(sample);
  key(Qt::Key_Right);
  EXPECT_EQ(sample->x(), 60);
  key(Qt::Key_Left);
  EXPECT_EQ(sample->x(), 50);
  key(Qt::Key_Left);
  EXPECT_EQ(sample->x(), 40);
  // From 40, four steps reach 0 and the fifth must not go below it. The Up key after it checks the
  // same limit for y, which is already 0.
  for (int i = 0; i < 5; ++i) key(Qt::Key_Left);
  EXPECT_EQ(sample->x(), 0);
  key(Qt::Key_Up);
  EXPECT_EQ(sample->y(), 0);
  key(Qt::Key_Down);
  EXPECT_EQ(sample->y(), 10);
  EXPECT_EQ(sample->EditOwner->pos(), sample->pos());
  EXPECT_EQ(panel->MarkingRects().front()->geometry(), sample->geometry().adjusted(-2, -2, 2, 2));
}

TEST_F(EditModeTest, DeleteRemovesEveryMarkedInstrumentAndLeavesNoReference) {
  TMXNumericDisp* b = add(300, 0);
  TMXNumericDisp* c = add(300, 100);
  click(sample);
  click(b, Qt::ControlModifier);
  click(c, Qt::ControlModifier);
  // This click leaves c as the single mark and loads it in the editor. The other two are then
  // added with Ctrl, so the Delete key removes three instruments of which one was the last the
  // editor had loaded.
  click(c);  // opens the editor on c ...
  click(sample, Qt::ControlModifier);
  click(b, Qt::ControlModifier);
  ASSERT_EQ(panel->QtyOfMarked(), 3);
  key(Qt::Key_Delete);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 0);
  EXPECT_EQ(panel->QtyOfMarked(), 0);
  // The pictures have to go together with their instruments; one left behind would point to a
  // deleted instrument.
  EXPECT_TRUE(panel->EditComponentsList.empty());
  EXPECT_FALSE(editorShown());
  // The editor's pointer must be cleared as well as hidden, since its rows read from and write to
  // this instrument.
  EXPECT_EQ(TEEListing::LoadedMXElement, nullptr);
  // Nothing marked: Delete is an ordinary key; compiling and the screen tick
  // find no trace of the deleted instruments (ASan).
  key(Qt::Key_Delete);
  // Changing to run mode compiles all formulas, and the simulated instruction then sends a value
  // on channel 5, the one the deleted sample listened to. The test has no check here; it passes if
  // nothing touches freed memory.
  UserClick(form->MenuBar->TabElement[0]);
  form->EditSimulateRecv->setText("#5F1;");
  form->BitBtnRecvSimuClick();
}

TEST_F(EditModeTest, EntfernenButtonDeletesTheMarked) {
  click(sample);
  // The button must have the same effect as the Delete key on the marked instruments.
  UserClick(form->ButtonDelete);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 0);
}

TEST_F(EditModeTest, NumberRowsWriteOnlyWhatConverts) {
  click(sample);
  // Gives the display a value to show, so that the change of decimals can be read from its label.
  sample->ResultUpdate(13.3);
  sample->ScreenUpdate();
  tick(rowAs<TEEEAuswahlFeld>(rFixed)->CheckBox1);
  EXPECT_TRUE(sample->FixedDecimal);
  // With fixed decimals on, 13.3 at three places reads "13,300". The label has to change as soon
  // as the field is confirmed, without another ScreenUpdate here.
  type(rowAs<TEEEIntFeld>(rDecimals)->Input1Edit, "3");
  EXPECT_EQ(sample->LblNumber->text(), "13,300");

  auto* frame = rowAs<TEEEIntFeld>(rFrameWidth);
  // -5 is a number but no valid width, so the instrument must keep 6.
  type(frame->Input1Edit, "-5");
  EXPECT_EQ(sample->FrameWidth, 6);
  EXPECT_EQ(frame->Input1Edit->text(), "-5");  // kept until the editor is filled again

  auto* pos = rowAs<TEEEIntPaar>(rPosition);
  // "x1" doesn't convert, and x stays 50. The two fields of the row are written separately, so the
  // bad x doesn't stop y from taking 120 afterwards.
  type(pos->Input1Edit, "x1");
  EXPECT_EQ(sample->x(), 50);
  type(pos->Input2Edit, "120");
  EXPECT_EQ(sample->y(), 120);
  // A position typed in the editor must move the picture and the ring just as a drag does.
  EXPECT_EQ(sample->EditOwner->pos(), QPoint(50, 120));
  EXPECT_EQ(panel->MarkingRects().front()->geometry(), sample->geometry().adjusted(-2, -2, 2, 2));
}

TEST_F(EditModeTest, ColourAndFontDialogs) {
  click(sample);
  auto* bg = rowAs<TEEEFarbe>(rBackground);
  // UserClick acts at a position in the window, so the button has to be scrolled into the visible
  // part of the editor first.
  ScrollIntoView(bg->ColorBtn);
  EXPECT_EQ(bg->Input1Edit->text(), "$00FFFFFF");
  // A dialog that is cancelled hands back the colour it was given. Replacing the function also
  // keeps a real dialog from opening and blocking the test.
  TEEDialogs::ChooseColor = [](TColor initial) { return initial; };  // cancelled
  UserClick(bg->ColorBtn);
  EXPECT_EQ(sample->Background.Brush, 0xFFFFFFu);
  EXPECT_EQ(bg->Input1Edit->text(), "$00FFFFFF");
  // Now the dialog returns a new colour, and both the instrument and the text field must take it.
  // The field shows it as a dollar sign and eight hex digits.
  TEEDialogs::ChooseColor = [](TColor) { return TColor{0x0000FF}; };
  UserClick(bg->ColorBtn);
  EXPECT_EQ(sample->Background.Brush, 0x0000FFu);
  EXPECT_EQ(bg->Input1Edit->text(), "$000000FF");
  type(rowAs<TEEEFarbe>(rFrameColour)->Input1Edit, "$00112233");
  EXPECT_EQ(sample->Background.Pen, 0x00112233u);
  type(rowAs<TEEEFarbe>(rFrameColour)->Input1Edit, "blau");  // no colour name Qt knows
  EXPECT_EQ(sample->Background.Pen, 0x00112233u);

  auto* font = rowAs<TEEEFont>(rFont);
  EXPECT_EQ(font->Input1Edit->text(), "default");
  EXPECT_EQ(font->Input2Edit->text(), "16");
  // The size is written when it converts. "big" after it must leave the 20 in place, just as a
  // refused number does in the other rows.
  type(font->Input2Edit, "20");
  EXPECT_EQ(sample->Font.Size, 20);
  type(font->Input2Edit, "big");
  EXPECT_EQ(font->Input2Edit->text(), "big");  // refused, and kept in view
  EXPECT_EQ(sample->Font.Size, 20);
  // The font arrives as a const reference, so the stub changes a copy. The size is passed through
  // unchanged, and Bold shows that the result reached the instrument.
  TEEDialogs::ChooseFont = [](const TMXFont& f) {
    TMXFont g = f;
    g.Name = "";
    g.Bold = true;
    return g;
  };
  ScrollIntoView(font->FontBtn);
  UserClick(font->FontBtn);
  EXPECT_EQ(sample->Font.Name, "default");
  EXPECT_TRUE(sample->Font.Bold);
}

// Each instrument's rows start at the top of the editor, and the position
// row follows arrow-key moves at once.
TEST_F(EditModeTest, EditorStartsAtTheTopAndFollowsMoves) {
  TMXNumericDisp* second = add(300, 200);
  click(sample);
  // Both displays are of kind 2 and share one listing with one scroll area. The scroll position
  // left by the first would therefore carry over to the second unless it is reset on loading.
  QScrollArea* area = TEEListing::EETable[2]->Area;
  ScrollIntoView(rowAs<TEEEBeschreibung>(rDescription));
  // Without this the test could pass for nothing: if the listing fitted without scrolling, the
  // value would be 0 all along.
  ASSERT_GT(area->verticalScrollBar()->value(), 0);
  click(second);
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);

  auto* pos = rowAs<TEEEIntPaar>(rPosition);
  EXPECT_EQ(pos->Input1Edit->text(), "300");
  // The key moves the instrument and not the field, so the row has to be told of the new position:
  // 300 becomes 310 in both places.
  key(Qt::Key_Right);
  EXPECT_EQ(second->x(), 310);
  EXPECT_EQ(pos->Input1Edit->text(), "310");
  key(Qt::Key_Down);
  EXPECT_EQ(pos->Input2Edit->text(), "210");
}

// A formula that does not compile says so: under "Eingang" when the field
// is left, and in run mode as a red ring with the reason as tooltip.
TEST_F(EditModeTest, FormulaErrorsAreShown) {
  click(sample);
  auto* source = rowAs<TEEEEingangUAuswahl>(rSource);
  type(source->Input1Edit, "");
  EXPECT_FALSE(source->ErrorLabel->isVisible());  // an empty field is how a new instrument starts
  // The place is counted from 1. "#5 +" has four characters, so place 5 is just past the end,
  // where the operand after the plus is missing.
  type(source->Input1Edit, "#5 +");
  EXPECT_TRUE(source->ErrorLabel->isVisible());
  EXPECT_EQ(source->ErrorLabel->text(), "Fehler an Stelle 5: Formel unvollständig");

  // The error has to show again in run mode, where the editor is gone; the marker and the tooltip
  // on the instrument take over.
  UserClick(form->MenuBar->TabElement[0]);  // run mode
  ASSERT_NE(sample->ErrorMarker, nullptr);
  EXPECT_TRUE(sample->ErrorMarker->isVisible());
  // The marker lies inside the instrument and covers it entirely, so its geometry is compared with
  // rect(), which starts at (0, 0), and not with geometry().
  EXPECT_EQ(sample->ErrorMarker->geometry(), sample->rect());
  EXPECT_NE(sample->toolTip().indexOf("Stelle 5: Formel unvollständig"), -1);
  EXPECT_NE(sample->toolTip().indexOf("&quot;#5 +&quot;"), -1);  // the user's text, escaped

  UserClick(form->MenuBar->TabElement[1]);
  EXPECT_FALSE(sample->ErrorMarker->isVisible());  // not in the edit pictures
  // Leaving edit mode cleared the marks, so the instrument has to be clicked again before its
  // listing is back.
  click(sample);
  EXPECT_TRUE(source->ErrorLabel->isVisible());  // shown again with the instrument
  type(source->Input1Edit, "#5+1");
  EXPECT_FALSE(source->ErrorLabel->isVisible());
  // The second compile succeeds and must take away both traces of the first failure, the marker
  // and the tooltip.
  UserClick(form->MenuBar->TabElement[0]);
  EXPECT_FALSE(sample->ErrorMarker->isVisible());
  EXPECT_TRUE(sample->toolTip().isEmpty());
}

// The editor has a ground of its own: its separator lines show on it, and
// its description reads with a contrast of at least 4.5:1.
TEST_F(EditModeTest, EditorLinesShowAndTheDescriptionReads) {
  click(sample);
  ASSERT_TRUE(editorShown());
  const QImage line = row(rLine)->grab().toImage();
  // The ground is taken from the parent's picture, so the row's own x and y are added to get a
  // point 5 pixels right and 20 below its corner.
  const QRgb ground = row(rLine)->parentWidget()->grab().toImage().pixel(row(rLine)->x() + 5, row(rLine)->y() + 20);
  // At x = 100 the separator is drawn, while at x = 5 it hasn't begun yet. The second check makes
  // sure that the whole row isn't simply filled with the line's colour.
  EXPECT_GE(contrast(line.pixel(100, 0), ground), 1.4);  // a visible line
  EXPECT_EQ(line.pixel(5, 0), ground);                    // beside it, the ground
  auto* description = rowAs<TEEEBeschreibung>(rDescription);
  ASSERT_NE(description, nullptr);
  const QImage text = description->grab().toImage();
  // The search begins with the ground colour, so a description that draws no text ends with a
  // contrast of 1 and fails.
  QRgb darkest = ground;
  // Smoothed letters have many pixels that blend into the ground. The darkest one comes closest to
  // the real text colour, so the whole picture is searched for it.
  for (int y = 0; y < text.height(); ++y)
    for (int x = 0; x < text.width(); ++x)
      if (luminance(text.pixel(x, y)) < luminance(darkest)) darkest = text.pixel(x, y);
  EXPECT_GE(contrast(darkest, ground), 4.5);
}

// The whole loop a user goes through, ending with the project on disk.
TEST_F(EditModeTest, BuildEditRunSaveAndReopenAPanel) {
  // The second instrument in the list, after the sample; this is why it is found at index 1 once
  // the project has been reopened.
  TMXNumericDisp* d = add(0, 0);
  d->SetLeft(200);
  d->SetTop(100);
  click(d);
  type(rowAs<TEEEZeichenUAuswahl>(rName)->Input1Edit, "Druck");
  tick(rowAs<TEEEZeichenUAuswahl>(rName)->CheckBox1);
  type(rowAs<TEEEZeichenUAuswahl>(rSource)->Input1Edit, "#3*2");
  type(rowAs<TEEEZeichenUAuswahl>(rUnit)->Input1Edit, "bar");
  tick(rowAs<TEEEZeichenUAuswahl>(rUnit)->CheckBox1);
  type(rowAs<TEEEIntFeld>(rDecimals)->Input1Edit, "1");
  tick(rowAs<TEEEAuswahlFeld>(rFixed)->CheckBox1);
  type(rowAs<TEEEIntPaar>(rSize)->Input1Edit, "260");
  // The label shows the name with an equals sign after it. It depends on both steps above, the
  // typed name and the ticked box.
  EXPECT_EQ(d->LblName->text(), "Druck=");
  EXPECT_EQ(d->width(), 260);

  // (200, 100) plus (40, 20) is (240, 120), and the arrow key adds one grid step to make x 250.
  // The reopened project is checked against this position.
  drag(d, 40, 20);
  EXPECT_EQ(d->pos(), QPoint(240, 120));
  key(Qt::Key_Right);
  EXPECT_EQ(d->pos(), QPoint(250, 120));

  UserClick(form->MenuBar->TabElement[0]);  // run mode compiles
  // Numbers in instructions use a decimal comma. 1,25 on channel 3 goes through the formula "#3*2"
  // and gives 2.5, shown with one decimal and the unit directly behind it.
  form->EditSimulateRecv->setText("#3F1,25;");
  form->BitBtnRecvSimuClick();
  EXPECT_EQ(d->LblNumber->text(), "2,5bar");

  QTemporaryDir dir;
  const std::string file = dir.filePath("panel.mrdx").toStdString();
  ASSERT_TRUE(shell->FileHandling->SaveFileAs(file));
  ASSERT_TRUE(shell->FileHandling->OpenFile(file));
  EXPECT_EQ(form->MenuBar->TabIndex(), 1);  // an opened project starts in edit mode
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 2);
  // d belonged to the project before opening, so the instrument is fetched afresh and checked for
  // null before use.
  auto* back = dynamic_cast<TMXNumericDisp*>(TMXElementBase::MXElementList[1]);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->MXCDenom, "Druck");
  EXPECT_EQ(back->MXCSource, "#3*2");
  EXPECT_EQ(back->Einheit, "bar");
  EXPECT_TRUE(back->ShowName && back->ShowUnit && back->FixedDecimal);
  EXPECT_EQ(back->Decimal, 1);
  // The position comes from the drag and the arrow key, the width from the editor. The height of
  // 50 was never touched and has to survive as well.
  EXPECT_EQ(back->geometry(), QRect(250, 120, 260, 50));
  EXPECT_EQ(back->EditOwner->geometry(), back->geometry());
}

TEST_F(EditModeTest, LeavingEditModeClearsTheMarksAndReenteringRefreshesPictures) {
  click(sample);
  // Leaving edit mode must drop the marks and hide the panel, so that nothing of it covers the
  // running instruments.
  UserClick(form->MenuBar->TabElement[0]);
  EXPECT_EQ(panel->QtyOfMarked(), 0);
  EXPECT_FALSE(panel->isVisible());
  // move() is plain Qt and changes the instrument alone, so the picture is now out of date.
  // Entering edit mode has to read the geometry again.
  sample->move(80, 30);  // moved behind the edit mode's back
  UserClick(form->MenuBar->TabElement[1]);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(sample->EditOwner->geometry(), sample->geometry());
  // Clicks and keys do nothing while edit mode is off.
  panel->SetActive(false);
  click(sample);
  EXPECT_EQ(panel->QtyOfMarked(), 0);
}

}  // namespace

namespace {

TEST_F(EditModeTest, ADraggedPictureTravelsAboveTheOthersAndDropsBackIntoItsPlace) {
  TMXNumericDisp* later = add(300, 200);  // made after the sample: it lies above it
  QApplication::processEvents();
  // Taken before the press, because the sample moves during the drag and positions computed from
  // it later would shift.
  const QPoint start = WindowPos(sample, QPoint(10, 10));
  // The pointer ends 20 pixels right and 10 below the point (10, 10) of the later display, at its
  // (30, 20). Both pictures cover that point, so the widget found there tells which one lies on
  // top.
  const QPoint delta = later->pos() - sample->pos() + QPoint(20, 10);
  // Press, moves and release are done by hand instead of with UserDrag, as the stacking has to be
  // checked while the button is still down.
  QWidget* grab = UserPress(sample, QPoint(10, 10));
  ASSERT_EQ(grab, sample->EditOwner);
  // Multiplying before dividing keeps rounding errors from adding up, and the last step, i = 40,
  // gives exactly delta.
  const int steps = 40;
  for (int i = 1; i <= steps; ++i)
    QTest::mouseMove(grab, grab->mapFrom(form, start + QPoint(delta.x() * i / steps, delta.y() * i / steps)));
  // Over the later picture, the dragged one is what the user sees and hits.
  EXPECT_EQ(WidgetAt(form, start + delta), sample->EditOwner);
  // After the release the stacking changes back: the same point now belongs to the later picture,
  // though the sample was dropped there last.
  QTest::mouseRelease(grab, Qt::LeftButton, Qt::NoModifier, grab->mapFrom(form, start + delta));
  EXPECT_EQ(sample->pos(), later->pos() + QPoint(20, 10));
  // Dropped, it lies where its instrument lies on the run sheet: beneath.
  EXPECT_EQ(WidgetAt(form, start + delta), later->EditOwner);
}

}  // namespace

namespace {

// "+ Leuchtdiode" adds an LED; its listing opens on a click, and in run
// mode an instruction lights it.
TEST_F(EditModeTest, AnAddedLedIsEditedAndLightsInRunMode) {
  // The point must lie on the LED's picture at its initial size. The helper has already checked
  // that the editor opened.
  auto* led = addAndClick<TMXled>(form->ButtonAddLed, QPoint(25, 25));
  ASSERT_NE(led, nullptr);
  const auto& rows = TEEListing::EETable[9]->EEZeilenListe;
  // Stops here if the number of rows differs, since the checks below index into the list and use
  // the cast results directly.
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(dynamic_cast<TEEETitel*>(rows[0])->Text1Label->text(), "LED-Anzeige");
  EXPECT_EQ(dynamic_cast<TEEEFarbe*>(rows[8])->Text1Label->text(), "Leuchtfarbe");
  EXPECT_EQ(dynamic_cast<TEEEFarbe*>(rows[11])->Text1Label->text(), "Rahmenfarbe");
  // Sets the formula directly; typing into the source row is covered by other tests. It takes
  // effect when the tab change below compiles it.
  led->SetSource("#5");

  UserClick(form->MenuBar->TabElement[0]);
  form->EditSimulateRecv->setText(QStringLiteral("#5F1;"));
  form->BitBtnRecvSimuClick();
  QApplication::processEvents();
  EXPECT_TRUE(led->Lit());
  // 0,2 is not zero and still leaves the LED dark, so it isn't enough for the value to differ from
  // 0. The value 1 before it lit the LED.
  form->EditSimulateRecv->setText(QStringLiteral("#5F0,2;"));
  form->BitBtnRecvSimuClick();
  QApplication::processEvents();
  EXPECT_FALSE(led->Lit());
}

// "+ Dateischreiber" adds a recorder: its listing takes a file name and the
// options, and it is seen in edit mode only.
TEST_F(EditModeTest, AnAddedRecorderIsEditedAndHiddenWhileRunning) {
  // A null means that the last element in the list is not a recorder, and the test stops before
  // using it.
  auto* rec = addAndClick<TMXFileRec>(form->ButtonAddFileRec, QPoint(20, 20));
  ASSERT_NE(rec, nullptr);
  const auto& rows = TEEListing::EETable[10]->EEZeilenListe;
  auto* file = dynamic_cast<TEEEDateiauswahl*>(rows[8]);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Input1Edit->text(), "record.dat");
  UserClick(file->Input1Edit, QPoint(10, 5));
  type(file->Input1Edit, "messung.csv");
  EXPECT_EQ(rec->FileName, "messung.csv");
  // The recorder shows the file name on itself, so the label has to follow the field and not just
  // the stored name.
  EXPECT_EQ(rec->Label2->text(), "messung.csv");
  auto* csv = dynamic_cast<TEEEAuswahlFeld*>(rows[13]);
  ASSERT_NE(csv, nullptr);
  // The row lies far down in the listing, and a click at a window position can't reach it until it
  // is scrolled into view.
  TEEListing::EETable[10]->Area->ensureWidgetVisible(csv);  // the user scrolls down to it
  QApplication::processEvents();
  tick(csv->CheckBox1);
  // GetCSVFile answers through its argument. Starting from false makes sure that the true comes
  // from the call.
  bool on = false;
  rec->GetCSVFile(on);
  EXPECT_TRUE(on);
  EXPECT_TRUE(rec->isVisible());

  // The recorder has nothing to show while running. Coming back to edit mode must make it visible
  // again, or it could no longer be edited.
  UserClick(form->MenuBar->TabElement[0]);
  EXPECT_FALSE(rec->isVisible());
  UserClick(form->MenuBar->TabElement[1]);
  EXPECT_TRUE(rec->isVisible());
}

}  // namespace

namespace {

// A listing row as the user reads it: its kind and every caption on it.
std::string rowText(TEEEintrag* row) {
  // metaObject() gives the row's real class although the pointer is of the base type. This needs
  // Q_OBJECT in each row class; without it the name of the nearest base class having it would
  // appear.
  std::string out = row->metaObject()->className();
  out += ":";
  // Qt lists children in the order they were made, so the text also fixes the order of the
  // captions. A label, a box and another label give "TEEEEingangUAuswahl: Eingang [Zeigen] =", and
  // a separator without captions gives just "TEEELinie:". Labels nested deeper are not seen.
  for (QObject* o : row->children()) {
    if (auto* l = qobject_cast<QLabel*>(o); l && !l->text().isEmpty()) out += " " + l->text().toStdString();
    // Brackets set a check box's caption apart from a label's, so replacing one by the other
    // changes the text.
    if (auto* c = qobject_cast<QCheckBox*>(o); c && !c->text().isEmpty()) out += " [" + c->text().toStdString() + "]";
  }
  return out;
}

// Each kind's listing as the user reads it, row by row, and the two
// description texts of the kinds added last.
TEST_F(EditModeTest, EveryKindsListingReadsAsSpecified) {
  // The expected rows, top to bottom, by kind number. There is no entry for 7. Whoever adds, moves
  // or renames a row in a listing has to change this table too, and for kind 2 also the Row enum
  // above.
  const struct {
    int kind;
    std::vector<std::string> rows;
  } listings[] = {
      {1,
        {"TEEETitel: Analoganzeige horizontal",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEEingangUAuswahl: Eingang [Zeigen] =",
         "TEEEZeichenUAuswahl: Einheit [Zeigen]",
         "TEEELinie:",
         "TEEEAuswahlFeld: Skalenbeschriftung [Zeigen]",
         "TEEEIntFeld: Nachkommastellen",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEERealPaar: Skalenbereich Min Max",
         "TEEELinie:",
         "TEEEIntDoppel: Teilung Feinteilung",
         "TEEERealDoppel: Skalenstärke Fein",
         "TEEELinie:",
         "TEEEFarbe: Zeigerfarbe",
         "TEEEFarbe: Skalenfarbe",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Skalenhintergrund",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEETitel: Grenzwerte",
         "TEEEZeichenUAuswahl: Untergrenze [Aktiv]",
         "TEEEZeichenUAuswahl: Obergrenze [Aktiv]",
         "TEEERealFeld: Warnabstand",
         "TEEEFarbe: Warnfarbe",
         "TEEEFarbe: Alarmfarbe",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {2,
        {"TEEETitel: Numerische Digitalanzeige",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEEingangUAuswahl: Eingang [Zeigen] =",
         "TEEEZeichenUAuswahl: Einheit [Zeigen]",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEEIntFeld: Nachkommastellen",
         "TEEEAuswahlFeld: Feste Kommastellen",
         "TEEELinie:",
         "TEEEFont: Schriftart",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEETitel: Grenzwerte",
         "TEEEZeichenUAuswahl: Untergrenze [Aktiv]",
         "TEEEZeichenUAuswahl: Obergrenze [Aktiv]",
         "TEEERealFeld: Warnabstand",
         "TEEEFarbe: Warnfarbe",
         "TEEEFarbe: Alarmfarbe",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {3,
        {"TEEETitel: Zeitdiagramm",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEEingangUAuswahl: Eingang [Zeigen] =",
         "TEEEZeichenUAuswahl: Einheit [Zeigen]",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEERealFeld: Abtastperiode/Sek",
         "TEEELinie:",
         "TEEERealPaar: Zeitskala X Min Max",
         "TEEERealPaar: Werteskala Y Min Max",
         "TEEELinie:",
         "TEEEIntPaar: Skalenteilung Zeit X Wert Y",
         "TEEELinie:",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Kurvenhintergrund",
         "TEEEFarbe: Farbe Messkurve",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEZeichenfeld: Kurvenname",
         "TEEEAuswahlFeld: Legende [Zeigen]",
         "TEEEAuswahlListe: Legendenecke",
         "TEEEAuswahlListe: Zeitachse",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {4,
        {"TEEETitel: Mehrfach-Zeitdiagramm",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEEingangUAuswahl: Eingang Kanal 1 [Aktiv] =",
         "TEEEEingangUAuswahl: Eingang Kanal 2 [Aktiv] =",
         "TEEEEingangUAuswahl: Eingang Kanal 3 [Aktiv] =",
         "TEEEEingangUAuswahl: Eingang Kanal 4 [Aktiv] =",
         "TEEEZeichenUAuswahl: Einheit [Zeigen]",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEERealFeld: Abtastperiode/Sek",
         "TEEELinie:",
         "TEEERealPaar: Zeitskala X Min Max",
         "TEEERealPaar: Werteskala Y Min Max",
         "TEEELinie:",
         "TEEEIntPaar: Skalenteilung Zeit X Wert Y",
         "TEEELinie:",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Kurvenhintergrund",
         "TEEEFarbe: Farbe Messkurve 1",
         "TEEEFarbe: Farbe Messkurve 2",
         "TEEEFarbe: Farbe Messkurve 3",
         "TEEEFarbe: Farbe Messkurve 4",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEZeichenfeld: Name Kurve 1",
         "TEEEZeichenfeld: Name Kurve 2",
         "TEEEZeichenfeld: Name Kurve 3",
         "TEEEZeichenfeld: Name Kurve 4",
         "TEEEAuswahlFeld: Legende [Zeigen]",
         "TEEEAuswahlListe: Legendenecke",
         "TEEEAuswahlListe: Zeitachse",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {5,
        {"TEEETitel: Fernanzeige",
         "TEEELinie:",
         "TEEEZeichenfeld: Name",
         "TEEEEingang: Signaleingang =",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEELinie:",
         "TEEEFont: Schriftart",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {6,
        {"TEEETitel: Zeichenausgabe",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEAusgangUAuswahl: Signalausgang [Zeigen] =>",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEEFont: Schriftart",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Farbe Schriftfeld",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {8,
        {"TEEETitel: Taster",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEAusgangUAuswahl: Signalausgang [Zeigen] =>",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEEAuswahlFeld: Ein-Aus-Signal [Aktiv]",
         "TEEELinie:",
         "TEEEFont: Schriftart",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {9,
        {"TEEETitel: LED-Anzeige",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEEingangUAuswahl: Eingang [Zeigen] =",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEEFarbe: Leuchtfarbe",
         "TEEELinie:",
         "TEEEFont: Schriftart",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {10,
        {"TEEETitel: Dateirekorder",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEEingangUAuswahl: Eingang [Zeigen] =",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEEDateiauswahl: Dateiname",
         "TEEELinie:",
         "TEEEAuswahlFeld: Nummerierung [Aufzeichnen]",
         "TEEEAuswahlFeld: Zeitstempel [Aufzeichnen]",
         "TEEELinie:",
         "TEEEAuswahlFeld: Dateiformat [csv-kompatibel]",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {11,
        {"TEEETitel: Schieberegler",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEAusgangUAuswahl: Signalausgang [Zeigen] =>",
         "TEEEZeichenfeld: Rückmeldung",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEERealPaar: Bereich Min Max",
         "TEEERealFeld: Schrittweite",
         "TEEEAuswahlFeld: Senkrecht [Aktiv]",
         "TEEEAuswahlFeld: Werte [Zeigen]",
         "TEEELinie:",
         "TEEEFont: Schriftart",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {12,
        {"TEEETitel: Zahleneingabe",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEAusgangUAuswahl: Signalausgang [Zeigen] =>",
         "TEEEZeichenfeld: Einheit",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEERealPaar: Bereich Min Max",
         "TEEEIntFeld: Nachkommastellen",
         "TEEELinie:",
         "TEEEFont: Schriftart",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
      {13,
        {"TEEETitel: Schalter",
         "TEEELinie:",
         "TEEEZeichenUAuswahl: Name [Zeigen]",
         "TEEEAusgangUAuswahl: Signalausgang [Zeigen] =>",
         "TEEEZeichenfeld: Rückmeldung",
         "TEEELinie:",
         "TEEEIntPaar: Position X = Y =",
         "TEEEIntPaar: Abmaße Breite Höhe",
         "TEEELinie:",
         "TEEEZeichenfeld: Beschriftung Ein",
         "TEEEZeichenfeld: Beschriftung Aus",
         "TEEELinie:",
         "TEEEFont: Schriftart",
         "TEEEFarbe: Hintergrundfarbe",
         "TEEEFarbe: Rahmenfarbe",
         "TEEEIntFeld: Rahmenbreite",
         "TEEELinie:",
         "TEEEBeschreibung:",
         "TEEELinie:"}},
  };
  for (const auto& l : listings) {
    // Adds the kind number to any failure in this round, as the row lists alone don't tell which
    // listing was wrong.
    SCOPED_TRACE(l.kind);
    std::vector<std::string> rows;
    for (TEEEintrag* r : TEEListing::EETable[l.kind]->EEZeilenListe) rows.push_back(rowText(r));
    // Compares the lists as a whole, so a missing, extra or swapped row fails just as a changed
    // caption does.
    EXPECT_EQ(rows, l.rows);
  }
  // Returns the text of the first description row, or an empty string when the listing has none,
  // which then fails the comparison.
  auto description = [](int kind) {
    for (TEEEintrag* r : TEEListing::EETable[kind]->EEZeilenListe)
      if (auto* d = dynamic_cast<TEEEBeschreibung*>(r)) return d->Memo1->toPlainText();
    return QString();
  };
  EXPECT_EQ(description(1), QStringLiteral(
                                "Zeigt Zahlenwert, der sich aus der in Eingang definierten Berechnungsvorschrift "
                                "bestimmt, auf einer Analogskala an. Eingangswerte müssen als Zahlenwert (\"F\") "
                                "formatiert sein \nBsp: Eingang \"#5\" führt mit Befehl \"#5F12;\" zur Darstellung "
                                "des Wertes \"12\" auf der Skala."));
  EXPECT_EQ(description(6), QStringLiteral("Sendet beliebige im Textfeld eingegebene Zeichenfolge an den in "
                                           "Signalausgang angegebenen Kanal.\nBsp: Zeichenfolge \"Test12\" und "
                                           "Ausgang \"#5\" resultiert in Ausgabe \"#5STest12;\""));
  EXPECT_EQ(description(10),
            QStringLiteral("Schreibt eingehende numerische Werte in Datei. Optional können die Werte durchnummeriert "
                           "werden und/oder mit einem Zeitstempel (in Sekunden) versehen werden. Nach dem Öffnen des "
                           "Projekts und nach \"Werte zurücksetzen\" wird die Datei überschrieben. Ansonsten werden "
                           "bei mehrmaligem Verbinden die Werte jeweils angehängt.\nDie Option \"csv-kompatibel\" "
                           "ermöglicht eine Spaltentrennung beim Öffnen der Datei mit Tabellenkalkulationen."));
}

// Every kind's "+ ..." button adds one; a click on its picture opens its
// own listing, and it can be dragged like any other.
TEST_F(EditModeTest, EveryKindIsAddedEditedAndMoved) {
  // Pairs each add button with the kind its instrument must report. The same number selects the
  // listing in EETable that has to open.
  const struct {
    QPushButton* add;
    int kind;
  } kinds[] = {{form->ButtonAddGraph, 1},        {form->ButtonAddDigital, 2}, {form->ButtonAddTimeChart, 3},
               {form->ButtonAddMultiTimeChart, 4}, {form->ButtonAddRemoteLabel, 5},
               {form->ButtonAddStringSend, 6},   {form->ButtonAddButton, 8},  {form->ButtonAddLed, 9},
               {form->ButtonAddFileRec, 10}, {form->ButtonAddSlider, 11}, {form->ButtonAddNumberEntry, 12},
               {form->ButtonAddSwitch, 13}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    ASSERT_TRUE(k.add->isEnabled());
    UserClick(k.add);
    TMXElement* e = nullptr;  // the one added: the last that is not a chart's curve element
    // Goes through the whole list and keeps the last match. Taking the last entry, as add() does,
    // would fail for charts, which put attached elements into the list too.
    for (TMXElementBase* any : TMXElementBase::MXElementList.Items)
      if (!any->IsAttached) e = dynamic_cast<TMXElement*>(any);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->MXControlType, k.kind);
    e->SetLeft(400);
    e->SetTop(200);
    QApplication::processEvents();
    // Uses the place the instrument was just moved to, so the events are processed first.
    UserClick(e, QPoint(12, 12));
    EXPECT_TRUE(editorShown());
    EXPECT_EQ(TEEListing::LoadedMXElement, e);
    // PanelProperties being visible isn't enough; the scroll area of this very kind has to be the
    // one on show.
    EXPECT_TRUE(TEEListing::EETable[k.kind]->Area->isVisible());
    // (400, 200) and the distance are multiples of ten, so the grid doesn't change the result.
    UserDrag(e, QPoint(12, 12), QPoint(20, 10));
    EXPECT_EQ(e->pos(), QPoint(420, 210));
    // Frees the place, because the next kind is put at the same position and its click must not
    // meet this one. e must not be used after this.
    DestroyElement(e);
  }
}

}  // namespace
