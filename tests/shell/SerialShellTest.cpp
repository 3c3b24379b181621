// The serial port in the whole application: the device the start-up port
// and a new port take, and settings changed on the page while connected
// taking effect at once, told in the port's box and on the console, while
// another port delivers throughout.
#include <gtest/gtest.h>
#include <termios.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QNetworkProxy>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>
#include <functional>
#include <string>
#include <vector>

#include "instruments/DrawHelpers.h"
#include "link/ComPort.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/InterfaceSheet.h"
#include "shell/PortBoxes.h"
#include "shell/ReadingPanel.h"
#include "shell/SerialPage.h"
#include "shell/TabBar.h"
#include "support/EngineFixture.h"
#include "support/Pty.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

using D = TComPort::TDeviceInfo;

class SerialShellTest : public ShellFixture {
 protected:
  void SetUp() override {
    TComPort::OpenSettleMs = 0;
    TComPort::ListDevices = [this] { return devices; };
    ShellFixture::SetUp();
  }
  void TearDown() override {
    ShellFixture::TearDown();
    TComPort::ListDevices = nullptr;
    TComPort::OpenSettleMs = 100;
  }

  void clickTab(int index) { UserClick(form->MenuBar->TabElement[static_cast<size_t>(index)]); }
  static TPortBox* boxOf(TMXPort* port) { return dynamic_cast<TPortBox*>(port->OwnedPortBox.get()); }
  // The note under the box's settings, whole; empty while none shows.
  static QString noteOf(TMXPort* port) {
    const QLabel* l = boxOf(port)->LblNote;
    if (l->isHidden()) return {};
    return l->toolTip().isEmpty() ? l->text() : l->toolTip();
  }
  static TColor noteColour(TMXPort* port) {
    return FromQColor(boxOf(port)->LblNote->palette().color(QPalette::WindowText));
  }
  int consoleCount(const std::string& line) const {
    int n = 0;
    for (const std::string& l : shell->Cons->Lines()) n += l == line;
    return n;
  }
  double value(int channel) const { return ChannelValue(*shell->Terminal, channel); }
  speed_t speed() const {
    termios t{};
    tcgetattr(pty.SlaveFd(), &t);
    return cfgetospeed(&t);
  }

  Pty pty;
  std::vector<D> devices;
};

// The start-up port and every port the "Serielle" button adds take the
// first device the system reports (a USB adapter before others, see
// ComPortTest); with none, "COM5".
TEST_F(SerialShellTest, StartUpAndNewPortsTakeTheFirstDevicePresent) {
  struct Case {
    std::vector<D> present;
    std::string expected;
  };
  const std::vector<Case> cases{
      {{}, "COM5"},
      {{D{pty.path(), "", "", 0, 0, false}, D{"/dev/ttyS0", "", "", 0, 0, false}}, pty.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    devices = c.present;
    GlobalShutdown();
    shell = GlobalInit();
    form = shell->MainForm;
    form->show();
    ASSERT_EQ(TMXPort::PortList.size(), 1u);
    auto* startUp = dynamic_cast<TComPort*>(TMXPort::PortList[0]);
    ASSERT_NE(startUp, nullptr);
    EXPECT_EQ(startUp->PortNr, c.expected);
    EXPECT_EQ(boxOf(startUp)->LblSettings->text().toStdString(), c.expected + " | 115200 |");

    clickTab(4);
    UserClick(form->ButtonAddSerial);
    ASSERT_EQ(TMXPort::PortList.size(), 2u);
    EXPECT_EQ(dynamic_cast<TComPort*>(TMXPort::PortList[1])->PortNr, c.expected);
  }
  // The device taken opens.
  clickTab(0);
  TMXPort::DestroyPort(TMXPort::PortList[1]);
  UserClick(form->ButtonConnect);
  EXPECT_EQ(form->StatusLabel->text(), "Verbunden");
}

// In the window's font every text of the serial page is whole and nothing
// lies on anything else: a row's label ends before its field, the caption
// of the line states above their boxes; and the page fits the window's
// first size, so nothing needs scrolling to.
TEST_F(SerialShellTest, PageTextsAreWholeInTheWindowsFont) {
  clickTab(4);
  UserClick(form->ButtonAddSerial);
  ASSERT_EQ(TMXPort::PortList.size(), 1u);
  UserClick(boxOf(TMXPort::PortList[0]), QPoint(300, 10));
  TInterfaceSheet* sheet = shell->InterfaceSheet;
  ASSERT_EQ(sheet->Notebook1->currentWidget(), sheet->PageComPort);
  int labels = 0;
  // The reading panel under them has a test of its own (ReadingPanelTest).
  for (QLabel* label : sheet->PageComPort->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label->parentWidget() == sheet->ReadingCom) continue;
    SCOPED_TRACE(label->text().toStdString());
    ++labels;
    EXPECT_LE(label->sizeHint().width(), label->width());
    EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()));
    if (label->y() > 40 && label->text() != "Leitungen beim Öffnen") {
      EXPECT_LE(label->x() + label->width(), 96 - 2);
    }
  }
  EXPECT_EQ(labels, 9);  // two titles, six row labels, the caption
  for (QWidget* w : std::vector<QWidget*>{sheet->CheckBoxDtr, sheet->CheckBoxRts, sheet->ButtonResetBoard}) {
    SCOPED_TRACE(w->metaObject()->className());
    EXPECT_LE(w->sizeHint().width(), w->width());
    EXPECT_LE(w->sizeHint().height(), w->height());
  }
  for (QWidget* panel : sheet->PageComPort->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QList<QWidget*> parts = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* a : parts) {
      if (a->isHidden() || a->height() <= 1) continue;  // refusal frames, the edge lines
      EXPECT_TRUE(panel->rect().contains(a->geometry()));
      for (QWidget* b : parts) {
        const bool emptyLabel = qobject_cast<QLabel*>(a) && qobject_cast<QLabel*>(a)->text().isEmpty();
        if (a < b && !b->isHidden() && b->height() > 1 && !emptyLabel) {
          EXPECT_FALSE(a->geometry().intersects(b->geometry()))
              << a->metaObject()->className() << " " << b->metaObject()->className();
        }
      }
    }
  }
  // The serial settings fit; the reading panel below them may need scrolling.
  QRect settings;
  for (QWidget* panel : sheet->PageComPort->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (panel != sheet->ReadingCom) settings |= panel->geometry();
  const QRect onSheet(sheet->PageComPort->mapTo(sheet, settings.topLeft()), settings.size());
  EXPECT_TRUE(sheet->rect().contains(onSheet)) << sheet->height();

  // Each new setting marks the project changed, as the page's others do.
  struct Edit {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Edit> edits{
      {"Handshake", [&] { QTest::keyClick(sheet->ComboBoxFlow, Qt::Key_Down); }},
      {"DTR", [&] { UserClick(sheet->CheckBoxDtr, QPoint(8, sheet->CheckBoxDtr->height() / 2)); }},
      {"RTS", [&] { UserClick(sheet->CheckBoxRts, QPoint(8, sheet->CheckBoxRts->height() / 2)); }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    TProjectState::MarkSaved();
    ASSERT_FALSE(TProjectState::Modified());
    e.act();
    EXPECT_TRUE(TProjectState::Modified());
  }
  auto* port = dynamic_cast<TComPort*>(TMXPort::PortList[0]);
  EXPECT_EQ(port->Flow, 'H');
  EXPECT_FALSE(port->Dtr);
  EXPECT_FALSE(port->Rts);
}

// Connected to a board at 9600 baud, the user tries 115200 on the page: the
// port reopens at once and values keep coming. A device that is not there
// is told in the box and on the console while the port looks for it, and
// taking the board again from the list brings it back. A refused text
// reopens nothing. The UDP port beside it delivers throughout.
TEST_F(SerialShellTest, ASettingChangedWhileConnectedTakesEffectAtOnce) {
  devices = {D{pty.path(), "Pseudo-Terminal", "", 0, 0, false}};
  auto* com = TComPort::ElemCreate();
  com->SetBaud(9600);
  auto* udp = TUDPRecv::ElemCreate();
  udp->SetIP("127.0.0.1");
  udp->SetPort("0");
  TInterfaceSheet* sheet = shell->InterfaceSheet;
  const std::string taken = com->Describe() + ": " + SettingsTakenText;

  clickTab(0);
  UserClick(form->ButtonConnect);
  ASSERT_EQ(form->StatusLabel->text(), "Verbunden");
  EXPECT_EQ(speed(), B9600);
  QUdpSocket device;
  device.setProxy(QNetworkProxy::NoProxy);
  int mark = 0;
  auto bothDeliver = [&] {
    const QByteArray u = "#8F" + QByteArray::number(++mark) + ";";
    device.writeDatagram(u, QHostAddress::LocalHost, udp->LocalPort());
    pty.Write("#5F" + std::to_string(mark) + ";");
    return WaitWhileTurning([&] { return value(8) == mark && value(5) == mark; });
  };
  ASSERT_TRUE(bothDeliver());

  clickTab(4);
  UserClick(boxOf(com), QPoint(300, 10));
  ASSERT_EQ(sheet->Notebook1->currentWidget(), sheet->PageComPort);
  EXPECT_TRUE(WaitWhileTurning([&] { return sheet->ButtonResetBoard->isEnabled(); }));

  UserRetype(sheet->ComboBoxBaudrate->lineEdit(), "115200");
  ASSERT_TRUE(WaitWhileTurning([&] { return noteOf(com) == SettingsTakenText; })) << noteOf(com).toStdString();
  EXPECT_EQ(noteColour(com), TPortBox::TakenColor);
  EXPECT_EQ(speed(), B115200);
  EXPECT_EQ(consoleCount(taken), 1);
  EXPECT_EQ(boxOf(com)->LblSettings->text().toStdString(), pty.path() + " | 115200 |");
  // The box grew for its note; the box below moved down with it.
  EXPECT_EQ(boxOf(com)->height(), TPortBox::BoxHeight + TPortBox::NoteHeight);
  EXPECT_EQ(boxOf(udp)->y(), boxOf(com)->geometry().bottom() + 2);
  EXPECT_TRUE(boxOf(com)->rect().contains(boxOf(com)->LblNote->geometry()));
  ASSERT_TRUE(bothDeliver());

  // Refused: the red frame, the port as it was, nothing reopened.
  UserRetype(sheet->ComboBoxBaudrate->lineEdit(), "abc");
  EXPECT_EQ(sheet->LblComMessage->text().toStdString(), CheckBaud(0));
  EXPECT_EQ(com->Baud, 115200);
  ASSERT_TRUE(bothDeliver());
  EXPECT_EQ(consoleCount(taken), 1);
  UserRetype(sheet->ComboBoxBaudrate->lineEdit(), "115200");

  // A device that is not there.
  UserRetype(sheet->ComboBoxPort->lineEdit(), "/dev/meridax-no-such-device");
  ASSERT_TRUE(WaitWhileTurning([&] { return noteOf(com) == "Gerät nicht gefunden"; })) << noteOf(com).toStdString();
  EXPECT_EQ(noteColour(com), TPortBox::DownColor);
  EXPECT_EQ(consoleCount("Serielle Schnittstelle /dev/meridax-no-such-device: lässt sich mit den neuen "
                         "Einstellungen nicht öffnen: Gerät nicht gefunden; weitere Versuche laufen im Hintergrund"),
            1);
  EXPECT_FALSE(sheet->ButtonResetBoard->isEnabled());
  const QByteArray u = "#8F" + QByteArray::number(++mark) + ";";
  device.writeDatagram(u, QHostAddress::LocalHost, udp->LocalPort());
  ASSERT_TRUE(WaitWhileTurning([&] { return value(8) == mark; }));

  // The board again, chosen from the device field's list.
  TDeviceCombo* field = sheet->ComboBoxPort;
  UserClick(field, QPoint(field->width() - 8, field->height() / 2));
  ASSERT_TRUE(field->view()->isVisible());
  ASSERT_EQ(field->count(), 1);
  QTest::qWait(QApplication::doubleClickInterval() + 50);  // not the opening click's release
  UserClick(field->view()->viewport(), field->view()->visualRect(field->model()->index(0, 0)).center());
  EXPECT_EQ(com->PortNr, pty.path());
  ASSERT_TRUE(WaitWhileTurning([&] { return noteOf(com) == SettingsTakenText; })) << noteOf(com).toStdString();
  EXPECT_EQ(consoleCount(taken), 2);
  EXPECT_TRUE(WaitWhileTurning([&] { return sheet->ButtonResetBoard->isEnabled(); }));
  ASSERT_TRUE(bothDeliver());

  // "Board zurücksetzen" says on the console what it did (a
  // pseudo-terminal has no DTR line to pulse).
  UserClick(sheet->ButtonResetBoard);
  EXPECT_TRUE(WaitWhileTurning([&] {
    return consoleCount(com->Describe() + ": Board zurücksetzen: DTR lässt sich an diesem Gerät nicht schalten") == 1;
  }));
  ASSERT_TRUE(bothDeliver());

  // "Trennen": the note goes, the box is as before, the button off.
  clickTab(0);
  UserClick(form->ButtonDisconnect);
  clickTab(4);
  EXPECT_EQ(noteOf(com), "");
  EXPECT_EQ(boxOf(com)->height(), TPortBox::BoxHeight);
  EXPECT_EQ(boxOf(udp)->y(), boxOf(com)->geometry().bottom() + 2);
  EXPECT_FALSE(sheet->ButtonResetBoard->isEnabled());
}

}  // namespace
