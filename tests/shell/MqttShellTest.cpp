// The MQTT port in the whole application: its add button, its removal, and
// a lost broker told in its box and on the console.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <string>
#include <thread>

#include "link/MQTTPort.h"
#include "link/TermCons.h"
#include "shell/InterfaceSheet.h"
#include "shell/MonitorSheets.h"
#include "shell/PortBoxes.h"
#include "shell/TabBar.h"
#include "support/Broker.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

class MqttShellTest : public ShellFixture {
 protected:
  void clickTab(int index) { UserClick(form->MenuBar->TabElement[static_cast<size_t>(index)]); }
  static TPortBox* boxOf(TMXPort* port) { return dynamic_cast<TPortBox*>(port->OwnedPortBox.get()); }
  // The MQTT port the "MQTT" button adds, as a user adds it.
  TMQTTPort* addByButton() {
    clickTab(4);
    UserClick(form->ButtonAddMqtt);
    return TMXPort::PortList.empty() ? nullptr : dynamic_cast<TMQTTPort*>(TMXPort::PortList.back());
  }
  static void typeAndEnter(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // Lets the event loop run until `done` holds, at most `ms`.
  static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }
  bool consoleHas(const std::string& start) const {
    for (const std::string& line : shell->Cons->Lines())
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
};

TEST_F(MqttShellTest, AddButtonSitsBesideTheOthersAndAddsABrokerPort) {
  clickTab(4);
  QToolButton* udpSend = form->ButtonAddUdpSend;
  QToolButton* mqtt = form->ButtonAddMqtt;
  EXPECT_EQ(mqtt->text(), "MQTT");
  EXPECT_EQ(mqtt->size(), udpSend->size());
  EXPECT_EQ(mqtt->iconSize(), udpSend->iconSize());
  EXPECT_EQ(mqtt->toolButtonStyle(), udpSend->toolButtonStyle());
  EXPECT_EQ(mqtt->pos(), udpSend->pos() + QPoint(udpSend->x() - form->ButtonAddUdpRecv->x(), 0));

  TMQTTPort* port = addByButton();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(TMXPort::PortList.size(), 1u);
  ASSERT_NE(boxOf(port), nullptr);
  EXPECT_TRUE(boxOf(port)->isVisible());
  EXPECT_EQ(boxOf(port)->LblSettings->text(), "localhost:1883 | meridax/device/# |");
  EXPECT_TRUE(TProjectState::Modified());
}

TEST_F(MqttShellTest, EntfernenRemovesTheSelectedMqttPort) {
  TMQTTPort* port = addByButton();
  ASSERT_NE(port, nullptr);
  UserClick(boxOf(port), QPoint(300, 10));
  EXPECT_EQ(shell->InterfaceSheet->Notebook1->currentWidget(), shell->InterfaceSheet->PageMQTT);
  EXPECT_TRUE(shell->InterfaceSheet->Notebook1->isVisible());
  UserClick(form->BitBtnEntf);
  EXPECT_TRUE(TMXPort::PortList.empty());
  EXPECT_FALSE(shell->InterfaceSheet->Notebook1->isVisible());
}

// In the window's font every text of the MQTT page is whole: a row's label
// ends before its field, the check box shows its whole text, and wrapped
// texts break between words within their height.
TEST_F(MqttShellTest, PageTextsAreWholeInTheWindowsFont) {
  TMQTTPort* port = addByButton();
  ASSERT_NE(port, nullptr);
  UserClick(boxOf(port), QPoint(300, 10));
  TInterfaceSheet* sheet = shell->InterfaceSheet;
  sheet->EditMqttKeepAlive->setText("1");
  sheet->ParamsMqttEditingDone(sheet->EditMqttKeepAlive);
  sheet->EditMqttPublish->setText("#");
  sheet->ParamsMqttEditingDone(sheet->EditMqttPublish);
  ASSERT_FALSE(sheet->LblMqttMessage->text().isEmpty());
  int checked = 0;
  for (QLabel* label : sheet->PageMQTT->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    SCOPED_TRACE(label->text().toStdString());
    ++checked;
    const QFontMetrics metrics(label->font());
    if (label->wordWrap()) {
      for (const QString& word : label->text().split(QRegularExpression("\\s+")))
        EXPECT_LE(metrics.horizontalAdvance(word), label->width()) << word.toStdString();
      EXPECT_LE(label->heightForWidth(label->width()), label->height());
    } else {
      EXPECT_LE(label->sizeHint().width(), label->width());
      if (label->y() > 40) {  // a row's label, before its field
        EXPECT_LE(label->x() + label->width(), 96 - 2);
      }
    }
    EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()));
  }
  EXPECT_EQ(checked, 13);  // nine row labels, two titles, the note and the message
  QCheckBox* tls = sheet->CheckBoxMqttTls;
  EXPECT_LE(tls->sizeHint().width(), tls->width());
  EXPECT_LE(tls->sizeHint().height(), tls->height());
  EXPECT_TRUE(tls->parentWidget()->rect().contains(tls->geometry()));
  // Marked and made good again, a field keeps the window's font.
  sheet->EditMqttPublish->setText("labor/panel");
  sheet->ParamsMqttEditingDone(sheet->EditMqttPublish);
  EXPECT_EQ(sheet->EditMqttPublish->font(), form->font());
  EXPECT_EQ(sheet->EditMqttKeepAlive->font(), form->font());
}

// The port's network thread tells a loss: the box says " getrennt" and the
// console gets the line on a line of its own, on the UI thread. A port
// removed before the news arrives is left alone.
TEST_F(MqttShellTest, LinkEventsFromTheNetworkThreadReachBoxAndConsole) {
  TMQTTPort* port = addByButton();
  ASSERT_NE(port, nullptr);
  port->Connected = true;  // link up; without a broker its BrokerUp() is false
  form->CheckBox2->setChecked(true);
  form->EditSimulateRecv->setText("#0Sunfertig;");  // the device's last line is unfinished
  form->BitBtnRecvSimuClick();
  const std::string lost = "MQTT localhost:1883: Verbindung zum Broker verloren (Verbindung abgebrochen)";
  std::thread([&] { TMQTTPort::OnLinkEvent(port, false, lost); }).join();
  EXPECT_EQ(boxOf(port)->LblSettings->text(), "localhost:1883 | meridax/device/# |");  // not before the UI's turn
  QCoreApplication::processEvents();
  EXPECT_EQ(boxOf(port)->LblSettings->text(), "localhost:1883 | meridax/device/# | getrennt");
  const std::vector<std::string> lines = shell->Cons->Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "unfertig");
  EXPECT_EQ(lines[lines.size() - 2], lost);
  clickTab(2);
  EXPECT_TRUE(shell->ConsoleSheet->Memo1->toPlainText().contains(QString::fromStdString(lost)));

  // News of a port that is gone by the UI's turn changes nothing.
  const size_t before = shell->Cons->Lines().size();
  std::thread([&] { TMQTTPort::OnLinkEvent(port, true, "MQTT localhost:1883: wieder verbunden"); }).join();
  port->Connected = false;
  TMXPort::DestroyPort(port);
  QCoreApplication::processEvents();
  EXPECT_EQ(shell->Cons->Lines().size(), before);
}

// With a real broker on loopback: killed, the box says so and the console
// tells it; started again, the port reconnects by itself and both say so.
TEST_F(MqttShellTest, BrokerLostAndBackShowsInBoxAndConsole) {
  if (!TestBroker::Available()) GTEST_SKIP() << "mosquitto is not installed";
  TestBroker broker;
  ASSERT_TRUE(broker.Running());
  struct PauseScope {  // a quick first reconnection, for this test only
    int32_t old = TMQTTPort::ReconnectFirstMs;
    ~PauseScope() { TMQTTPort::ReconnectFirstMs = old; }
  } pause;
  TMQTTPort::ReconnectFirstMs = 100;
  TMQTTPort* port = addByButton();
  ASSERT_NE(port, nullptr);
  UserClick(boxOf(port), QPoint(300, 10));
  const QString where = QString("127.0.0.1:%1").arg(broker.Port());
  typeAndEnter(shell->InterfaceSheet->EditMqttHost, "127.0.0.1");
  typeAndEnter(shell->InterfaceSheet->EditMqttPort, QString::number(broker.Port()));
  form->CheckBox2->setChecked(true);
  form->ButtonConnectClick();
  ASSERT_TRUE(port->Connected) << port->LastError;
  QLabel* text = boxOf(port)->LblSettings;
  ASSERT_TRUE(waitFor([&] { return port->BrokerUp(); }));
  EXPECT_EQ(text->text(), where + " | meridax/device/# |");

  broker.Kill();
  EXPECT_TRUE(waitFor([&] { return text->text().endsWith(" getrennt"); })) << text->text().toStdString();
  EXPECT_TRUE(consoleHas("MQTT " + where.toStdString() + ": Verbindung zum Broker verloren"));

  ASSERT_TRUE(broker.Start());
  EXPECT_TRUE(waitFor([&] { return text->text() == where + " | meridax/device/# |"; })) << text->text().toStdString();
  EXPECT_TRUE(consoleHas("MQTT " + where.toStdString() + ": wieder verbunden"));
  form->ButtonDisconnectClick();
}

}  // namespace
