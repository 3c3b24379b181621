// The "Lesen" panel of the receiving ports' pages in the whole application:
// instructions or plain lines, the decimal mark, the first channel and the
// name table go into the port as the user leaves them, a value that cannot
// work is refused and the port keeps its own; names the port learns reach
// the table in the receive turn; MQTT's "Kanal im Thema" turns the panel
// off; everything survives saving and opening the project.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "instruments/DrawHelpers.h"
#include "link/ComPort.h"
#include "link/MQTTPort.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/InterfaceSheet.h"
#include "shell/PortBoxes.h"
#include "shell/ReadingPanel.h"
#include "shell/SheetParts.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

using Names = std::vector<TChannelName>;

class ReadingPanelTest : public ShellFixture {
 protected:
  TInterfaceSheet* sheet() const { return shell->InterfaceSheet; }
  void clickTab(int index) { UserClick(form->MenuBar->TabElement[static_cast<size_t>(index)]); }
  static TPortBox* boxOf(TMXPort* port) { return dynamic_cast<TPortBox*>(port->OwnedPortBox.get()); }
  // A port added with its button on the interface sheet, its page shown.
  TMXPort* add(QToolButton* button) {
    clickTab(4);
    UserClick(button);
    if (TMXPort::PortList.empty()) return nullptr;
    TMXPort* port = TMXPort::PortList.back();
    select(port);
    return port;
  }
  // A click on the port's box; the sheet scrolls back to it first when the
  // page was scrolled down to the panel.
  static void select(TMXPort* port) {
    ScrollIntoView(boxOf(port));
    UserClick(boxOf(port), QPoint(300, 10));
  }
  // The cell editor that is open; nullptr when none is.
  static QLineEdit* cellEditor(QTableWidget* t) {
    for (QLineEdit* e : t->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  }
  TUDPRecv* addUdpRecv() { return dynamic_cast<TUDPRecv*>(add(form->ButtonAddUdpRecv)); }
  TReadingPanel* udpPanel() const { return sheet()->ReadingUdpRecv; }

  // A choice from a list as a user makes it: a click opens the list, a
  // click on the entry takes it.
  static void choose(QComboBox* combo, int index) {
    ScrollIntoView(combo);
    UserClick(combo);
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    // A release right after the opening click counts as part of it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    UserClick(list->viewport(), list->visualRect(list->model()->index(index, 0)).center());
    ASSERT_FALSE(list->isVisible());
    ASSERT_EQ(combo->currentIndex(), index);
  }
  static void retype(QLineEdit* edit, const QString& text) {
    ScrollIntoView(edit);
    UserClick(edit);
    UserRetype(edit, text);
  }
  // The cell's text as shown; empty when there is no such cell.
  static QString cell(QTableWidget* t, int row, int column) {
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text() : QString();
  }
  static Names shown(QTableWidget* t) {
    Names out;
    for (int row = 0; row < t->rowCount(); ++row) out.push_back({cell(t, row, 0).toStdString(), cell(t, row, 1).toInt()});
    return out;
  }
  // Clicks the cell, opens it with F2, replaces its text by typing and
  // presses Enter; the table is rebuilt once the event loop has run.
  static void editCell(QTableWidget* t, int row, int column, const QString& text) {
    // Apart from the last click (close after it, the press would count as
    // its double click), and after the sheet has scrolled to a message.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    ScrollIntoView(t);
    openCell(t, row, column);
    QLineEdit* editor = cellEditor(t);
    ASSERT_NE(editor, nullptr);
    typeIntoEditor(editor, text);
  }
  static void openCell(QTableWidget* t, int row, int column) {
    UserClick(t->viewport(), t->visualItemRect(t->item(row, column)).center());
    QTest::keyClick(t, Qt::Key_F2);
  }
  static void typeIntoEditor(QWidget* editor, const QString& text) {
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    QApplication::processEvents();
  }
  // The red mark around a field: a visible widget of the refusal colour
  // under it, a little larger.
  static bool marked(QWidget* field) {
    for (QWidget* w : field->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w != field && !w->isHidden() && w->geometry() == field->geometry().adjusted(-2, -2, 2, 2) &&
          FromQColor(w->palette().color(QPalette::Window)) == sheetparts::RefusedColour)
        return true;
    return false;
  }
  void receiveTurn() { shell->Terminal->View.ReceiverTurn(); }
};

// Every receiving page has the panel, under its settings and inside the
// notebook, its texts whole and nothing lying on anything else; the sending
// page has none.
TEST_F(ReadingPanelTest, EveryReceivingPageHasThePanelBelowItsSettings) {
  struct Case {
    QToolButton* button;
    QWidget* page;
    TReadingPanel* panel;
  };
  const std::vector<Case> cases{{form->ButtonAddSerial, sheet()->PageComPort, sheet()->ReadingCom},
                                {form->ButtonAddUdpRecv, sheet()->PageUDPRecv, sheet()->ReadingUdpRecv},
                                {form->ButtonAddMqtt, sheet()->PageMQTT, sheet()->ReadingMqtt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page == sheet()->PageComPort ? "serial" : c.page == sheet()->PageUDPRecv ? "udp" : "mqtt");
    ASSERT_NE(add(c.button), nullptr);
    ASSERT_EQ(sheet()->Notebook1->currentWidget(), c.page);
    ASSERT_EQ(c.panel->parentWidget(), c.page);
    EXPECT_TRUE(c.panel->isVisible());
    EXPECT_EQ(c.panel->width(), TReadingPanel::Width);
    EXPECT_EQ(c.panel->x(), 8);
    EXPECT_EQ(FromQColor(c.panel->palette().color(QPalette::Window)), sheetparts::PanelColour);
    for (QWidget* other : c.page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (other != c.panel) {
        EXPECT_LT(other->geometry().bottom(), c.panel->y());
      }
    EXPECT_TRUE(QRect(QPoint(0, 0), sheet()->Notebook1->size()).contains(c.page->childrenRect()));
    EXPECT_GE(sheet()->BackgroundPanel->minimumHeight(), sheet()->Notebook1->geometry().bottom());
    EXPECT_EQ(c.panel->ComboFormat->size(), QSize(c.panel->ComboFormat->width(), 28));
    // In the left column, wide enough for their texts.
    EXPECT_LT(c.panel->ComboDecimal->geometry().right(), 244);
    EXPECT_LE(c.panel->ComboDecimal->sizeHint().width(), c.panel->ComboDecimal->width());
    EXPECT_EQ(c.panel->ComboFormat->geometry(), c.panel->ComboDecimal->geometry().translated(0, -48));
    EXPECT_LT(c.panel->ComboDecimal->geometry().right(), c.panel->TableNames->x() - 16);
    const QList<QWidget*> parts = c.panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* a : parts) {
      if (a->isHidden() || a->height() <= 1) continue;
      EXPECT_TRUE(c.panel->rect().contains(a->geometry())) << a->metaObject()->className();
      if (auto* l = qobject_cast<QLabel*>(a)) {
        EXPECT_LE(l->sizeHint().width(), l->width()) << l->text().toStdString();
      }
      for (QWidget* b : parts)
        if (a < b && !b->isHidden() && b->height() > 1) {
          EXPECT_FALSE(a->geometry().intersects(b->geometry()))
              << a->metaObject()->className() << " " << b->metaObject()->className();
        }
    }
    for (QLabel* l : c.panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (l->x() == 16 && l->y() > 40 && l->y() < 180) {
        EXPECT_LT(l->geometry().right(), c.panel->ComboFormat->x()) << l->text().toStdString();
      }
  }
  ASSERT_NE(add(form->ButtonAddUdpSend), nullptr);
  EXPECT_TRUE(sheet()->PageUDPSend->findChildren<TReadingPanel*>().isEmpty());
}

TEST_F(ReadingPanelTest, ChoosingZeilenSetsThePortsFormatAndMarksTheProjectModified) {
  TUDPRecv* port = addUdpRecv();
  ASSERT_NE(port, nullptr);
  TReadingPanel* panel = udpPanel();
  EXPECT_EQ(panel->ComboFormat->currentText(), "Befehle");
  // The line settings wait for "Zeilen".
  for (QWidget* w : std::vector<QWidget*>{panel->ComboDecimal, panel->EditFirstChannel, panel->TableNames,
                                          panel->ButtonAdd, panel->ButtonRemove})
    EXPECT_FALSE(w->isEnabled());
  TProjectState::MarkSaved();
  ASSERT_FALSE(TProjectState::Modified());

  const QString before = boxOf(port)->LblSettings->text();
  choose(panel->ComboFormat, 1);
  EXPECT_EQ(panel->ComboFormat->currentText(), "Zeilen");
  EXPECT_EQ(port->Reading.Format(), TReadFormat::Lines);
  EXPECT_TRUE(TProjectState::Modified());
  EXPECT_EQ(boxOf(port)->LblSettings->text(), before + " Zeilen |");  // the box tells at a glance
  for (QWidget* w : std::vector<QWidget*>{panel->ComboDecimal, panel->EditFirstChannel, panel->TableNames,
                                          panel->ButtonAdd, panel->ButtonRemove})
    EXPECT_TRUE(w->isEnabled());

  const std::vector<std::pair<QString, TDecimalMark>> marks{
      {",", TDecimalMark::Comma}, {".", TDecimalMark::Point}, {"automatisch", TDecimalMark::Auto}};
  for (const auto& [text, mark] : marks) {
    TProjectState::MarkSaved();
    choose(panel->ComboDecimal, panel->ComboDecimal->findText(text));
    EXPECT_EQ(port->Reading.Decimal(), mark) << text.toStdString();
    EXPECT_TRUE(TProjectState::Modified());
  }

  // Another port shows its own values.
  auto* other = TUDPRecv::ElemCreate();
  select(other);
  EXPECT_EQ(panel->ComboFormat->currentText(), "Befehle");
  EXPECT_FALSE(panel->ComboDecimal->isEnabled());
  select(port);
  EXPECT_EQ(panel->ComboFormat->currentText(), "Zeilen");
}

TEST_F(ReadingPanelTest, ErsterKanalRefusesWhatIsNotAChannelAndKeepsTheOld) {
  TUDPRecv* port = addUdpRecv();
  ASSERT_NE(port, nullptr);
  TReadingPanel* panel = udpPanel();
  choose(panel->ComboFormat, 1);
  TProjectState::MarkSaved();
  retype(panel->EditFirstChannel, "20");
  EXPECT_EQ(port->Reading.FirstChannel(), 20);
  EXPECT_TRUE(TProjectState::Modified());
  EXPECT_FALSE(marked(panel->EditFirstChannel));
  EXPECT_TRUE(panel->LblMessage->text().isEmpty());

  for (const QString bad : {"0", "1000", "abc", "-3", ""}) {
    SCOPED_TRACE(bad.toStdString());
    TProjectState::MarkSaved();
    retype(panel->EditFirstChannel, bad);
    EXPECT_EQ(port->Reading.FirstChannel(), 20);
    EXPECT_TRUE(marked(panel->EditFirstChannel));
    EXPECT_TRUE(panel->LblMessage->isVisible());
    EXPECT_EQ(panel->LblMessage->text(), "Erster Kanal: eine Zahl von 1 bis 999.");
    EXPECT_EQ(FromQColor(panel->LblMessage->palette().color(QPalette::WindowText)), sheetparts::RefusedColour);
    EXPECT_FALSE(TProjectState::Modified());
    EXPECT_TRUE(panel->rect().contains(panel->LblMessage->geometry()));
  }
  // Typing a good value takes the mark away at once; Enter puts it in.
  QTest::keyClick(panel->EditFirstChannel, Qt::Key_Backspace);
  QTest::keyClicks(panel->EditFirstChannel, "999");
  EXPECT_FALSE(marked(panel->EditFirstChannel));
  EXPECT_TRUE(panel->LblMessage->text().isEmpty());
  QTest::keyClick(panel->EditFirstChannel, Qt::Key_Return);
  EXPECT_EQ(port->Reading.FirstChannel(), 999);

  // Showing the port again shows its value, without the mark.
  retype(panel->EditFirstChannel, "0");
  select(port);
  EXPECT_EQ(panel->EditFirstChannel->text(), "999");
  EXPECT_FALSE(marked(panel->EditFirstChannel));
}

TEST_F(ReadingPanelTest, TheNameTablePinsNamesAndRefusesWhatCannotWork) {
  TUDPRecv* port = addUdpRecv();
  ASSERT_NE(port, nullptr);
  port->Reading.SetFormat(TReadFormat::Lines);
  port->Reading.SetNames({{"temp", 1}, {"hum", 2}});
  select(port);
  TReadingPanel* panel = udpPanel();
  TNameTable* table = panel->TableNames;
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Name");
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Kanal");
  EXPECT_EQ(shown(table), (Names{{"temp", 1}, {"hum", 2}}));

  // Pinning temp to #10: the port takes it, the table stays in channel order.
  TProjectState::MarkSaved();
  editCell(table, 0, 1, "10");
  EXPECT_EQ(port->Reading.Names(), (Names{{"hum", 2}, {"temp", 10}}));
  EXPECT_EQ(shown(table), (Names{{"hum", 2}, {"temp", 10}}));
  EXPECT_TRUE(TProjectState::Modified());
  EXPECT_TRUE(panel->LblMessage->text().isEmpty());

  // Refused: the port keeps its table, the page shows it again and says why.
  struct Bad {
    int row, column;
    QString text;
    QString why;
  };
  const std::vector<Bad> bad{
      {0, 1, "10", "Kanal 10 hat schon einen Namen."},
      {0, 0, "temp", "Der Name „temp“ steht schon in der Tabelle."},
      {0, 1, "1000", "„hum“: Ein Kanal ist eine Zahl von 1 bis 999."},
      {0, 1, "0", "„hum“: Ein Kanal ist eine Zahl von 1 bis 999."},
      {0, 0, "23", "„23“: Ein Name besteht aus Buchstaben, Ziffern, „_“, „-“ und „.“, mit mindestens einem Buchstaben."},
      {1, 0, "", "Der Name ist leer."},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text.toStdString());
    TProjectState::MarkSaved();
    editCell(table, b.row, b.column, b.text);
    EXPECT_EQ(port->Reading.Names(), (Names{{"hum", 2}, {"temp", 10}}));
    EXPECT_EQ(shown(table), (Names{{"hum", 2}, {"temp", 10}}));
    EXPECT_EQ(panel->LblMessage->text().toStdString(), b.why.toStdString());
    EXPECT_TRUE(panel->LblMessage->isVisible());
    EXPECT_FALSE(TProjectState::Modified());
  }

  // "Hinzufügen": a new row at the lowest free channel, named by typing.
  ScrollIntoView(panel->ButtonAdd);
  UserClick(panel->ButtonAdd);
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(cell(table, 2, 1), "1");
  QLineEdit* editor = cellEditor(table);
  ASSERT_NE(editor, nullptr);
  typeIntoEditor(editor, "druck");
  EXPECT_EQ(port->Reading.Names(), (Names{{"druck", 1}, {"hum", 2}, {"temp", 10}}));
  EXPECT_EQ(shown(table), (Names{{"druck", 1}, {"hum", 2}, {"temp", 10}}));
  EXPECT_TRUE(panel->LblMessage->text().isEmpty());

  // "Entfernen": the selected row goes.
  TProjectState::MarkSaved();
  UserClick(table->viewport(), table->visualItemRect(table->item(1, 0)).center());
  UserClick(panel->ButtonRemove);
  EXPECT_EQ(port->Reading.Names(), (Names{{"druck", 1}, {"temp", 10}}));
  EXPECT_EQ(shown(table), (Names{{"druck", 1}, {"temp", 10}}));
  EXPECT_TRUE(TProjectState::Modified());
}

TEST_F(ReadingPanelTest, NamesTheEngineLearnedShowInTheReceiveTurn) {
  TUDPRecv* port = addUdpRecv();
  ASSERT_NE(port, nullptr);
  port->Reading.SetFormat(TReadFormat::Lines);
  select(port);
  TReadingPanel* panel = udpPanel();
  TNameTable* table = panel->TableNames;
  TProjectState::MarkSaved();

  EXPECT_EQ(port->Reading.Learn("temp", 0), 1);
  EXPECT_EQ(table->rowCount(), 0);
  receiveTurn();
  EXPECT_EQ(shown(table), (Names{{"temp", 1}}));
  EXPECT_TRUE(TProjectState::Modified());

  // A cell being edited is not disturbed; the table follows once it is done.
  ScrollIntoView(table);
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  openCell(table, 0, 0);
  ASSERT_TRUE(table->Editing());
  QLineEdit* editor = cellEditor(table);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(port->Reading.Learn("hum", 0), 2);
  receiveTurn();
  EXPECT_TRUE(table->Editing());
  EXPECT_EQ(table->rowCount(), 1);
  QTest::keyClick(editor, Qt::Key_Escape);
  QTest::qWait(300);
  receiveTurn();
  EXPECT_EQ(shown(table), (Names{{"temp", 1}, {"hum", 2}}));

  // Names learned by a port whose page is not shown mark the project too.
  auto* other = TUDPRecv::ElemCreate();
  TProjectState::MarkSaved();
  other->Reading.Learn("druck", 0);
  receiveTurn();
  EXPECT_TRUE(TProjectState::Modified());
  EXPECT_EQ(table->rowCount(), 2);

  // The counters, a few times a second.
  EXPECT_FALSE(panel->LblCounters->isVisible());
  port->Reading.LinesTooLong = 3;
  port->Reading.FieldsDropped = 1;
  QTest::qWait(300);
  receiveTurn();
  EXPECT_TRUE(panel->LblCounters->isVisible());
  EXPECT_EQ(panel->LblCounters->text(), "3 zu lange Zeilen verworfen\n1 Feld ohne Kanal verworfen");
}

TEST_F(ReadingPanelTest, MqttModeKanalImThemaTurnsThePanelOff) {
  auto* port = dynamic_cast<TMQTTPort*>(add(form->ButtonAddMqtt));
  ASSERT_NE(port, nullptr);
  TReadingPanel* panel = sheet()->ReadingMqtt;
  EXPECT_TRUE(panel->isEnabled());
  EXPECT_FALSE(panel->LblHint->isVisible());

  choose(sheet()->ComboBoxMqttMode, 1);
  EXPECT_EQ(port->Mode, TMqttMode::ChannelInTopic);
  EXPECT_FALSE(panel->isEnabled());
  EXPECT_FALSE(panel->ComboFormat->isEnabled());
  EXPECT_TRUE(panel->LblHint->isVisible());
  EXPECT_TRUE(panel->LblHint->text().contains("Kanal im Thema"));
  EXPECT_TRUE(panel->rect().contains(panel->LblHint->geometry()));

  // Another port in mode "Befehle" has it on; back to the first, off.
  auto* other = TMQTTPort::ElemCreate();
  select(other);
  EXPECT_TRUE(panel->isEnabled());
  select(port);
  EXPECT_FALSE(panel->isEnabled());

  choose(sheet()->ComboBoxMqttMode, 0);
  EXPECT_TRUE(panel->isEnabled());
  EXPECT_FALSE(panel->LblHint->isVisible());

  // A refusal that grows the panel above moves the reading panel down.
  const int top = panel->y();
  retype(sheet()->EditMqttPort, "70000");
  EXPECT_GT(panel->y(), top);
  EXPECT_GT(panel->y(), sheet()->LblMqttMessage->parentWidget()->geometry().bottom());
}

TEST_F(ReadingPanelTest, ValuesSurviveSavingAndOpeningTheProject) {
  TUDPRecv* port = addUdpRecv();
  ASSERT_NE(port, nullptr);
  TReadingPanel* panel = udpPanel();
  choose(panel->ComboFormat, 1);
  choose(panel->ComboDecimal, 2);
  retype(panel->EditFirstChannel, "5");
  port->Reading.Learn("temp", 0);
  receiveTurn();
  editCell(panel->TableNames, 0, 1, "40");
  ASSERT_EQ(port->Reading.Names(), (Names{{"temp", 40}}));
  // A second port keeps the defaults.
  auto* plain = TUDPRecv::ElemCreate();
  (void)plain;

  QTemporaryDir dir;
  const std::string file = dir.filePath("lines.mrdx").toStdString();
  ASSERT_TRUE(shell->FileHandling->SaveFileAs(file));
  EXPECT_FALSE(TProjectState::Modified());
  ASSERT_TRUE(shell->FileHandling->OpenFile(file));
  EXPECT_FALSE(TProjectState::Modified());

  std::vector<TUDPRecv*> ports;
  for (TMXPort* p : TMXPort::PortList)
    if (auto* u = dynamic_cast<TUDPRecv*>(p)) ports.push_back(u);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0]->Reading.Format(), TReadFormat::Lines);
  EXPECT_EQ(ports[0]->Reading.Decimal(), TDecimalMark::Comma);
  EXPECT_EQ(ports[0]->Reading.FirstChannel(), 5);
  EXPECT_EQ(ports[0]->Reading.Names(), (Names{{"temp", 40}}));
  EXPECT_EQ(ports[1]->Reading.Format(), TReadFormat::Commands);
  EXPECT_TRUE(ports[1]->Reading.Names().empty());

  clickTab(4);
  select(ports[0]);
  EXPECT_EQ(panel->ComboFormat->currentText(), "Zeilen");
  EXPECT_EQ(panel->ComboDecimal->currentText(), ",");
  EXPECT_EQ(panel->EditFirstChannel->text(), "5");
  EXPECT_EQ(shown(panel->TableNames), (Names{{"temp", 40}}));
  select(ports[1]);
  EXPECT_EQ(panel->ComboFormat->currentText(), "Befehle");
  EXPECT_EQ(panel->EditFirstChannel->text(), "1");
  EXPECT_EQ(panel->TableNames->rowCount(), 0);
}

}  // namespace
