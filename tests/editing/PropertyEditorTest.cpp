// The property editor's fields as a user meets them: what cannot work is
// refused with a reason under the field and a red frame while the
// instrument keeps its value; notes wrap; every write is told for undo; and
// the editor never covers the panel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "editing/EditPanel.h"
#include "editing/PropertyEditor.h"
#include "instruments/AnalogDisp.h"
#include "instruments/DrawHelpers.h"
#include "instruments/FileRec.h"
#include "instruments/Limits.h"
#include "instruments/NumericDisp.h"
#include "instruments/MultiTimeChart.h"
#include "instruments/TimeChart.h"
#include "editing/PropertyChoiceRow.h"
#include <QComboBox>
#include "shell/MainForm.h"
#include "shell/RunSheet.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

class PropertyEditorTest : public ShellFixture {
 public:
  void SetUp() override {
    ShellFixture::SetUp();
    sample = OnlyTheSampleDisplay();
    savedChooseColor = TEEDialogs::ChooseColor;
    savedChooseFont = TEEDialogs::ChooseFont;
    savedChooseFile = TEEDialogs::ChooseFile;
    savedOnWritten = TEEEintrag::OnWritten;
    QApplication::processEvents();
  }
  void TearDown() override {
    TEEDialogs::ChooseColor = savedChooseColor;
    TEEDialogs::ChooseFont = savedChooseFont;
    TEEDialogs::ChooseFile = savedChooseFile;
    TEEEintrag::OnWritten = savedOnWritten;
    ShellFixture::TearDown();
  }

  // An instrument of the kind added with its button, moved to a free place
  // and clicked: its listing is open.
  TMXElement* addAndOpen(QPushButton* add) {
    UserClick(add);
    TMXElement* e = nullptr;  // the last that is not a chart's curve
    for (TMXElementBase* any : TMXElementBase::MXElementList.Items)
      if (!any->IsAttached) e = dynamic_cast<TMXElement*>(any);
    if (!e) return nullptr;
    e->SetLeft(250);
    e->SetTop(60);
    QApplication::processEvents();
    UserClick(e, QPoint(12, 12));
    EXPECT_EQ(TEEListing::LoadedMXElement, e);
    return e;
  }
  void open(TMXElement* e) {
    UserClick(e, QPoint(12, 12));
    ASSERT_EQ(TEEListing::LoadedMXElement, e);
  }
  // The row of the open listing whose caption is `caption`.
  template <class R = TEEEintrag>
  R* row(const QString& caption) {
    const int kind = TEEListing::LoadedMXElement->MXControlType;
    for (TEEEintrag* r : TEEListing::EETable[static_cast<size_t>(kind)]->EEZeilenListe)
      for (QLabel* l : r->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->text() == caption) return dynamic_cast<R*>(r);
    ADD_FAILURE() << "no row " << caption.toStdString();
    return nullptr;
  }
  // The row's text fields from left to right.
  static std::vector<QLineEdit*> fields(TEEEintrag* r) {
    std::vector<QLineEdit*> list;
    for (QLineEdit* e : r->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) list.push_back(e);
    std::sort(list.begin(), list.end(), [](QLineEdit* a, QLineEdit* b) { return a->x() < b->x(); });
    return list;
  }
  // Clicked where it shows and written over; `type` ends with Enter.
  void typeOver(QLineEdit* e, const QString& text) {
    ScrollIntoView(e);
    UserClick(e, QPoint(5, 5));
    ASSERT_TRUE(e->hasFocus());
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
  }
  void type(QLineEdit* e, const QString& text) {
    typeOver(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }
  // Pixels of the refusal's red in the 2-pixel ring around a field.
  static int redRing(QLineEdit* e) {
    QWidget* r = e->parentWidget();
    const QImage image = r->grab().toImage();
    const QColor red = ToQColor(SourceErrorText);
    const QRect outer = e->geometry().adjusted(-2, -2, 2, 2);
    int n = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
      for (int x = outer.left(); x <= outer.right(); ++x)
        if (!e->geometry().contains(x, y) && image.rect().contains(x, y) && QColor(image.pixel(x, y)) == red) ++n;
    return n;
  }
  // Every field of the open listing, filled afresh from the instrument.
  static std::vector<QString> storedTexts() {
    TMXElementBase* e = TEEListing::LoadedMXElement;
    TEEListing::Show(e);
    std::vector<QString> texts;
    for (TEEEintrag* r : TEEListing::EETable[static_cast<size_t>(e->MXControlType)]->EEZeilenListe) {
      for (QLineEdit* f : fields(r)) texts.push_back(f->text());
      for (QCheckBox* c : r->findChildren<QCheckBox*>()) texts.push_back(c->isChecked() ? "an" : "aus");
    }
    return texts;
  }
  bool noteShows(TEEEintrag* r) { return r->NoteLabel && r->NoteLabel->isVisible(); }

  TMXNumericDisp* sample = nullptr;
  std::function<TColor(TColor)> savedChooseColor;
  std::function<TMXFont(const TMXFont&)> savedChooseFont;
  std::function<std::optional<QString>(const QString&)> savedChooseFile;
  std::function<void(TMXElementBase*)> savedOnWritten;
};

const QString kSmall = "Zu klein: mindestens 5 Pixel.";
const QString kNoNumber = "Bitte eine Zahl eingeben.";
const QString kNoInteger = "Keine ganze Zahl: nur die Ziffern 0 bis 9.";
const QString kNegative = "Negative Zahlen sind hier nicht möglich.";
const QString kNoReal = "Keine Zahl, Beispiel: 2,5";
const QString kNoColour = "Keine Farbe. Möglich: $00BBGGRR, #RRGGBB oder ein Farbname wie red.";
const QString kFontSize = "Schriftgröße 1 bis 500 (0: Standardgröße).";
const QString kFontName = "Bitte eine Schriftart angeben („default“: die Standardschrift).";

// Each row kind refuses what cannot work: the instrument keeps its value,
// the typed text stays in view framed red, the reason stands under it (and
// whole in the tooltips); Esc brings back the stored value.
TEST_F(PropertyEditorTest, EveryFieldKindRefusesWhatCannotWorkAndSaysWhy) {
  struct Case {
    QPushButton* kind;
    QString row;
    size_t field;
    QString text;
    QString why;
  };
  const std::vector<Case> cases{
      {form->ButtonAddDigital, "Abmaße", 0, "0", kSmall},
      {form->ButtonAddDigital, "Abmaße", 1, "4", kSmall},
      {form->ButtonAddDigital, "Abmaße", 0, "", kNoNumber},
      {form->ButtonAddDigital, "Position", 0, "x1", kNoInteger},
      {form->ButtonAddDigital, "Position", 1, "1,5", kNoInteger},
      {form->ButtonAddDigital, "Rahmenbreite", 0, "-5", kNegative},
      {form->ButtonAddDigital, "Nachkommastellen", 0, "99999999999", "Zahl zu groß."},
      {form->ButtonAddDigital, "Hintergrundfarbe", 0, "rot", kNoColour},
      {form->ButtonAddDigital, "Rahmenfarbe", 0, "$123", kNoColour},
      {form->ButtonAddDigital, "Rahmenfarbe", 0, "$0011223", kNoColour},
      {form->ButtonAddDigital, "Rahmenfarbe", 0, "$00GG0000", kNoColour},
      {form->ButtonAddDigital, "Rahmenfarbe", 0, "#12345", kNoColour},
      {form->ButtonAddDigital, "Rahmenfarbe", 0, "transparent", kNoColour},
      {form->ButtonAddDigital, "Rahmenfarbe", 0, "255", kNoColour},
      {form->ButtonAddDigital, "Schriftart", 1, "501", kFontSize},
      {form->ButtonAddDigital, "Schriftart", 1, "groß", kFontSize},
      {form->ButtonAddDigital, "Schriftart", 0, " ", kFontName},
      {form->ButtonAddGraph, "Skalenbereich", 0, "abc", kNoReal},
      {form->ButtonAddGraph, "Skalenbereich", 1, "1,2,3", kNoReal},
      {form->ButtonAddGraph, "Teilung", 1, "x", kNoInteger},
      {form->ButtonAddGraph, "Skalenstärke", 0, "", kNoNumber},
      {form->ButtonAddTimeChart, "Abtastperiode/Sek", 0, "eins", kNoReal},
  };
  QPushButton* kind = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE((c.row + " " + QString::number(c.field) + " \"" + c.text + "\"").toStdString());
    if (c.kind != kind) {
      kind = c.kind;
      ASSERT_NE(addAndOpen(kind), nullptr);
    }
    const std::vector<QString> before = storedTexts();
    TEEEintrag* r = row(c.row);
    ASSERT_NE(r, nullptr);
    QLineEdit* field = fields(r).at(c.field);
    type(field, c.text);
    EXPECT_EQ(field->text(), c.text);  // what the user typed stays in view
    EXPECT_EQ(r->Refusal(field), c.why);
    ASSERT_TRUE(noteShows(r));
    EXPECT_EQ(r->NoteLabel->text(), c.why);
    EXPECT_EQ(r->NoteLabel->toolTip(), c.why);
    EXPECT_EQ(field->toolTip(), c.why);
    EXPECT_TRUE(r->rect().contains(r->NoteLabel->geometry()));
    EXPECT_GT(redRing(field), 2 * field->width());
    for (QLineEdit* other : fields(r)) {
      if (other != field) {
        EXPECT_EQ(redRing(other), 0);
      }
    }

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(r->Refusal(field), "");
    EXPECT_FALSE(noteShows(r));
    EXPECT_EQ(redRing(field), 0);
    EXPECT_EQ(storedTexts(), before);  // nothing was written
  }
}

// What passes is written and shown as stored: a colour in any of the forms
// becomes "$00BBGGRR", a size beyond the limit comes back clamped.
TEST_F(PropertyEditorTest, AcceptedTextsAreShownAsStored) {
  open(sample);
  auto* colour = row<TEEEFarbe>("Hintergrundfarbe");
  const struct {
    QString text;
    TColor stored;
  } colours[] = {{"#ff0000", 0x000000FF}, {"red", 0x000000FF},       {"DarkBlue", 0x008B0000},
                 {" #00FF00 ", 0x0000FF00}, {"$00112233", 0x00112233}, {"$00aabbcc", 0x00AABBCC}};
  for (const auto& c : colours) {
    SCOPED_TRACE(c.text.toStdString());
    type(colour->Input1Edit, c.text);
    EXPECT_EQ(sample->Background.Brush, c.stored);
    EXPECT_EQ(colour->Input1Edit->text(), QString::fromStdString(ColorToHex(c.stored)));
    EXPECT_FALSE(noteShows(colour));
  }
  auto* size = row<TEEEIntPaar>("Abmaße");
  type(size->Input1Edit, "5");
  EXPECT_EQ(sample->width(), 5);
  type(size->Input2Edit, "99999");
  EXPECT_EQ(sample->height(), MaxInstrumentSize);
  EXPECT_EQ(size->Input2Edit->text(), QString::number(MaxInstrumentSize));
  auto* font = row<TEEEFont>("Schriftart");
  type(font->Input2Edit, "0");  // the standard size, as a project file may hold it
  EXPECT_EQ(sample->Font.Size, 0);
}

// A refused text stays marked until the user types a good one (the mark
// goes as it is typed, the value is written when the edit is done), or
// until the editor is filled for an instrument again; a move elsewhere
// leaves it as it is.
TEST_F(PropertyEditorTest, ARefusedTextStaysMarkedUntilAGoodOneIsTyped) {
  open(sample);
  auto* size = row<TEEEIntPaar>("Abmaße");
  type(size->Input1Edit, "0");
  ASSERT_FALSE(size->Refusal(size->Input1Edit).isEmpty());
  QTest::keyClick(size->Input1Edit, Qt::Key_Backspace);
  QTest::keyClick(size->Input1Edit, Qt::Key_4);
  EXPECT_EQ(size->Refusal(size->Input1Edit), kSmall);
  QTest::keyClick(size->Input1Edit, Qt::Key_0);  // "40"
  EXPECT_EQ(size->Refusal(size->Input1Edit), "");
  EXPECT_FALSE(noteShows(size));
  EXPECT_EQ(sample->width(), 200);  // not yet written
  QTest::keyClick(size->Input1Edit, Qt::Key_Return);
  EXPECT_EQ(sample->width(), 40);

  // Leaving the field is done too.
  typeOver(size->Input2Edit, "0");
  auto* name = row<TEEEZeichenUAuswahl>("Name");
  type(name->Input1Edit, "Druck");
  EXPECT_EQ(sample->MXCDenom, "Druck");
  EXPECT_EQ(size->Input2Edit->text(), "0");
  EXPECT_EQ(size->Refusal(size->Input2Edit), kSmall);
  // A move by key refills the editor; the refused text stays.
  QTest::keyClick(shell->RunSheet->ScrollBox1, Qt::Key_Right);
  ASSERT_NE(sample->x(), 50);
  EXPECT_EQ(row<TEEEIntPaar>("Position")->Input1Edit->text(), QString::number(sample->x()));
  EXPECT_EQ(size->Input2Edit->text(), "0");
  EXPECT_EQ(size->Refusal(size->Input2Edit), kSmall);
  // Another instrument shown, and this one again: the stored value.
  TMXElement* other = addAndOpen(form->ButtonAddDigital);
  ASSERT_NE(other, nullptr);
  open(sample);
  EXPECT_EQ(size->Input2Edit->text(), "50");
  EXPECT_FALSE(noteShows(size));
  EXPECT_EQ(redRing(size->Input2Edit), 0);
}

// Notes wrap over as many lines as they need; the row grows and the rows
// below move down, so nothing is cut or covered.
TEST_F(PropertyEditorTest, NotesWrapAndTheRowsBelowMakeRoom) {
  open(sample);
  auto* source = row<TEEEEingangUAuswahl>("Eingang");
  auto* unit = row<TEEEZeichenUAuswahl>("Einheit");
  const int height = source->height();
  type(source->Input1Edit, "max(1,5;#2)");
  const QString message = "Fehler an Stelle 6: Dezimalpunkt verwenden: 1.5 (Argumente trennt „;“)";
  ASSERT_EQ(source->ErrorLabel, source->NoteLabel);
  EXPECT_EQ(source->ErrorLabel->text(), message);
  EXPECT_EQ(source->ErrorLabel->toolTip(), message);
  QLabel* note = source->ErrorLabel;
  EXPECT_TRUE(note->wordWrap());
  EXPECT_GE(note->height(), note->heightForWidth(note->width()));
  EXPECT_GT(note->height(), note->fontMetrics().height());  // more than one line
  EXPECT_TRUE(source->rect().contains(note->geometry()));
  EXPECT_GT(source->height(), height);
  EXPECT_EQ(unit->y(), source->geometry().bottom() + 1);

  // Both fields of one row refused: both reasons, in the fields' order.
  auto* font = row<TEEEFont>("Schriftart");
  type(font->Input2Edit, "0815");
  type(font->Input1Edit, "");
  EXPECT_EQ(font->NoteLabel->text(), kFontName + "\n" + kFontSize);
  EXPECT_TRUE(font->rect().contains(font->NoteLabel->geometry()));
  type(font->Input1Edit, "Arial");
  EXPECT_EQ(sample->Font.Name, "Arial");  // the name is written, the size is not
  EXPECT_EQ(sample->Font.Size, 16);
  EXPECT_EQ(font->NoteLabel->text(), kFontSize);

  type(source->Input1Edit, "#5");
  EXPECT_FALSE(noteShows(source));
  EXPECT_EQ(source->height(), height);
  EXPECT_EQ(unit->y(), source->geometry().bottom() + 1);
}

// A formula's error names what is wrong: under the field, and in run mode
// as the instrument's tooltip.
TEST_F(PropertyEditorTest, FormulaErrorsNameTheProblem) {
  const struct {
    QString source;
    QString error;
  } cases[] = {{"sin(#1)", "Stelle 1: unbekannte Funktion „sin“"},
               {"5,5*#1", "Stelle 2: Dezimalpunkt verwenden: 5.5"},
               {"#1 + wurzel(#2)", "Stelle 6: unbekannte Funktion „wurzel“"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.toStdString());
    UserClick(form->MenuBar->TabElement[1]);
    open(sample);
    auto* source = row<TEEEEingangUAuswahl>("Eingang");
    type(source->Input1Edit, c.source);
    EXPECT_EQ(source->ErrorLabel->text(), "Fehler an " + c.error);
    UserClick(form->MenuBar->TabElement[0]);  // run mode
    EXPECT_NE(sample->toolTip().indexOf(c.error), -1) << sample->toolTip().toStdString();
  }
}

// Every write through a row is told, with the instrument, once per edit;
// a refused text is not.
TEST_F(PropertyEditorTest, EveryWriteIsToldForUndo) {
  std::vector<TMXElementBase*> told;
  TEEEintrag::OnWritten = [&told](TMXElementBase* e) { told.push_back(e); };
  TEEDialogs::ChooseColor = [](TColor) { return TColor{0x00123456}; };
  TEEDialogs::ChooseFont = [](const TMXFont& f) {
    TMXFont g = f;
    g.Bold = true;
    return g;
  };
  TEEDialogs::ChooseFile = [](const QString&) { return std::optional<QString>("werte.csv"); };
  auto tick = [](QCheckBox* b) { UserClick(b, QPoint(8, b->height() / 2)); };
  struct Step {
    QPushButton* kind;
    const char* what;
    std::function<void(PropertyEditorTest&)> act;
    size_t told;
  };
  const std::vector<Step> steps{
      {form->ButtonAddDigital, "name", [](PropertyEditorTest& t) { t.type(t.row<TEEEZeichenUAuswahl>("Name")->Input1Edit, "P"); }, 1},
      {form->ButtonAddDigital, "shown", [&](PropertyEditorTest& t) { tick(t.row<TEEEZeichenUAuswahl>("Name")->CheckBox1); }, 1},
      {form->ButtonAddDigital, "formula", [](PropertyEditorTest& t) { t.type(t.row<TEEEEingangUAuswahl>("Eingang")->Input1Edit, "#2"); }, 1},
      {form->ButtonAddDigital, "width", [](PropertyEditorTest& t) { t.type(t.row<TEEEIntPaar>("Abmaße")->Input1Edit, "90"); }, 1},
      {form->ButtonAddDigital, "width 0", [](PropertyEditorTest& t) { t.type(t.row<TEEEIntPaar>("Abmaße")->Input1Edit, "0"); }, 0},
      {form->ButtonAddDigital, "decimals", [](PropertyEditorTest& t) { t.type(t.row<TEEEIntFeld>("Nachkommastellen")->Input1Edit, "3"); }, 1},
      {form->ButtonAddDigital, "fixed", [&](PropertyEditorTest& t) { tick(t.row<TEEEAuswahlFeld>("Feste Kommastellen")->CheckBox1); }, 1},
      {form->ButtonAddDigital, "colour", [](PropertyEditorTest& t) { t.type(t.row<TEEEFarbe>("Rahmenfarbe")->Input1Edit, "blue"); }, 1},
      {form->ButtonAddDigital, "colour rot", [](PropertyEditorTest& t) { t.type(t.row<TEEEFarbe>("Rahmenfarbe")->Input1Edit, "rot"); }, 0},
      {form->ButtonAddDigital, "colour dialog", [](PropertyEditorTest& t) {
         auto* r = t.row<TEEEFarbe>("Rahmenfarbe");
         ScrollIntoView(r->ColorBtn);
         UserClick(r->ColorBtn);
       }, 1},
      {form->ButtonAddDigital, "font size", [](PropertyEditorTest& t) { t.type(t.row<TEEEFont>("Schriftart")->Input2Edit, "12"); }, 1},
      {form->ButtonAddDigital, "font dialog", [](PropertyEditorTest& t) {
         auto* r = t.row<TEEEFont>("Schriftart");
         ScrollIntoView(r->FontBtn);
         UserClick(r->FontBtn);
       }, 1},
      {form->ButtonAddGraph, "scale", [](PropertyEditorTest& t) { t.type(t.row<TEEERealPaar>("Skalenbereich")->Input2Edit, "50"); }, 1},
      {form->ButtonAddGraph, "spacing", [](PropertyEditorTest& t) { t.type(t.row<TEEEIntDoppel>("Teilung")->Input1Edit, "4"); }, 1},
      {form->ButtonAddGraph, "thickness", [](PropertyEditorTest& t) { t.type(t.row<TEEERealDoppel>("Skalenstärke")->Input2Edit, "1,5"); }, 1},
      {form->ButtonAddTimeChart, "period", [](PropertyEditorTest& t) { t.type(t.row<TEEERealFeld>("Abtastperiode/Sek")->Input1Edit, "0,5"); }, 1},
      {form->ButtonAddFileRec, "file", [](PropertyEditorTest& t) { t.type(t.row<TEEEDateiauswahl>("Dateiname")->Input1Edit, "a.csv"); }, 1},
      {form->ButtonAddFileRec, "file dialog", [](PropertyEditorTest& t) {
         auto* r = t.row<TEEEDateiauswahl>("Dateiname");
         ScrollIntoView(r->DateiBtn);
         UserClick(r->DateiBtn);
       }, 1},
  };
  QPushButton* kind = nullptr;
  TMXElement* e = nullptr;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.kind != kind) {
      kind = s.kind;
      e = addAndOpen(kind);
      ASSERT_NE(e, nullptr);
    }
    told.clear();
    s.act(*this);
    EXPECT_EQ(told.size(), s.told);
    for (TMXElementBase* t : told) EXPECT_EQ(t, e);
  }
}

// The editor never covers the panel: the panel's visible area ends at the
// editor's left edge, and an instrument at its right edge is scrolled to
// and clicked while the editor stays open and usable.
TEST_F(PropertyEditorTest, TheEditorNeverCoversThePanel) {
  form->resize(1280, 800);
  QApplication::processEvents();
  TRunSheet* sheet = shell->RunSheet;
  QWidget* viewport = sheet->ScrollArea->viewport();
  auto rightEdge = [&] { return viewport->mapTo(form, QPoint(viewport->width(), 0)).x(); };
  EXPECT_EQ(rightEdge(), 1280);  // without the editor the panel has the whole width
  TMXElement* far = addAndOpen(form->ButtonAddDigital);
  ASSERT_NE(far, nullptr);
  open(sample);
  ASSERT_TRUE(form->PanelProperties->isVisible());
  EXPECT_LE(rightEdge(), form->PanelProperties->x());
  far->SetLeft(1050);
  far->SetTop(300);
  QApplication::processEvents();

  // Out of sight now; the scroll bar, clicked beside its handle, brings it.
  QScrollBar* bar = sheet->ScrollArea->horizontalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  for (int i = 0; i < 20 && far->mapTo(viewport, QPoint(far->width(), 0)).x() > viewport->width(); ++i) {
    UserClick(bar, QPoint(bar->width() - 30, bar->height() / 2));
    QApplication::processEvents();
  }
  const QPoint seen = far->mapTo(viewport, QPoint(0, 0));
  ASSERT_GE(seen.x(), 0);
  ASSERT_LE(seen.x() + far->width(), viewport->width());
  open(far);  // a click through window positions: nothing covers it
  EXPECT_TRUE(form->PanelProperties->isVisible());
  auto* size = row<TEEEIntPaar>("Abmaße");
  type(size->Input1Edit, "120");
  EXPECT_EQ(far->width(), 120);
  EXPECT_EQ(far->x(), 1050);

  // An instrument the narrower panel cut off is brought into view when
  // its editor opens.
  bar->setValue(0);
  TMXNumericDisp* edge = sample;
  edge->SetLeft(800);
  QApplication::processEvents();
  UserClick(viewport, QPoint(5, 450));
  ASSERT_FALSE(form->PanelProperties->isVisible());
  open(edge);
  const QPoint shown = edge->mapTo(viewport, QPoint(0, 0));
  EXPECT_GE(shown.x(), 0);
  EXPECT_LE(shown.x() + edge->width(), viewport->width());

  // Closed (a click beside the instruments), the panel has the width again.
  UserClick(viewport, QPoint(5, 450));
  EXPECT_FALSE(form->PanelProperties->isVisible());
  EXPECT_EQ(rightEdge(), 1280);
}

// The rows of limits, curve names, legend and time axis write what the
// user types, ticks or picks.
TEST_F(PropertyEditorTest, RowsForLimitsNamesLegendAndTimeAxis) {
  for (QPushButton* add : {form->ButtonAddDigital, form->ButtonAddGraph}) {
    auto* d = dynamic_cast<TMXLimitedElement*>(addAndOpen(add));
    ASSERT_NE(d, nullptr);
    TEEEintrag* lower = row("Untergrenze");
    type(fields(lower)[0], "12,5");
    ScrollIntoView(lower);
    UserClick(lower->findChild<QCheckBox*>());
    type(fields(row("Obergrenze"))[0], "80");
    UserClick(row("Obergrenze")->findChild<QCheckBox*>());
    type(fields(row("Warnabstand"))[0], "2,5");
    type(fields(row("Alarmfarbe"))[0], "$000000FF");
    type(fields(row("Warnfarbe"))[0], "$0000FFFF");
    EXPECT_TRUE(d->LowerOn);
    EXPECT_EQ(d->Lower, 12.5);
    EXPECT_TRUE(d->UpperOn);
    EXPECT_EQ(d->Upper, 80);
    EXPECT_EQ(d->WarnBand, 2.5);
    EXPECT_EQ(d->ColAlarm, 0x000000FFu);
    EXPECT_EQ(d->ColWarn, 0x0000FFFFu);
    type(fields(row("Untergrenze"))[0], "viel");  // no number: nothing written
    EXPECT_EQ(d->Lower, 12.5);
  }
  auto* m = dynamic_cast<TMXMultiTimeChart*>(addAndOpen(form->ButtonAddMultiTimeChart));
  ASSERT_NE(m, nullptr);
  type(fields(row("Name Kurve 2"))[0], "Druck");
  EXPECT_EQ(m->CurveName[1], "Druck");
  TEEEintrag* legend = row("Legende");
  ScrollIntoView(legend);
  UserClick(legend->findChild<QCheckBox*>());
  EXPECT_TRUE(m->ShowLegend);
  auto pick = [](TEEEintrag* r, int index) {
    auto* list = r->findChild<QComboBox*>();
    ScrollIntoView(list);
    list->setFocus();
    list->setCurrentIndex(0);
    for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
  };
  pick(row("Legendenecke"), 2);
  EXPECT_EQ(m->LegendCorner, TMXTimeChart::LegendBottomLeft);
  pick(row("Zeitachse"), 1);
  EXPECT_TRUE(m->ClockTime);
  auto* t = dynamic_cast<TMXTimeChart*>(addAndOpen(form->ButtonAddTimeChart));
  ASSERT_NE(t, nullptr);
  type(fields(row("Kurvenname"))[0], "Temperatur");
  EXPECT_EQ(t->CurveLabel(0), "Temperatur");
}

}  // namespace
