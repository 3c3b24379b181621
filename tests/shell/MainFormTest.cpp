/*
 * Drives the whole main window as a user would, with clicks, key presses and window resizes, and
 * compares captions, colours, geometry, sheets and files with what the user should find.
 * Instructions typed into the simulation field, or handed straight to the terminal's decoder, take
 * the place of a device, and a fake port stands in where the test needs to see what is sent or to
 * force a failure. Formulas are compiled on entering run mode (tab 0), so tests add displays first
 * and switch afterwards. Elements, ports and the question hook for discarding recordings are
 * reached through static members, so a test that replaces such a hook has to put it back.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <optional>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include "CustomButtons/IconButton.h"
#include "instruments/Anim.h"
#include "editing/EditPanel.h"
#include "editing/PropertyEditor.h"
#include "instruments/AnalogDisp.h"
#include "instruments/NumericDisp.h"
#include "instruments/Shape.h"
#include "instruments/TimeChart.h"
#include "link/Port.h"
#include "link/UDPPorts.h"
#include "link/ComPort.h"
#include "link/Terminal.h"
#include "shell/MainForm.h"
#include "shell/RunSheet.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

// A port with no far side: the constructor's flag decides whether opening succeeds, and everything
// sent is kept in order for comparison. Creating one with new is enough for the form's connect
// button to reach it.
class FakePort : public TMXPort {
 public:
  explicit FakePort(bool opens) : opens_(opens) {}
  // During destruction virtual calls no longer reach a derived class, so the base destructor could
  // not run this Disconnect; it has to be called here.
  ~FakePort() override { Disconnect(); }
  // Success is reported through Connected, not through a return value. No failure reason is set,
  // so tests on the reason's wording use real ports.
  void Connect() override { Connected = opens_; }
  void Disconnect() override { Connected = false; }
  // Makes a string of its own from the view, because the characters behind a string_view may be
  // gone once the call returns.
  void Send(std::string_view text) override { sent.emplace_back(text); }
  std::vector<std::string> sent;

 private:
  bool opens_;
};

class ShellTest : public ShellFixture {
 protected:
  // Goes through a real click, so whatever hangs on switching tabs happens too. The index must be
  // 0 to 4; 0 is run mode and 1 is edit mode.
  void clickTab(int index) {
    UserClick(form->MenuBar->TabElement[static_cast<size_t>(index)]);
  }
  // Finds the new display as the last entry of the element list, so it depends on new elements
  // being appended. Call it before switching to run mode: a source set later is not compiled until
  // run mode is entered again.
  TMXNumericDisp* addDisplay(const std::string& source) {
    UserClick(form->ButtonAddDigital);
    auto* d = dynamic_cast<TMXNumericDisp*>(TMXElementBase::MXElementList[TMXElementBase::MXElementList.Count() - 1]);
    d->SetSource(source);
    return d;
  }
  QString status() const { return form->StatusLabel->text(); }
};

TEST_F(ShellTest, StartsInEditModeWithTheSampleDisplay) {
  EXPECT_EQ(form->windowTitle(), "Meridax");
  EXPECT_EQ(form->size(), QSize(954, 463));
  EXPECT_EQ(form->MenuBar->TabIndex(), 1);
  EXPECT_EQ(form->Notebook1->currentIndex(), 1);
  EXPECT_EQ(status(), "Getrennt");
  EXPECT_FALSE(form->Alive->isVisible());
  // The background tells the modes apart: this value while editing, 0xE9DCD1 in run mode.
  EXPECT_EQ(shell->RunSheet->ScrollBox1->color(), 0xD2EAECu);
  // The five samples, one of each kind that reads or drives a channel.
  struct Sample {
    int kind;
    QRect geometry;
    const char* source;
  };
  // Row i is compared with list entry i, so the order of the rows matters as much as their
  // contents.
  const Sample expected[] = {
      {1, QRect(50, 50, 100, 40), "#5"},   {2, QRect(50, 0, 200, 50), "#5"},     {5, QRect(200, 50, 200, 40), "#7"},
      {6, QRect(270, 5, 130, 40), "#9"},   {8, QRect(50, 110, 100, 50), "#13"},
  };
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    auto* e = dynamic_cast<TMXElement*>(TMXElementBase::MXElementList[i]);
    SCOPED_TRACE(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->MXControlType, expected[i].kind);
    EXPECT_EQ(e->geometry(), expected[i].geometry);
    EXPECT_EQ(e->MXCSource, expected[i].source);
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->EditOwner->geometry(), e->geometry());
  }
  auto* gauge = FirstOf<TMXAnalogDisp>();
  EXPECT_EQ(gauge->Graph->ShowValue, 30.0);
  EXPECT_EQ(gauge->Graph->Spacing, 3);
  EXPECT_EQ(gauge->Graph->SubSpacing, 2);
  EXPECT_EQ(gauge->Graph->Thickness, 3.0);
  EXPECT_EQ(gauge->MarkQty, 4);
}

TEST_F(ShellTest, ManualReceiveShowsTheValueAtOnce) {
  TMXNumericDisp* display = addDisplay("#1");
  clickTab(0);  // run mode compiles
  EXPECT_EQ(shell->RunSheet->ScrollBox1->color(), 0xE9DCD1u);
  // Channel 1 receives the value 10. Nothing here processes events before the check, so the number
  // has to be on the display when the key press returns.
  form->EditSimulateRecv->setText("#1F10;");
  QTest::keyClick(form->EditSimulateRecv, Qt::Key_Return);
  EXPECT_EQ(display->LblNumber->text(), "10");
  EXPECT_EQ(form->EditSimulateRecv->text(), "#1F10;");  // Enter is swallowed
  UserClick(form->BitBtnRecvSimu);
  EXPECT_EQ(display->LblNumber->text(), "10");
  // The animation is found as a child of the panel, which shows that one was started without
  // waiting for it to run.
  EXPECT_FALSE(form->PanelRecvSimu->findChildren<TAnim*>().isEmpty());
}

TEST_F(ShellTest, EditedFormulaTakesEffectAtTheNextRunMode) {
  TMXNumericDisp* display = addDisplay("#2");
  clickTab(0);
  display->SetSource("#2*2");  // edited while running: not compiled yet
  form->EditSimulateRecv->setText("#2F3;");
  form->BitBtnRecvSimuClick();
  EXPECT_EQ(display->LblNumber->text(), "3");
  // The detour over tab 1 is needed, because clicking the tab already selected changes nothing and
  // would compile nothing. The same instruction then gives 3 * 2 = 6.
  clickTab(1);
  clickTab(0);
  form->BitBtnRecvSimuClick();
  EXPECT_EQ(display->LblNumber->text(), "6");
}

TEST_F(ShellTest, ConnectingShowsTheStatusAndEditModeDisconnects) {
  clickTab(0);
  // The test creates no port, and connecting succeeds all the same; the status follows the
  // terminal's state, not the presence of a device.
  UserClick(form->ButtonConnect);
  EXPECT_EQ(status(), "Verbunden");
  EXPECT_EQ(form->ConnectStatus3->brushColor(), 0x00FF00u);
  EXPECT_TRUE(form->Alive->isVisible());
  clickTab(1);
  EXPECT_FALSE(Terminal->Connected);
  EXPECT_EQ(status(), "Getrennt");
  EXPECT_EQ(form->ConnectStatus3->brushColor(), 0xC0C0C0u);
  EXPECT_FALSE(form->Alive->isVisible());
}

TEST_F(ShellTest, FailedConnectionShowsGetrennt) {
  // One port opens and the other does not: a single failure is enough to leave the whole link
  // disconnected.
  new FakePort(true);
  new FakePort(false);
  clickTab(0);
  UserClick(form->ButtonConnect);
  EXPECT_FALSE(Terminal->Connected);
  EXPECT_EQ(status(), "Getrennt");
  EXPECT_EQ(form->ConnectStatus3->brushColor(), 0xC0C0C0u);
}

// A failed "Verbinden" names the port that did not open and why, in a box
// that does not block, and as the status field's tooltip.
TEST_F(ShellTest, FailedConnectionSaysWhichPortAndWhy) {
  // `make` creates the one port under test; `text` is the port's description, a colon and the
  // reason, exactly as the box shows them under its first line.
  struct Case {
    std::function<void()> make;
    const char* text;
  } cases[] = {
      {[] {
         auto* p = TComPort::ElemCreate();
         p->SetPort("/dev/meridax-no-such-device");
       },
       "Serielle Schnittstelle /dev/meridax-no-such-device: Gerät nicht gefunden"},
      {[] {
         auto* p = TUDPRecv::ElemCreate();
         p->SetIP("192.168.2.8");  // an address this machine does not have: bind fails, nothing is sent
         p->SetPort("15005");
       },
       "UDP-Empfang 192.168.2.8:15005: Adresse nicht verfügbar"},
      {[] {
         auto* p = TUDPRecv::ElemCreate();
         // No port number is set here, so the 15005 in the expected text is the default of the
         // receiving port.
         p->SetIP("kein.host");
       },
       "UDP-Empfang kein.host:15005: „kein.host“ ist keine IP-Adresse (Beispiel: 192.168.2.8)."},
  };
  clickTab(0);
  for (const Case& c : cases) {
    // Drops the previous case's port, so that only the new one can fail and the box text can be
    // compared as a whole.
    TMXPort::ClearPorts();
    c.make();
    UserClick(form->ButtonConnect);
    EXPECT_FALSE(Terminal->Connected);
    ASSERT_NE(form->ConnectFailureBox, nullptr);
    EXPECT_TRUE(form->ConnectFailureBox->isVisible());
    EXPECT_FALSE(form->ConnectFailureBox->isModal());
    EXPECT_EQ(form->ConnectFailureBox->text(), QString("Verbindung fehlgeschlagen.\n") + c.text);
    // The tooltip holds the reason in HTML-escaped form, so the search text is escaped the same
    // way. indexOf gives -1 when it is absent.
    EXPECT_NE(form->StatusLabel->toolTip().indexOf(QString(c.text).toHtmlEscaped()), -1);
  }
  TMXPort::ClearPorts();
  UserClick(form->ButtonConnect);  // no ports: connects, and the old reason goes
  EXPECT_TRUE(Terminal->Connected);
  EXPECT_TRUE(form->StatusLabel->toolTip().isEmpty());
}

TEST_F(ShellTest, ManualSendGoesOutOnlyWhileConnectedButAlwaysAnimates) {
  auto* port = new FakePort(true);
  clickTab(0);
  // Not connected yet: Return starts the animation, but nothing reaches the port.
  QTest::keyClick(form->EditSimulateSend, Qt::Key_Return);
  EXPECT_TRUE(port->sent.empty());
  EXPECT_FALSE(form->PanelSendSimu->findChildren<TAnim*>().isEmpty());
  UserClick(form->ButtonConnect);
  UserClick(form->BitBtnSendSimu);
  // Exactly one entry: the attempt made before connecting was dropped, not queued for later. The
  // test never fills the send field, so this text is what the field starts with.
  EXPECT_EQ(port->sent, (std::vector<std::string>{"#25STest;"}));
}

TEST_F(ShellTest, ClosingTheWindowClosesTheLink) {
  clickTab(0);
  form->ButtonConnectClick();
  ASSERT_TRUE(Terminal->Connected);
  // Nothing was edited, so closing is not held up by the question about unsaved changes.
  form->close();
  EXPECT_FALSE(Terminal->Connected);
}

TEST_F(ShellTest, ValueResetClearsEveryInstrument) {
  TMXNumericDisp* display = addDisplay("#3");
  clickTab(0);
  // The instruction carries a decimal comma, and the display shows the number with a comma as
  // well.
  form->EditSimulateRecv->setText("#3F4,5;");
  form->BitBtnRecvSimuClick();
  EXPECT_EQ(display->LblNumber->text(), "4,5");
  UserClick(form->ButtonValReset);
  EXPECT_EQ(display->LblNumber->text(), "0");
}

// "Werte löschen" asks first when a chart holds more than a minute; until
// the user says yes, the recording (and its export) stays.
TEST_F(ShellTest, ValueResetAsksBeforeDiscardingLongRecordings) {
  auto* chart = TMXTimeChart::ElemCreate();
  // Refills the store with one value every 200 ms, starting at 200 ms: 50,000 ms gives 250
  // samples, 150,000 ms gives 750. Clearing first lets the times start over.
  auto fill = [chart](int64_t ms) {
    chart->Store.Clear();
    for (int64_t t = 200; t <= ms; t += 200) {
      const double v = double(t);
      chart->Store.Append(t, &v);
    }
  };
  // AskDiscard is static and outlives the window, while the replacement below refers to local
  // variables, so the old function must be back before the test returns. That is why the checks
  // use EXPECT: a failing ASSERT would leave before the last line.
  const auto saved = TMainForm::AskDiscard;
  QStringList asked;
  bool answer = false;
  TMainForm::AskDiscard = [&](QWidget*, const QString& q) {
    asked << q;
    return answer;
  };
  clickTab(0);
  fill(50'000);  // under a minute: no question
  UserClick(form->ButtonValReset);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(chart->Store.Count(), 0u);

  // Two and a half minutes of recording, which the question words as 3 minutes.
  fill(150'000);
  UserClick(form->ButtonValReset);
  EXPECT_EQ(asked, QStringList{"Aufzeichnungen von 3 Minuten verwerfen?"});
  EXPECT_EQ(chart->Store.Count(), 750u) << "no: everything stays";
  QTemporaryDir dir;
  QString error;
  EXPECT_TRUE(chart->ExportCsv(dir.filePath("noch.csv"), false, error));
  answer = true;
  // The refusal kept the recording, so the same click asks a second time; with yes as the answer
  // the store is emptied.
  UserClick(form->ButtonValReset);
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(chart->Store.Count(), 0u);
  TMainForm::AskDiscard = saved;
}

TEST_F(ShellTest, TabsSwitchSheetsAndPages) {
  clickTab(2);
  EXPECT_EQ(form->Notebook1->currentIndex(), 2);
  EXPECT_FALSE(shell->RunSheet->isVisible());
  clickTab(4);
  EXPECT_EQ(form->Notebook1->currentIndex(), 4);
  clickTab(4);  // the selected tab: nothing changes
  EXPECT_EQ(form->MenuBar->TabIndex(), 4);
  // Valid indexes are 0 to 4. Both 5 and -1 are ignored rather than clamped, since clamping -1
  // would have selected tab 0.
  form->MenuBar->SetTabIndex(5);
  form->MenuBar->SetTabIndex(-1);
  EXPECT_EQ(form->MenuBar->TabIndex(), 4);
  clickTab(0);
  EXPECT_TRUE(shell->RunSheet->isVisible());
}

TEST_F(ShellTest, TabBarGeometryAndLook) {
  TTabBar* bar = form->MenuBar;
  EXPECT_EQ(bar->geometry(), QRect(120, 0, 954 - 255, 30));
  // Tabs start 101 pixels apart. A plain tab is 100 wide and 26 high and sits 4 pixels down; the
  // selected one starts 2 pixels further left (103 - 2 = 101), is 104 wide and takes the full
  // height of 30.
  const std::vector<int> lefts{2, 103, 204, 305, 406};
  EXPECT_EQ(bar->TabLeft, lefts);
  TTabElement* selected = bar->TabElement[1];
  EXPECT_EQ(selected->geometry(), QRect(101, 0, 104, 30));
  TTabElement* plain = bar->TabElement[0];
  EXPECT_EQ(plain->geometry(), QRect(2, 4, 100, 26));
  // The gradient: rows 2..10 from 245 down by 3, rows 11..24 from 220 to 205.
  EXPECT_EQ(qRed(plain->Bitmap.pixel(50 - 40, 2)), 245);
  // Row 10 lies eight rows below row 2: 245 - 8 * 3 = 221. The second part of the gradient takes
  // over in the next row with 220.
  EXPECT_EQ(qRed(plain->Bitmap.pixel(10, 10)), 221);
  EXPECT_EQ(qRed(plain->Bitmap.pixel(10, 11)), 220);
  EXPECT_EQ(qRed(plain->Bitmap.pixel(10, 24)), 205);
  EXPECT_EQ(selected->Bitmap2.size(), QSize(104, 30));
  EXPECT_EQ(selected->Bitmap2.pixel(50, 29), qRgb(255, 255, 255));  // open at the bottom

  // The bar keeps 255 pixels of the window's width free, giving 945 here, and the button stays 29
  // pixels from the right edge, at 1171.
  form->resize(1200, 463);
  EXPECT_EQ(bar->width(), 1200 - 255);
  EXPECT_EQ(form->IconButton5->x(), 1200 - 29);
}

}  // namespace

#include <QCheckBox>

#include "link/TermCons.h"
#include "shell/MonitorSheets.h"
#include "shell/TextView.h"

namespace {

TEST_F(ShellTest, ConsolePrintsChannelZeroAsLines) {
  clickTab(2);
  form->CheckBox2->setChecked(true);
  EXPECT_EQ(form->StatusFrame1->penColor(), 0x00FFFFu);  // on, link down
  clickTab(0);
  // The doubled backslash puts a backslash and an n into the instruction, which the console turns
  // into a line end. "Zwei" has none, so the number 12,3 and the markup follow on the same line;
  // the markup must appear as plain characters.
  for (const char* ins : {"#0SEins\\n;", "#0SZwei;", "#0F12,3;", "#0S<b>x</b>\\n;"}) {
    form->EditSimulateRecv->setText(ins);
    form->BitBtnRecvSimuClick();
  }
  // Gives any pending screen update its chance to run, so that the empty text below really shows
  // that a hidden sheet is not filled.
  QApplication::processEvents();
  // The hidden sheet is left alone; shown, it has everything.
  EXPECT_EQ(shell->ConsoleSheet->Memo1->toPlainText(), "");
  clickTab(2);
  EXPECT_EQ(shell->ConsoleSheet->Memo1->toPlainText(), "Eins\nZwei12,3<b>x</b>\n");
  // While it is shown, new text is appended.
  form->EditSimulateRecv->setText("#0SDrei;");
  form->BitBtnRecvSimuClick();
  EXPECT_EQ(shell->ConsoleSheet->Memo1->toPlainText(), "Eins\nZwei12,3<b>x</b>\nDrei");
  UserClick(form->ButtonClear1);
  EXPECT_EQ(shell->ConsoleSheet->Memo1->toPlainText(), "");

  form->CheckBox2->setChecked(false);
  EXPECT_EQ(form->StatusFrame1->penColor(), 0x828282u);
  form->EditSimulateRecv->setText("#0SNichts\\n;");
  form->BitBtnRecvSimuClick();
  QApplication::processEvents();
  EXPECT_EQ(shell->ConsoleSheet->Memo1->toPlainText(), "");
}

// What the console sheet shows is what the console keeps, turn by turn,
// while floods of text arrive: a line that never ends wraps, and the text
// area holds at most MaxLines lines of at most MaxLineBytes.
TEST_F(ShellTest, ConsoleSheetFollowsAFloodWithinItsBounds) {
  form->CheckBox2->setChecked(true);
  clickTab(2);
  TTextView* memo = shell->ConsoleSheet->Memo1;
  // The mix covers a long text without an end, an escaped line end, a real CR LF and letters of
  // two bytes each around a line end.
  const std::string payloads[] = {std::string(250, 'a'), "Wert=12\\n", std::string(240, 'b') + "\r\n", "ä\\nö"};
  for (int turn = 0; turn < 60; ++turn) {
    // Turns 3, 23 and 43 are floods of 5000 instructions; the others bring 0 to 6, so turns
    // without new text are covered too.
    const int count = turn % 20 == 3 ? 5000 : turn % 7;
    for (int i = 0; i < count; ++i) {
      // Taken anew for each instruction and released at the end of the loop body, so it is not
      // held while the sheet updates below.
      TDecoderLockGuard lock(*shell->Terminal, this);
      shell->Terminal->Decoder("#0S" + payloads[(turn + i) % 4] + ";");
    }
    shell->ConsoleSheet->ScreenUpdate();
    QStringList lines;
    for (const std::string& line : shell->Cons->Lines()) lines << QString::fromStdString(line);
    // Compares the whole text after each turn, so an update that loses, repeats or wrongly drops a
    // line is caught in the turn where it happens.
    ASSERT_EQ(memo->toPlainText(), lines.join(QLatin1Char('\n'))) << "turn " << turn;
    ASSERT_LE(memo->lineCount(), static_cast<int>(TCons::MaxLines));
  }
}

// The pictures of the manual-command buttons and of the editor's "arrow"
// buttons, as they appear on the buttons: a grey figure on the button's own
// ground. Against the same button without its picture, only the figure's
// pixels differ, and they are dark.
TEST_F(ShellTest, ButtonPicturesShowAGreyFigureOnTheButtonsGround) {
  addDisplay("#1");
  auto* d = dynamic_cast<TMXNumericDisp*>(TMXElementBase::MXElementList[TMXElementBase::MXElementList.Count() - 1]);
  UserClick(d, QPoint(10, 10));
  // The indexes follow the layout of the property editor. If another kind of row stands there, the
  // cast gives null and the assert stops the test before ColorBtn is used.
  auto* colour = dynamic_cast<TEEEFarbe*>(TEEListing::EETable[2]->EEZeilenListe[13]);
  ASSERT_NE(colour, nullptr);
  for (QToolButton* button : {form->BitBtnRecvSimu, form->BitBtnSendSimu, colour->ColorBtn}) {
    SCOPED_TRACE(button->objectName().toStdString() + " " + std::to_string(button->width()));
    // The same button is drawn with and without its picture, so its ground and border cancel out
    // in the comparison. The icon is kept aside and set again afterwards.
    const QImage with = button->grab().toImage();
    const QIcon icon = button->icon();
    button->setIcon(QIcon());
    const QImage without = button->grab().toImage();
    button->setIcon(icon);
    ASSERT_EQ(with.size(), without.size());
    int differ = 0, dark = 0;
    for (int y = 0; y < with.height(); ++y)
      for (int x = 0; x < with.width(); ++x) {
        if (with.pixel(x, y) == without.pixel(x, y)) continue;
        ++differ;
        // Soft edges of the figure may be lighter than this limit; they count as differing but not
        // as dark.
        if (qGray(with.pixel(x, y)) < 0x90) ++dark;
      }
    // For an icon of 16 by 16 the area is 256: more than 6 pixels must be dark and fewer than 102
    // may differ. A picture with a filled background of its own would exceed the second limit.
    const int area = button->iconSize().width() * button->iconSize().height();
    EXPECT_GT(dark, area / 40);       // a figure is drawn
    EXPECT_LT(differ, area * 2 / 5);  // and only the figure: its ground stays the button's
  }
}

// Qt's own dialogs and buttons speak German like the program.
TEST_F(ShellTest, QtsOwnDialogsSpeakGerman) {
  ASSERT_TRUE(LoadQtTranslations()) << "Qt's German translations (qt6-translations-l10n) are missing";
  // translate returns the source text when it finds no translation, so a gap shows up here as the
  // English wording.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Suchen in:");
  EXPECT_EQ(QCoreApplication::translate("QColorDialog", "Select Color"), "Farbauswahl");
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Save)->text(), "Speichern");
  EXPECT_EQ(box.button(QMessageBox::Discard)->text(), "Verwerfen");
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "Abbrechen");
}

// However small the user makes the window, every tab and every button of
// the command pages can still be clicked.
TEST_F(ShellTest, WindowKeepsEveryControlReachable) {
  // Asks for less than the window allows; the checks then run at the smallest size a user can
  // reach.
  form->resize(500, 300);
  QApplication::processEvents();
  EXPECT_GE(form->width(), TMainForm::MinimumWidth);
  // The topmost widget at each tab's centre must be the tab itself, which fails if it is covered
  // or cut off there.
  for (QWidget* tab : form->MenuBar->TabElement) EXPECT_EQ(WidgetAt(form, WindowPos(tab, tab->rect().center())), tab);
  for (int page = 0; page < 5; ++page) {
    clickTab(page);
    for (auto* button : form->Notebook1->currentWidget()->findChildren<QAbstractButton*>()) {
      if (!button->isVisible()) continue;
      // The button's rectangle in window coordinates. It has to lie inside the window completely,
      // not just with its centre.
      const QRect onWindow(WindowPos(button, QPoint(0, 0)), button->size());
      EXPECT_TRUE(form->rect().contains(onWindow)) << button->text().toStdString() << " on page " << page;
    }
  }
  form->resize(1400, 700);  // it still grows, and the panel with it
  QApplication::processEvents();
  EXPECT_EQ(form->width(), 1400);
  EXPECT_EQ(form->Panel1->width(), 1400);
}

// The caption names the project and shows "*" while it has unsaved
// changes; Ctrl+S saves; closing with unsaved changes asks first.
TEST_F(ShellTest, UnsavedChangesShowAndAreAskedAboutOnClose) {
  QTemporaryDir dir;
  const QString file = dir.filePath("anlage.mrdx");
  auto& hooks = shell->FileHandling->Hooks;
  hooks.ChooseSaveFile = [file] { return std::optional<QString>(file); };
  std::vector<TFileHandlingHooks::TAnswer> answers;
  int asked = 0;
  // Each question takes the next queued answer, so one must be queued before any step that asks.
  hooks.AskSaveChanges = [&] {
    ++asked;
    const auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  EXPECT_EQ(form->windowTitle(), "Meridax");
  addDisplay("#1");
  QApplication::processEvents();
  EXPECT_EQ(form->windowTitle(), "Meridax*");

  // A window shortcut fires only in the active window, so the form is activated before the keys
  // are sent.
  QApplication::setActiveWindow(form);
  QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(form->windowTitle(), "Meridax - anlage.mrdx");

  addDisplay("#2");
  QApplication::processEvents();
  EXPECT_EQ(form->windowTitle(), "Meridax - anlage.mrdx*");
  answers = {TFileHandlingHooks::TAnswer::Cancel};
  // close returns false when the window refuses: Cancel keeps it open with its changes. Discard
  // then lets the second attempt through, and the count of 2 shows that each attempt asked once
  // and saving not at all.
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  answers = {TFileHandlingHooks::TAnswer::Discard};
  EXPECT_TRUE(form->close());
  EXPECT_EQ(asked, 2);
}

// Ctrl+N, Ctrl+O and Ctrl+Shift+S reach their commands.
TEST_F(ShellTest, StandardShortcuts) {
  QTemporaryDir dir;
  const QString file = dir.filePath("p.mrdx");
  auto& hooks = shell->FileHandling->Hooks;
  int saveDialogs = 0, openDialogs = 0;
  hooks.ChooseSaveFile = [&] {
    ++saveDialogs;
    return std::optional<QString>(file);
  };
  hooks.ChooseOpenFile = [&] {
    ++openDialogs;
    return std::optional<QString>(file);
  };
  // The order of the steps carries the test: saving writes the samples to the file, Ctrl+N empties
  // the project without unsaved changes to ask about, and opening the same file must bring the
  // same number of elements back.
  const int samples = TMXElementBase::MXElementList.Count();
  QApplication::setActiveWindow(form);
  QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(saveDialogs, 1);
  QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 0);
  QTest::keyClick(form, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(openDialogs, 1);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), samples);
}

TEST_F(ShellTest, StatusFramesFollowTheLink) {
  form->CheckBox1->setChecked(true);
  // Three colours tell three states: this one for switched on with the link down, 0x00FF00 for
  // switched on and connected, 0x828282 for switched off. The second frame belongs to the console,
  // which stays off here, so the link does not change it.
  EXPECT_EQ(form->StatusFrame->penColor(), 0x00FFFFu);
  clickTab(0);
  form->ButtonConnectClick();
  EXPECT_EQ(form->StatusFrame->penColor(), 0x00FF00u);
  EXPECT_EQ(form->StatusFrame1->penColor(), 0x828282u);
  form->ButtonDisconnectClick();
  EXPECT_EQ(form->StatusFrame->penColor(), 0x00FFFFu);
}

TEST_F(ShellTest, TerminalSheetShowsReceivedCharactersEightyToALine) {
  shell->Term->Active = true;
  // One character more than a line holds: 80 stay in the first line and the last one starts the
  // second.
  shell->Term->Add(std::string(81, 'a'));
  shell->TerminalSheet->ScreenUpdate();
  EXPECT_EQ(shell->TerminalSheet->Memo1->toPlainText(), "");  // hidden: untouched
  clickTab(3);
  EXPECT_EQ(shell->TerminalSheet->Memo1->toPlainText(), QString(80, 'a') + "\na");
  // The second line already holds one "a", so it takes 79 of these and the last "b" opens a third
  // line. New text continues the unfinished line instead of starting its own.
  shell->Term->Add(std::string(80, 'b'));
  shell->TerminalSheet->ScreenUpdate();
  EXPECT_EQ(shell->TerminalSheet->Memo1->toPlainText(), QString(80, 'a') + "\na" + QString(79, 'b') + "\nb");
  UserClick(form->ButtonClear);
  EXPECT_EQ(shell->TerminalSheet->Memo1->toPlainText(), "");
}

}  // namespace
