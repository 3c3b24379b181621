// Ingest of instructions through an MQTT broker, side by side in one run.
//
// A private mosquitto on 127.0.0.1 (tests/support/Broker.h). One publisher,
// plain libmosquitto on a thread of its own, sends "#5F<n>;" (n counting
// up) to one topic, and two subscribers take the same stream at the same
// time:
//  (b) a bare libmosquitto client that only counts the messages;
//  (m) a TMQTTPort (mode Befehle) whose channel feeds 10 formula
//      instruments.
// Phase 1, QoS 0, as fast as the publisher goes: messages per second each
// receives, from its first message to its last, in rounds; the ratio is
// the median of the per-round ratios. Goal: m/b >= 0.9. Here the broker
// sets the pace for both, so beside it each receiving thread's processor
// time per message shows how much room each has.
// Phase 2, QoS 1: a fixed count offered at 80 % of (b)'s rate in phase 1;
// n tells which messages came. Goal: the port loses none. Both
// subscribers run on the same library and the same broker, so what the
// broker or the machine costs falls on both alike.

#include <mosquitto.h>
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchOut.h"

using bench::median;
using bench::verdict;
#include "Parser/Calculate.h"
#include "link/MQTTPort.h"
#include "link/Terminal.h"
#include "support/Broker.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStreamCount = 100000;
constexpr int kStreamRounds = 3;
constexpr int kPacedCount = 50000;
constexpr double kRatioGoal = 0.9;
const char kTopic[] = "bench/stream";

// What one subscriber received of a stream of `expected` messages: which
// sequence numbers, and when the first and the last arrived, on the clock
// and on the receiving thread's processor clock. Noted by one thread, read
// by another once the stream is over.
class Arrivals {
 public:
  void Reset(int expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.assign(static_cast<size_t>(expected), 0);
    count_ = 0;
    distinct_ = 0;
  }
  void Note(long sequence) {
    const auto now = Clock::now();
    timespec cpu{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const double cpuSeconds = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) {
      first_ = now;
      cpuFirst_ = cpuSeconds;
    }
    last_ = now;
    cpuLast_ = cpuSeconds;
    ++count_;
    if (sequence >= 0 && static_cast<size_t>(sequence) < seen_.size() && !seen_[static_cast<size_t>(sequence)]++)
      ++distinct_;
  }
  long Distinct() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return distinct_;
  }
  long Lost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(seen_.size()) - distinct_;
  }
  // Messages per second from the first arrival to the last.
  double Rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const double seconds = std::chrono::duration<double>(last_ - first_).count();
    return count_ > 1 && seconds > 0 ? static_cast<double>(count_ - 1) / seconds : 0.0;
  }
  // The receiving thread's processor time per message, in microseconds.
  double CpuPerMessageUs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 1 ? (cpuLast_ - cpuFirst_) * 1e6 / static_cast<double>(count_ - 1) : 0.0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<uint8_t> seen_;
  long count_ = 0;
  long distinct_ = 0;
  Clock::time_point first_, last_;
  double cpuFirst_ = 0, cpuLast_ = 0;
};

// The n of "#5F<n>;", or -1.
long sequenceOf(const char* payload, int length) {
  if (length < 5 || payload[0] != '#' || payload[1] != '5' || payload[2] != 'F') return -1;
  long n = 0;
  for (int i = 3; i < length && payload[i] != ';'; ++i) {
    if (payload[i] < '0' || payload[i] > '9') return -1;
    n = n * 10 + (payload[i] - '0');
  }
  return n;
}

// (b): libmosquitto's own thread, counting.
class BareSubscriber {
 public:
  BareSubscriber(uint16_t port, int qos, Arrivals& arrivals) : arrivals_(arrivals) {
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      const long n = sequenceOf(static_cast<const char*>(m->payload), m->payloadlen);
      if (n >= 0) static_cast<BareSubscriber*>(self)->arrivals_.Note(n);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<BareSubscriber*>(self)->subscribed_ = true;
    });
    if (mosquitto_connect(client_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) return;
    mosquitto_subscribe(client_, nullptr, kTopic, qos);
    mosquitto_loop_start(client_);
  }
  ~BareSubscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  bool Subscribed() const { return subscribed_; }

 private:
  Arrivals& arrivals_;
  mosquitto* client_ = nullptr;
  std::atomic<bool> subscribed_{false};
};

// The publisher: plain libmosquitto driven by its own thread. Sends n
// messages as fast as it can (rate 0) or paced to `rate` per second and
// waits until the broker has them (QoS 1: acknowledged); returns the rate
// it sent at.
class Publisher {
 public:
  explicit Publisher(uint16_t port) {
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_max_inflight_messages_set(client_, 0);  // no window: the offer is ours to set
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int) {
      ++static_cast<Publisher*>(self)->done_;
    });
    connected_ = mosquitto_connect(client_, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS;
  }
  ~Publisher() {
    mosquitto_disconnect(client_);
    mosquitto_destroy(client_);
  }
  bool Connected() const { return connected_; }

  // Until the subscribers have joined: a message now and then that is no
  // part of any stream.
  void Ping() {
    mosquitto_publish(client_, nullptr, kTopic, 5, "#6F0;", 0, false);
    mosquitto_loop(client_, 10, 1);
  }

  double Send(int n, double rate, int qos) {
    double offered = 0;
    std::thread thread([&] { offered = run(n, rate, qos); });
    thread.join();
    return offered;
  }

 private:
  double run(int n, double rate, int qos) {
    done_ = 0;
    char payload[32];
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (rate > 0 && i % 16 == 0) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / rate));
        if (Clock::now() < due) std::this_thread::sleep_until(due);
      }
      const int length = std::snprintf(payload, sizeof payload, "#5F%d;", i);
      mosquitto_publish(client_, nullptr, kTopic, length, payload, qos, false);
      // Acknowledgements and pings, without waiting.
      if (i % 64 == 63) mosquitto_loop(client_, 0, 1);
    }
    const double offered = n / std::chrono::duration<double>(Clock::now() - start).count();
    // Whatever is still queued goes out; QoS 1 waits for the broker's word.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && (mosquitto_want_write(client_) || (qos > 0 && done_ < n)))
      mosquitto_loop(client_, 10, 1);
    return offered;
  }

  mosquitto* client_ = nullptr;
  bool connected_ = false;
  int done_ = 0;  // the publisher's thread only
};

// A formula instrument; the first notes each result's sequence number.
class BenchElement : public TMXElementBase {
 public:
  BenchElement(const char* source, Arrivals* arrivals) : arrivals_(arrivals) {
    MXCSource = source;
    SourceType = stFormula;
    HasScreenUpdate = true;
  }
  void ResultUpdate(double v) override {
    TMXElementBase::ResultUpdate(v);
    if (arrivals_) arrivals_->Note(std::lround((v - 1) / 2));  // #5*2+1
  }

 private:
  Arrivals* arrivals_;
};

// Waits until both have all, or nothing came for a second.
void waitForBoth(const Arrivals& a, const Arrivals& b, int n) {
  long seen = -1;
  auto quietSince = Clock::now();
  while (a.Distinct() < n || b.Distinct() < n) {
    const long now = a.Distinct() + b.Distinct();
    if (now != seen) {
      seen = now;
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince > std::chrono::seconds(1)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void print(const char* what, double rate, double offered, long lost, long sent, double cpuUs) {
  std::printf("%-34s %7.0f messages/s received (published %7.0f/s), lost %ld of %ld, %5.1f us of processor each\n",
              what, rate, offered, lost, sent, cpuUs);
}

}  // namespace

int main(int argc, char** argv) {
  TBenchOut out(argc, argv);
  QCoreApplication app(argc, argv);
  if (!TestBroker::Available()) {
    std::printf("no broker: %s is missing (scripts/install-deps installs mosquitto)\n", TestBroker::Program().c_str());
    return 1;
  }
  mosquitto_lib_init();
  TestBroker broker;
  if (!broker.Running()) {
    std::printf("the private broker did not start\n");
    return 1;
  }

  TTerminal terminal;
  Arrivals viaPort, bare;
  std::vector<std::unique_ptr<BenchElement>> elements;
  for (const char* src : {"#5*2+1", "min(#5;#6;3)", "(#5+#6)*(#5-#6)/2", "-#5+1", "#5/4", "max(#5;#6)", "#5^2",
                          "#5>=#6", "(#5-1)*(#5+1)", "pi()*#5*#5"})
    elements.push_back(std::make_unique<BenchElement>(src, elements.empty() ? &viaPort : nullptr));
  CompileAndInit(terminal);

  auto* port = TMQTTPort::ElemCreate();
  port->SetHost("127.0.0.1");
  port->SetPort(std::to_string(broker.Port()));
  port->SetSubscribe(kTopic);
  port->SetMode(static_cast<int32_t>(TMqttMode::Commands));

  // Connects both subscribers at `qos` and waits until both take the
  // topic; the port has no word for its subscription, so the publisher
  // pings until a ping reached it.
  Publisher publisher(broker.Port());
  if (!publisher.Connected()) {
    std::printf("the publisher could not connect to 127.0.0.1:%u\n", broker.Port());
    return 1;
  }
  auto join = [&](int qos) -> std::unique_ptr<BareSubscriber> {
    port->SetQos(qos);
    terminal.Connect();
    if (!terminal.Connected) {
      std::printf("TMQTTPort could not connect: %s\n", TMXPort::FailureText.c_str());
      return nullptr;
    }
    auto sub = std::make_unique<BareSubscriber>(broker.Port(), qos, bare);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while ((!sub->Subscribed() || port->Received() == 0) && Clock::now() < deadline) publisher.Ping();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last pings are through
    return sub;
  };
  // One stream of n messages through both; the rate it was published at,
  // or nothing when a subscriber did not connect.
  auto stream = [&](int qos, int n, double rate) -> std::optional<double> {
    auto sub = join(qos);
    if (!sub) return std::nullopt;
    bare.Reset(n);
    viaPort.Reset(n);
    const double offered = publisher.Send(n, rate, qos);
    waitForBoth(bare, viaPort, n);
    sub.reset();
    terminal.Disconnect();
    return offered;
  };

  // ---- Phase 1: QoS 0, as fast as the publisher goes ----
  std::vector<double> rateB, rateM, ratios, offered1, cpuB, cpuM;
  long lostB = 0, lostM = 0;
  for (int round = 0; round < kStreamRounds; ++round) {
    const auto offered = stream(0, kStreamCount, 0);
    if (!offered) return 1;
    offered1.push_back(*offered);
    lostB += bare.Lost();
    lostM += viaPort.Lost();
    rateB.push_back(bare.Rate());
    rateM.push_back(viaPort.Rate());
    cpuB.push_back(bare.CpuPerMessageUs());
    cpuM.push_back(viaPort.CpuPerMessageUs());
    if (bare.Rate() > 0) ratios.push_back(viaPort.Rate() / bare.Rate());
  }
  const double b = median(rateB);
  const double m = median(rateM);
  const double ratio = median(ratios);
  std::printf("QoS 0, %d messages as fast as one publisher goes, both subscribed at once (medians of %d rounds, "
              "losses summed):\n",
              kStreamCount, kStreamRounds);
  const long sent1 = static_cast<long>(kStreamCount) * kStreamRounds;
  print("(b) bare libmosquitto subscriber:", b, median(offered1), lostB, sent1, median(cpuB));
  print("(m) TMQTTPort + 10 formulas:", m, median(offered1), lostM, sent1, median(cpuM));
  std::printf("ratio m/b: %.3f; goal >= %.1f (%s)\n", ratio, kRatioGoal, verdict(ratio >= kRatioGoal));
  // Busy share: processor time per message times messages per second.
  std::printf("processor per message m/b: %.2f (for information); busy %.0f %% (b) and %.0f %% (m) of the time, "
              "the rest waiting for the broker\n",
              median(cpuB) > 0 ? median(cpuM) / median(cpuB) : 0.0, median(cpuB) * b * 1e-4, median(cpuM) * m * 1e-4);
  out.Add("mqtt_qos0_bare_subscriber", b, "messages/s");
  out.Add("mqtt_qos0_tmqttport_10_formulas", m, "messages/s");
  out.Add("mqtt_qos0_ratio_tmqttport_to_bare", ratio, "ratio", {{"goal", kRatioGoal}});
  out.Add("mqtt_qos0_lost_bare_subscriber", static_cast<double>(lostB), "messages");
  out.Add("mqtt_qos0_lost_tmqttport", static_cast<double>(lostM), "messages");
  out.Add("mqtt_qos0_processor_bare_subscriber", median(cpuB), "us/message");
  out.Add("mqtt_qos0_processor_tmqttport_10_formulas", median(cpuM), "us/message");

  // ---- Phase 2: QoS 1 at 80 % of (b) ----
  const double pace = 0.8 * b;
  const auto paced = stream(1, kPacedCount, pace);
  if (!paced) return 1;
  const double offered2 = *paced;
  std::printf("QoS 1, %d messages offered at 80 %% of (b) (%.0f/s):\n", kPacedCount, pace);
  print("(b) bare libmosquitto subscriber:", bare.Rate(), offered2, bare.Lost(), kPacedCount, bare.CpuPerMessageUs());
  print("(m) TMQTTPort + 10 formulas:", viaPort.Rate(), offered2, viaPort.Lost(), kPacedCount,
        viaPort.CpuPerMessageUs());
  std::printf("lost by TMQTTPort at QoS 1: %ld; goal 0 (%s)\n", viaPort.Lost(), verdict(viaPort.Lost() == 0));
  out.Add("mqtt_qos1_paced_bare_subscriber", bare.Rate(), "messages/s", {{"offered", offered2}});
  out.Add("mqtt_qos1_paced_tmqttport_10_formulas", viaPort.Rate(), "messages/s", {{"offered", offered2}});
  out.Add("mqtt_qos1_lost_bare_subscriber", static_cast<double>(bare.Lost()), "messages");
  out.Add("mqtt_qos1_lost_tmqttport", static_cast<double>(viaPort.Lost()), "messages", {{"goal", 0}});

  TMXPort::ClearPorts();
  mosquitto_lib_cleanup();
  return 0;
}
