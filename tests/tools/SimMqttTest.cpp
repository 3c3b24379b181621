#include <gtest/gtest.h>
#include <mosquitto.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SimProtocol.h"
#include "support/Broker.h"
#include "support/SimProcess.h"

// The simulator program talking through a private MQTT broker, watched by a
// plain libmosquitto client that knows nothing of Meridax.

namespace {

QCoreApplication* coreApp() {
  if (auto* app = QCoreApplication::instance()) return app;
  static int argc = 1;
  static char name[] = "meridax-sim-mqtt-test";
  static char* argv[] = {name, nullptr};
  return new QCoreApplication(argc, argv);
}

// A bare MQTT client: subscribes to one filter, keeps every message that
// arrives, publishes on request.
class Watcher {
 public:
  Watcher(uint16_t port, const std::string& filter) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* w = static_cast<Watcher*>(self);
      std::lock_guard<std::mutex> lock(w->mutex_);
      w->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload),
                                                    static_cast<size_t>(std::max(m->payloadlen, 0)))});
      w->changed_.notify_all();
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      auto* w = static_cast<Watcher*>(self);
      std::lock_guard<std::mutex> lock(w->mutex_);
      w->subscribed_ = true;
      w->changed_.notify_all();
    });
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return;
    mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
    mosquitto_loop_start(client_);
  }
  ~Watcher() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  bool WaitSubscribed() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return subscribed_; });
  }
  // Waits (at most 10 s) until `done` holds for what has arrived so far.
  bool WaitFor(const std::function<bool(const std::vector<sim::TMqttMessage>&)>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(messages_); });
  }
  std::vector<sim::TMqttMessage> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }
  void Publish(const std::string& topic, const std::string& payload) {
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
  }

 private:
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<sim::TMqttMessage> messages_;
  bool subscribed_ = false;
};

bool contains(const std::vector<sim::TMqttMessage>& messages, const sim::TMqttMessage& wanted) {
  return std::find(messages.begin(), messages.end(), wanted) != messages.end();
}

// Mode befehle: every stream message is a whole tick, instructions exactly
// as on a serial line with nothing between them; the counter goes up.
void checkCommandMessages(const std::vector<sim::TMqttMessage>& messages, const std::string& topic) {
  int ticks = 0;
  long lastCounter = -1;
  for (const sim::TMqttMessage& m : messages) {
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
void checkChannelMessages(const std::vector<sim::TMqttMessage>& messages, const std::string& topic) {
  const std::map<std::string, QRegularExpression> formats{
      {"1", QRegularExpression(R"(^-?\d+\.\d\d$)")}, {"2", QRegularExpression(R"(^-?\d+\.\d\d$)")},
      {"3", QRegularExpression(R"(^-?\d+\.\d\d$)")}, {"4", QRegularExpression(R"(^-?\d+\.\d\d$)")},
      {"5", QRegularExpression(R"(^\d+$)")},         {"7", QRegularExpression(R"(^\D.* \(\d+ s\)$)")},
      {"0", QRegularExpression(R"(\\n$)")}};
  std::set<std::string> seen;
  for (const sim::TMqttMessage& m : messages) {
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
    Watcher watcher(broker.Port(), mode + "/#");
    ASSERT_TRUE(watcher.WaitSubscribed());
    Simulator sim({"--mqtt", address, "--mqtt-mode", c.mode, "--mqtt-topic", QString::fromStdString(mode + "/device"),
                   "--mqtt-listen", QString::fromStdString(mode + "/panel/#"), "--rate", "50"});
    ASSERT_EQ(sim.waitForLine("MQTT "), address);
    ASSERT_TRUE(sim.waitForLine("MQTT CONNECTED").has_value()) << sim.seen().toStdString();

    // A little over a second of the stream, so the console line is in it.
    const auto streamed = [&](const std::vector<sim::TMqttMessage>& got) {
      int onChannel0 = 0;
      for (const auto& m : got) onChannel0 += m.topic == mode + "/device/0" || m.payload.find("#0S") != std::string::npos;
      return onChannel0 >= 2;
    };
    ASSERT_TRUE(watcher.WaitFor(streamed));
    if (mode == "befehle")
      checkCommandMessages(watcher.Messages(), mode + "/device");
    else
      checkChannelMessages(watcher.Messages(), mode + "/device");

    for (const sim::TMqttMessage& m : c.sent) watcher.Publish(m.topic, m.payload);
    const bool answered = watcher.WaitFor([&](const std::vector<sim::TMqttMessage>& got) {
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
      Watcher watcher(broker.Port(), "meridax/device");
      ASSERT_TRUE(watcher.WaitSubscribed());
      EXPECT_TRUE(watcher.WaitFor([](const auto& got) { return got.size() >= 5; }));
    }
    broker.Kill();
    ASSERT_TRUE(sim.waitForLine("MQTT LOST").has_value()) << sim.seen().toStdString();
    EXPECT_TRUE(sim.Running());
  }
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
