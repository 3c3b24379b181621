// The terminal sheet as a serial monitor, in the whole application: the
// port chosen in its list (serial on a pseudo-terminal, UDP-Empfang on
// loopback, MQTT through a private broker), the three views, time stamps,
// the send line with its line ends and history, pause, saving, the reasons
// it gives when nothing can show, and a flood that stays bounded.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>

#include "link/ComPort.h"
#include "link/MQTTPort.h"
#include "link/MonitorLog.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/MonitorSheets.h"
#include "shell/TextView.h"
#include "shell/TabBar.h"
#include "support/Broker.h"
#include "support/MqttClient.h"
#include "support/Pty.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

class MonitorSheetTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    settleMs_ = TComPort::OpenSettleMs;
    TComPort::OpenSettleMs = 0;
    sheet = shell->TerminalSheet;
  }
  void TearDown() override {
    ShellFixture::TearDown();
    TComPort::OpenSettleMs = settleMs_;
  }

  void clickTab(int index) { UserClick(form->MenuBar->TabElement[static_cast<size_t>(index)]); }
  // The terminal on, its sheet shown, as a user sets it up.
  void openTerminal() {
    clickTab(3);
    if (!form->CheckBox1->isChecked()) UserClick(form->CheckBox1);
    ASSERT_TRUE(form->CheckBox1->isChecked());
  }
  void connectLink() {
    UserClick(form->ButtonConnect1);
    ASSERT_TRUE(shell->Terminal->Connected) << TMXPort::FailureText;
  }
  QString shown() const { return sheet->Memo1->toPlainText(); }
  // Picks an entry of a combo box with the keyboard, as a user may.
  static void pick(QComboBox* combo, int index) {
    combo->setFocus();
    while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
    ASSERT_EQ(combo->currentIndex(), index);
  }
  static void tick(QCheckBox* box, bool on) {
    if (box->isChecked() != on) UserClick(box);
    ASSERT_EQ(box->isChecked(), on);
  }
  // The send line as the window routes a click and typing: the widget at
  // the line edit's place gets the keys.
  QLineEdit* sendField() {
    QWidget* target = WidgetAt(form, WindowPos(sheet->EditSend, sheet->EditSend->rect().center()));
    EXPECT_EQ(target, sheet->EditSend);
    UserClick(sheet->EditSend);
    return qobject_cast<QLineEdit*>(target);
  }
  // Typed key by key, umlauts too (as a keyboard layout delivers them).
  static void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  void typeLine(const QString& text, bool byButton) {
    QLineEdit* field = sendField();
    ASSERT_NE(field, nullptr);
    typeText(field, text);
    if (byButton)
      UserClick(sheet->ButtonSend);
    else
      QTest::keyClick(field, Qt::Key_Return);
  }
  TComPort* serialOn(const Pty& pty) {
    EXPECT_TRUE(pty.ok());
    TComPort* p = TComPort::ElemCreate();
    p->SetPort(pty.path());
    return p;
  }

  TTerminalSheet* sheet = nullptr;

 private:
  int32_t settleMs_ = 0;
};

TEST_F(MonitorSheetTest, SendsTheLineWithEachLineEndByteForByte) {
  Pty pty;
  serialOn(pty);
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  ASSERT_NO_FATAL_FAILURE(connectLink());
  ASSERT_TRUE(WaitWhileTurning([&] { return sheet->EditSend->isEnabled(); }));
  EXPECT_EQ(sheet->ComboLineEnd->currentText(), "LF");  // the default
  const struct {
    int lineEnd;
    const char* caption;
    std::string end;
  } cases[] = {{0, "keine", ""}, {1, "LF", "\n"}, {2, "CR", "\r"}, {3, "CR LF", "\r\n"}};
  int i = 0;
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboLineEnd, c.lineEnd));
    EXPECT_EQ(sheet->ComboLineEnd->currentText(), c.caption);
    const QString text = QStringLiteral("Grüße #%1;").arg(i);
    ASSERT_NO_FATAL_FAILURE(typeLine(text, i % 2 == 1));
    const std::string expected = text.toStdString() + c.end;  // UTF-8, then the line end
    std::string heard;
    ASSERT_TRUE(WaitWhileTurning([&] { return (heard += pty.Read(0)).size() >= expected.size(); })) << c.caption;
    QTest::qWait(30);
    heard += pty.Read(0);
    EXPECT_EQ(heard, expected) << c.caption;
    EXPECT_TRUE(sheet->EditSend->text().isEmpty());
    ++i;
  }
  // Sent lines went into the history: Up brings them back, Down returns to
  // the draft being typed.
  QLineEdit* field = sendField();
  QTest::keyClicks(field, "Entwurf");
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(field->text(), "Grüße #3;");
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(field->text(), "Grüße #2;");
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(field->text(), "Grüße #3;");
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(field->text(), "Entwurf");
  // What was sent shows, marked, in the "Zeilen" view.
  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboView, 1));
  EXPECT_TRUE(shown().contains("\u2192 Grüße #1;\n\u2192 Grüße #2;")) << shown().toStdString();
}

TEST_F(MonitorSheetTest, LinesViewSplitsTheDevicesLinesAndStampsThem) {
  Pty pty;
  serialOn(pty);
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  ASSERT_NO_FATAL_FAILURE(connectLink());
  EXPECT_EQ(sheet->ComboView->currentText(), "80 Zeichen je Zeile");  // the classic view stays the default
  EXPECT_FALSE(sheet->CheckStamps->isEnabled());
  pty.Write("eins\r\nzwei\rdrei\nvi");
  ASSERT_TRUE(WaitWhileTurning([&] { return shown() == "eins  zwei drei vi"; })) << shown().toStdString();
  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboView, 1));
  EXPECT_EQ(shown(), "eins\nzwei\ndrei\nvi");
  pty.Write("er\n\x01\x7F" "x\n");
  ASSERT_TRUE(WaitWhileTurning([&] { return shown() == "eins\nzwei\ndrei\nvier\n\u00B7\u00B7x"; })) << shown().toStdString();

  ASSERT_NO_FATAL_FAILURE(tick(sheet->CheckStamps, true));
  const QStringList rows = shown().split('\n');
  ASSERT_EQ(rows.size(), 5);
  const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (eins|zwei|drei|vier|··x)$"));
  for (const QString& row : rows) EXPECT_TRUE(stamped.match(row).hasMatch()) << row.toStdString();

  ASSERT_NO_FATAL_FAILURE(tick(sheet->CheckStamps, false));
  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboView, 2));
  EXPECT_TRUE(shown().startsWith("  00000000  65 69 6E 73 0D 0A 7A 77")) << shown().toStdString();
}

class UdpSender {
 public:
  UdpSender() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~UdpSender() { ::close(fd_); }
  void SendTo(uint16_t port, const std::string& data) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // only loopback
    (void)::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
};

TEST_F(MonitorSheetTest, UdpReceivePortChosenInTheListShowsItsDatagrams) {
  Pty pty;
  serialOn(pty);  // the first port: watched by default
  TUDPRecv* udp = TUDPRecv::ElemCreate();
  udp->SetIP("127.0.0.1");
  udp->SetPort("0");
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  ASSERT_TRUE(WaitWhileTurning([&] { return sheet->ComboPort->count() == 2; }));
  EXPECT_EQ(sheet->ComboPort->itemText(0).toStdString(), "Serielle Schnittstelle " + pty.path());
  EXPECT_EQ(sheet->ComboPort->itemText(1), "UDP-Empfang 127.0.0.1:0");
  EXPECT_EQ(TMXPort::TermPort(), TMXPort::PortList[0]);
  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboPort, 1));
  EXPECT_EQ(TMXPort::TermPort(), udp);
  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboView, 1));
  ASSERT_NO_FATAL_FAILURE(connectLink());
  ASSERT_NE(udp->LocalPort(), 0);
  EXPECT_TRUE(WaitWhileTurning([&] { return sheet->Memo1->placeholderText().startsWith("Noch nichts empfangen."); }))
      << sheet->Memo1->placeholderText().toStdString();
  // Receive only: the send line says why it is off.
  ASSERT_TRUE(WaitWhileTurning([&] { return !sheet->LabelSendReason->isHidden(); }));
  EXPECT_FALSE(sheet->EditSend->isEnabled());
  EXPECT_EQ(sheet->LabelSendReason->text(), "UDP-Empfang kann nicht senden.");

  UdpSender device;
  const std::string big = "#7S" + std::string(400, 'b') + ";";  // longer than an instruction: shown whole
  device.SendTo(udp->LocalPort(), "#5F1;");
  device.SendTo(udp->LocalPort(), "hallo\r\n");
  device.SendTo(udp->LocalPort(), big);
  pty.Write("vom seriellen\n");  // not watched
  const QString expected = QStringLiteral("#5F1;\nhallo\n") + QString::fromStdString(big);
  ASSERT_TRUE(WaitWhileTurning([&] { return shown() == expected; })) << shown().toStdString();
  QTest::qWait(50);
  EXPECT_EQ(shown(), expected);
}

TEST_F(MonitorSheetTest, MqttPortShowsMessagesAndPublishesTheLineRaw) {
  if (!TestBroker::Available()) GTEST_SKIP() << "mosquitto is not installed";
  TestBroker broker;
  ASSERT_TRUE(broker.Running());
  TMQTTPort* mqtt = TMQTTPort::ElemCreate();
  mqtt->SetHost("127.0.0.1");
  mqtt->SetPort(std::to_string(broker.Port()));
  mqtt->SetMode(1);  // "Kanal im Thema": Send would shape the text, the send line does not
  MqttClient device(broker.Port());
  ASSERT_TRUE(device.WaitConnected());
  ASSERT_TRUE(device.Subscribe("meridax/panel/#"));
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboView, 1));
  ASSERT_NO_FATAL_FAILURE(connectLink());
  ASSERT_TRUE(WaitWhileTurning([&] { return mqtt->LinkState == TLinkEvent::TState::Up && sheet->EditSend->isEnabled(); }));
  ASSERT_TRUE(device.Publish("meridax/device/5", "12.5"));
  ASSERT_TRUE(device.Publish("meridax/device/x", "Zeile\n"));
  ASSERT_TRUE(WaitWhileTurning([&] { return shown() == "12.5\nZeile"; })) << shown().toStdString();

  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboLineEnd, 3));
  ASSERT_NO_FATAL_FAILURE(typeLine("#20F1;", false));
  const auto messages = device.WaitMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].topic, "meridax/panel");
  EXPECT_EQ(messages[0].payload, "#20F1;\r\n");
  ASSERT_TRUE(WaitWhileTurning([&] { return shown() == "12.5\nZeile\n\u2192 #20F1;"; })) << shown().toStdString();
}

TEST_F(MonitorSheetTest, SaysWhyNothingShows) {
  clickTab(3);
  EXPECT_TRUE(sheet->Memo1->placeholderText().startsWith("Keine empfangende Schnittstelle im Projekt."));
  EXPECT_EQ(sheet->ComboPort->count(), 0);
  EXPECT_FALSE(sheet->EditSend->isEnabled());
  EXPECT_EQ(sheet->LabelSendReason->text(), "Keine Schnittstelle gewählt.");
  TUDPSend::ElemCreate();  // sends only: not a port to watch
  ASSERT_TRUE(WaitWhileTurning([&] { return true; }, 100));
  sheet->RefreshState();
  EXPECT_EQ(sheet->ComboPort->count(), 0);
  TUDPRecv::ElemCreate();
  sheet->RefreshState();
  EXPECT_EQ(sheet->ComboPort->count(), 1);
  EXPECT_EQ(sheet->ComboPort->currentText(), "UDP-Empfang 192.168.2.8:15005");
  EXPECT_EQ(sheet->Memo1->placeholderText(), "Terminal aus: oben „Terminal aktiv“ anhaken.");
  UserClick(form->CheckBox1);
  EXPECT_EQ(sheet->Memo1->placeholderText(), "Nicht verbunden: oben „Verbinden“ klicken.");
  EXPECT_TRUE(shown().isEmpty());
}

TEST_F(MonitorSheetTest, PauseHoldsTheScreenAndResumeCatchesUp) {
  TUDPRecv::ElemCreate();
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboView, 1));
  shell->Monitor->Add(TMonitorLog::TDir::Received, "eins\n", false);
  sheet->ScreenUpdate();
  EXPECT_EQ(shown(), "eins");
  ASSERT_NO_FATAL_FAILURE(tick(sheet->CheckPause, true));
  shell->Monitor->Add(TMonitorLog::TDir::Received, "zwei\n", false);
  sheet->ScreenUpdate();
  QTest::qWait(100);  // the sheet's own turns too
  EXPECT_EQ(shown(), "eins");
  ASSERT_NO_FATAL_FAILURE(tick(sheet->CheckPause, false));
  EXPECT_EQ(shown(), "eins\nzwei");
  // "Anzeige Löschen" empties log and screen.
  UserClick(form->ButtonClear);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(shell->Monitor->BytesKept(), 0u);
}

TEST_F(MonitorSheetTest, SavesWhatIsShownAsUtf8) {
  TUDPRecv::ElemCreate();
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboView, 1));
  shell->Monitor->Add(TMonitorLog::TDir::Received, "Grüße\r\nzwei", false);
  sheet->ScreenUpdate();
  QTemporaryDir dir;
  const QString file = dir.filePath("terminal.txt");
  sheet->AskSaveName = [&] { return file; };
  UserClick(sheet->ButtonSave);
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("Grüße\nzwei\n"));
  // A file that cannot be written is named with the reason.
  QString message;
  sheet->ShowMessage = [&](const QString& text) { message = text; };
  sheet->AskSaveName = [&] { return dir.filePath("fehlt/terminal.txt"); };
  UserClick(sheet->ButtonSave);
  EXPECT_TRUE(message.contains("lässt sich nicht schreiben")) << message.toStdString();
}

// 20 MB in a few turns: the log keeps its capacity, the screen its rows,
// and what shows at the end is the end of the stream.
TEST_F(MonitorSheetTest, AFloodStaysBounded) {
  TUDPRecv::ElemCreate();
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  for (int view : {1, 2}) {
    ASSERT_NO_FATAL_FAILURE(pick(sheet->ComboView, view));
    std::string chunk;
    for (int i = 0; i < 4096; ++i) chunk += "Zeile " + std::to_string(i) + "\r\n";
    size_t total = 0;
    for (int turn = 0; total < 20'000'000; ++turn) {
      for (int i = 0; i < 50; ++i) {
        shell->Monitor->Add(TMonitorLog::TDir::Received, chunk, false);
        total += chunk.size();
      }
      sheet->ScreenUpdate();
      ASSERT_LE(shell->Monitor->BytesKept(), shell->Monitor->Capacity());
      ASSERT_LE(sheet->Memo1->lineCount(), TTerminalSheet::MaxScreenRows);
    }
    EXPECT_GT(shell->Monitor->DroppedBytes(), 0u);
    if (view == 1) {
      EXPECT_TRUE(shown().endsWith("Zeile 4094\nZeile 4095")) << shown().right(40).toStdString();
    }
  }
}

}  // namespace
