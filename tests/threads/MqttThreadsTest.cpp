// The whole application with an MQTT port whose broker goes away and comes
// back, small enough to run under the thread sanitizer: every hand-over
// between the port's network thread and the UI thread (values, link news,
// the box, the console) must be one the sanitizer can see.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <string>

#include "instruments/NumericDisp.h"
#include "link/MQTTPort.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "shell/PortBoxes.h"
#include "shell/TabBar.h"
#include "support/Broker.h"
#include "support/EngineFixture.h"
#include "support/MqttClient.h"
#include "support/SilentBroker.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

class MqttThreadsTest : public ShellFixture {
 protected:
  void SetUp() override {
    if (!TestBroker::Available()) GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps)";
    ShellFixture::SetUp();
    TMQTTPort::ReconnectFirstMs = 100;
    TMQTTPort::ReconnectMaxMs = 400;
  }
  void TearDown() override {
    ShellFixture::TearDown();
    TMQTTPort::ReconnectFirstMs = 1000;
    TMQTTPort::ReconnectMaxMs = 30000;
    TMQTTPort::ConnectTimeoutMs = 3000;
  }
  // An MQTT port to 127.0.0.1:`port`, connected from the run sheet with the
  // console on; its box.
  TPortBox* connectPort(uint16_t brokerPort) {
    auto* port = TMQTTPort::ElemCreate();
    port->Host = "127.0.0.1";
    port->Port = std::to_string(brokerPort);
    port->Subscribe = "dev/#";
    form->CheckBox2->setChecked(true);  // device lines and link news both reach the console
    UserClick(form->MenuBar->TabElement[0]);  // the run sheet, where the instruments show their values
    UserClick(form->ButtonConnect);
    EXPECT_TRUE(Terminal->Connected) << TMXPort::FailureText;
    return dynamic_cast<TPortBox*>(port->OwnedPortBox.get());
  }
  // Lets the event loop run until `done` holds; false after 20 s (the
  // sanitizer slows everything down, a hang takes longer still).
  static bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  bool consoleHas(const std::string& part) const {
    for (const std::string& line : shell->Cons->Lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  // The device's instruction, repeated until the sample display shows it
  // (the port subscribes once the broker answered).
  bool reaches(MqttClient& device, int value) {
    auto* display = FirstOf<TMXNumericDisp>();
    const QString shown = QString::number(value);
    const bool shownThere = display && waitFor([&] {
      device.Publish("dev/x", "#5F" + std::to_string(value) + ";", 0);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return ChannelValue(*Terminal, 5) == value && display->LblNumber->text().startsWith(shown);
    });
    if (!shownThere && display)
      ADD_FAILURE() << "channel 5: " << ChannelValue(*Terminal, 5)
                    << ", display: " << display->LblNumber->text().toStdString();
    return shownThere;
  }
};

TEST_F(MqttThreadsTest, BrokerKilledAndRestartedWhileThePanelRuns) {
  TestBroker broker;
  ASSERT_TRUE(broker.Running());
  TPortBox* box = connectPort(broker.Port());
  ASSERT_NE(box, nullptr);
  TMXPort* port = box->OwnedPort;
  {
    MqttClient device(broker.Port());
    ASSERT_TRUE(device.WaitConnected());
    ASSERT_TRUE(reaches(device, 11));
    broker.Kill();
  }
  EXPECT_TRUE(waitFor([&] { return box->LblSettings->text().contains("getrennt"); }))
      << box->LblSettings->text().toStdString();
  EXPECT_TRUE(waitFor([&] { return consoleHas("Verbindung zum Broker verloren"); }));
  Terminal->Transmitter("#9F1;");  // while the broker is away: dropped, counted

  ASSERT_TRUE(broker.Start());
  EXPECT_TRUE(waitFor([&] { return consoleHas("wieder verbunden"); }));
  EXPECT_TRUE(waitFor([&] { return !box->LblSettings->text().contains("getrennt"); }))
      << box->LblSettings->text().toStdString();
  MqttClient device(broker.Port());
  ASSERT_TRUE(device.WaitConnected());
  EXPECT_TRUE(reaches(device, 22));

  // Killed once more and the port removed before its news is shown: the
  // news goes with it.
  broker.Kill();
  TMXPort::DestroyPort(port);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  UserClick(form->ButtonDisconnect);
  EXPECT_FALSE(Terminal->Connected);
}

// A broker that never answers: its silence is told by the network thread
// long after "Verbinden", and shown by the UI thread.
TEST_F(MqttThreadsTest, SilentBrokerToldAfterTheTimeout) {
  TMQTTPort::ConnectTimeoutMs = 1000;
  SilentBroker silent;
  ASSERT_NE(silent.Port(), 0);
  TPortBox* box = connectPort(silent.Port());
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(waitFor([&] { return box->LblSettings->text().endsWith(" getrennt"); }))
      << box->LblSettings->text().toStdString();
  auto* mqttBox = dynamic_cast<TPBMqtt*>(box);
  ASSERT_NE(mqttBox, nullptr);
  EXPECT_EQ(mqttBox->LblReason->text(), "der Broker antwortet nicht");
  ASSERT_NE(form->ConnectFailureBox, nullptr);
  EXPECT_TRUE(form->ConnectFailureBox->isVisible());
  EXPECT_TRUE(consoleHas("Verbindung zum Broker fehlgeschlagen (der Broker antwortet nicht)"));
  UserClick(form->ButtonDisconnect);
  EXPECT_FALSE(Terminal->Connected);
}

}  // namespace
