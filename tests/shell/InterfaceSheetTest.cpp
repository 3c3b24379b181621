#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QStandardItemModel>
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
#include "link/Convert.h"
#include "link/MQTTPort.h"
#include "link/Port.h"
#include "link/UDPPorts.h"
#include "shell/InterfaceSheet.h"
#include "shell/Icons.h"
#include "shell/PortBoxes.h"
#include "shell/SerialPage.h"
#include "support/GuiApp.h"
#include "support/LinkLog.h"
#include "support/Pty.h"
#include "support/UserInput.h"

namespace {

class InterfaceSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    TMXPort::ClearPorts();
    // The devices the system reports, for the sheet and for new ports.
    TComPort::ListDevices = [this] { return devices; };
    sheet = new TInterfaceSheet;
    sheet->Init();
    sheet->resize(954, 400);
    sheet->show();
  }
  void TearDown() override {
    TMXPort::ClearPorts();
    delete sheet;
    TComPort::ListDevices = nullptr;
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

  // Opens the device field's list as a user does, at its arrow.
  bool openDeviceList() {
    TDeviceCombo* field = sheet->ComboBoxPort;
    UserClick(field, QPoint(field->width() - 8, field->height() / 2));
    return field->view()->isVisible();
  }
  // A click on an entry of the opened list (a release right after the
  // opening click counts as part of it, as the combo box wants).
  void clickListEntry(int row) {
    QAbstractItemView* list = sheet->ComboBoxPort->view();
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    UserClick(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
  }

  TInterfaceSheet* sheet = nullptr;
  std::vector<TComPort::TDeviceInfo> devices;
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
      {[] { return TMQTTPort::ElemCreate(); }, 4, "MQTT-Broker", "localhost:1883 | meridax/device/# |",
       "44x12_MQTT"},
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
  // Four different pictures, each with something drawn on it.
  const QImage com = PortPicture("44x12_COM"), recv = PortPicture("44x12_UDPRecv"),
               send = PortPicture("44x12_UDPSend"), mqtt = PortPicture("44x12_MQTT");
  EXPECT_NE(com, recv);
  EXPECT_NE(recv, send);
  for (const QImage& other : {com, recv, send}) EXPECT_NE(mqtt, other);
  EXPECT_NE(com.pixel(22, 6), 0u);
  EXPECT_NE(mqtt.pixel(22, 6), 0u);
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

// A field's red frame: red pixels around it, as its panel shows it.
int redPixels(QWidget* w) {
  const QImage img = w->parentWidget()->grab(w->geometry().adjusted(-4, -4, 4, 4)).toImage();
  int red = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 80 && c.blue() < 80) ++red;
    }
  return red;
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
                                         {"921600", 921600},
                                         {"2000000", 2000000},  // beyond the list
                                         {"10", 2000000},
                                         {"3000000", 3000000}}) {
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
  EXPECT_EQ(boxOf(com)->LblSettings->text(), "<b>x</b> | 3000000 |");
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
  EXPECT_EQ(recv->Port, "15005");  // refused at once, not only when connecting
  EXPECT_EQ(boxOf(recv)->LblSettings->text(), "127.0.0.1 | 15005 |");
  typeAndEnter(sheet->EditUDPRecvPort, "15006");

  select(send);
  EXPECT_EQ(sheet->ComboBoxUdpSendIP->currentText(), "192.168.2.7");
  typeAndEnter(sheet->ComboBoxUdpSendIP->lineEdit(), "::1");
  typeAndEnter(sheet->EditUDPSendPort, "15010");
  EXPECT_EQ(send->IPAdresse, "::1");
  EXPECT_EQ(send->Port, "15010");
  EXPECT_EQ(boxOf(send)->LblSettings->text(), "::1 | 15010 |");
  EXPECT_EQ(recv->IPAdresse, "127.0.0.1");  // the other port is untouched
  EXPECT_EQ(recv->Port, "15006");
}

// The serial and UDP pages refuse, as they are typed, what Connect would
// refuse, with the words Connect uses: the port keeps its value, the field
// is framed red and the page says why, until a good text is typed there.
TEST_F(InterfaceSheetTest, PagesRefuseWhatConnectWouldRefuse) {
  struct Case {
    std::function<TMXPort*()> make;
    std::function<QLineEdit*()> field;
    std::function<QWidget*()> framed;  // the field or its combo box
    std::function<QLabel*()> message;
    std::function<std::string(TMXPort*)> value;
    QString text;
    std::string why;
    QString good;
  };
  auto* s = sheet;
  auto com = [] { return TComPort::ElemCreate(); };
  auto recv = [] { return TUDPRecv::ElemCreate(); };
  auto send = [] { return TUDPSend::ElemCreate(); };
  auto baud = [](TMXPort* p) { return std::to_string(dynamic_cast<TComPort*>(p)->Baud); };
  auto recvIp = [](TMXPort* p) { return dynamic_cast<TUDPRecv*>(p)->IPAdresse; };
  auto recvPort = [](TMXPort* p) { return dynamic_cast<TUDPRecv*>(p)->Port; };
  auto sendIp = [](TMXPort* p) { return dynamic_cast<TUDPSend*>(p)->IPAdresse; };
  auto sendPort = [](TMXPort* p) { return dynamic_cast<TUDPSend*>(p)->Port; };
  auto baudField = [s] { return s->ComboBoxBaudrate->lineEdit(); };
  auto baudBox = [s]() -> QWidget* { return s->ComboBoxBaudrate; };
  auto comMessage = [s] { return s->LblComMessage; };
  auto recvIpField = [s] { return s->ComboBoxUdpRecvIP->lineEdit(); };
  auto recvIpBox = [s]() -> QWidget* { return s->ComboBoxUdpRecvIP; };
  auto recvPortField = [s] { return s->EditUDPRecvPort; };
  auto recvPortBox = [s]() -> QWidget* { return s->EditUDPRecvPort; };
  auto recvMessage = [s] { return s->LblUdpRecvMessage; };
  auto sendIpField = [s] { return s->ComboBoxUdpSendIP->lineEdit(); };
  auto sendIpBox = [s]() -> QWidget* { return s->ComboBoxUdpSendIP; };
  auto sendPortField = [s] { return s->EditUDPSendPort; };
  auto sendPortBox = [s]() -> QWidget* { return s->EditUDPSendPort; };
  auto sendMessage = [s] { return s->LblUdpSendMessage; };
  const std::vector<Case> cases{
      {com, baudField, baudBox, comMessage, baud, "0", CheckBaud(0), "50"},
      {com, baudField, baudBox, comMessage, baud, "12000001", CheckBaud(12000001), "12000000"},
      {com, baudField, baudBox, comMessage, baud, "schnell", CheckBaud(0), "9600"},
      {com, baudField, baudBox, comMessage, baud, "10", CheckBaud(10), "3000000"},
      {recv, recvIpField, recvIpBox, recvMessage, recvIp, "192.168.2", CheckIpAddress("192.168.2"), "10.0.0.1"},
      {recv, recvIpField, recvIpBox, recvMessage, recvIp, "", CheckIpAddress(""), "127.0.0.1"},
      {send, sendPortField, sendPortBox, sendMessage, sendPort, "0", CheckPortNumber("0"), "1"},
      {recv, recvPortField, recvPortBox, recvMessage, recvPort, "65536", CheckPortNumber("65536"), "65535"},
      {send, sendIpField, sendIpBox, sendMessage, sendIp, "kein.host", CheckIpAddress("kein.host"), "::1"},
      {send, sendPortField, sendPortBox, sendMessage, sendPort, "80a", CheckPortNumber("80a"), "8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    ASSERT_FALSE(c.why.empty());
    TMXPort* port = c.make();
    select(port);
    const std::string before = c.value(port);
    const QString box = boxOf(port)->LblSettings->text();
    const int unmarkedRed = redPixels(c.framed());
    typeAndEnter(c.field(), c.text);
    EXPECT_EQ(c.field()->text(), c.text);  // what the user typed stays in view
    EXPECT_EQ(c.value(port), before);
    EXPECT_EQ(boxOf(port)->LblSettings->text(), box);
    EXPECT_EQ(c.message()->text().toStdString(), c.why);
    EXPECT_TRUE(c.message()->isVisible());
    EXPECT_TRUE(c.message()->parentWidget()->rect().contains(c.message()->geometry()));
    EXPECT_GT(redPixels(c.framed()), unmarkedRed + 100);

    // A good text takes the mark away as it is typed, and goes into the
    // port when the edit is done.
    c.field()->selectAll();
    QTest::keyClicks(c.field(), c.good);
    EXPECT_EQ(c.message()->text(), "");
    EXPECT_EQ(redPixels(c.framed()), unmarkedRed);
    EXPECT_EQ(c.value(port), before);
    QTest::keyClick(c.field(), Qt::Key_Return);
    EXPECT_EQ(QString::fromStdString(c.value(port)), c.good);

    // Connect refuses the same text with the same words.
    TMXPort* fresh = c.make();
    if (auto* p = dynamic_cast<TComPort*>(fresh)) {
      p->SetPort("/dev/meridax-no-such-device");
      bool ok = false;
      p->SetBaud(GetInt(c.text.toStdString(), ok));
    } else if (auto* r = dynamic_cast<TUDPRecv*>(fresh)) {
      r->SetIP(c.field() == recvIpField() ? c.text.toStdString() : "127.0.0.1");
      if (c.field() == recvPortField()) r->SetPort(c.text.toStdString());
    } else if (auto* u = dynamic_cast<TUDPSend*>(fresh)) {
      u->SetIP(c.field() == sendIpField() ? c.text.toStdString() : "127.0.0.1");
      if (c.field() == sendPortField()) u->SetPort(c.text.toStdString());
    }
    fresh->Connect();
    EXPECT_FALSE(fresh->Connected);
    EXPECT_EQ(fresh->LastError, c.why);
    TMXPort::DestroyPort(fresh);
    TMXPort::DestroyPort(port);
  }
  // One deliberate difference: a receive port set to 0 outside the page
  // (tests and tools do) still binds a free port.
  auto* any = TUDPRecv::ElemCreate();
  any->SetIP("127.0.0.1");
  any->SetPort("0");
  any->Connect();
  EXPECT_TRUE(any->Connected);
  any->Disconnect();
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
  sheet->ComboBoxUdpSendIP->setFocus();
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

// The device field offers the devices present, asked for anew when its
// list opens (a board plugged in after start is there), when the serial
// page is shown and when the sheet is entered; on Linux no Windows names,
// with none a line that says so and cannot be chosen. What the user typed
// stays in the field.
TEST_F(InterfaceSheetTest, DeviceFieldOffersTheDevicesPresent) {
  using D = TComPort::TDeviceInfo;
  struct Case {
    const char* what;
    std::vector<D> found;
    QStringList offered;
    QStringList details;
  };
  std::vector<D> many;
  QStringList manyPaths;
  for (int i = 0; i < 150; ++i) {
    many.push_back({"/dev/ttyUSB" + std::to_string(i), {}, {}, 0, 0, false});
    if (i < 100) manyPaths << QString("/dev/ttyUSB%1").arg(i);
  }
  const std::vector<Case> cases{
      {"none", {}, {"Keine Schnittstellen verfügbar"}, {""}},
      {"two",
       {D{"/dev/ttyACM0", "Arduino Uno", "85736323", 0x2341, 0x0043, true}, D{"/dev/ttyS4", "", "", 0, 0, false}},
       {"/dev/ttyACM0", "/dev/ttyS4"},
       {"Arduino Uno, USB 2341:0043, Seriennr. 85736323", ""}},
      {"texts the system broke over lines, one line each",
       {D{"/dev/ttyUSB0", "USB-Serial\nController", "A5\t06", 0x0403, 0x6001, true}},
       {"/dev/ttyUSB0"},
       {"USB-Serial Controller, USB 0403:6001, Seriennr. A5 06"}},
      {"at most 100", many, manyPaths, QStringList(100, "")},
  };
  select(TComPort::ElemCreate());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices = c.found;
    sheet->ComboBoxPort->setEditText("/dev/typed");
    ASSERT_TRUE(openDeviceList());
    EXPECT_EQ(portListItems(), c.offered);
    QStringList details;
    for (int i = 0; i < sheet->ComboBoxPort->count(); ++i)
      details << sheet->ComboBoxPort->itemData(i, TDeviceCombo::DetailRole).toString();
    EXPECT_EQ(details, c.details);
    QTest::keyClick(sheet->ComboBoxPort->view(), Qt::Key_Escape);
    EXPECT_EQ(sheet->ComboBoxPort->currentText(), "/dev/typed");  // what the user typed stays
  }
  // The line that says there is none is not a device.
  devices.clear();
  ASSERT_TRUE(openDeviceList());
  auto* items = qobject_cast<QStandardItemModel*>(sheet->ComboBoxPort->model());
  ASSERT_NE(items, nullptr);
  EXPECT_FALSE(items->item(0)->isEnabled());
  clickListEntry(0);
  QTest::keyClick(sheet->ComboBoxPort->view(), Qt::Key_Escape);
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) QTest::keyClick(sheet->ComboBoxPort, key);
  EXPECT_EQ(dynamic_cast<TComPort*>(TMXPort::PortList[0])->PortNr, "COM5");

  // Showing the page and entering the sheet look again.
  devices = {{"/dev/ttyS9", "", "", 0, 0, false}};
  select(TComPort::ElemCreate());
  EXPECT_EQ(portListItems(), QStringList{"/dev/ttyS9"});
  devices = {{"/dev/ttyS8", "", "", 0, 0, false}};
  sheet->RefreshPortBoxes();
  EXPECT_EQ(portListItems(), QStringList{"/dev/ttyS8"});
}

TEST_F(InterfaceSheetTest, RealDeviceListWorksWithAPseudoTerminalPresent) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  TComPort::ListDevices = nullptr;  // the system's own list
  sheet->UpdatePorts();
  const std::vector<TComPort::TDeviceInfo> found = TComPort::Devices();
  const QStringList offered = portListItems();
  if (found.empty())
    EXPECT_EQ(offered, QStringList{"Keine Schnittstellen verfügbar"});
  else
    EXPECT_EQ(offered.size(), static_cast<qsizetype>(std::min<size_t>(found.size(), 100)));
  ::close(slave);
  ::close(master);
}

// Each entry of the opened list shows what the system knows of the device
// after its path, whole, and its tooltip holds the same a line each; a
// click on an entry makes it the port's device.
TEST_F(InterfaceSheetTest, ChoosingADeviceFromTheListSetsThePort) {
  using D = TComPort::TDeviceInfo;
  devices = {D{"/dev/ttyACM0", "Arduino Uno", "85736323", 0x2341, 0x0043, true},
             D{"/dev/ttyUSB0", "FT232R USB UART", "A5069RR4", 0x0403, 0x6001, true}};
  auto* com = TComPort::ElemCreate();
  EXPECT_EQ(com->PortNr, "/dev/ttyACM0");  // a new port takes the first
  auto* other = TComPort::ElemCreate();
  select(com);
  TDeviceCombo* field = sheet->ComboBoxPort;
  ASSERT_TRUE(openDeviceList());
  ASSERT_EQ(portListItems(), (QStringList{"/dev/ttyACM0", "/dev/ttyUSB0"}));
  EXPECT_EQ(field->itemData(0, Qt::ToolTipRole).toString(),
            "/dev/ttyACM0\nArduino Uno\nUSB 2341:0043\nSeriennummer 85736323");
  QAbstractItemView* list = field->view();
  for (int row = 0; row < 2; ++row) {
    const QModelIndex index = list->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(list);
    EXPECT_GE(list->viewport()->width(), list->itemDelegate()->sizeHint(option, index).width()) << row;
  }
  EXPECT_LE(list->width(), TDeviceCombo::MaxPopupWidth + 4);

  clickListEntry(1);
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(field->currentText(), "/dev/ttyUSB0");
  EXPECT_EQ(com->PortNr, "/dev/ttyUSB0");
  EXPECT_EQ(other->PortNr, "/dev/ttyACM0");  // only the selected port
  EXPECT_EQ(boxOf(com)->LblSettings->text(), "/dev/ttyUSB0 | 115200 |");
  // The keys choose too.
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(com->PortNr, "/dev/ttyACM0");
}

// Flow control and the line states at open, on the page as on the port;
// "Board zurücksetzen" works only while the port's device is open.
TEST_F(InterfaceSheetTest, FlowControlAndLineStatesOnTheSerialPage) {
  auto* com = TComPort::ElemCreate();
  com->SetFlowControl("S");
  com->SetDtr(false);
  auto* plain = TComPort::ElemCreate();
  select(com);
  EXPECT_EQ(sheet->ComboBoxFlow->currentText(), "XON/XOFF");
  EXPECT_FALSE(sheet->CheckBoxDtr->isChecked());
  EXPECT_TRUE(sheet->CheckBoxRts->isChecked());
  EXPECT_FALSE(sheet->ButtonResetBoard->isEnabled());
  QStringList flows;
  for (int i = 0; i < sheet->ComboBoxFlow->count(); ++i) flows << sheet->ComboBoxFlow->itemText(i);
  EXPECT_EQ(flows, (QStringList{"keine", "RTS/CTS", "XON/XOFF"}));

  QTest::keyClick(sheet->ComboBoxFlow, Qt::Key_Up);
  EXPECT_EQ(com->Flow, 'H');
  UserClick(sheet->CheckBoxDtr, QPoint(8, sheet->CheckBoxDtr->height() / 2));
  EXPECT_TRUE(com->Dtr);
  UserClick(sheet->CheckBoxRts, QPoint(8, sheet->CheckBoxRts->height() / 2));
  EXPECT_FALSE(com->Rts);
  EXPECT_EQ(plain->Flow, 'N');
  EXPECT_TRUE(plain->Dtr && plain->Rts);
  select(plain);
  EXPECT_EQ(sheet->ComboBoxFlow->currentText(), "keine");
  EXPECT_TRUE(sheet->CheckBoxDtr->isChecked());
  EXPECT_TRUE(sheet->CheckBoxRts->isChecked());
  select(com);
  EXPECT_EQ(sheet->ComboBoxFlow->currentText(), "RTS/CTS");
  EXPECT_FALSE(sheet->CheckBoxRts->isChecked());

  // Open: the button works; its click pulses the line on the port's thread.
  Pty pty;
  com->SetPort(pty.path());
  com->SetFlowControl("N");
  com->Connect();
  ASSERT_TRUE(com->Connected);
  com->StartReceive();
  LinkLog log(com);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.State() == TLinkEvent::TState::Up; }));
  boxOf(com)->ValueUpdate();  // as the UI's turn does with the news
  EXPECT_TRUE(sheet->ButtonResetBoard->isEnabled());
  UserClick(sheet->ButtonResetBoard);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.Last().Note.find("Board zurücksetzen") != std::string::npos; }));
  select(plain);
  EXPECT_FALSE(sheet->ButtonResetBoard->isEnabled());
  select(com);
  EXPECT_TRUE(sheet->ButtonResetBoard->isEnabled());
  com->Disconnect();
  log.State();
  boxOf(com)->ValueUpdate();
  EXPECT_FALSE(sheet->ButtonResetBoard->isEnabled());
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
  sheet->Init();
  ASSERT_NE(boxOf(early), nullptr);
  EXPECT_EQ(boxOf(early)->LblSettings->text(), "COM5 | 115200 |");
  sheet->Init();  // again: no second box
  EXPECT_EQ(TPortBox::PortBoxList.size(), 1u);
}

// ---- the MQTT page ----

// What a user sees of an MQTT port: every setting in the page's fields.
struct MqttSettings {
  std::string host, port, clientId, subscribe, publish, user;
  int32_t keepAlive, mode, qos;
  bool tls;
  bool operator==(const MqttSettings&) const = default;
};
MqttSettings settingsOf(const TMQTTPort& p) {
  return {p.Host, p.Port,      p.ClientId,        p.Subscribe, p.Publish, p.User, p.KeepAlive,
          static_cast<int32_t>(p.Mode), p.Qos, p.Tls};
}
std::ostream& operator<<(std::ostream& os, const MqttSettings& s) {
  return os << s.host << ":" << s.port << " id " << s.clientId << " sub " << s.subscribe << " pub " << s.publish
            << " user " << s.user << " ka " << s.keepAlive << " mode " << s.mode << " qos " << s.qos << " tls "
            << s.tls;
}

class MqttPageTest : public InterfaceSheetTest {
 protected:
  TMQTTPort* addMqtt() {
    auto* port = TMQTTPort::ElemCreate();
    select(port);
    return port;
  }
  // A text put in by the clipboard, as a user pastes what cannot be typed.
  static void pasteAndEnter(QLineEdit* edit, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  std::vector<QLineEdit*> textFields() const {
    return {sheet->EditMqttHost,    sheet->EditMqttPort, sheet->EditMqttClientId, sheet->EditMqttSubscribe,
            sheet->EditMqttPublish, sheet->EditMqttUser, sheet->EditMqttKeepAlive};
  }
};

TEST_F(MqttPageTest, PageShowsThePortsSettingsInRowsThatFit) {
  auto* port = TMQTTPort::ElemCreate();
  port->Host = "broker.labor";
  port->Port = "8883";
  port->ClientId = "bank-3";
  port->Subscribe = "labor/+/temp";
  port->Publish = "labor/panel";
  port->Mode = TMqttMode::ChannelInTopic;
  port->Qos = 1;
  port->User = "ina";
  port->Tls = true;
  port->KeepAlive = 30;
  select(port);
  ASSERT_TRUE(sheet->Notebook1->isVisible());
  EXPECT_EQ(sheet->Notebook1->currentWidget(), sheet->PageMQTT);
  EXPECT_EQ(sheet->EditMqttHost->text(), "broker.labor");
  EXPECT_EQ(sheet->EditMqttPort->text(), "8883");
  EXPECT_EQ(sheet->EditMqttClientId->text(), "bank-3");
  EXPECT_EQ(sheet->EditMqttSubscribe->text(), "labor/+/temp");
  EXPECT_EQ(sheet->EditMqttPublish->text(), "labor/panel");
  EXPECT_EQ(sheet->ComboBoxMqttMode->currentText(), "Kanal im Thema");
  EXPECT_EQ(sheet->ComboBoxMqttQos->currentText(), "1");
  EXPECT_EQ(sheet->EditMqttUser->text(), "ina");
  EXPECT_TRUE(sheet->CheckBoxMqttTls->isChecked());
  EXPECT_EQ(sheet->EditMqttKeepAlive->text(), "30");
  EXPECT_EQ(sheet->LblMqttMessage->text(), "");
  EXPECT_EQ(sheet->LblMqttPassword->text(), "Passwort: aus der Umgebungsvariablen MERIDAX_MQTT_PASSWORD");
  // Nowhere to type a password: it is never stored.
  for (QLineEdit* edit : sheet->PageMQTT->findChildren<QLineEdit*>()) EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);

  // Two panels like the other pages'; each row's label left of its field,
  // the fields one pitch apart, all inside the notebook and the scrolled sheet.
  struct Row {
    QWidget* field;
    QString label;
    int row;  // in its panel, from 0
  };
  const std::vector<Row> rows{{sheet->EditMqttHost, "Broker", 0},        {sheet->EditMqttPort, "Port", 1},
                              {sheet->EditMqttClientId, "Client-ID", 2}, {sheet->EditMqttSubscribe, "Abonnieren", 3},
                              {sheet->EditMqttPublish, "Senden an", 4},  {sheet->ComboBoxMqttMode, "Modus", 5},
                              {sheet->ComboBoxMqttQos, "QoS", 6},        {sheet->EditMqttUser, "Benutzer", 0},
                              {sheet->EditMqttKeepAlive, "Keep-Alive", 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label.toStdString());
    QWidget* panel = r.field->parentWidget();
    EXPECT_EQ(panel->parentWidget(), sheet->PageMQTT);
    EXPECT_EQ(panel->width(), 232);
    EXPECT_EQ(colourOf(panel), 0xE1DEC4u);
    EXPECT_EQ(r.field->size(), QSize(128, 28));
    EXPECT_EQ(r.field->pos(), QPoint(96, 48 + 48 * r.row));
    QLabel* label = nullptr;
    for (QLabel* l : panel->findChildren<QLabel*>())
      if (l->text() == r.label) label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos(), QPoint(16, 56 + 48 * r.row));
    EXPECT_TRUE(QRect(QPoint(0, 0), panel->size()).contains(r.field->geometry()));
  }
  EXPECT_EQ(sheet->EditMqttHost->parentWidget()->pos(), QPoint(8, 0));
  EXPECT_EQ(sheet->EditMqttUser->parentWidget()->pos(), QPoint(256, 0));
  const QRect content = sheet->PageMQTT->childrenRect();
  EXPECT_TRUE(QRect(QPoint(0, 0), sheet->Notebook1->size()).contains(content));
  EXPECT_GE(sheet->BackgroundPanel->minimumHeight(), sheet->Notebook1->geometry().bottom());
  EXPECT_EQ(sheet->EditMqttClientId->placeholderText(), "automatisch");
  EXPECT_EQ(sheet->CheckBoxMqttTls->text().simplified(), "TLS (Zertifikate des Systems)");
  EXPECT_EQ(sheet->CheckBoxMqttTls->geometry().center().y(), sheet->EditMqttUser->geometry().center().y() + 48);

  // Another MQTT port shows its own values; the empty client id its
  // placeholder.
  auto* other = TMQTTPort::ElemCreate();
  select(other);
  EXPECT_EQ(sheet->EditMqttHost->text(), "localhost");
  EXPECT_EQ(sheet->EditMqttClientId->text(), "");
  EXPECT_EQ(sheet->ComboBoxMqttMode->currentText(), "Befehle");
  EXPECT_EQ(sheet->ComboBoxMqttQos->currentText(), "0");
  EXPECT_FALSE(sheet->CheckBoxMqttTls->isChecked());
  EXPECT_EQ(sheet->EditMqttKeepAlive->text(), "60");

  // A page without the reading panel (UDP send) keeps the notebook's
  // height, and the sheet its own.
  select(TUDPSend::ElemCreate());
  EXPECT_EQ(sheet->Notebook1->height(), TInterfaceSheet::NotebookHeight);
  EXPECT_EQ(sheet->BackgroundPanel->minimumHeight(), 16 + TInterfaceSheet::NotebookHeight);
}

TEST_F(MqttPageTest, GoodValuesGoIntoThePortAtOnce) {
  auto* port = addMqtt();
  auto* other = TMQTTPort::ElemCreate();
  typeAndEnter(sheet->EditMqttHost, "127.0.0.1");
  typeAndEnter(sheet->EditMqttPort, "1884");
  typeAndEnter(sheet->EditMqttClientId, "werkbank");
  typeAndEnter(sheet->EditMqttSubscribe, "labor/+/wert");
  typeAndEnter(sheet->EditMqttPublish, "labor/anzeige");
  typeAndEnter(sheet->EditMqttUser, "ina");
  typeAndEnter(sheet->EditMqttKeepAlive, "5");
  QTest::keyClick(sheet->ComboBoxMqttMode, Qt::Key_Down);
  QTest::keyClick(sheet->ComboBoxMqttQos, Qt::Key_Down);
  UserClick(sheet->CheckBoxMqttTls, QPoint(8, sheet->CheckBoxMqttTls->height() / 2));
  EXPECT_EQ(settingsOf(*port), (MqttSettings{"127.0.0.1", "1884", "werkbank", "labor/+/wert", "labor/anzeige", "ina",
                                             5, 1, 1, true}));
  EXPECT_EQ(boxOf(port)->LblSettings->text(), "127.0.0.1:1884 | labor/+/wert |");
  // The other port keeps its defaults.
  EXPECT_EQ(settingsOf(*other), (MqttSettings{"localhost", "1883", "", "meridax/device/#", "meridax/panel", "", 60,
                                              0, 0, false}));

  // Back to the automatic client id, to the first mode, and the edges of
  // the ranges.
  typeAndEnter(sheet->EditMqttClientId, "");
  typeAndEnter(sheet->EditMqttPort, "65535");
  typeAndEnter(sheet->EditMqttKeepAlive, "65535");
  QTest::keyClick(sheet->ComboBoxMqttMode, Qt::Key_Up);
  UserClick(sheet->CheckBoxMqttTls, QPoint(8, sheet->CheckBoxMqttTls->height() / 2));
  EXPECT_EQ(port->ClientId, "");
  EXPECT_EQ(port->Port, "65535");
  EXPECT_EQ(port->KeepAlive, 65535);
  EXPECT_EQ(port->Mode, TMqttMode::Commands);
  EXPECT_FALSE(port->Tls);
  EXPECT_EQ(sheet->LblMqttMessage->text(), "");
}

// Each value its check refuses leaves the port as it was, frames the field
// red and says why under the fields, until the field holds a good value.
TEST_F(MqttPageTest, RefusedValuesLeaveThePortAndSayWhy) {
  struct Refusal {
    QLineEdit* field;
    QString text;
    bool paste;  // what no keyboard types (control characters)
    std::string message;
    QString good;
  };
  const std::vector<Refusal> cases{
      {sheet->EditMqttHost, "", false, mqtt::CheckHost(""), "broker1"},
      {sheet->EditMqttHost, "mein broker", false, mqtt::CheckHost("mein broker"), "broker2"},
      {sheet->EditMqttPort, "70000", false, mqtt::CheckPort("70000"), "1884"},
      {sheet->EditMqttPort, "0", false, mqtt::CheckPort("0"), "1885"},
      {sheet->EditMqttPort, "18a3", false, mqtt::CheckPort("18a3"), "1886"},
      {sheet->EditMqttPort, "", false, mqtt::CheckPort(""), "1887"},
      {sheet->EditMqttClientId, "id\tzwei", true, mqtt::CheckClientId("id\tzwei"), "id-zwei"},
      {sheet->EditMqttSubscribe, "", false, mqtt::CheckFilter(""), "a/#"},
      {sheet->EditMqttSubscribe, "labor/#/temp", false, mqtt::CheckFilter("labor/#/temp"), "labor/temp/#"},
      {sheet->EditMqttSubscribe, "labor/te+mp", false, mqtt::CheckFilter("labor/te+mp"), "labor/+/temp"},
      {sheet->EditMqttPublish, "labor/+/x", false, mqtt::CheckTopic("labor/+/x"), "a/b"},
      {sheet->EditMqttPublish, "labor/#", false, mqtt::CheckTopic("labor/#"), "a/c"},
      {sheet->EditMqttPublish, "", false, mqtt::CheckTopic(""), "a/d"},
      {sheet->EditMqttPublish, "a\x01" "b", true, mqtt::CheckTopic("a\x01" "b"), "a/e"},
      {sheet->EditMqttUser, "ina\tx", true, "Der Benutzername enthält ein unzulässiges Zeichen.", "ina"},
      {sheet->EditMqttKeepAlive, "4", false, mqtt::CheckKeepAlive(4), "5"},
      {sheet->EditMqttKeepAlive, "65536", false, mqtt::CheckKeepAlive(65536), "65535"},
      {sheet->EditMqttKeepAlive, "abc", false, mqtt::CheckKeepAlive(0), "20"},
      {sheet->EditMqttKeepAlive, "", false, mqtt::CheckKeepAlive(0), "21"},
  };
  auto* port = addMqtt();
  const int unmarkedRed = redPixels(sheet->EditMqttHost);
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    ASSERT_FALSE(c.message.empty());
    const MqttSettings before = settingsOf(*port);
    const QString box = boxOf(port)->LblSettings->text();
    if (c.paste)
      pasteAndEnter(c.field, c.text);
    else
      typeAndEnter(c.field, c.text);
    ASSERT_EQ(c.field->text(), c.text);  // what the user put in stays in view
    EXPECT_EQ(settingsOf(*port), before);
    EXPECT_EQ(boxOf(port)->LblSettings->text(), box);
    EXPECT_EQ(sheet->LblMqttMessage->text().toStdString(), c.message);
    EXPECT_TRUE(sheet->LblMqttMessage->isVisible());
    EXPECT_EQ(sheet->LblMqttMessage->textFormat(), Qt::PlainText);
    EXPECT_EQ(FromQColor(sheet->LblMqttMessage->palette().color(QPalette::WindowText)), 0x0000C0u);
    EXPECT_GT(redPixels(c.field), 100);
    for (QLineEdit* other : textFields()) {
      if (other == c.field) continue;
      EXPECT_EQ(redPixels(other), unmarkedRed);
    }
    // The message is whole inside its panel and the notebook.
    QWidget* panel = sheet->LblMqttMessage->parentWidget();
    EXPECT_TRUE(panel->rect().contains(sheet->LblMqttMessage->geometry()));
    EXPECT_GE(sheet->LblMqttMessage->height(), sheet->LblMqttMessage->heightForWidth(sheet->LblMqttMessage->width()));
    EXPECT_TRUE(QRect(QPoint(0, 0), sheet->Notebook1->size()).contains(sheet->PageMQTT->childrenRect()));

    typeAndEnter(c.field, c.good);
    EXPECT_EQ(sheet->LblMqttMessage->text(), "");
    EXPECT_EQ(redPixels(c.field), unmarkedRed);
    EXPECT_NE(settingsOf(*port), before);  // taken at once (each good value is new)
  }
  EXPECT_EQ(boxOf(port)->LblSettings->text(), "broker2:1887 | labor/+/temp |");
}

TEST_F(MqttPageTest, EveryRefusedFieldIsToldUntilItIsGood) {
  auto* port = addMqtt();
  typeAndEnter(sheet->EditMqttKeepAlive, "1");
  typeAndEnter(sheet->EditMqttPort, "99999");
  // In the order of the rows, whichever was refused first.
  const QString both = QString::fromStdString(mqtt::CheckPort("99999") + "\n" + mqtt::CheckKeepAlive(1));
  EXPECT_EQ(sheet->LblMqttMessage->text(), both);
  const int panelHeight = sheet->LblMqttMessage->parentWidget()->height();
  typeAndEnter(sheet->EditMqttPort, "1999");
  EXPECT_EQ(sheet->LblMqttMessage->text().toStdString(), mqtt::CheckKeepAlive(1));
  EXPECT_LT(sheet->LblMqttMessage->parentWidget()->height(), panelHeight);  // the panel shrinks with it
  EXPECT_EQ(port->Port, "1999");
  EXPECT_EQ(port->KeepAlive, 60);

  // Choosing another port shows its good values: the refused text is gone.
  auto* other = TMQTTPort::ElemCreate();
  select(other);
  EXPECT_EQ(sheet->EditMqttKeepAlive->text(), "60");
  EXPECT_EQ(sheet->LblMqttMessage->text(), "");
  select(port);
  EXPECT_EQ(sheet->EditMqttPort->text(), "1999");
  EXPECT_EQ(sheet->EditMqttKeepAlive->text(), "60");
}

// A message below the window's lower edge is scrolled into view.
TEST_F(MqttPageTest, MessageBelowTheWindowIsScrolledIntoView) {
  sheet->resize(954, 343);  // the sheet in a window of its first size
  addMqtt();
  typeAndEnter(sheet->EditMqttPort, "70000");
  QCoreApplication::processEvents();
  QLabel* message = sheet->LblMqttMessage;
  const QRect onSheet(message->mapTo(sheet, QPoint(0, 0)), message->size());
  EXPECT_TRUE(sheet->rect().contains(onSheet)) << onSheet.y() << "+" << onSheet.height();
  EXPECT_EQ(WidgetAt(sheet, onSheet.center()), message);
}

TEST_F(MqttPageTest, BoxSaysGetrenntWhileTheLinkIsUpAndTheBrokerIsNot) {
  auto* port = addMqtt();
  // Without a thread the port reports its broker down: the link up with a
  // lost broker, as the shell sees it between a loss and the reconnection.
  port->Connected = true;
  ASSERT_FALSE(port->BrokerUp());
  boxOf(port)->ValueUpdate();
  EXPECT_EQ(boxOf(port)->LblSettings->text(), "localhost:1883 | meridax/device/# | getrennt");
  typeAndEnter(sheet->EditMqttSubscribe, "labor/#");  // an edit keeps telling it
  EXPECT_EQ(boxOf(port)->LblSettings->text(), "localhost:1883 | labor/# | getrennt");
  // However long the filter, the status stays in the box; the whole text
  // is in the tooltip.
  const std::string filter = "labor/" + std::string(120, 'x') + "/#";
  typeAndEnter(sheet->EditMqttSubscribe, QString::fromStdString(filter));
  QLabel* text = boxOf(port)->LblSettings;
  EXPECT_TRUE(text->text().startsWith("localhost:1883 | l")) << text->text().toStdString();
  EXPECT_TRUE(text->text().contains(QChar(0x2026)));  // shortened where the filter is
  EXPECT_TRUE(text->text().endsWith("/# | getrennt")) << text->text().toStdString();
  EXPECT_LE(text->x() + text->width(), boxOf(port)->width());
  EXPECT_EQ(text->toolTip().toStdString(), "localhost:1883 | " + filter + " | getrennt");
  port->Connected = false;
  typeAndEnter(sheet->EditMqttSubscribe, "labor/#");
  EXPECT_EQ(text->text(), "localhost:1883 | labor/# |");
  EXPECT_EQ(text->toolTip(), "");
}

TEST_F(MqttPageTest, DeleteKeyRemovesTheSelectedMqttPort) {
  auto* com = TComPort::ElemCreate();
  auto* port = addMqtt();
  EXPECT_GT(sheet->BackgroundPanel->minimumHeight(), 16 + TInterfaceSheet::NotebookHeight);
  QTest::keyClick(boxOf(port), Qt::Key_Delete);
  QCoreApplication::processEvents();
  EXPECT_EQ(TMXPort::PortList, (std::vector<TMXPort*>{com}));
  EXPECT_FALSE(sheet->Notebook1->isVisible());
  EXPECT_EQ(tops(), (std::vector<int>{1}));
  // The tall page gone, the sheet needs no more room than before.
  EXPECT_EQ(sheet->BackgroundPanel->minimumHeight(), 16 + TInterfaceSheet::NotebookHeight);
}

}  // namespace
