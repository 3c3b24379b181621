// The simulator's plain-line formats (--format lines|named) read by
// Meridax's own line reader, as a port set to "Zeilen" reads them: the
// values land on the channels the demo panel uses, the status word on its
// text channel, the sentences on the console, and answers amid the lines
// touch no channel. First the texts themselves, then the program over a
// pseudo-terminal, loopback UDP and a private MQTT broker.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimProtocol.h"
#include "link/LineReader.h"
#include "link/Terminal.h"
#include "support/Broker.h"
#include "support/MqttClient.h"
#include "support/SimProcess.h"
#include "tools/CoreApp.h"

namespace {

// Checks the simulator's plain and named lines in two stages. The SimLines tests call the sim
// functions directly, without starting the program: a LineBoard feeds the generated text to the
// line reader, and the test then compares channels, console lines and name table with what the
// same sim functions predict. The SimLinesProcess tests start the program, carry its output over
// UDP, a pseudo-terminal or a broker into the same kind of board, and send one instruction back
// while the values keep coming. The console sink keeps lines in arrival order, so a test can tell
// sentences and replies, which belong there, from values, which must not show up.
class ConsoleCapture : public TConsoleSink {
 public:
  void Process(std::string_view) override {}
  // The view is copied into a string, so a kept line does not depend on the caller's buffer.
  void Line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Meridax's side of a receiving port set to "Zeilen", without the port.
class LineBoard {
 public:
  // The format and the names are set before a byte is fed, since the reader works from this same
  // reading object. An empty names text pins nothing, and channels are then given out as the names
  // arrive.
  explicit LineBoard(const std::string& names = {}) {
    coreApp();
    terminal.Console = &console;
    reading.SetFormat(TReadFormat::Lines);
    reading.SetNamesText(names);
  }
  // Members are destroyed in reverse order, so console goes before terminal. The pointer is
  // cleared first, so that terminal is never left pointing at a dead sink.
  ~LineBoard() { terminal.Console = nullptr; }
  // The bytes may end anywhere, even inside a number. Each call opens a new decode session, so an
  // unfinished line can only survive in reader, which lives as long as the board.
  void Stream(const std::string& bytes) {
    TDecodeSession session(&terminal, this, nullptr);
    reader.FeedStream(bytes.data(), bytes.size(), session);
  }
  // For transports that deliver whole units, such as a datagram or an MQTT payload. One message
  // may hold several lines, as a tick with a sentence does.
  void Message(const std::string& bytes) {
    TDecodeSession session(&terminal, this, nullptr);
    reader.FeedMessage(bytes.data(), bytes.size(), session);
  }
  double Value(int channel) const { return terminal.Channels[static_cast<size_t>(channel)].Value; }
  std::string Text(int channel) const { return terminal.Channels[static_cast<size_t>(channel)].StringValue; }

  TTerminal terminal;
  TLineReading reading;
  // Declared after reading, because members are built in this order and the reader is handed that
  // object.
  TLineReader reader{reading};
  ConsoleCapture console;
};

// Gives the number a reader gets from text printed with two decimals: 35.3553 becomes 3536 / 100 =
// 35.36. Comparing with the unrounded wave would fail on the digits the text never carried.
double twoDecimals(double v) { return std::round(v * 100.0) / 100.0; }

TEST(SimLines, TextsOfOneTick) {
  // At 1.25 s: wave 1 at its peak, wave 3 at its peak, the counter at 41.
  EXPECT_EQ(sim::PlainLine(1.25, 41), "100.00,-35.36,10.00,0.71,41\n");
  EXPECT_EQ(sim::NamedLine(1.25, 41, false), "sinus1:100.00 sinus2:-35.36 sinus3:10.00 sinus4:0.71 zaehler:41\n");
  EXPECT_EQ(sim::NamedLine(1.25, 41, true),
            "sinus1:100.00 sinus2:-35.36 sinus3:10.00 sinus4:0.71 zaehler:41 status:bereit\n");
  EXPECT_EQ(sim::PlainLine(0.0, 0), "0.00,0.00,0.00,0.00,0\n");  // no "-0.00"
  EXPECT_EQ(sim::LineNamesTable(), "sinus1=1,sinus2=2,sinus3=3,sinus4=4,zaehler=5,status=7");
  // A digit, colon or equals sign could make a sentence look like a value or a named field, and it
  // would then not go to the console as plain text.
  for (uint64_t n = 0; n < 8; ++n) {
    const std::string s = sim::SentenceLine(n);
    EXPECT_EQ(s.find_first_of("0123456789:="), std::string::npos) << s;
    EXPECT_TRUE(s.ends_with('\n'));
  }
  // A sentence at every fifth second, the status once a second, before and
  // after: the ticks in between carry the values alone.
  EXPECT_EQ(sim::LineTick(sim::TFormat::Named, 10.0, 7, true).size(), 2u);
  EXPECT_EQ(sim::LineTick(sim::TFormat::Named, 11.0, 7, true).size(), 1u);
  EXPECT_TRUE(sim::LineTick(sim::TFormat::Named, 11.0, 7, true)[0].find("status:") != std::string::npos);
  EXPECT_TRUE(sim::LineTick(sim::TFormat::Named, 11.5, 7, false)[0].find("status:") == std::string::npos);
  // Ten seconds is a sentence tick as well, yet the plain format yields just its values line.
  EXPECT_EQ(sim::LineTick(sim::TFormat::Lines, 10.0, 7, true).size(), 1u);
  EXPECT_TRUE(sim::LineTick(sim::TFormat::Instructions, 10.0, 7, true).empty());
}

// Each tick read by the line reader, as a stream and as messages, with the
// names pinned as examples/lines.mrdx pins them and learned as they come.
TEST(SimLines, EveryFormatReadsAsIntendedLines) {
  struct Case {
    const char* what;
    sim::TFormat format;
    std::string names;          // pinned in the project
    std::vector<int> channels;  // of sinus1..4, zaehler, status (0: none)
    std::string namesAfter;     // the table after reading
  };
  // The two named cases differ in the status channel. Pinned, it stays on 7. Learned, names take
  // channels in order of arrival, so after sinus1 to sinus4 and zaehler it becomes the sixth and
  // lands on 6.
  const std::vector<Case> cases{
      {"lines", sim::TFormat::Lines, "", {1, 2, 3, 4, 5, 0}, ""},
      {"named, pinned", sim::TFormat::Named, sim::LineNamesTable(), {1, 2, 3, 4, 5, 7}, sim::LineNamesTable()},
      {"named, learned", sim::TFormat::Named, "", {1, 2, 3, 4, 5, 6},
       "sinus1=1,sinus2=2,sinus3=3,sinus4=4,zaehler=5,status=6"},
  };
  for (const Case& c : cases) {
    for (const bool asMessages : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (asMessages ? ", messages" : ", stream"));
      LineBoard board(c.names);
      size_t sentences = 0;
      uint64_t counter = 100;
      // 0.0, 5.0 and 6.0 are whole seconds and carry the status in the named format; 0.0 and 5.0
      // also bring a sentence, 6.0 does not. The other three ticks carry values alone.
      for (const double t : {0.0, 1.25, 3.7, 5.0, 6.0, 12.4}) {
        SCOPED_TRACE(t);
        const bool newSecond = t == std::floor(t);
        const std::vector<std::string> lines = sim::LineTick(c.format, t, ++counter, newSecond);
        std::string all;
        for (const std::string& line : lines) all += line;
        if (asMessages) {
          board.Message(all);
        } else {
          // A serial line hands over arbitrary pieces.
          board.Stream(all.substr(0, 7));
          // The cut after seven bytes falls inside a line: "0.00,0.00" splits within its second
          // number, and a named tick of values alone splits right after "sinus1:". The values only
          // come out right if the reader joins both pieces.
          board.Stream(all.substr(7));
        }
        for (int i = 0; i < sim::WaveCount; ++i)
          EXPECT_DOUBLE_EQ(board.Value(c.channels[static_cast<size_t>(i)]), twoDecimals(sim::WaveValue(i, t))) << i;
        EXPECT_EQ(board.Value(c.channels[4]), static_cast<double>(counter));
        if (c.channels[5] && newSecond) {
          EXPECT_EQ(board.Text(c.channels[5]), sim::StatusWord(t));
        }
        if (c.format == sim::TFormat::Named && newSecond && static_cast<uint64_t>(t) % 5 == 0) {
          // Console lines pile up over the ticks, so the count must grow by exactly one here. The
          // assertion also guards back() below against an empty list.
          ASSERT_EQ(board.console.lines.size(), ++sentences);
          // The sink gets the line without its newline, hence the one added. The sentence number
          // is the second divided by five: 0 gives sentence 0, 5 gives sentence 1.
          EXPECT_EQ(board.console.lines.back() + "\n", sim::SentenceLine(static_cast<uint64_t>(t) / 5));
        }
      }
      // Must run before the replies below, which clear the console. An extra line here would mean
      // that a values line was taken for text.
      EXPECT_EQ(board.console.lines.size(), sentences);
      EXPECT_EQ(board.reading.NamesText(), c.namesAfter);
      EXPECT_EQ(board.reading.FieldsDropped.load(), 0u);
      EXPECT_EQ(board.reading.LinesTooLong.load(), 0u);

      // Answers amid the lines keep their instruction form, each a line of
      // its own: the console shows them, no channel changes.
      std::vector<double> before;
      for (int channel = 0; channel <= 10; ++channel) before.push_back(board.Value(channel));
      const std::string named = c.names.empty() ? "" : board.Text(7);
      for (const char* received : {"#25STest;", "#13F1;", "#13F0;"}) {
        const auto parsed = sim::ParseInstruction(received);
        ASSERT_TRUE(parsed.has_value());
        for (const std::string& reply : sim::Replies(received, *parsed)) {
          // Cleared for each reply, so the comparison proves that this reply alone arrived, once
          // and unchanged.
          board.console.lines.clear();
          if (asMessages)
            board.Message(reply + "\n");
          else
            board.Stream(reply + "\n");
          EXPECT_EQ(board.console.lines, std::vector<std::string>{reply});
        }
      }
      for (int channel = 0; channel <= 10; ++channel) EXPECT_EQ(board.Value(channel), before[static_cast<size_t>(channel)]);
      if (!c.names.empty()) {
        EXPECT_EQ(board.Text(7), named);
      }
    }
  }
}

TEST(SimLines, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    sim::TFormat format;
    const char* error;  // a part of it
  };
  // For a refused command line the format is a mere placeholder and is not compared; only the
  // error text is. The last three are refused for combining a line format with an option that does
  // not go with it, although each option is well formed.
  const std::vector<Case> cases{
      {{"--udp", "15005"}, true, sim::TFormat::Instructions, ""},
      {{"--udp", "15005", "--format", "instructions"}, true, sim::TFormat::Instructions, ""},
      {{"--udp", "15005", "--format", "lines"}, true, sim::TFormat::Lines, ""},
      {{"--pty", "--format", "named", "--flow"}, true, sim::TFormat::Named, ""},
      {{"--mqtt", "1883", "--format", "named", "--mqtt-mode", "befehle"}, true, sim::TFormat::Named, ""},
      {{"--udp", "15005", "--format", "csv"}, false, {}, "instructions, lines or named"},
      {{"--udp", "15005", "--format"}, false, {}, "needs a value"},
      {{"--udp", "15005", "--format", "lines", "--offset", "20"}, false, {}, "Erster Kanal"},
      {{"--udp", "15005", "--format", "named", "--noise", "100"}, false, {}, "--noise"},
      {{"--mqtt", "1883", "--format", "lines", "--mqtt-mode", "kanal"}, false, {}, "--mqtt-mode kanal"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    sim::TOptions options;
    std::string error;
    EXPECT_EQ(sim::ParseOptions(c.args, options, error), c.ok) << error;
    if (c.ok)
      EXPECT_EQ(options.format, c.format);
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  for (const char* part : {"--format", "lines", "named", "sinus1:", "status:", "Zeilen", "examples/lines.mrdx"})
    EXPECT_NE(sim::Usage().find(part), std::string::npos) << part;
}

// The example panel pins the names the simulator prints to the channels of
// its instruments, on a UDP receive port reading lines.
TEST(SimLines, ExamplePanelPinsTheNames) {
  QFile f(QStringLiteral(MERIDAX_EXAMPLES "/lines.mrdx"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file is opened without text mode, so its CR LF line ends survive; the searches below
  // depend on them.
  const std::string text = f.readAll().toStdString();
  const size_t port = text.find("MXUDPRECV\r\n");
  ASSERT_NE(port, std::string::npos);
  // Cuts out this port's record up to the next line starting with MX, so a key of another element
  // cannot satisfy the checks. For a last record find returns npos, and substr then stops at the
  // end of the text.
  const std::string set = text.substr(port, text.find("\r\nMX", port + 1) - port);
  for (const std::string& key : std::vector<std::string>{"ip \"127.0.0.1\"", "format 1",
                                                         "channelNames \"" + sim::LineNamesTable() + "\""})
    EXPECT_NE(set.find(key), std::string::npos) << key << " in\n" << set;
}

// ---- the program ----

TEST(SimLinesProcess, NamedLinesOverLoopbackUdp) {
  coreApp();
  QUdpSocket app;  // the application's receive port
  ASSERT_TRUE(app.bind(QHostAddress::LocalHost, 0));
  // The application socket is bound first because its port number goes into the arguments.
  // Listening on 0 lets the system choose, so the test learns the port from the LISTEN line.
  Simulator sim({"--udp", QString("127.0.0.1:%1").arg(app.localPort()), "--listen", "0", "--rate", "50", "--format",
                 "named"});
  const auto listen = sim.waitForLine("LISTEN 127.0.0.1:");
  ASSERT_TRUE(listen.has_value()) << sim.seen().toStdString();
  ASSERT_TRUE(sim.waitForLine("READY").has_value());

  LineBoard board(sim::LineNamesTable());
  int datagrams = 0;
  bool answered = false;
  // Empties the socket before each short wait, and asks done() once more at the end, so a
  // condition met by the last datagrams counts even when the time is up.
  auto receive = [&](int ms, const std::function<bool()>& done) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
      while (app.hasPendingDatagrams()) {
        const std::string d = app.receiveDatagram().data().toStdString();
        ++datagrams;
        answered = answered || d == "#26STest;\n";
        EXPECT_TRUE(d.ends_with('\n')) << d;
        board.Message(d);
      }
      app.waitForReadyRead(50);
    }
    return done();
  };
  // The first second starts with a sentence; the status comes once a second.
  EXPECT_TRUE(receive(5000, [&] { return !board.console.lines.empty() && !board.Text(7).empty() && board.Value(5) > 10; }));
  EXPECT_EQ(board.console.lines.front(), "Sensor bereit");
  EXPECT_EQ(board.reading.NamesText(), sim::LineNamesTable());  // nothing new learned

  QUdpSocket out;
  out.writeDatagram("#25STest;", QHostAddress::LocalHost, listen->toUShort());
  EXPECT_TRUE(receive(5000, [&] { return answered; }));
  EXPECT_TRUE(sim.waitForLine("REPLY #26STest;").has_value());
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimLinesProcess, PlainLinesOverAPseudoTerminal) {
  coreApp();
  Simulator sim({"--pty", "--rate", "50", "--format", "lines"});
  const auto path = sim.waitForLine("PTY ");
  ASSERT_TRUE(path.has_value()) << sim.seen().toStdString();
  const int fd = ::open(path->toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Raw mode keeps the terminal layer from echoing the simulator's lines back to it as input and
  // from translating line ends.
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIFLUSH);

  LineBoard board;
  std::string got;
  // A poll time-out or an empty read goes back to the deadline check, so a silent simulator cannot
  // hang the test. The raw bytes are also kept in got, because the board no longer shows where a
  // line began and ended.
  auto readUntil = [&](const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) continue;
      got.append(buf, static_cast<size_t>(n));
      board.Stream(std::string(buf, static_cast<size_t>(n)));
    }
    return done();
  };
  const double start = [&] {
    readUntil([&] { return board.Value(5) > 0; });
    return board.Value(5);
  }();
  // The simulator was counting before the port was opened, so progress is measured from the first
  // counter seen. At 50 ticks a second, 20 more take about 0.4 s.
  EXPECT_TRUE(readUntil([&] { return board.Value(5) >= start + 20; }));
  EXPECT_TRUE(board.console.lines.empty());  // nothing but numbers

  const std::string hello = "#25SHallo;";
  ASSERT_EQ(::write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  // The newline on both sides shows that the reply stands on a line of its own and was not written
  // into the middle of a values line.
  EXPECT_TRUE(readUntil([&] { return got.find("\n#26SHallo;\n") != std::string::npos; }));
  const double counter = board.Value(5);
  EXPECT_TRUE(readUntil([&] { return board.Value(5) >= counter + 5; }));  // the lines go on undisturbed
  EXPECT_TRUE(std::find(board.console.lines.begin(), board.console.lines.end(), "#26SHallo;") !=
              board.console.lines.end());
  EXPECT_EQ(board.reading.FieldsDropped.load(), 0u);
  ::close(fd);
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimLinesProcess, NamedLinesThroughABroker) {
  if (!TestBroker::Available()) GTEST_SKIP() << "no mosquitto at " << TestBroker::Program();
  coreApp();
  TestBroker broker;
  ASSERT_TRUE(broker.Running());
  MqttClient watcher(broker.Port());
  ASSERT_TRUE(watcher.WaitConnected());
  // Subscribed before the simulator starts, so its first messages are not missed.
  ASSERT_TRUE(watcher.Subscribe("meridax/device"));
  Simulator sim({"--mqtt", QString("127.0.0.1:%1").arg(broker.Port()), "--rate", "50", "--format", "named"});
  ASSERT_TRUE(sim.waitForLine("MQTT CONNECTED").has_value()) << sim.seen().toStdString();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  LineBoard board(sim::LineNamesTable());
  size_t read = 0;
  while (std::chrono::steady_clock::now() < deadline && (board.Text(7).empty() || board.Value(5) < 60)) {
    const auto messages = watcher.Messages();
    // The index outlives the loop pass, so each message is fed to the board once although the list
    // is fetched anew every time.
    for (; read < messages.size(); ++read) board.Message(messages[read].payload);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(board.Value(5), 60);  // over a second of ticks
  EXPECT_FALSE(board.Text(7).empty());
  EXPECT_EQ(board.reading.NamesText(), sim::LineNamesTable());
  watcher.Publish("meridax/panel", "#25STest;");
  EXPECT_TRUE(sim.waitForLine("REPLY #26STest;").has_value());
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
