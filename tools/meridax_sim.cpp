// meridax-sim: a stand-in for the device, so Meridax can be watched and
// driven without hardware. It streams values over UDP and/or a
// pseudo-terminal and answers what it receives (see --help). It only talks
// to this computer unless told otherwise.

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
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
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

// The simulated board: a clock that streams the values, and the links it
// streams over and listens on.
class TSimulator : public QObject {
 public:
  ~TSimulator() override { closePty(); }

  bool Start(const sim::TOptions& options, std::string& error) {
    options_ = options;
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
    noiseLeft_ = options_.noise;
    clock_.start();
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.start(std::max(1, static_cast<int>(std::lround(1000.0 / options_.rate))));
    say("READY");
    return true;
  }

 private:
  enum class Source { Udp, Pty };

  static std::string address(const QHostAddress& a) {
    const std::string text = a.toString().toStdString();
    return a.protocol() == QAbstractSocket::IPv6Protocol ? "[" + text + "]" : text;
  }

  void tick() {
    const double t = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    std::vector<std::string> out = sim::StreamTick(t, counter_++, options_.offset);
    const auto seconds = static_cast<uint64_t>(t);
    std::optional<std::string> console;
    if (seconds != lastConsoleSecond_) {
      lastConsoleSecond_ = seconds;
      if (ptyDropped_ != ptyDropsTold_) {
        ptyDropsTold_ = ptyDropped_;
        say("DROPPED " + std::to_string(ptyDropped_) + " bytes that nobody read from the pseudo-terminal");
      }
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
    for (const std::string& instruction : out) {
      const std::string noise = nextNoise();
      if (sender_) {
        sendUdp(instruction);
        if (!noise.empty()) sendUdp(noise);  // between the instructions, in datagrams of its own
      }
      if (ptyMaster_ >= 0 && !options_.flow) sendPty(instruction + noise);
      ++sent_;
    }
    for (const std::string& instruction : line) sendPty(instruction + nextNoise());
    if (options_.noise > 0 && noiseLeft_ == 0 && !noiseTold_) {
      noiseTold_ = true;
      say("NOISE DONE " + std::to_string(counter_ - 1));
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
    for (const std::string& reply : sim::Replies(text, *parsed, options_.offset)) {
      // Answers go back the way the instruction came; over UDP that is the
      // --udp destination (the application's receive port).
      if (source == Source::Pty) {
        sendPty(reply);
      } else if (sender_) {
        sendUdp(reply);
      } else {
        continue;
      }
      say("REPLY " + reply);
    }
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
  uint64_t ptyCounter_ = 0;  // with --flow: the stream on the line, which pauses
  uint64_t sent_ = 0;
  uint64_t lastConsoleSecond_ = UINT64_MAX;

  std::unique_ptr<QUdpSocket> sender_;
  QHostAddress destination_;
  std::unique_ptr<QUdpSocket> listener_;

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
