/*
 * Runs the simulator program as a child process and judges it from outside: by its output lines,
 * its exit code and the bytes it exchanges over a UDP socket or a pseudo-terminal. The two
 * streaming tests first wait for the line naming the port or terminal, known only at run time,
 * then trade instructions and end the program with a signal. Output is used up as it is read, so
 * waits must follow the order of printing; lines passed over stay in a list for later checks.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>
#include <map>
#include <optional>
#include <string>

#include "tools/CoreApp.h"

// The simulator program itself, over loopback UDP and a pseudo-terminal.

namespace {

class SimProcess {
 public:
  // A start that fails is not reported here; it shows up as a missing line in the first waitLine.
  explicit SimProcess(const QStringList& args) {
    coreApp();
    process_.setProgram(QStringLiteral(MERIDAX_SIM));
    process_.setArguments(args);
    process_.start();
    process_.waitForStarted(5000);
  }
  // A failed ASSERT leaves a test early, so a simulator still running is killed here and does not
  // outlive its test.
  ~SimProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // The rest of the first output line that begins with prefix, waiting at
  // most ms for it; lines before it are kept in seen.
  std::optional<QString> waitLine(const QString& prefix, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
      // Complete lines already buffered are used up before any waiting, so output that came during
      // an earlier step is still found.
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        seen << line;
        if (line.startsWith(prefix)) return line.mid(prefix.size());
      }
      // The wait also fails when the process ends, possibly with a last line just buffered; only
      // when no whole line is left does the search give up.
      if (deadline.hasExpired() || !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        if (!process_.canReadLine()) return std::nullopt;
      }
    }
  }

  // Sends the signal and returns the exit code (-1 if it did not end
  // normally within 5 s).
  int stopWith(int signal) {
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    // A process killed by the signal itself counts as a crash and gives -1, so a 0 shows that the
    // simulator caught the signal and shut down in order.
    if (!process_.waitForFinished(5000) || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }
  // For runs that end by themselves: no signal is sent, and -1 stands for still running after 5 s.
  int finish() {
    if (!process_.waitForFinished(5000)) return -1;
    return process_.exitCode();
  }
  QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
  // Takes only what waitLine has not consumed, since both read the same buffer.
  QString output() { return QString::fromUtf8(process_.readAllStandardOutput()); }

  QStringList seen;

 private:
  QProcess process_;
};

// Collects datagrams until done() says so or ms have passed.
template <class Done>
void receive(QUdpSocket& socket, int ms, Done&& done) {
  // A timeout is not reported to the caller, who has to check what done() recorded.
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    while (socket.hasPendingDatagrams()) {
      const QNetworkDatagram d = socket.receiveDatagram();
      if (done(d.data().toStdString())) return;
    }
    // At least 1 ms, as the deadline may pass between the loop's check and this call.
    socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
}

TEST(SimProcess, StreamsAndAnswersOverLoopbackUdp) {
  QUdpSocket app;  // plays the application's receive port
  coreApp();
  // Port 0 lets the system pick a free one. It is bound before the simulator starts because the
  // number goes on its command line.
  ASSERT_TRUE(app.bind(QHostAddress::LocalHost, 0));
  SimProcess sim({"--udp", QString("127.0.0.1:%1").arg(app.localPort()), "--listen", "0", "--rate", "50"});
  const auto listen = sim.waitLine("LISTEN 127.0.0.1:", 5000);
  ASSERT_TRUE(listen.has_value()) << sim.errors().toStdString();
  ASSERT_TRUE(sim.waitLine("READY", 5000).has_value());
  const quint16 simPort = listen->toUShort();
  // toUShort gives 0 for text that is no port number, so this catches that too.
  ASSERT_NE(simPort, 0);

  // Every channel of the stream arrives, in the board's number format.
  const QRegularExpression wave(R"(^#[1-4]F-?\d+,\d\d;$)");
  std::map<int, std::string> lastOf;
  bool formatsOk = true;
  receive(app, 5000, [&](const std::string& d) {
    // The whole channel number: the board's settings report on #41 and up.
    int channel = d.size() > 2 ? 0 : -1;
    // "#41F0,00;" gives 4, then 41. Going by the first digit alone it would pass for channel 4 and
    // fail the wave pattern.
    for (size_t i = 1; channel >= 0 && i < d.size() && d[i] >= '0' && d[i] <= '9'; ++i) channel = channel * 10 + (d[i] - '0');
    if (channel >= 1 && channel <= 4 && !wave.match(QString::fromStdString(d)).hasMatch()) formatsOk = false;
    lastOf[channel] = d;
    return lastOf.count(0) && lastOf.count(1) && lastOf.count(4) && lastOf.count(5) && lastOf.count(7);
  });
  EXPECT_TRUE(formatsOk);
  for (int channel : {0, 1, 2, 3, 4, 5, 7}) EXPECT_TRUE(lastOf.count(channel)) << "channel " << channel;
  EXPECT_TRUE(lastOf[0].ends_with("\\n;")) << lastOf[0];
  EXPECT_TRUE(lastOf[7].starts_with("#7S")) << lastOf[7];

  // Instructions sent to it are reported and answered on the app's port.
  QUdpSocket out;
  for (const char* instruction : {"#25STest;", "#13F1;", "no instruction", "#x;"})
    out.writeDatagram(instruction, QHostAddress::LocalHost, simPort);
  bool echoed = false, pressed = false;
  receive(app, 5000, [&](const std::string& d) {
    echoed = echoed || d == "#26STest;";
    pressed = pressed || d == "#8SGedrückt;";
    return echoed && pressed;
  });
  EXPECT_TRUE(echoed);
  EXPECT_TRUE(pressed);
  // "#x;" was sent last, so waiting for its line moves the earlier RECV and REPLY lines into seen,
  // where the next checks look.
  EXPECT_TRUE(sim.waitLine("IGNORED #x;", 5000).has_value());
  EXPECT_TRUE(sim.seen.contains("RECV #25STest;"));
  EXPECT_TRUE(sim.seen.contains("REPLY #26STest;"));
  EXPECT_TRUE(sim.seen.contains("RECV #13F1;"));

  EXPECT_EQ(sim.stopWith(SIGTERM), 0);
  EXPECT_TRUE(sim.waitLine("STOP", 1000).has_value());
}

TEST(SimProcess, SpeaksOverAPseudoTerminal) {
  SimProcess sim({"--pty", "--rate", "50"});
  const auto path = sim.waitLine("PTY ", 5000);
  ASSERT_TRUE(path.has_value()) << sim.errors().toStdString();
  const int fd = ::open(path->toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Raw mode, because a terminal in its usual mode holds input back until a newline, which
  // instructions lack, and echoes the stream back to the simulator.
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIFLUSH);

  // Reads until the text holds what is wanted, or 5 s have passed.
  std::string got;
  // got keeps growing across calls, so text that arrived while waiting for something else still
  // counts.
  auto readUntil = [&](const std::string& wanted) {
    QDeadlineTimer deadline(5000);
    while (got.find(wanted) == std::string::npos && !deadline.hasExpired()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got.find(wanted) != std::string::npos;
  };
  EXPECT_TRUE(readUntil("#5F"));
  EXPECT_TRUE(readUntil("#1F"));
  const std::string hello = "\r\n#25SHallo;";  // line noise before it is skipped
  ASSERT_EQ(::write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  EXPECT_TRUE(readUntil("#26SHallo;"));
  EXPECT_TRUE(sim.waitLine("RECV #25SHallo;", 5000).has_value());

  ::close(fd);
  EXPECT_EQ(sim.stopWith(SIGINT), 0);
}

TEST(SimProcess, RefusesToSendBeyondThisComputer) {
  SimProcess sim({"--udp", "192.168.2.7:15005"});
  EXPECT_EQ(sim.finish(), 2);
  EXPECT_TRUE(sim.errors().contains("not a loopback address"));
  // The process has ended by now, so this only looks through the output left behind.
  EXPECT_FALSE(sim.waitLine("READY", 100).has_value());
}

TEST(SimProcess, HelpNamesTheEchoSchemeAndThePosixOnlyPty) {
  SimProcess sim({"--help"});
  EXPECT_EQ(sim.finish(), 0);
  const QString help = sim.output();
  for (const char* part : {"--udp", "--listen", "--pty", "POSIX systems only", "--rate", "--noise", "NOISE DONE",
                           "--allow-remote", "\"#25STest;\" -> \"#26STest;\"", "#8SGedrückt;", "--mqtt-mode",
                           "--mqtt-listen", "MQTT LOST"})
    EXPECT_TRUE(help.contains(QString::fromUtf8(part))) << part;
}

}  // namespace
