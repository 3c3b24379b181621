// The MQTT port against a real broker: a private mosquitto on a free
// loopback port, started and stopped by each test (and a silent listener
// for a broker that never answers).

#include "link/MQTTPort.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/Port.h"
#include "link/Terminal.h"
#include "support/Broker.h"
#include "support/EngineFixture.h"
#include "support/MqttClient.h"
#include "support/SilentBroker.h"

namespace {

using namespace std::chrono_literals;

class MQTTPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestBroker::Available()) GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps)";
    ASSERT_TRUE(broker.Running());
    TMQTTPort::ReconnectFirstMs = 100;
    TMQTTPort::ReconnectMaxMs = 400;
  }
  void TearDown() override {
    terminal.Disconnect();
    TMXPort::ClearPorts();
    TMQTTPort::ReconnectFirstMs = 1000;
    TMQTTPort::ReconnectMaxMs = 30000;
    TMQTTPort::ConnectTimeoutMs = 3000;
  }

  TMQTTPort* port(TMqttMode mode = TMqttMode::Commands, int qos = 0) {
    TMQTTPort* p = TMQTTPort::ElemCreate();
    p->Host = "127.0.0.1";
    p->Port = std::to_string(broker.Port());
    p->Mode = mode;
    p->Qos = qos;
    return p;
  }

  // Waits for a condition, turning the event loop and taking the ports'
  // link events meanwhile, as the UI thread's turn does. False after 10 s:
  // a hang, not a slow machine.
  template <class Cond>
  bool waitFor(Cond cond, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      takeEvents();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    }
  }
  void takeEvents() {
    for (TMXPort* p : TMXPort::PortList) {
      size_t dropped = 0;
      for (TLinkEvent& e : p->TakeLinkEvents(dropped)) events[p].push_back(std::move(e));
      EXPECT_EQ(dropped, 0u);
    }
  }
  // The console lines a port's events brought so far.
  std::vector<std::string> notes(TMXPort* p) {
    takeEvents();
    std::vector<std::string> out;
    for (const TLinkEvent& e : events[p])
      if (!e.Note.empty()) out.push_back(e.Note);
    return out;
  }

  // The port subscribes once it receives; a probe repeated until it arrives
  // tells that the subscription is in place.
  bool probe(MqttClient& device, const std::string& topic, const std::string& payload, int channel, double want) {
    return waitFor([&] {
      device.Publish(topic, payload, 0);
      std::this_thread::sleep_for(20ms);
      return value(channel) == want;
    });
  }

  // A connected port of each reading mode and a device whose messages both
  // are known to take.
  std::pair<TMQTTPort*, TMQTTPort*> connectBothModes(const std::string& commandTopic, const std::string& channelFilter,
                                                     const std::string& channelTopic) {
    TMQTTPort* commands = port(TMqttMode::Commands);
    commands->Subscribe = commandTopic;
    TMQTTPort* channels = port(TMqttMode::ChannelInTopic);
    channels->Subscribe = channelFilter;
    terminal.Connect();
    EXPECT_TRUE(terminal.Connected) << TMXPort::FailureText;
    EXPECT_TRUE(waitFor([&] { return commands->BrokerUp() && channels->BrokerUp(); }));
    device = std::make_unique<MqttClient>(broker.Port());
    EXPECT_TRUE(device->WaitConnected());
    EXPECT_TRUE(probe(*device, commandTopic, "#1F1;", 1, 1));
    EXPECT_TRUE(probe(*device, channelTopic, "1", 2, 1));
    return {commands, channels};
  }

  double value(int channel) { return ChannelValue(terminal, channel); }
  std::string text(int channel) { return ChannelText(terminal, channel); }

  int argc = 1;
  char arg0[8] = "test";
  char* argv[1] = {arg0};
  QCoreApplication app{argc, argv};
  TestBroker broker;
  TTerminal terminal;
  std::map<TMXPort*, std::vector<TLinkEvent>> events;  // taken by the test, as by the UI thread
  std::unique_ptr<MqttClient> device;  // connectBothModes
};

// What each reading mode makes of a message: topic and payload in, the
// channel's value or text out; a message that names no channel changes
// nothing and is counted.
TEST_F(MQTTPortTest, ReadsInstructionsAndChannelTopics) {
  const auto [commands, channels] = connectBothModes("lab/board/cmd", "lab/board/ch/+", "lab/board/ch/2");
  ASSERT_FALSE(HasFailure());
  (void)commands;

  struct Case {
    const char* topic;
    std::string payload;
    int channel;
    double value;      // NaN: look at the text instead
    const char* text;  // what the channel's text must be
  };
  const double asText = std::nan("");
  const Case cases[] = {
      {"lab/board/cmd", "#5F12,3;#7SHallo;", 5, 12.3, nullptr},
      {"lab/board/cmd", "noise #8F-4.5; more noise", 8, -4.5, nullptr},
      {"lab/board/ch/11", "12.3", 11, 12.3, nullptr},
      {"lab/board/ch/12", " 7,25\r\n", 12, 7.25, nullptr},
      {"lab/board/ch/13", "offen", 13, asText, "offen"},
      {"lab/board/ch/14", "a\tb\nc", 14, asText, "a b c"},
      {"lab/board/ch/999", "-1e3", 999, -1000, nullptr},
  };
  for (const Case& c : cases) {
    device->Publish(c.topic, c.payload);
    if (std::isnan(c.value))
      EXPECT_TRUE(waitFor([&] { return this->text(c.channel) == c.text; })) << c.topic << " " << c.payload;
    else
      EXPECT_TRUE(waitFor([&] { return value(c.channel) == c.value; })) << c.topic << " " << c.payload;
  }
  EXPECT_EQ(this->text(7), "Hallo");

  // Topics that name no channel: ignored and counted, nothing set.
  const uint64_t ignoredBefore = channels->Ignored();
  for (const char* topic : {"lab/board/ch/0", "lab/board/ch/1000", "lab/board/ch/x1", "lab/board/ch/-5",
                            "lab/board/ch/"})
    device->Publish(topic, "77");
  device->Publish("lab/board/ch/15", "1");  // after them, in order
  ASSERT_TRUE(waitFor([&] { return value(15) == 1; }));
  EXPECT_EQ(channels->Ignored() - ignoredBefore, 5u);
  EXPECT_EQ(value(0), 0);
}

// What Transmitter sends reaches the broker: as it is in mode "Befehle",
// as one message per instruction to <prefix>/<channel> in "Kanal im Thema",
// at QoS 0 and 1.
TEST_F(MQTTPortTest, PublishesInstructionsAndChannelTopics) {
  TMQTTPort* commands = port(TMqttMode::Commands, 1);
  commands->Publish = "lab/panel";
  TMQTTPort* channels = port(TMqttMode::ChannelInTopic, 0);
  channels->Publish = "lab/set";
  MqttClient device(broker.Port());
  ASSERT_TRUE(device.WaitConnected());
  ASSERT_TRUE(device.Subscribe("lab/#"));
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  ASSERT_TRUE(waitFor([&] { return commands->BrokerUp() && channels->BrokerUp(); }));

  terminal.Transmitter("#9SHallo Welt;");
  terminal.Transmitter("#12F3,5;#3F1;");
  terminal.Transmitter("kein Befehl");
  const auto got = device.WaitMessages(6);
  std::vector<std::string> commandsSeen, channelsSeen;
  for (const auto& m : got)
    (m.topic == "lab/panel" ? commandsSeen : channelsSeen).push_back(m.topic + " " + m.payload);
  EXPECT_EQ(commandsSeen, (std::vector<std::string>{"lab/panel #9SHallo Welt;", "lab/panel #12F3,5;#3F1;",
                                                    "lab/panel kein Befehl"}));
  EXPECT_EQ(channelsSeen,
            (std::vector<std::string>{"lab/set/9 Hallo Welt", "lab/set/12 3,5", "lab/set/3 1"}));
  EXPECT_EQ(commands->Published(), 3u);
  EXPECT_EQ(channels->Published(), 3u);
}

// Two ports of one panel on one broker, each with its own filter: both
// feed the panel, and neither takes the other's messages.
TEST_F(MQTTPortTest, TwoPortsOnOneBroker) {
  TMQTTPort* a = port();
  a->Subscribe = "site/a/#";
  TMQTTPort* b = port(TMqttMode::ChannelInTopic);
  b->Subscribe = "site/b/#";
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  EXPECT_NE(a->ActiveClientId(), b->ActiveClientId());
  EXPECT_EQ(a->ActiveClientId().rfind("meridax-", 0), 0u);
  MqttClient device(broker.Port());
  ASSERT_TRUE(device.WaitConnected());
  ASSERT_TRUE(probe(device, "site/a", "#1F5;", 1, 5));
  ASSERT_TRUE(probe(device, "site/b/2", "6", 2, 6));
  for (int i = 1; i <= 200; ++i) {
    device.Publish("site/a/x", "#20F" + std::to_string(i) + ";");
    device.Publish("site/b/21", std::to_string(i));
  }
  EXPECT_TRUE(waitFor([&] { return value(20) == 200 && value(21) == 200; }));
  EXPECT_EQ(a->Ignored(), 0u);
  EXPECT_EQ(b->Ignored(), 0u);
}

// A topic changed while connected: the port alone is opened again, says
// so, waits for the broker like a new connection and then reads the new
// topic only; the other port keeps reading throughout.
TEST_F(MQTTPortTest, ChangedSettingsReopenThePortAtOnce) {
  TMQTTPort* a = port();
  a->Subscribe = "site/a";
  TMQTTPort* b = port();
  b->Subscribe = "site/b";
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  MqttClient device(broker.Port());
  ASSERT_TRUE(device.WaitConnected());
  ASSERT_TRUE(probe(device, "site/a", "#1F1;", 1, 1));
  ASSERT_TRUE(probe(device, "site/b", "#2F1;", 2, 1));

  a->Subscribe = "site/neu";
  a->TakeNewSettings();
  EXPECT_TRUE(a->Connected);
  ASSERT_TRUE(waitFor([&] { return a->LinkState == TLinkEvent::TState::Up; }));
  bool told = false;
  for (const TLinkEvent& e : events[a])
    told = told || (e.State == TLinkEvent::TState::Connecting && e.Reason == SettingsTakenText &&
                    e.Note == a->Describe() + ": " + SettingsTakenText);
  EXPECT_TRUE(told);
  ASSERT_TRUE(probe(device, "site/neu", "#1F2;", 1, 2));
  device.Publish("site/a", "#1F3;");
  ASSERT_TRUE(probe(device, "site/b", "#2F2;", 2, 2));  // b read on, and a did not take the old topic
  EXPECT_EQ(value(1), 2);
  for (const TLinkEvent& e : events[b]) EXPECT_NE(e.State, TLinkEvent::TState::Closed);
}

// The broker dies in the middle of a stream and comes back: the link stays
// up, the port tells the loss and the reconnection once each, subscribes
// again, and values flow again.
TEST_F(MQTTPortTest, ReconnectsAfterTheBrokerComesBack) {
  TMQTTPort* p = port(TMqttMode::Commands, 1);
  p->Subscribe = "dev/#";
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  {
    MqttClient device(broker.Port());
    ASSERT_TRUE(device.WaitConnected());
    ASSERT_TRUE(probe(device, "dev/x", "#1F1;", 1, 1));
    for (int i = 0; i < 100; ++i) device.Publish("dev/x", "#2F" + std::to_string(i) + ";", 0);
    broker.Kill();
  }
  ASSERT_TRUE(waitFor([&] { return !p->BrokerUp(); }));
  EXPECT_TRUE(terminal.Connected);
  EXPECT_TRUE(p->Connected);
  // A command given while the broker is away is not kept for later: it
  // would reach the device long after the user gave it.
  for (int i = 0; i < 1000; ++i) terminal.Transmitter("#9F1;");
  EXPECT_EQ(p->PublishFailed(), 1000u);
  std::this_thread::sleep_for(600ms);  // several attempts fail meanwhile; none is told
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(waitFor([&] { return p->BrokerUp(); }));
  MqttClient device(broker.Port());
  ASSERT_TRUE(device.WaitConnected());
  ASSERT_TRUE(device.Subscribe(p->Publish));
  EXPECT_TRUE(probe(device, "dev/y", "#3F7;", 3, 7));
  terminal.Transmitter("#9F2;");
  const auto sent = device.WaitMessages(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, "#9F2;");

  const auto lines = notes(p);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("MQTT 127.0.0.1:" + p->Port + ": Verbindung zum Broker verloren (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("); neuer Versuch in 1 s"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "MQTT 127.0.0.1:" + p->Port + ": wieder verbunden, „dev/#“ abonniert");

  // And it can still be left: the thread ends, nothing hangs, and the last
  // news is that the port is closed.
  terminal.Disconnect();
  EXPECT_FALSE(p->Connected);
  takeEvents();
  using S = TLinkEvent::TState;
  std::vector<S> states;
  for (const TLinkEvent& e : events[p]) states.push_back(e.State);
  EXPECT_EQ(states, (std::vector<S>{S::Connecting, S::Up, S::Down, S::Up, S::Closed}));
  EXPECT_EQ(p->LinkState, S::Closed);
}

// A setting that cannot work fails "Verbinden" at once, like a serial
// device that cannot open: the link as a whole stays down and says which
// port and why, and the port has no news to tell.
TEST_F(MQTTPortTest, SettingsThatCannotWorkFailTheConnectionAtOnce) {
  struct Case {
    std::string port;
    std::string filter;
    std::string why;  // a part of LastError
  };
  const Case cases[] = {
      {"70000", "a/#", "1 bis 65535"},
      {std::to_string(broker.Port()), "", "Themenfilter darf nicht leer"},
      {std::to_string(broker.Port()), "a/#/b", "„#“"},
  };
  for (const Case& c : cases) {
    TMQTTPort* p = port();
    p->Port = c.port;
    p->Subscribe = c.filter;
    terminal.Connect();
    EXPECT_FALSE(terminal.Connected) << c.port << " " << c.filter;
    EXPECT_FALSE(p->Connected);
    EXPECT_NE(p->LastError.find(c.why), std::string::npos) << p->LastError;
    EXPECT_EQ(TMXPort::FailureText, p->Describe() + ": " + p->LastError);
    takeEvents();
    EXPECT_TRUE(events[p].empty());
    TMXPort::ClearPorts();
    events.clear();  // a new port may take the old one's address
  }
}

// A broker that refuses, is not there, or takes the connection and never
// answers does not hold up "Verbinden": the link comes up at once, and the
// port tells the failure once, with its reason, as a failed connection;
// its further attempts are not told. Nothing sent meanwhile is kept.
TEST_F(MQTTPortTest, ABrokerThatFailsTheFirstAttemptIsToldLater) {
  TMQTTPort::ConnectTimeoutMs = 1500;
  TestBroker strict(TestBroker::Options{false});
  ASSERT_TRUE(strict.Running());
  SilentBroker silent;
  ASSERT_NE(silent.Port(), 0);
  struct Case {
    uint16_t port;
    std::string why;
  };
  const Case cases[] = {
      {strict.Port(), "keine Berechtigung für diesen Broker"},
      {TestBroker::FreeTcpPort(), "Verbindung abgelehnt, kein Broker an dieser Adresse"},
      {silent.Port(), "der Broker antwortet nicht"},
  };
  using S = TLinkEvent::TState;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TMQTTPort* p = port();
    p->Port = std::to_string(c.port);
    terminal.Connect();
    EXPECT_TRUE(terminal.Connected);
    EXPECT_TRUE(p->Connected);
    EXPECT_EQ(p->LastError, "");
    terminal.Transmitter("#1F1;");
    ASSERT_TRUE(waitFor([&] { return !events[p].empty() && events[p].back().ConnectFailed; }));
    const TLinkEvent failed = events[p].back();
    EXPECT_EQ(failed.State, S::Down);
    EXPECT_EQ(failed.Reason, c.why);
    EXPECT_EQ(failed.Note, "MQTT 127.0.0.1:" + p->Port + ": Verbindung zum Broker fehlgeschlagen (" + c.why +
                               "); neuer Versuch in 1 s");
    EXPECT_EQ(p->LinkState, S::Down);
    EXPECT_EQ(p->LinkReason, c.why);
    EXPECT_EQ(p->Published(), 0u);
    EXPECT_EQ(p->PublishFailed(), 1u);
    std::this_thread::sleep_for(700ms);  // further attempts fail
    terminal.Disconnect();
    takeEvents();
    std::vector<S> states;
    for (const TLinkEvent& e : events[p]) states.push_back(e.State);
    EXPECT_EQ(states, (std::vector<S>{S::Connecting, S::Down, S::Closed}));
    TMXPort::ClearPorts();
    events.clear();  // a new port may take the old one's address
  }
  EXPECT_GE(silent.Accepted(), 1);
}

// A broker started after "Verbinden" is found by a later attempt: the port
// says so once, subscribes, and values flow.
TEST_F(MQTTPortTest, ABrokerStartedLaterIsFoundByItself) {
  broker.Kill();
  TMQTTPort* p = port();
  p->Subscribe = "late/#";
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  ASSERT_TRUE(waitFor([&] { return p->LinkState == TLinkEvent::TState::Down; }));
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(waitFor([&] { return p->LinkState == TLinkEvent::TState::Up; }));
  MqttClient device(broker.Port());
  ASSERT_TRUE(device.WaitConnected());
  EXPECT_TRUE(probe(device, "late/x", "#4F2;", 4, 2));
  const std::string where = "MQTT 127.0.0.1:" + p->Port;
  EXPECT_EQ(notes(p), (std::vector<std::string>{
                          where + ": Verbindung zum Broker fehlgeschlagen (Verbindung abgelehnt, kein Broker an "
                                  "dieser Adresse); neuer Versuch in 1 s",
                          where + ": verbunden, „late/#“ abonniert"}));
}

// Payloads no device would send are ignored like bad datagrams; the next
// good message still arrives, and nothing else changed.
TEST_F(MQTTPortTest, MalformedPayloadsAreIgnored) {
  const auto [commands, channels] = connectBothModes("m/cmd", "m/ch/#", "m/ch/2");
  ASSERT_FALSE(HasFailure());
  (void)channels;

  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  for (char& c : binary)
    if (c == '#') c = '!';  // no instruction hides in it
  std::string big(1 << 20, 'x');
  big.replace(1000, 7, "#30F9;");  // an instruction inside a message of 1 MB: the whole message goes
  const std::string withNul("#31F\0" "5;", 6);
  const std::string payloads[] = {binary, big, "ohne Befehl", withNul, "", std::string(300, '#')};
  const uint64_t ignoredBefore = commands->Ignored();
  for (const std::string& payload : payloads) device->Publish("m/cmd", payload);
  device->Publish("m/ch/32", big);             // too long for a text
  device->Publish("m/ch/33", std::string("a\0b", 3));  // a NUL becomes a blank, as on a line
  device->Publish("m/cmd", "#34F4;");
  ASSERT_TRUE(waitFor([&] { return value(34) == 4; }));
  EXPECT_TRUE(waitFor([&] { return text(33) == "a b"; }));
  EXPECT_EQ(value(30), 0);
  EXPECT_EQ(value(31), 0);
  EXPECT_EQ(text(32), "");
  EXPECT_GE(commands->Ignored() - ignoredBefore, 5u);
  EXPECT_TRUE(terminal.Connected);
}

// The field checks the settings page and Connect rely on.
TEST(MQTTChecks, FieldsThatCannotWorkAreRefused) {
  struct Case {
    std::string (*check)(std::string_view);
    const char* value;
    bool ok;
  };
  const Case cases[] = {
      {mqtt::CheckHost, "broker.lab", true},       {mqtt::CheckHost, "", false},
      {mqtt::CheckHost, "a b", false},             {mqtt::CheckHost, "::1", true},
      {mqtt::CheckPort, "1883", true},             {mqtt::CheckPort, "1", true},
      {mqtt::CheckPort, "65535", true},            {mqtt::CheckPort, "0", false},
      {mqtt::CheckPort, "65536", false},           {mqtt::CheckPort, "-1", false},
      {mqtt::CheckPort, "18 83", false},           {mqtt::CheckPort, "", false},
      {mqtt::CheckPort, "99999999999", false},     {mqtt::CheckFilter, "a/b", true},
      {mqtt::CheckFilter, "#", true},              {mqtt::CheckFilter, "a/+/c/#", true},
      {mqtt::CheckFilter, "+", true},              {mqtt::CheckFilter, "", false},
      {mqtt::CheckFilter, "a/#/b", false},         {mqtt::CheckFilter, "a#", false},
      {mqtt::CheckFilter, "a/b+", false},          {mqtt::CheckFilter, "a/\x01", false},
      {mqtt::CheckFilter, "labor/größe", true},    {mqtt::CheckFilter, "a/\xC3", false},
      {mqtt::CheckTopic, "lab/panel", true},       {mqtt::CheckTopic, "", false},
      {mqtt::CheckTopic, "lab/+", false},          {mqtt::CheckTopic, "lab/#", false},
      {mqtt::CheckTopic, "lab\npanel", false},     {mqtt::CheckClientId, "", true},
      {mqtt::CheckClientId, "meridax-1", true},    {mqtt::CheckClientId, "a\tb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check(c.value).empty(), c.ok) << "'" << c.value << "'";
  EXPECT_TRUE(mqtt::CheckKeepAlive(60).empty());
  EXPECT_FALSE(mqtt::CheckKeepAlive(4).empty());
  EXPECT_FALSE(mqtt::CheckKeepAlive(65536).empty());
}

}  // namespace
