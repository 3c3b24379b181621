#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimProtocol.h"
#include "support/Broker.h"
#include "support/MqttClient.h"
#include "support/SimProcess.h"
#include "tools/CoreApp.h"

// The simulator program talking through a private MQTT broker, watched by a
// plain libmosquitto client that knows nothing of Meridax.

namespace {

using Messages = std::vector<MqttClient::Message>;

// Waits (at most 10 s) until `done` holds for what the client has received.
bool waitFor(MqttClient& client, const std::function<bool(const Messages&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (done(client.Messages())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool contains(const Messages& messages, const sim::TMqttMessage& wanted) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const auto& m) { return m.topic == wanted.topic && m.payload == wanted.payload; });
}

// Mode befehle: every stream message is a whole tick, instructions exactly
// as on a serial line with nothing between them; the counter goes up.
void checkCommandMessages(const Messages& messages, const std::string& topic) {
  int ticks = 0;
  long lastCounter = -1;
  for (const auto& m : messages) {
    if (m.topic != topic) continue;
    SCOPED_TRACE(m.payload);
    sim::TFramer framer;
    const std::vector<std::string> frames = framer.Feed(m.payload);
    std::string joined;
    std::vector<int> channels;
    for (const std::string& frame : frames) {
      const auto parsed = sim::ParseInstruction(frame);
      ASSERT_TRUE(parsed.has_value()) << frame;
      joined += frame;
      channels.push_back(parsed->channel);
    }
    EXPECT_EQ(joined, m.payload);
    if (channels.size() < 6) continue;  // an answer
    ++ticks;
    if (channels.size() == 7) {
      EXPECT_EQ(channels.back(), 0);  // the console line, about once a second
    }
    channels.resize(6);
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4, 5, 7}));
    const long counter = std::stol(frames[4].substr(3));
    EXPECT_GT(counter, lastCounter);
    lastCounter = counter;
  }
  EXPECT_GE(ticks, 20);
}

// Mode kanal: one value per message on topic/<channel>, numbers with a
// decimal point.
void checkChannelMessages(const Messages& messages, const std::string& topic) {
  const std::map<std::string, QRegularExpression> formats{
      {"1", QRegularExpression(R"(^-?\d+\.\d\d$)")}, {"2", QRegularExpression(R"(^-?\d+\.\d\d$)")},
      {"3", QRegularExpression(R"(^-?\d+\.\d\d$)")}, {"4", QRegularExpression(R"(^-?\d+\.\d\d$)")},
      {"5", QRegularExpression(R"(^\d+$)")},         {"7", QRegularExpression(R"(^\D.* \(\d+ s\)$)")},
      {"0", QRegularExpression(R"(\\n$)")}};
  std::set<std::string> seen;
  for (const auto& m : messages) {
    if (!m.topic.starts_with(topic + "/")) continue;
    const std::string channel = m.topic.substr(topic.size() + 1);
    SCOPED_TRACE(m.topic + " " + m.payload);
    const auto format = formats.find(channel);
    if (format == formats.end()) continue;  // an answer, checked by the caller
    seen.insert(channel);
    EXPECT_TRUE(format->second.match(QString::fromStdString(m.payload)).hasMatch());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"0", "1", "2", "3", "4", "5", "7"}));
}

TEST(SimMqtt, PublishesTheStreamAndAnswersInBothModes) {
  if (!TestBroker::Available()) GTEST_SKIP() << "no mosquitto at " << TestBroker::Program();
  coreApp();
  TestBroker broker;
  ASSERT_TRUE(broker.Running());
  const QString address = QString("127.0.0.1:%1").arg(broker.Port());

  struct Case {
    const char* mode;
    std::vector<sim::TMqttMessage> sent;      // to the simulator's listen filter
    std::vector<sim::TMqttMessage> answers;   // expected from it
  };
  const std::vector<Case> cases{
      {"befehle",
       {{"befehle/panel", "#25STest;#13F1;"}},
       {{"befehle/device", "#26STest;"}, {"befehle/device", "#8SGedrückt;"},
        {"befehle/device", "#0SEmpfangen: #25STest\\n;"}}},
      {"kanal",
       {{"kanal/panel/25", "Test"}, {"kanal/panel/13", "0"}},
       {{"kanal/device/26", "Test"}, {"kanal/device/8", "Losgelassen"},
        {"kanal/device/0", "Empfangen: #25STest\\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string mode = c.mode;
    MqttClient watcher(broker.Port());
    ASSERT_TRUE(watcher.WaitConnected());
    ASSERT_TRUE(watcher.Subscribe(mode + "/#"));
    Simulator sim({"--mqtt", address, "--mqtt-mode", c.mode, "--mqtt-topic", QString::fromStdString(mode + "/device"),
                   "--mqtt-listen", QString::fromStdString(mode + "/panel/#"), "--rate", "50"});
    ASSERT_EQ(sim.waitForLine("MQTT "), address);
    ASSERT_TRUE(sim.waitForLine("MQTT CONNECTED").has_value()) << sim.seen().toStdString();

    // A little over a second of the stream, so the console line is in it.
    const auto streamed = [&](const Messages& got) {
      int onChannel0 = 0;
      for (const auto& m : got) onChannel0 += m.topic == mode + "/device/0" || m.payload.find("#0S") != std::string::npos;
      return onChannel0 >= 2;
    };
    ASSERT_TRUE(waitFor(watcher, streamed));
    if (mode == "befehle")
      checkCommandMessages(watcher.Messages(), mode + "/device");
    else
      checkChannelMessages(watcher.Messages(), mode + "/device");

    for (const sim::TMqttMessage& m : c.sent) watcher.Publish(m.topic, m.payload);
    const bool answered = waitFor(watcher, [&](const Messages& got) {
      return std::all_of(c.answers.begin(), c.answers.end(), [&](const auto& a) { return contains(got, a); });
    });
    EXPECT_TRUE(answered) << sim.seen().toStdString();
    EXPECT_TRUE(sim.waitForLine("RECV #25STest;").has_value());
    EXPECT_EQ(sim.Stop(), 0);
  }
}

// The broker is not there at the start, then goes away while the board
// streams: the simulator says so, keeps running, and goes on once the
// broker is back.
TEST(SimMqtt, OutlivesTheBrokerAndReconnects) {
  if (!TestBroker::Available()) GTEST_SKIP() << "no mosquitto at " << TestBroker::Program();
  coreApp();
  TestBroker broker;
  broker.Kill();
  Simulator sim({"--mqtt", QString("127.0.0.1:%1").arg(broker.Port()), "--rate", "50"});
  ASSERT_TRUE(sim.waitForLine("MQTT LOST").has_value()) << sim.seen().toStdString();

  for (int outage = 0; outage < 2; ++outage) {
    SCOPED_TRACE(outage);
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(sim.waitForLine("MQTT CONNECTED").has_value()) << sim.seen().toStdString();
    {
      MqttClient watcher(broker.Port());
      ASSERT_TRUE(watcher.WaitConnected());
      ASSERT_TRUE(watcher.Subscribe("meridax/device"));
      EXPECT_GE(watcher.WaitMessages(5).size(), 5u);
    }
    broker.Kill();
    ASSERT_TRUE(sim.waitForLine("MQTT LOST").has_value()) << sim.seen().toStdString();
    EXPECT_TRUE(sim.Running());
  }
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
