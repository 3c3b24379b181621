// The MQTT port in the whole application: its add button, its removal, a
// broker connecting, lost, back or never answering told in its box, on the
// console and in the failure message, and the window never waiting for it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "instruments/NumericDisp.h"
#include "link/MQTTPort.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/InterfaceSheet.h"
#include "shell/MonitorSheets.h"
#include "shell/TextView.h"
#include "shell/PortBoxes.h"
#include "shell/ReadingPanel.h"
#include "shell/TabBar.h"
#include "support/Broker.h"
#include "support/EngineFixture.h"
#include "support/MqttClient.h"
#include "support/ShellFixture.h"
#include "support/SilentBroker.h"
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
  // The box's settings line whole (its tooltip holds it when shortened).
  static QString settingsLine(TMXPort* port) {
    const QLabel* l = boxOf(port)->LblSettings;
    return l->toolTip().isEmpty() ? l->text() : l->toolTip();
  }
  // The reason beside the title, whole; empty while none shows.
  static QString reasonShown(TMXPort* port) {
    auto* box = dynamic_cast<TPBMqtt*>(boxOf(port));
    if (!box || box->LblReason->isHidden()) return {};
    const QLabel* l = box->LblReason;
    EXPECT_GT(l->x(), box->LblTitel->x() + box->LblTitel->width());  // beside the title, within the box
    EXPECT_LE(l->x() + l->width(), box->width());
    return l->toolTip().isEmpty() ? l->text() : l->toolTip();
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
  // The reading panel under them has a test of its own (ReadingPanelTest).
  for (QLabel* label : sheet->PageMQTT->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label->parentWidget() == sheet->ReadingMqtt) continue;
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

// Link events come from the port's thread through its inbox and are shown
// in the UI thread's receive turn, not before: the box shows the state, the
// console gets the line on a line of its own, a failed first attempt shows
// the failure message. A flood keeps the newest and says how many gave
// way; the news of a port removed before the turn goes with it.
TEST_F(MqttShellTest, LinkEventsReachBoxConsoleAndMessageInTheReceiveTurn) {
  using S = TLinkEvent::TState;
  TMQTTPort* port = addByButton();
  ASSERT_NE(port, nullptr);
  port->Connected = true;  // the link up without a thread: the events below stand for its thread's
  auto post = [port](S state, const std::string& reason, const std::string& note, bool failed = false) {
    std::thread([=] {
      TLinkEvent e;
      e.State = state;
      e.Reason = reason;
      e.Note = note;
      e.ConnectFailed = failed;
      port->PostLinkEvent(e);
    }).join();
  };
  auto turn = [this] { shell->Terminal->View.ReceiverTurn(); };
  const QString settings = "localhost:1883 | meridax/device/# |";

  struct Case {
    S state;
    std::string reason;
    QString shown;
    QString why;  // beside the title
  };
  const std::string longReason = "Benutzername oder Passwort falsch (Passwort aus MERIDAX_MQTT_PASSWORD)";
  const Case cases[] = {
      {S::Connecting, "", settings + " verbindet …", ""},
      {S::Up, "", settings, ""},
      {S::Down, "Verbindung abgebrochen", settings + " getrennt", "Verbindung abgebrochen"},
      {S::Down, longReason, settings + " getrennt", QString::fromStdString(longReason)},
      {S::Closed, "", settings + " getrennt", ""},  // connected, yet no news: no broker either
  };
  for (const Case& c : cases) {
    post(c.state, c.reason, {});
    turn();
    EXPECT_EQ(settingsLine(port).toStdString(), c.shown.toStdString());
    EXPECT_EQ(reasonShown(port).toStdString(), c.why.toStdString());
  }

  form->CheckBox2->setChecked(true);
  form->EditSimulateRecv->setText("#0Sunfertig;");  // the device's last line is unfinished
  form->BitBtnRecvSimuClick();
  const std::string lost =
      "MQTT localhost:1883: Verbindung zum Broker verloren (Verbindung abgebrochen); neuer Versuch in 1 s";
  post(S::Up, "", {});
  turn();
  post(S::Down, "Verbindung abgebrochen", lost);
  EXPECT_EQ(settingsLine(port), settings);  // not before the UI's turn
  EXPECT_EQ(shell->Cons->Lines().back(), "unfertig");
  turn();
  EXPECT_EQ(settingsLine(port), settings + " getrennt");
  EXPECT_EQ(reasonShown(port), "Verbindung abgebrochen");
  std::vector<std::string> lines = shell->Cons->Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "unfertig");
  EXPECT_EQ(lines[lines.size() - 2], lost);
  clickTab(2);
  EXPECT_TRUE(shell->ConsoleSheet->Memo1->toPlainText().contains(QString::fromStdString(lost)));

  post(S::Down, "der Broker antwortet nicht", "MQTT localhost:1883: Verbindung zum Broker fehlgeschlagen", true);
  turn();
  ASSERT_NE(form->ConnectFailureBox, nullptr);
  EXPECT_TRUE(form->ConnectFailureBox->isVisible());
  EXPECT_EQ(form->ConnectFailureBox->text(),
            "Verbindung fehlgeschlagen.\nMQTT-Broker localhost:1883: der Broker antwortet nicht\n"
            "Weitere Versuche laufen im Hintergrund.");
  form->ConnectFailureBox->hide();

  // More than the inbox holds before a turn: the oldest give way, told once.
  std::thread([port] {
    for (int i = 0; i < 40; ++i) {
      TLinkEvent e;
      e.State = S::Down;
      e.Note = "Meldung " + std::to_string(i);
      port->PostLinkEvent(e);
    }
  }).join();
  turn();
  lines = shell->Cons->Lines();
  ASSERT_GE(lines.size(), TMXPort::LinkInboxSize + 2);
  const auto first = lines.end() - static_cast<std::ptrdiff_t>(TMXPort::LinkInboxSize + 2);
  EXPECT_EQ(*first, "MQTT-Broker localhost:1883: 8 ältere Meldungen zur Verbindung ausgelassen");
  EXPECT_EQ(*(first + 1), "Meldung 8");
  EXPECT_EQ(lines[lines.size() - 2], "Meldung 39");

  // Not connected, the box shows no link state, whatever the last news.
  port->Connected = false;
  post(S::Down, "x", {});
  turn();
  EXPECT_EQ(settingsLine(port), settings);
  EXPECT_EQ(reasonShown(port), "");

  // News of a port that is gone by the UI's turn changes nothing.
  const size_t before = shell->Cons->Lines().size();
  post(S::Up, "", "MQTT localhost:1883: wieder verbunden");
  TMXPort::DestroyPort(port);
  turn();
  EXPECT_EQ(shell->Cons->Lines().size(), before);
}

// A broker that takes the connection and never answers holds up nothing:
// "Verbinden" returns at once, the box says "verbindet …" while the other
// ports and the instruments go on, and after the timeout the failure shows
// in the box, on the console and in the failure message. "Trennen" while it
// waits does not wait either. Meanwhile the UI thread's longest turn stays
// far below the timeout (it was the whole 3 s).
TEST_F(MqttShellTest, ASilentBrokerNeverHoldsUpTheWindow) {
  SilentBroker silent;
  ASSERT_NE(silent.Port(), 0);
  TMQTTPort* port = addByButton();
  ASSERT_NE(port, nullptr);
  port->SetHost("127.0.0.1");
  port->SetPort(std::to_string(silent.Port()));
  auto* udp = TUDPRecv::ElemCreate();
  udp->SetIP("127.0.0.1");
  udp->SetPort("0");
  form->CheckBox2->setChecked(true);
  const std::string where = "127.0.0.1:" + port->Port;
  const QString settings = QString::fromStdString(where) + " | meridax/device/# |";
  const QString connecting = settings + " verbindet …";

  // The UI thread's turns: a timer that wants to tick every 5 ms records
  // the longest time between two ticks.
  QElapsedTimer sinceTick;
  qint64 longest = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
  clickTab(0);
  sinceTick.start();
  ticker.start();

  UserClick(form->ButtonConnect);
  EXPECT_EQ(form->StatusLabel->text(), "Verbunden");
  EXPECT_TRUE(WaitWhileTurning([&] { return settingsLine(port) == connecting; })) << settingsLine(port).toStdString();
  // The panel runs meanwhile: a value on the UDP port reaches the display.
  QUdpSocket device;
  device.setProxy(QNetworkProxy::NoProxy);
  device.writeDatagram(QByteArray("#5F42;"), QHostAddress::LocalHost, udp->LocalPort());
  auto* display = FirstOf<TMXNumericDisp>();
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(WaitWhileTurning([&] { return display->LblNumber->text().startsWith("42"); }));
  EXPECT_EQ(settingsLine(port), connecting);

  EXPECT_TRUE(WaitWhileTurning([&] { return settingsLine(port) == settings + " getrennt"; })) << settingsLine(port).toStdString();
  EXPECT_EQ(reasonShown(port), "der Broker antwortet nicht");
  EXPECT_TRUE(consoleHas("MQTT " + where +
                         ": Verbindung zum Broker fehlgeschlagen (der Broker antwortet nicht); neuer Versuch in 1 s"));
  ASSERT_NE(form->ConnectFailureBox, nullptr);
  EXPECT_TRUE(form->ConnectFailureBox->isVisible());
  EXPECT_EQ(form->ConnectFailureBox->text().toStdString(),
            "Verbindung fehlgeschlagen.\nMQTT-Broker " + where +
                ": der Broker antwortet nicht\nWeitere Versuche laufen im Hintergrund.");
  EXPECT_EQ(form->StatusLabel->text(), "Gestört") << "the link is up, the broker is not";
  EXPECT_GE(silent.Accepted(), 1);
  EXPECT_LT(longest, 500);

  UserClick(form->ButtonDisconnect);
  EXPECT_EQ(settingsLine(port), settings);
  EXPECT_EQ(reasonShown(port), "");
  form->ConnectFailureBox->hide();
  UserClick(form->ButtonConnect);
  EXPECT_TRUE(WaitWhileTurning([&] { return settingsLine(port) == connecting; })) << settingsLine(port).toStdString();
  UserClick(form->ButtonDisconnect);
  EXPECT_EQ(settingsLine(port), settings);
  EXPECT_EQ(form->StatusLabel->text(), "Getrennt");
  EXPECT_FALSE(form->ConnectFailureBox->isVisible());
  EXPECT_LT(longest, 500);
  std::printf("longest UI turn with a silent broker: %lld ms\n", static_cast<long long>(longest));
}

// With a real broker on loopback: connected, values flow; killed, the box
// says so and the console tells it; started again, the port reconnects by
// itself and both say so.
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
  UserRetype(shell->InterfaceSheet->EditMqttHost, "127.0.0.1");
  UserRetype(shell->InterfaceSheet->EditMqttPort, QString::number(broker.Port()));
  form->CheckBox2->setChecked(true);
  form->ButtonConnectClick();
  ASSERT_TRUE(port->Connected) << port->LastError;
  QLabel* text = boxOf(port)->LblSettings;
  EXPECT_TRUE(WaitWhileTurning([&] { return text->text() == where + " | meridax/device/# |"; })) << text->text().toStdString();
  {
    MqttClient device(broker.Port());
    ASSERT_TRUE(device.WaitConnected());
    EXPECT_TRUE(WaitWhileTurning([&] {
      device.Publish("meridax/device/x", "#5F7;", 0);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      return ChannelValue(*Terminal, 5) == 7;
    }));
  }

  broker.Kill();
  EXPECT_TRUE(WaitWhileTurning([&] { return text->text().endsWith(" | getrennt"); })) << text->text().toStdString();
  EXPECT_NE(reasonShown(port), "");
  EXPECT_TRUE(consoleHas("MQTT " + where.toStdString() + ": Verbindung zum Broker verloren"));

  ASSERT_TRUE(broker.Start());
  EXPECT_TRUE(WaitWhileTurning([&] { return text->text() == where + " | meridax/device/# |"; })) << text->text().toStdString();
  EXPECT_TRUE(consoleHas("MQTT " + where.toStdString() + ": wieder verbunden, „meridax/device/#“ abonniert"));
  form->ButtonDisconnectClick();
}

}  // namespace
