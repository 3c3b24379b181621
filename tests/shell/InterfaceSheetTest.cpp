#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <functional>
#include <string>
#include <vector>

#include "instruments/DrawHelpers.h"
#include "link/ComPort.h"
#include "link/Port.h"
#include "link/UDPPorts.h"
#include "shell/InterfaceSheet.h"
#include "shell/PortBoxes.h"
#include "support/GuiApp.h"
#include "support/UserInput.h"

namespace {

class InterfaceSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    TMXPort::ClearPorts();
    sheet = new TInterfaceSheet;
    sheet->ListSerialDevices = [this] { return devices; };
    sheet->Init();
    sheet->resize(954, 400);
    sheet->show();
  }
  void TearDown() override {
    TMXPort::ClearPorts();
    delete sheet;
  }

  static TPortBox* boxOf(TMXPort* port) { return dynamic_cast<TPortBox*>(port->OwnedPortBox.get()); }
  static TColor colourOf(QWidget* w) { return FromQColor(w->palette().color(QPalette::Window)); }
  static std::vector<int> tops() {
    std::vector<int> out;
    for (TPortBox* b : TPortBox::PortBoxList) out.push_back(b->y());
    return out;
  }
  void select(TMXPort* port) { UserClick(boxOf(port), QPoint(300, 10)); }
  // Replaces the text of a field as a user would and presses Enter.
  static void typeAndEnter(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  QStringList portListItems() const {
    QStringList items;
    for (int i = 0; i < sheet->ComboBoxPort->count(); ++i) items << sheet->ComboBoxPort->itemText(i);
    return items;
  }

  TInterfaceSheet* sheet = nullptr;
  std::vector<TSerialDevice> devices;
};

TEST_F(InterfaceSheetTest, EachPortKindGetsItsBox) {
  struct Case {
    std::function<TMXPort*()> create;
    int32_t type;
    QString title;
    QString settings;
    QString picture;
  };
  const std::vector<Case> cases{
      {[] { return TComPort::ElemCreate(); }, 1, "Serielle Schnittstelle", "COM5 | 115200 |", "44x12_COM"},
      {[] { return TUDPRecv::ElemCreate(); }, 2, "IP/UDP Socket für Empfang", "192.168.2.8 | 15005 |",
       "44x12_UDPRecv"},
      {[] { return TUDPSend::ElemCreate(); }, 3, "IP/UDP Socket zum Senden", "192.168.2.7 | 15005 |",
       "44x12_UDPSend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    TMXPort* port = c.create();
    TPortBox* box = boxOf(port);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->OwnedPort, port);
    EXPECT_EQ(box->parentWidget(), sheet->Column);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->PortType, c.type);
    EXPECT_EQ(box->LblTitel->text(), c.title);
    EXPECT_EQ(box->LblTitel->pos(), QPoint(55, 5));
    EXPECT_EQ(box->LblSettings->text(), c.settings);
    EXPECT_EQ(box->LblSettings->pos(), QPoint(55, 30));
    EXPECT_EQ(box->Grafik->geometry(), QRect(5, 20, 44, 12));
    const QImage picture = PortPicture(c.picture);
    ASSERT_EQ(picture.size(), QSize(44, 12));
    EXPECT_EQ(box->Grafik->pixmap().toImage().convertToFormat(picture.format()), picture);
    EXPECT_EQ(box->size(), QSize(352, 55));
    EXPECT_EQ(colourOf(box), 0xDEDEDEu);
  }
  // Three different pictures, each with something drawn on it.
  const QImage com = PortPicture("44x12_COM"), recv = PortPicture("44x12_UDPRecv"),
               send = PortPicture("44x12_UDPSend");
  EXPECT_NE(com, recv);
  EXPECT_NE(recv, send);
  EXPECT_NE(com.pixel(22, 6), 0u);
  EXPECT_TRUE(PortPicture("44x12_other").isNull());
}

TEST_F(InterfaceSheetTest, BoxesStackInsideTheGreyFrameAndCloseGaps) {
  EXPECT_EQ(sheet->Frame->height(), 1);
  TMXPort* a = TComPort::ElemCreate();
  TMXPort* b = TUDPRecv::ElemCreate();
  EXPECT_EQ(tops(), (std::vector<int>{1, 57}));
  EXPECT_EQ(sheet->Frame->geometry(), QRect(0, 0, 352, 113));
  EXPECT_EQ(colourOf(sheet->Frame), 0x808080u);
  TMXPort* c = TUDPSend::ElemCreate();
  EXPECT_EQ(tops(), (std::vector<int>{1, 57, 113}));

  select(a);
  sheet->DeleteMarked();
  EXPECT_EQ(TMXPort::PortList, (std::vector<TMXPort*>{b, c}));
  EXPECT_EQ(tops(), (std::vector<int>{1, 57}));
  EXPECT_EQ(sheet->Frame->height(), 113);
  EXPECT_FALSE(sheet->Notebook1->isVisible());

  // A port that goes by another way leaves no gap either.
  TMXPort::DestroyPort(b);
  EXPECT_EQ(tops(), (std::vector<int>{1}));
  EXPECT_EQ(sheet->Frame->height(), 57);
  TMXPort::DestroyPort(c);
  EXPECT_TRUE(TPortBox::PortBoxList.empty());
  EXPECT_EQ(sheet->Frame->height(), 1);
}

TEST_F(InterfaceSheetTest, ClickingABoxOrItsPartsSelectsItAndShowsItsPage) {
  auto* com = TComPort::ElemCreate();
  com->PortNr = "/dev/ttyUSB3";
  com->Baud = 9600;
  com->Bits = 7;
  com->Parity = 'O';
  com->Stop = 2;
  auto* recv = TUDPRecv::ElemCreate();
  recv->IPAdresse = "127.0.0.1";
  recv->Port = "16000";
  auto* send = TUDPSend::ElemCreate();
  send->IPAdresse = "::1";
  send->Port = "16001";
  EXPECT_FALSE(sheet->Notebook1->isVisible());

  select(com);
  EXPECT_EQ(TPortBox::Marked, boxOf(com));
  EXPECT_EQ(TPortBox::CurrentPortBox, boxOf(com));
  EXPECT_EQ(colourOf(boxOf(com)), 0xE1DEC4u);
  EXPECT_TRUE(sheet->Notebook1->isVisible());
  EXPECT_EQ(sheet->Notebook1->currentWidget(), sheet->PageComPort);
  EXPECT_EQ(sheet->ComboBoxPort->currentText(), "/dev/ttyUSB3");
  EXPECT_EQ(sheet->ComboBoxBaudrate->currentText(), "9600");
  EXPECT_EQ(sheet->ComboBoxDatenbit->currentText(), "7");
  EXPECT_EQ(sheet->ComboBoxParity->currentText(), "Ungerade");
  EXPECT_EQ(sheet->ComboBoxStoppbit->currentText(), "2");

  UserClick(boxOf(recv)->LblTitel);
  EXPECT_EQ(TPortBox::Marked, boxOf(recv));
  EXPECT_EQ(colourOf(boxOf(com)), 0xDEDEDEu);
  EXPECT_EQ(colourOf(boxOf(recv)), 0xE1DEC4u);
  EXPECT_EQ(sheet->Notebook1->currentWidget(), sheet->PageUDPRecv);
  EXPECT_EQ(sheet->ComboBoxUdpRecvIP->currentText(), "127.0.0.1");
  EXPECT_EQ(sheet->EditUDPRecvPort->text(), "16000");

  UserClick(boxOf(send)->Grafik);
  EXPECT_EQ(TPortBox::Marked, boxOf(send));
  EXPECT_EQ(sheet->Notebook1->currentWidget(), sheet->PageUDPSend);
  EXPECT_EQ(sheet->ComboBoxUdpSendIP->currentText(), "::1");
  EXPECT_EQ(sheet->EditUDPSendPort->text(), "16001");
  UserClick(boxOf(send)->LblSettings);
  EXPECT_EQ(TPortBox::Marked, boxOf(send));

  // Beside the column, and in the column below the boxes, unmarks.
  UserClick(sheet->BackgroundPanel, QPoint(930, 380));
  EXPECT_EQ(TPortBox::Marked, nullptr);
  EXPECT_EQ(colourOf(boxOf(send)), 0xDEDEDEu);
  EXPECT_FALSE(sheet->Notebook1->isVisible());
  select(com);
  UserClick(sheet->ScrollBoxPB->viewport(), QPoint(100, 300));
  EXPECT_EQ(TPortBox::Marked, nullptr);
  EXPECT_FALSE(sheet->Notebook1->isVisible());
}

TEST_F(InterfaceSheetTest, SerialPageWritesThePortWhenEditingIsDone) {
  auto* com = TComPort::ElemCreate();
  select(com);
  typeAndEnter(sheet->ComboBoxPort->lineEdit(), "/dev/ttyACM0");
  EXPECT_EQ(com->PortNr, "/dev/ttyACM0");
  EXPECT_EQ(boxOf(com)->LblSettings->text(), "/dev/ttyACM0 | 115200 |");

  // Only a plain decimal number is taken as the baud rate; other texts stay
  // as typed and change nothing.
  struct Baud {
    QString typed;
    int32_t expected;
  };
  for (const Baud& b : std::vector<Baud>{{"9600", 9600},
                                         {"abc", 9600},
                                         {"", 9600},
                                         {"-300", 9600},
                                         {"12.5", 9600},
                                         {"99999999999", 9600},
                                         {"921600", 921600}}) {
    SCOPED_TRACE(b.typed.toStdString());
    typeAndEnter(sheet->ComboBoxBaudrate->lineEdit(), b.typed);
    EXPECT_EQ(com->Baud, b.expected);
    EXPECT_EQ(sheet->ComboBoxBaudrate->currentText(), b.typed);
    EXPECT_EQ(boxOf(com)->LblSettings->text(), QString("/dev/ttyACM0 | %1 |").arg(b.expected));
  }

  // Choosing from the fixed lists writes at once.
  QTest::keyClick(sheet->ComboBoxDatenbit, Qt::Key_Up);
  EXPECT_EQ(com->Bits, 7);
  const std::string parities = "NEOMS";
  for (int i = 1; i < 5; ++i) {
    QTest::keyClick(sheet->ComboBoxParity, Qt::Key_Down);
    EXPECT_EQ(com->Parity, parities[static_cast<size_t>(i)]);
  }
  QTest::keyClick(sheet->ComboBoxStoppbit, Qt::Key_Down);
  EXPECT_EQ(com->Stop, 2);
  QTest::keyClick(sheet->ComboBoxStoppbit, Qt::Key_Up);
  EXPECT_EQ(com->Stop, 0);

  // Device names are shown as they are, never as markup.
  typeAndEnter(sheet->ComboBoxPort->lineEdit(), "<b>x</b>");
  EXPECT_EQ(com->PortNr, "<b>x</b>");
  EXPECT_EQ(boxOf(com)->LblSettings->textFormat(), Qt::PlainText);
  EXPECT_EQ(boxOf(com)->LblSettings->text(), "<b>x</b> | 921600 |");
}

TEST_F(InterfaceSheetTest, SettingsTheListsDoNotOfferStayInThePort) {
  // From a project file: five data bits, an unknown parity letter, one and
  // a half stop bits. Editing the port name must not replace them.
  auto* first = TComPort::ElemCreate();
  first->Bits = 7;
  auto* odd = TComPort::ElemCreate();
  odd->Bits = 5;
  odd->Parity = 'X';
  odd->Stop = 1;
  select(first);
  select(odd);
  EXPECT_EQ(sheet->ComboBoxDatenbit->currentIndex(), -1);
  EXPECT_EQ(sheet->ComboBoxParity->currentIndex(), -1);
  EXPECT_EQ(sheet->ComboBoxStoppbit->currentIndex(), -1);
  typeAndEnter(sheet->ComboBoxPort->lineEdit(), "COM7");
  EXPECT_EQ(odd->PortNr, "COM7");
  EXPECT_EQ(odd->Bits, 5);
  EXPECT_EQ(odd->Parity, 'X');
  EXPECT_EQ(odd->Stop, 1);
  EXPECT_EQ(first->Bits, 7);
}

TEST_F(InterfaceSheetTest, UdpPagesTakeTheTextsAsTyped) {
  auto* recv = TUDPRecv::ElemCreate();
  auto* send = TUDPSend::ElemCreate();
  select(recv);
  typeAndEnter(sheet->ComboBoxUdpRecvIP->lineEdit(), "127.0.0.1");
  typeAndEnter(sheet->EditUDPRecvPort, "not a port");
  EXPECT_EQ(recv->IPAdresse, "127.0.0.1");
  EXPECT_EQ(recv->Port, "not a port");  // the port reports it when connecting
  EXPECT_EQ(boxOf(recv)->LblSettings->text(), "127.0.0.1 | not a port |");

  select(send);
  EXPECT_EQ(sheet->ComboBoxUdpSendIP->currentText(), "192.168.2.7");
  typeAndEnter(sheet->ComboBoxUdpSendIP->lineEdit(), "::1");
  typeAndEnter(sheet->EditUDPSendPort, "15010");
  EXPECT_EQ(send->IPAdresse, "::1");
  EXPECT_EQ(send->Port, "15010");
  EXPECT_EQ(boxOf(send)->LblSettings->text(), "::1 | 15010 |");
  EXPECT_EQ(recv->IPAdresse, "127.0.0.1");  // the other port is untouched
  EXPECT_EQ(recv->Port, "not a port");
}

TEST_F(InterfaceSheetTest, LeavingAFieldIsEditingDoneForThePortItBelongsTo) {
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  auto* first = TUDPSend::ElemCreate();
  auto* second = TUDPSend::ElemCreate();
  select(first);
  QLineEdit* edit = sheet->EditUDPSendPort;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "17000");
  EXPECT_EQ(first->Port, "15005");  // still being typed
  // Clicking the next box ends the edit: it belongs to the first port.
  select(second);
  EXPECT_EQ(first->Port, "17000");
  EXPECT_EQ(second->Port, "15005");
  EXPECT_EQ(edit->text(), "15005");

  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "17001");
  sheet->ButtonRefresh->setFocus();
  EXPECT_EQ(second->Port, "17001");
  EXPECT_EQ(boxOf(second)->LblSettings->text(), "192.168.2.7 | 17001 |");
}

TEST_F(InterfaceSheetTest, DeleteKeyRemovesOnlyTheSelectedPort) {
  auto* a = TComPort::ElemCreate();
  auto* b = TComPort::ElemCreate();
  QTest::keyClick(boxOf(a), Qt::Key_Delete);  // not selected
  QCoreApplication::processEvents();
  EXPECT_EQ(TMXPort::PortList.size(), 2u);

  select(a);
  QTest::keyClick(boxOf(a), Qt::Key_X);
  QCoreApplication::processEvents();
  EXPECT_EQ(TMXPort::PortList.size(), 2u);
  QTest::keyClick(boxOf(a), Qt::Key_Delete);
  QCoreApplication::processEvents();
  EXPECT_EQ(TMXPort::PortList, (std::vector<TMXPort*>{b}));
  EXPECT_EQ(TPortBox::Marked, nullptr);
  EXPECT_EQ(TPortBox::CurrentPortBox, nullptr);
  EXPECT_FALSE(sheet->Notebook1->isVisible());
  EXPECT_EQ(tops(), (std::vector<int>{1}));

  sheet->DeleteMarked();  // nothing selected: nothing happens
  EXPECT_EQ(TMXPort::PortList.size(), 1u);
}

TEST_F(InterfaceSheetTest, DeletingAConnectedPortClosesItAndLeavesTheOthersOpen) {
  auto* a = TUDPRecv::ElemCreate();
  auto* b = TUDPRecv::ElemCreate();
  for (TUDPRecv* p : {a, b}) {
    p->IPAdresse = "127.0.0.1";
    p->Port = "0";
  }
  TMXPort::ConnectAll();
  ASSERT_TRUE(TMXPort::Success);
  TMXPort::StartReceiveAll();
  const uint16_t freed = a->LocalPort();
  ASSERT_NE(freed, 0);

  select(a);
  sheet->DeleteMarked();
  EXPECT_EQ(TMXPort::PortList, (std::vector<TMXPort*>{b}));
  EXPECT_TRUE(b->Connected);
  EXPECT_NE(b->LocalPort(), 0);
  QUdpSocket probe;  // the deleted port's address is free again
  probe.setProxy(QNetworkProxy::NoProxy);
  EXPECT_TRUE(probe.bind(QHostAddress::LocalHost, freed));
  TMXPort::DisconnectAll();
}

TEST_F(InterfaceSheetTest, ClearingThePortsResetsTheSheet) {
  auto* a = TComPort::ElemCreate();
  TUDPSend::ElemCreate();
  select(a);
  TMXPort::ClearPorts();
  EXPECT_EQ(TPortBox::Marked, nullptr);
  EXPECT_EQ(TPortBox::CurrentPortBox, nullptr);
  EXPECT_FALSE(sheet->Notebook1->isVisible());
  EXPECT_TRUE(TPortBox::PortBoxList.empty());
  EXPECT_EQ(sheet->Frame->height(), 1);
  // A new project's ports get boxes as before.
  TUDPRecv::ElemCreate();
  EXPECT_EQ(tops(), (std::vector<int>{1}));
}

// Quitting, "Neu" and "Öffnen" remove every port. The column is laid out
// once at the end; re-stacking it after each removal (every box, and the
// grey frame grown box by box) made removing all ports cubic in their number.
TEST_F(InterfaceSheetTest, ClearingManyPortsLaysTheColumnOutOnce) {
  struct Counter : QObject {
    int moves = 0;
    int resizes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Move) ++moves;
      if (e->type() == QEvent::Resize) ++resizes;
      return false;
    }
  } boxes, frame;
  for (int i = 0; i < 300; ++i) {
    TMXPort* port = i % 2 ? static_cast<TMXPort*>(TUDPRecv::ElemCreate()) : TUDPSend::ElemCreate();
    boxOf(port)->installEventFilter(&boxes);
  }
  EXPECT_EQ(tops().back(), 1 + 299 * 56);
  EXPECT_EQ(sheet->Frame->height(), 300 * 56 + 1);
  sheet->Frame->installEventFilter(&frame);
  TMXPort::ClearPorts();
  EXPECT_EQ(boxes.moves, 0);
  EXPECT_EQ(frame.resizes, 1);
  EXPECT_TRUE(TPortBox::PortBoxList.empty());
  EXPECT_EQ(sheet->Frame->height(), 1);
}

TEST_F(InterfaceSheetTest, AvailableDevicesAreListedAndOfferedFirst) {
  QStringList coms;
  for (int i = 1; i <= 20; ++i) coms << QString("COM%1").arg(i);
  struct Case {
    const char* what;
    std::vector<TSerialDevice> found;
    QString memo;
    QStringList offered;
  };
  std::vector<TSerialDevice> many;
  QStringList manyLines;
  for (int i = 0; i < 150; ++i) {
    many.push_back({QString("/dev/ttyUSB%1").arg(i), {}});
    if (i < 100) manyLines << QString("/dev/ttyUSB%1").arg(i);
  }
  const std::vector<Case> cases{
      {"none", {}, "Keine Schnittstellen verfügbar", coms},
      {"two",
       {{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyACM0", ""}},
       "/dev/ttyUSB0 (FT232R USB UART)\n/dev/ttyACM0",
       QStringList{"/dev/ttyUSB0", "/dev/ttyACM0"} + coms},
      {"windows names, one line each",
       {{"COM3", "USB-Serial\nController"}, {"COM3", ""}},
       "COM3 (USB-Serial Controller)\nCOM3",
       QStringList{"COM3"} + QStringList(coms.mid(0, 2)) + QStringList(coms.mid(3))},
      {"at most 100", many, manyLines.join('\n'), manyLines + coms},
  };
  select(TComPort::ElemCreate());  // the serial page with its button shows
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices = c.found;
    sheet->ComboBoxPort->setCurrentText("/dev/typed");
    UserClick(sheet->ButtonRefresh);
    EXPECT_EQ(sheet->Memo1->toPlainText(), c.memo);
    EXPECT_EQ(portListItems(), c.offered);
    EXPECT_EQ(sheet->ComboBoxPort->currentText(), "/dev/typed");  // what the user typed stays
  }
  // Entering the sheet looks again.
  devices = {{"/dev/ttyS9", ""}};
  sheet->RefreshPortBoxes();
  EXPECT_EQ(sheet->Memo1->toPlainText(), "/dev/ttyS9");
}

TEST_F(InterfaceSheetTest, RealDeviceListWorksWithAPseudoTerminalPresent) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  sheet->ListSerialDevices = AvailableSerialDevices;
  sheet->UpdatePorts();
  const std::vector<TSerialDevice> found = AvailableSerialDevices();
  const QString memo = sheet->Memo1->toPlainText();
  if (found.empty())
    EXPECT_EQ(memo, "Keine Schnittstellen verfügbar");
  else
    EXPECT_EQ(memo.split('\n').size(), static_cast<qsizetype>(std::min<size_t>(found.size(), 100)));
  EXPECT_GE(sheet->ComboBoxPort->count(), 20);
  EXPECT_EQ(sheet->ComboBoxPort->itemText(sheet->ComboBoxPort->count() - 1), "COM20");
  ::close(slave);
  ::close(master);
}

TEST_F(InterfaceSheetTest, PortsMayOutliveTheSheet) {
  auto* a = TComPort::ElemCreate();
  auto* b = TUDPRecv::ElemCreate();
  select(b);
  delete sheet;
  sheet = nullptr;
  EXPECT_EQ(a->OwnedPortBox, nullptr);
  EXPECT_EQ(b->OwnedPortBox, nullptr);
  EXPECT_TRUE(TPortBox::PortBoxList.empty());
  EXPECT_EQ(TPortBox::Marked, nullptr);
  EXPECT_FALSE(TMXPort::OnPortCreated);
  TComPort::ElemCreate();  // no sheet, no box
  TMXPort::ClearPorts();
  EXPECT_TRUE(TMXPort::PortList.empty());
}

TEST_F(InterfaceSheetTest, InitGivesExistingPortsTheirBoxes) {
  delete sheet;
  auto* early = TComPort::ElemCreate();
  sheet = new TInterfaceSheet;
  sheet->ListSerialDevices = [this] { return devices; };
  sheet->Init();
  ASSERT_NE(boxOf(early), nullptr);
  EXPECT_EQ(boxOf(early)->LblSettings->text(), "COM5 | 115200 |");
  sheet->Init();  // again: no second box
  EXPECT_EQ(TPortBox::PortBoxList.size(), 1u);
}

}  // namespace
