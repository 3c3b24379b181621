// The connection's state as the user sees it, with real far sides: a
// board on a pseudo-terminal that is unplugged and plugged in again, a
// private broker killed and restarted, and a UDP sender on loopback that
// keeps delivering throughout. The status field says "Verbunden",
// "Gestört" (amber, the reason in its tooltip) or "Getrennt"; the lost
// port's box and the console name it; what only the lost port feeds is
// greyed and its chart leaves a gap.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <cmath>
#include <functional>
#include <memory>

#include "instruments/NumericDisp.h"
#include "instruments/TimeChart.h"
#include "link/ComPort.h"
#include "link/MQTTPort.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/PortBoxes.h"
#include "shell/TabBar.h"
#include "support/Broker.h"
#include "support/EngineFixture.h"
#include "support/MqttClient.h"
#include "support/Pty.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

// One way a port loses its far side and gets it back.
struct TFarSide {
  const char* name;
  // Makes the port, returns it; `feed` sends "#5F<v>;" from the far side.
  std::function<TMXPort*()> make;
  std::function<void(double v)> feed;
  std::function<void()> lose;
  std::function<void()> restore;
  const char* reason;  // what the status tooltip names after the port
  std::function<std::string(TMXPort*)> note;  // how the console's notice begins
};

class LinkStatusTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    TComPort::OpenSettleMs = 0;
    OnlyTheSampleDisplay();
    // The UDP port that keeps delivering: its own channel 6.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    udpPort = probe.localPort();
    probe.close();
    auto* recv = TUDPRecv::ElemCreate();
    recv->SetIP("127.0.0.1");
    recv->SetPort(std::to_string(udpPort));
    lostDisplay = FirstOf<TMXNumericDisp>();
    lostDisplay->SetSource("#5*2");
    UserClick(form->ButtonAddDigital);
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* d = dynamic_cast<TMXNumericDisp*>(e); d && d != lostDisplay) liveDisplay = d;
    ASSERT_NE(liveDisplay, nullptr);
    liveDisplay->SetSource("#6");
    UserClick(form->ButtonAddTimeChart);
    chart = FirstOf<TMXTimeChart>();
    ASSERT_NE(chart, nullptr);
    chart->SetSource("#5");
    chart->SetPeriode(0.02);
  }
  void TearDown() override {
    form->ButtonDisconnectClick();
    ShellFixture::TearDown();
  }

  static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QTest::qWait(5);
    }
    return true;
  }
  void sendUdp(double v) {
    QUdpSocket s;
    const QByteArray ins = "#6F" + QByteArray::number(v) + ";";
    s.writeDatagram(ins, QHostAddress::LocalHost, udpPort);
  }
  QString status() const { return form->StatusLabel->text(); }
  TColor statusColour() const { return form->ConnectStatus3->brushColor(); }
  bool consoleHas(const std::string& start) const {
    for (const std::string& line : shell->Cons->Lines())
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
  static bool greyed(const TMXElement* e) { return e->ShowsCutOff(); }
  // Samples of the chart since `from` that are gaps.
  size_t gapsSince(size_t from) const {
    size_t gaps = 0;
    for (size_t i = from; i < chart->Store.Count(); ++i) gaps += std::isnan(chart->Store.Value(i, 0)) ? 1 : 0;
    return gaps;
  }

  void walk(const TFarSide& side) {
    SCOPED_TRACE(side.name);
    TMXPort* port = side.make();
    ASSERT_NE(port, nullptr);
    UserClick(form->MenuBar->TabElement[0]);  // run mode compiles the formulas
    form->CheckBox2->setChecked(false);       // the console's notices come all the same
    form->ButtonConnectClick();
    ASSERT_TRUE(shell->Terminal->Connected) << TMXPort::FailureText;
    ASSERT_TRUE(waitFor([&] {
      side.feed(4);
      sendUdp(1);
      return ChannelValue(*Terminal, 5) == 4 && ChannelValue(*Terminal, 6) == 1;
    }));
    EXPECT_EQ(status(), "Verbunden");
    EXPECT_EQ(statusColour(), StatusConnected);
    EXPECT_FALSE(greyed(lostDisplay));

    side.lose();
    ASSERT_TRUE(waitFor([&] { return status() == "Gestört"; })) << status().toStdString();
    EXPECT_EQ(statusColour(), StatusDisturbed);
    const std::string why = port->Describe() + ": " + side.reason;
    EXPECT_TRUE(form->StatusLabel->toolTip().toStdString().find(why) != std::string::npos)
        << form->StatusLabel->toolTip().toStdString();
    EXPECT_TRUE(consoleHas(side.note(port))) << "a notice though the console is off: " << side.note(port);
    auto* box = dynamic_cast<TPortBox*>(port->OwnedPortBox.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->LblSettings->text().endsWith(" getrennt")) << box->LblSettings->text().toStdString();
    EXPECT_TRUE(!box->LblReason->isHidden() || !box->LblNote->isHidden()) << "the reason in the box";
    EXPECT_TRUE(greyed(lostDisplay)) << "fed only by the lost port";
    EXPECT_TRUE(greyed(chart));
    EXPECT_FALSE(greyed(liveDisplay)) << "fed by the UDP port, which runs on";
    const size_t cutAt = chart->Store.Count();
    ASSERT_TRUE(waitFor([&] {
      sendUdp(2);
      return ChannelValue(*Terminal, 6) == 2 && gapsSince(cutAt) >= 3;
    })) << "the other port delivers, the chart leaves gaps";
    EXPECT_TRUE(std::isnan(chart->Store.Value(chart->Store.Count() - 1, 0)));

    side.restore();
    ASSERT_TRUE(waitFor([&] { return status() == "Verbunden"; })) << status().toStdString();
    EXPECT_EQ(statusColour(), StatusConnected);
    EXPECT_TRUE(form->StatusLabel->toolTip().isEmpty());
    EXPECT_FALSE(greyed(lostDisplay));
    EXPECT_FALSE(box->LblSettings->text().endsWith(" getrennt"));
    ASSERT_TRUE(waitFor([&] {
      side.feed(9);
      return ChannelValue(*Terminal, 5) == 9;
    })) << "values flow again";
    const size_t backAt = chart->Store.Count();
    ASSERT_TRUE(waitFor([&] { return chart->Store.Count() >= backAt + 3; }));
    EXPECT_EQ(chart->Store.Value(chart->Store.Count() - 1, 0), 9) << "the curve goes on";

    form->ButtonDisconnectClick();
    EXPECT_EQ(status(), "Getrennt");
    EXPECT_EQ(statusColour(), StatusDisconnected);
  }

  uint16_t udpPort = 0;
  TMXNumericDisp* lostDisplay = nullptr;
  TMXNumericDisp* liveDisplay = nullptr;
  TMXTimeChart* chart = nullptr;
};

TEST_F(LinkStatusTest, ABoardUnpluggedAndPluggedInAgain) {
  QTemporaryDir dir;
  const std::string name = dir.filePath(QStringLiteral("ttyBoard")).toStdString();
  auto board = std::make_unique<Pty>();
  ASSERT_EQ(::symlink(board->path().c_str(), name.c_str()), 0);
  walk({"serial",
        [&] {
          TComPort* port = TComPort::ElemCreate();
          port->SetPort(name);
          return port;
        },
        [&](double v) {
          if (board) board->WriteIfRoom("#5F" + std::to_string(static_cast<int>(v)) + ";");
        },
        [&] { board.reset(); },
        [&] {
          board = std::make_unique<Pty>();
          ::unlink(name.c_str());
          ASSERT_EQ(::symlink(board->path().c_str(), name.c_str()), 0);
        },
        "Gerät getrennt", [](TMXPort* port) { return port->Describe() + ": Gerät getrennt"; }});
}

TEST_F(LinkStatusTest, ABrokerKilledAndRestarted) {
  if (!TestBroker::Available()) GTEST_SKIP() << "mosquitto is not installed";
  TestBroker broker;
  ASSERT_TRUE(broker.Running());
  struct PauseScope {  // a quick reconnection, for this test only
    int32_t old = TMQTTPort::ReconnectFirstMs;
    ~PauseScope() { TMQTTPort::ReconnectFirstMs = old; }
  } pause;
  TMQTTPort::ReconnectFirstMs = 100;
  std::unique_ptr<MqttClient> device;
  walk({"mqtt",
        [&] {
          TMQTTPort* port = TMQTTPort::ElemCreate();
          port->SetHost("127.0.0.1");
          port->SetPort(std::to_string(broker.Port()));
          return port;
        },
        [&](double v) {
          if (!device) {
            device = std::make_unique<MqttClient>(broker.Port());
            if (!device->WaitConnected()) {
              device.reset();
              return;
            }
          }
          device->Publish("meridax/device/x", "#5F" + std::to_string(static_cast<int>(v)) + ";", 0);
        },
        [&] {
          device.reset();
          broker.Kill();
        },
        [&] { ASSERT_TRUE(broker.Start()); },
        "Verbindung",
        [&](TMXPort*) { return "MQTT 127.0.0.1:" + std::to_string(broker.Port()) + ": Verbindung zum Broker verloren"; }});
}

// A port never heard from says nothing about an instrument: a formula on a
// channel that no port has set yet is not greyed when a port is lost.
TEST_F(LinkStatusTest, AChannelNeverReceivedIsNotGreyed) {
  QTemporaryDir dir;
  const std::string name = dir.filePath(QStringLiteral("ttyBoard")).toStdString();
  auto board = std::make_unique<Pty>();
  ASSERT_EQ(::symlink(board->path().c_str(), name.c_str()), 0);
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(name);
  lostDisplay->SetSource("#7");
  UserClick(form->MenuBar->TabElement[0]);
  form->ButtonConnectClick();
  ASSERT_TRUE(shell->Terminal->Connected);
  ASSERT_TRUE(waitFor([&] { return port->LinkState == TLinkEvent::TState::Up; }));
  board.reset();
  ASSERT_TRUE(waitFor([&] { return status() == "Gestört"; }));
  QTest::qWait(50);
  EXPECT_FALSE(greyed(lostDisplay));
  form->ButtonDisconnectClick();
  EXPECT_FALSE(greyed(chart)) << "nothing stays greyed once the link is down";
}

}  // namespace
