// meridax-sim: a stand-in for the device, so Meridax can be watched and
// driven without hardware. It streams values over UDP, a pseudo-terminal
// and/or an MQTT broker and answers what it receives (see --help). It only
// talks to this computer unless told otherwise.

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#endif

#include "SimProtocol.h"

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void onStopSignal(int) { stopRequested.store(true); }

// One line on standard output, flushed at once: tests and scripts read it
// while the simulator runs.
void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The link to an MQTT broker. A thread of its own runs libmosquitto's loop
// and, when the broker is away or goes away, tries again 1 s and doubling up
// to 30 s apart, telling the outage once. What it receives, and its status
// lines, wait in order in a bounded, mutex-guarded inbox that the
// simulator's thread empties every 10 ms, so one thread writes standard
// output and handles instructions (and the thread sanitizer sees the
// hand-over, which it would not through Qt's posted events).
class TMqttLink : public QObject {
 public:
  using Receiver = std::function<void(const std::string& topic, const std::string& payload)>;

  ~TMqttLink() override {
    if (!client_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
  }

  bool Start(const sim::TOptions& options, Receiver receiver, std::string& error) {
    options_ = options;
    receiver_ = std::move(receiver);
    mosquitto_lib_init();
    const std::string id = "meridax-sim-" + std::to_string(::getpid());
    client_ = mosquitto_new(id.c_str(), true, this);
    if (!client_) {
      mosquitto_lib_cleanup();
      error = "cannot create an MQTT client";
      return false;
    }
    // Publish is called from the simulator's thread while the loop runs.
    mosquitto_threaded_set(client_, true);
    // Version 5 for "no local": a --mqtt-listen filter that covers its own
    // topic must not feed its answers back to it without end.
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) { link(self)->connected(rc); });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int count, const int* granted) {
      link(self)->subscribed(count > 0 ? granted[0] : 128);
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      link(self)->received(m);
    });
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int) { --link(self)->pending_; });
    const sim::TDestination& broker = *options_.mqtt;
    say("MQTT " + (broker.host.find(':') != std::string::npos ? "[" + broker.host + "]" : broker.host) + ":" +
        std::to_string(broker.port));
    connect(&poll_, &QTimer::timeout, this, [this] { drain(); });
    poll_.start(10);
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // Publishes while the broker is there; otherwise the messages are gone,
  // as a board's values are while nobody takes them.
  void Publish(const std::vector<sim::TMqttMessage>& messages) {
    for (const sim::TMqttMessage& m : messages) {
      if (!up_) return;
      // A broker that stops taking messages must not grow the client's
      // queue without end.
      if (pending_ >= kMaxPending) {
        ++droppedOut_;
        continue;
      }
      ++pending_;
      if (mosquitto_publish(client_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()), m.payload.data(),
                            options_.mqttQos, false) != MOSQ_ERR_SUCCESS)
        --pending_;
    }
  }

  // Tells messages left out since the last call, if any.
  void TellDrops() {
    uint64_t in = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      in = droppedIn_;
    }
    const uint64_t out = droppedOut_;
    if (in == droppedInTold_ && out == droppedOutTold_) return;
    droppedInTold_ = in;
    droppedOutTold_ = out;
    say("MQTT DROPPED " + std::to_string(in) + " received, " + std::to_string(out) + " to send");
  }

 private:
  static constexpr int kKeepAliveSeconds = 15;
  static constexpr int kFirstPauseMs = 1000;
  static constexpr int kLastPauseMs = 30000;
  static constexpr auto kAnswerTimeout = std::chrono::seconds(10);
  static constexpr size_t kMaxInbox = 10000;
  static constexpr int64_t kMaxPending = 10000;

  // A message, or a status line to say.
  struct TArrival {
    bool statusLine;
    std::string topic;
    std::string text;  // the payload or the line
  };

  static TMqttLink* link(void* self) { return static_cast<TMqttLink*>(self); }

  static std::string reason(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
  }

  // ---- on the link's thread ----

  // Connects, serves the connection, and after a failure or a loss waits
  // and tries again, until the stop.
  void run() {
    const sim::TDestination& broker = *options_.mqtt;
    int pauseMs = kFirstPauseMs;
    bool told = false;  // the current outage is on standard output
    bool first = true;
    while (!stopping()) {
      int rc = first ? mosquitto_connect_async(client_, broker.host.c_str(), broker.port, kKeepAliveSeconds)
                     : mosquitto_reconnect_async(client_);
      first = false;
      const auto attempt = std::chrono::steady_clock::now();
      bool wasUp = false;
      while (rc == MOSQ_ERR_SUCCESS && !stopping()) {
        rc = mosquitto_loop(client_, 100, 1);
        wasUp = wasUp || up_;
        // A broker that takes the connection but never answers.
        if (rc == MOSQ_ERR_SUCCESS && !wasUp && std::chrono::steady_clock::now() - attempt > kAnswerTimeout)
          rc = MOSQ_ERR_NO_CONN;
      }
      if (stopping()) break;
      const std::string why = reason(rc);  // before anything else touches errno
      up_ = false;
      if (wasUp) {
        pauseMs = kFirstPauseMs;
        told = false;
      }
      if (!told) post("MQTT LOST " + why);
      told = true;
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::milliseconds(pauseMs), [this] { return stop_; })) break;
      pauseMs = std::min(pauseMs * 2, kLastPauseMs);
    }
    up_ = false;
    mosquitto_disconnect(client_);
    for (int i = 0; i < 5 && mosquitto_loop(client_, 10, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
  }

  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  // A status line, said on the simulator's thread.
  void post(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    inbox_.push_back({true, {}, std::move(line)});
  }

  void connected(int rc) {
    if (rc != 0) {
      post("MQTT REFUSED " + std::string(mosquitto_reason_string(rc)));
      return;
    }
    pending_ = 0;  // what was queued before a loss is gone or goes out again now
    up_ = true;
    const int sub = mosquitto_subscribe_v5(client_, nullptr, options_.mqttListen.c_str(), options_.mqttQos,
                                           MQTT_SUB_OPT_NO_LOCAL, nullptr);
    if (sub != MOSQ_ERR_SUCCESS) post("MQTT REFUSED subscribing to " + options_.mqttListen + ": " + reason(sub));
  }

  void subscribed(int granted) {
    if (granted >= 128)
      post("MQTT REFUSED subscribing to " + options_.mqttListen + ": " + mosquitto_reason_string(granted));
    else
      post("MQTT CONNECTED " + options_.mqttListen);
  }

  void received(const mosquitto_message* m) {
    if (!m || !m->topic) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (inbox_.size() >= kMaxInbox) {
      ++droppedIn_;
      return;
    }
    inbox_.push_back({false, m->topic, std::string(static_cast<const char*>(m->payload),
                                                   m->payloadlen > 0 ? static_cast<size_t>(m->payloadlen) : 0)});
  }

  // ---- on the simulator's thread ----

  void drain() {
    std::deque<TArrival> arrivals;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      arrivals.swap(inbox_);
    }
    for (const TArrival& a : arrivals) {
      if (a.statusLine)
        say(a.text);
      else
        receiver_(a.topic, a.text);
    }
  }

  sim::TOptions options_;
  Receiver receiver_;
  mosquitto* client_ = nullptr;
  std::atomic<bool> up_{false};
  std::atomic<int64_t> pending_{0};  // published, not yet handed to the broker
  std::atomic<uint64_t> droppedOut_{0};
  uint64_t droppedOutTold_ = 0;
  uint64_t droppedInTold_ = 0;
  QTimer poll_;
  std::thread thread_;
  std::mutex mutex_;  // guards the three below
  std::condition_variable wake_;
  bool stop_ = false;
  std::deque<TArrival> inbox_;
  uint64_t droppedIn_ = 0;
};

// The simulated board: a clock that streams the values, and the links it
// streams over and listens on.
class TSimulator : public QObject {
 public:
  ~TSimulator() override { closePty(); }

  bool Start(const sim::TOptions& options, std::string& error) {
    options_ = options;
    settings_ = sim::TBoardSettings(options_.offset);
    if (options_.pty && !openPty(error)) return false;
    if (options_.listen && !openListener(*options_.listen, error)) return false;
    if (options_.udp) {
      const std::string& host = options_.udp->host;
      destination_ = host == "localhost" ? QHostAddress(QHostAddress::LocalHost)
                                         : QHostAddress(QString::fromStdString(host));
      sender_ = std::make_unique<QUdpSocket>();
      sender_->setProxy(QNetworkProxy::NoProxy);
      say("UDP " + address(destination_) + ":" + std::to_string(options_.udp->port));
    }
    if (options_.mqtt) {
      mqtt_ = std::make_unique<TMqttLink>();
      if (!mqtt_->Start(options_, [this](const std::string& topic, const std::string& payload) {
            receiveMqtt(topic, payload);
          }, error))
        return false;
    }
    noiseLeft_ = options_.noise;
    clock_.start();
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.start(std::max(1, static_cast<int>(std::lround(1000.0 / options_.rate))));
    say("READY");
    return true;
  }

 private:
  enum class Source { Udp, Pty, Mqtt };

  static std::string address(const QHostAddress& a) {
    const std::string text = a.toString().toStdString();
    return a.protocol() == QAbstractSocket::IPv6Protocol ? "[" + text + "]" : text;
  }

  void tick() {
    const double t = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    const auto seconds = static_cast<uint64_t>(t);
    const bool newSecond = seconds != lastConsoleSecond_;
    if (newSecond) {
      lastConsoleSecond_ = seconds;
      if (ptyDropped_ != ptyDropsTold_) {
        ptyDropsTold_ = ptyDropped_;
        say("DROPPED " + std::to_string(ptyDropped_) + " bytes that nobody read from the pseudo-terminal");
      }
      if (mqtt_) mqtt_->TellDrops();
    }
    if (options_.format != sim::TFormat::Instructions) {
      tickLines(t, newSecond);
      return;
    }
    std::vector<std::string> out = sim::StreamTick(t, counter_++, options_.offset);
    for (std::string& report : settings_.Tick(t)) out.push_back(std::move(report));
    std::optional<std::string> console;
    if (newSecond) {
      console = sim::ConsoleLine(seconds, sent_);
      out.push_back(*console);
    }
    // With the handshake the line has a stream of its own, which pauses
    // while the line is full and goes on where it stopped.
    std::vector<std::string> line;
    if (ptyMaster_ >= 0 && options_.flow) {
      flushPty();
      if (ptyOut_.empty()) {
        line = sim::StreamTick(t, ptyCounter_++, options_.offset);
        if (console) line.push_back(*console);
      }
    }
    std::vector<std::string> message;  // over MQTT
    for (const std::string& instruction : out) {
      const std::string noise = nextNoise();
      if (sender_) {
        sendUdp(instruction);
        if (!noise.empty()) sendUdp(noise);  // between the instructions, in datagrams of its own
      }
      if (ptyMaster_ >= 0 && !options_.flow) sendPty(instruction + noise);
      if (mqtt_) message.push_back(options_.mqttMode == sim::TMqttMode::Befehle ? instruction + noise : instruction);
      ++sent_;
    }
    if (mqtt_) mqtt_->Publish(sim::MqttMessages(options_.mqttMode, options_.mqttTopic, message));
    for (const std::string& instruction : line) sendPty(instruction + nextNoise());
    if (options_.noise > 0 && noiseLeft_ == 0 && !noiseTold_) {
      noiseTold_ = true;
      say("NOISE DONE " + std::to_string(counter_ - 1));
    }
  }

  // --format lines or named: each line is a datagram of its own over UDP,
  // one message over MQTT holds the tick's lines, and the pseudo-terminal
  // gets them as they are (LF at the end of each).
  void tickLines(double t, bool newSecond) {
    const std::vector<std::string> lines = sim::LineTick(options_.format, t, counter_++, newSecond);
    std::string message;
    for (const std::string& line : lines) {
      if (sender_) sendUdp(line);
      if (ptyMaster_ >= 0 && !options_.flow) sendPty(line);
      message += line;
      ++sent_;
    }
    if (mqtt_ && !message.empty()) mqtt_->Publish({{options_.mqttTopic, message}});
    if (ptyMaster_ >= 0 && options_.flow) {
      flushPty();
      if (ptyOut_.empty())
        for (const std::string& line : sim::LineTick(options_.format, t, ptyCounter_++, newSecond)) sendPty(line);
    }
  }

  // The noise after the next instruction. A pseudo-terminal that has not
  // taken the last bytes yet gets none, so the noise goes into a line that
  // is being read.
  std::string nextNoise() {
    if (noiseLeft_ == 0 || (ptyMaster_ >= 0 && !ptyOut_.empty())) return {};
    std::string noise = sim::NoiseChunk(noiseRandom_, noiseLeft_);
    noiseLeft_ -= noise.size();
    return noise;
  }

  void handle(const std::string& text, Source source) {
    const auto parsed = sim::ParseInstruction(text);
    if (!parsed) {
      say("IGNORED " + text);
      return;
    }
    say("RECV " + text);
    settings_.Take(*parsed, static_cast<double>(clock_.nsecsElapsed()) / 1e9);
    for (const std::string& reply : sim::Replies(text, *parsed, options_.offset)) {
      // Answers go back the way the instruction came; over UDP that is the
      // --udp destination (the application's receive port). Amid plain
      // lines an answer is a line of its own.
      const std::string framed = options_.format == sim::TFormat::Instructions ? reply : reply + "\n";
      if (source == Source::Pty) {
        sendPty(framed);
      } else if (source == Source::Mqtt) {
        mqtt_->Publish(sim::MqttMessages(options_.mqttMode, options_.mqttTopic, {framed}));
      } else if (sender_) {
        sendUdp(framed);
      } else {
        continue;
      }
      say("REPLY " + reply);
    }
  }

  // MQTT: a message never continues another. In mode kanal its topic
  // names the channel.
  void receiveMqtt(const std::string& topic, const std::string& payload) {
    if (options_.mqttMode == sim::TMqttMode::Befehle) {
      sim::TFramer framer;
      for (const std::string& text : framer.Feed(payload)) handle(text, Source::Mqtt);
      return;
    }
    if (const auto text = sim::InstructionFromChannelMessage(topic, payload)) {
      handle(*text, Source::Mqtt);
      return;
    }
    std::string shown = topic + " " + payload.substr(0, sim::MaxInstruction);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    say("IGNORED " + shown);
  }

  // UDP: every instruction is one datagram.
  bool openListener(uint16_t port, std::string& error) {
    listener_ = std::make_unique<QUdpSocket>();
    listener_->setProxy(QNetworkProxy::NoProxy);
    if (!listener_->bind(QHostAddress::LocalHost, port)) {
      error = "cannot receive on 127.0.0.1:" + std::to_string(port) + ": " + listener_->errorString().toStdString();
      return false;
    }
    connect(listener_.get(), &QUdpSocket::readyRead, this, [this] {
      while (listener_->hasPendingDatagrams()) {
        const QNetworkDatagram d = listener_->receiveDatagram();
        sim::TFramer framer;  // a datagram never continues another
        for (const std::string& text : framer.Feed(std::string_view(d.data().constData(), d.data().size())))
          handle(text, Source::Udp);
      }
    });
    say("LISTEN 127.0.0.1:" + std::to_string(listener_->localPort()));
    return true;
  }

  void sendUdp(const std::string& bytes) {
    static_assert(sim::MaxNoiseChunk <= 65000, "a noise chunk must fit into one datagram");
    sender_->writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), destination_, options_.udp->port);
  }

#ifndef _WIN32
  // Pseudo-terminal: the application opens the slave side as a serial
  // port, the simulator speaks on the master side. The simulator keeps the
  // slave open itself, so the line survives the application closing and
  // reopening it.
  bool openPty(std::string& error) {
    char name[256] = {};
    if (::openpty(&ptyMaster_, &ptySlave_, name, nullptr, nullptr) != 0) {
      error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    termios t{};
    ::tcgetattr(ptySlave_, &t);
    ::cfmakeraw(&t);  // no echo, no line editing: bytes pass unchanged
    ::tcsetattr(ptySlave_, TCSANOW, &t);
    ::fcntl(ptyMaster_, F_SETFL, ::fcntl(ptyMaster_, F_GETFL) | O_NONBLOCK);
    ptyMoved_.start();
    ptyNotifier_ = std::make_unique<QSocketNotifier>(ptyMaster_, QSocketNotifier::Read);
    connect(ptyNotifier_.get(), &QSocketNotifier::activated, this, [this] { receivePty(); });
    say(std::string("PTY ") + name);
    return true;
  }

  void receivePty() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(ptyMaster_, buf, sizeof buf);
      if (n <= 0) break;
      for (const std::string& text : ptyFramer_.Feed(std::string_view(buf, static_cast<size_t>(n))))
        handle(text, Source::Pty);
    }
  }

  // What the line does not take now waits here, in order, for the next
  // tick: a reader that lags (a busy computer) loses nothing. Without the
  // handshake, a line that has taken nothing for a second is not being read
  // (no application has the port open): what waits, here and in the line,
  // is stale then and is dropped, as on a serial line with nobody
  // listening. With it the board waits as long as it takes.
  void sendPty(const std::string& bytes) {
    ptyOut_ += bytes;
    flushPty();
  }

  void flushPty() {
    while (!ptyOut_.empty()) {
      const ssize_t n = ::write(ptyMaster_, ptyOut_.data(), ptyOut_.size());
      if (n > 0) {
        ptyOut_.erase(0, static_cast<size_t>(n));
        ptyMoved_.start();
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // full (EAGAIN): the next tick tries again
      }
    }
    if (!ptyOut_.empty() && !options_.flow && ptyMoved_.hasExpired(1000)) {
      int unread = 0;
      ::ioctl(ptySlave_, FIONREAD, &unread);
      ptyDropped_ += ptyOut_.size() + static_cast<uint64_t>(std::max(unread, 0));
      ::tcflush(ptySlave_, TCIFLUSH);
      ptyOut_.clear();
      ptyMoved_.start();
    }
  }

  void closePty() {
    ptyNotifier_.reset();
    if (ptyMaster_ >= 0) ::close(ptyMaster_);
    if (ptySlave_ >= 0) ::close(ptySlave_);
    ptyMaster_ = ptySlave_ = -1;
  }
#else
  bool openPty(std::string& error) {
    error = "--pty needs a POSIX system; on Windows use --udp and --listen";
    return false;
  }
  void sendPty(const std::string&) {}
  void flushPty() {}
  void closePty() {}
#endif

  sim::TOptions options_;
  QElapsedTimer clock_;
  QTimer ticker_;
  uint64_t counter_ = 0;
  sim::TBoardSettings settings_{0};
  uint64_t ptyCounter_ = 0;  // with --flow: the stream on the line, which pauses
  uint64_t sent_ = 0;
  uint64_t lastConsoleSecond_ = UINT64_MAX;

  std::unique_ptr<QUdpSocket> sender_;
  QHostAddress destination_;
  std::unique_ptr<QUdpSocket> listener_;
  std::unique_ptr<TMqttLink> mqtt_;

  int ptyMaster_ = -1;
  int ptySlave_ = -1;
  std::unique_ptr<QSocketNotifier> ptyNotifier_;
  sim::TFramer ptyFramer_;
  std::string ptyOut_;
  QElapsedTimer ptyMoved_;  // since the line last took bytes
  uint64_t ptyDropped_ = 0;
  uint64_t ptyDropsTold_ = 0;

  std::mt19937 noiseRandom_{sim::NoiseSeed};
  uint64_t noiseLeft_ = 0;
  bool noiseTold_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  sim::TOptions options;
  std::string error;
  if (!sim::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "meridax-sim: %s\n(meridax-sim --help shows the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(sim::Usage().c_str(), stdout);
    return 0;
  }

  QCoreApplication app(argc, argv);
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);  // a reader of our output that went away is not a reason to die
#endif

  TSimulator simulator;
  if (!simulator.Start(options, error)) {
    std::fprintf(stderr, "meridax-sim: %s\n", error.c_str());
    return 1;
  }
  // The signal handler only sets a flag; the event loop looks at it.
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
    if (!stopRequested.load()) return;
    say("STOP");
    QCoreApplication::quit();
  });
  stopWatch.start(50);
  return app.exec();
}
