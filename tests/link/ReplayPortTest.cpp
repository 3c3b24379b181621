// The replay port: a capture played into the decoder at full speed and
// paced on a fake clock, beside a real port, with its start offset and
// loop, damage mid-file and files that cannot be played.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/MonitorLog.h"
#include "link/ReplayPort.h"
#include "link/UDPPorts.h"
#include "support/EngineFixture.h"
#include "support/LinkLog.h"

namespace {

// Time moves only when the replay sleeps.
class FakeClock : public TReplayClock {
 public:
  int64_t NowMicros() override { return now.load(); }
  void SleepFor(int64_t micros) override { now.fetch_add(micros); }
  std::atomic<int64_t> now{5'000'000};  // anywhere: the replay counts from its start
};

// The console lines with the fake time each arrived at.
class ConsoleLog : public TConsoleSink {
 public:
  explicit ConsoleLog(FakeClock* clock = nullptr) : clock_(clock) {}
  void Process(std::string_view text) override { add("P:" + std::string(text)); }
  void Line(std::string_view line) override { add(std::string(line)); }
  std::vector<std::pair<std::string, int64_t>> Taken() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void add(std::string s) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(std::move(s), clock_ ? clock_->now.load() : 0);
  }
  FakeClock* clock_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, int64_t>> lines_;
};

const std::string Header = "MXCAP 1 2026-12-17T21:30:00.123+01:00 demo.mrdx\n";

class ReplayPortTest : public ::testing::Test {
 protected:
  void SetUp() override { terminal.Console = &console; }
  void TearDown() override {
    terminal.Disconnect();
    TMXPort::ClearPorts();
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string p = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  TReplayPort* replayOf(const std::string& bytes, int32_t speed, std::shared_ptr<TReplayClock> clock = nullptr) {
    TReplayPort* port = TReplayPort::ElemCreate();
    port->SetFile(write("capture-" + std::to_string(TMXPort::PortList.size()) + ".mxcap", bytes));
    port->SetSpeed(speed);
    port->Clock = std::move(clock);
    return port;
  }
  template <class Cond>
  bool waitFor(Cond cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  int argc = 1;
  char arg0[8] = "test";
  char* argv[1] = {arg0};
  QCoreApplication app{argc, argv};
  QTemporaryDir dir;
  TTerminal terminal;
  ConsoleLog console;
};

// As fast as possible, beside a real port that stays open: every channel
// ends with its last captured value, formulas run on each, console lines
// arrive in order, and what was sent in the capture is shown, not sent.
TEST_F(ReplayPortTest, FastestReplayLeavesEveryChannelAsCaptured) {
  std::string file = Header + "P 1 UDP-Empfang 127.0.0.1:15005\nP 2 Serielle Schnittstelle COM5\n";
  const int count = 5000;
  for (int i = 0; i < count; ++i) {
    file += std::to_string(i * 1000) + " 1 E #5F" + std::to_string(i) + ",5;\n";
    if (i % 100 == 0) file += std::to_string(i * 1000) + " 2 E #7SZustand " + std::to_string(i) + ";\n";
    if (i % 1000 == 0) file += std::to_string(i * 1000) + " 0 S #20F1;\n";
    if (i % 2500 == 0) file += std::to_string(i * 1000) + " 2 K Zeile " + std::to_string(i) + "\n";
  }
  TestElement doubled("#5*2");
  CompileAndInit(terminal);

  TMonitorLog monitor;
  TUDPSend* beside = TUDPSend::ElemCreate();  // to a loopback port nobody listens on
  beside->SetIP("127.0.0.1");
  beside->SetPort("9");
  TReplayPort* port = replayOf(file, replay::Fastest);
  TMXPort::ChooseTermPort(port);
  TMXPort::SetTermOn(true);
  LinkLog log(port);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  ASSERT_TRUE(waitFor([&] { return port->Finished(); }));
  TMXPort::SetTermOn(false);

  EXPECT_EQ(ChannelValue(terminal, 5), count - 0.5);
  EXPECT_EQ(doubled.GetResultValue(), 2 * (count - 0.5));
  EXPECT_EQ(doubled.calculations.load(), count);
  EXPECT_EQ(ChannelText(terminal, 7), "Zustand 4900");
  EXPECT_EQ(port->Fed(), static_cast<uint64_t>(count + count / 100 + count / 1000 + 2));
  const auto lines = console.Taken();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, "Zeile 0");
  EXPECT_EQ(lines[1].first, "Zeile 2500");
  EXPECT_EQ(ChannelValue(terminal, 20), 0.0);  // sent, not received

  // The link stays up at the end and the port says why it is quiet.
  EXPECT_TRUE(terminal.Connected);
  EXPECT_TRUE(beside->Connected);
  EXPECT_EQ(log.State(), TLinkEvent::TState::Up);
  EXPECT_EQ(log.Count("Ende der Wiedergabe"), 1);
  EXPECT_EQ(log.Last().Note, port->Describe() + ": Ende der Wiedergabe");

  // The monitor shows the sent instructions as sent.
  TMonitorLog::TCursor cursor;
  std::vector<TMonitorLog::TChunk> chunks;
  std::string bytes;
  bool restart = false;
  ASSERT_TRUE(monitor.Take(cursor, 1 << 20, 1 << 16, chunks, bytes, restart));
  int sent = 0;
  for (const auto& c : chunks)
    if (c.Dir == TMonitorLog::TDir::Sent) {
      EXPECT_EQ(bytes.substr(c.Begin, c.Size), "#20F1;");
      ++sent;
    }
  EXPECT_EQ(sent, count / 1000);
}

// Paced replays on a fake clock: each line arrives at its captured time
// divided by the speed, counted from the start offset; lines before the
// offset are skipped.
TEST_F(ReplayPortTest, PacedReplayKeepsTheCapturedSpacing) {
  const std::string file = Header + "P 1 Test\n" +
                           "0 1 K a\n"
                           "400000 1 K b\n"
                           "400000 1 K c\n"
                           "1250000 1 K d\n"
                           "3000000 1 K e\n"
                           "3000001 1 K f\n"
                           "7000000 1 K g\n";
  const std::vector<std::pair<std::string, int64_t>> captured = {
      {"a", 0}, {"b", 400000}, {"c", 400000}, {"d", 1250000}, {"e", 3000000}, {"f", 3000001}, {"g", 7000000}};
  struct Case {
    int32_t speed;
    double factor;
    double offsetSeconds;
  } cases[] = {{replay::Normal, 1.0, 0}, {replay::Tenfold, 10.0, 0}, {replay::Tenth, 0.1, 0}, {replay::Normal, 1.0, 1.0}};
  for (const Case& c : cases) {
    auto clock = std::make_shared<FakeClock>();
    ConsoleLog lines(clock.get());
    terminal.Console = &lines;
    TReplayPort* port = replayOf(file, c.speed, clock);
    port->SetOffset(c.offsetSeconds);
    const int64_t start = clock->now.load();
    terminal.Connect();
    ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
    ASSERT_TRUE(waitFor([&] { return port->Finished(); }));
    terminal.Disconnect();
    TMXPort::DestroyPort(port);

    std::vector<std::pair<std::string, int64_t>> expected;
    const auto offset = static_cast<int64_t>(c.offsetSeconds * 1e6);
    for (const auto& [line, us] : captured)
      if (us >= offset) expected.emplace_back(line, static_cast<int64_t>(static_cast<double>(us - offset) / c.factor));
    const auto taken = lines.Taken();
    ASSERT_EQ(taken.size(), expected.size()) << "speed " << c.speed;
    for (size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(taken[i].first, expected[i].first);
      EXPECT_NEAR(static_cast<double>(taken[i].second - start), static_cast<double>(expected[i].second), 1000.0)
          << "speed " << c.speed << " line " << taken[i].first;
    }
    terminal.Console = &console;
  }
}

// With the loop on, the capture starts again at its end until the link
// closes; a real 1x replay paces on the steady clock and stops at once.
TEST_F(ReplayPortTest, LoopPlaysAgainUntilDisconnected) {
  const std::string file = Header + "P 1 Test\n0 1 E #5F1;\n100000 1 E #5F2;\n200000 1 K Runde\n";
  auto clock = std::make_shared<FakeClock>();
  TReplayPort* port = replayOf(file, replay::Normal, clock);
  port->SetLoop(true);
  terminal.Connect();
  ASSERT_TRUE(waitFor([&] { return console.Taken().size() >= 5; }));
  EXPECT_FALSE(port->Finished());
  terminal.Disconnect();
  // Ended anywhere in a pass (a new one begins at once with the first
  // line): the channel holds one of the captured values, after at least
  // two passes.
  const double last = ChannelValue(terminal, 5);
  EXPECT_TRUE(last == 1.0 || last == 2.0) << last;
  EXPECT_GE(port->Fed(), 4u);

  // The steady clock: a long pause in the capture does not hold "Trennen".
  TReplayPort* slow = replayOf(Header + "P 1 Test\n0 1 E #6F1;\n600000000 1 E #6F2;\n", replay::Tenth);
  terminal.Connect();
  ASSERT_TRUE(waitFor([&] { return slow->Fed() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  terminal.Disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(ChannelValue(terminal, 6), 1.0);
}

// Damage mid-file: the lines before it are played, the note names the
// line and the reason, and the link stays up.
TEST_F(ReplayPortTest, DamageMidFileIsPlayedUpToAndTold) {
  const std::string file = Header + "P 1 Test\n0 1 E #5F1;\n10 1 E #5F2;\n20 1 Q #5F3;\n30 1 E #5F4;\n";
  TReplayPort* port = replayOf(file, replay::Fastest);
  LinkLog log(port);
  terminal.Connect();
  ASSERT_TRUE(waitFor([&] { return port->Finished(); }));
  EXPECT_EQ(ChannelValue(terminal, 5), 2.0);
  EXPECT_EQ(log.Count("Zeile 5: unbekannte Kennung"), 1);
  EXPECT_EQ(log.Last().Reason, "Ende der Wiedergabe (Zeile 5: unbekannte Kennung)");
  EXPECT_EQ(log.State(), TLinkEvent::TState::Up);
  EXPECT_TRUE(terminal.Connected);
}

// Lines near the 1 MiB limit: an instruction that long is none (ignored, as
// a link would never frame it), a console line reaches the console cut to
// 64 KiB, and what follows them plays.
TEST_F(ReplayPortTest, HugeLinesAreCutOrIgnored) {
  const std::string huge(1000 * 1000, 'x');
  const std::string file = Header + "P 1 Test\n0 1 E #5S" + huge + ";\n1 1 K " + huge + "\n2 1 E #5F7;\n";
  TReplayPort* port = replayOf(file, replay::Fastest);
  terminal.Connect();
  ASSERT_TRUE(waitFor([&] { return port->Finished(); }));
  EXPECT_EQ(ChannelText(terminal, 5), "");
  EXPECT_EQ(ChannelValue(terminal, 5), 7.0);
  const auto lines = console.Taken();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, std::string(64 * 1024, 'x'));
}

// "Verbinden" fails with the reason for a capture that cannot be played.
TEST_F(ReplayPortTest, UnplayableFilesFailTheConnection) {
  struct Case {
    std::string file;  // "" : no name at all; starting with "/": as it is
    std::string reason;
  } cases[] = {
      {"", "Keine Mitschnitt-Datei angegeben"},
      {"/nonexistent/folder/x.mxcap", "Datei nicht gefunden"},
      {"MXNUMERICDISP\r\n", "Keine Mitschnitt-Datei (erste Zeile ist nicht „MXCAP 1 …“)"},
      {"MXCAP 7 2026-01-01T00:00:00.000+00:00 -\n", "Mitschnitt-Format 7 wird nicht unterstützt (erste Zeile)"},
  };
  for (const Case& c : cases) {
    TReplayPort* port = TReplayPort::ElemCreate();
    if (!c.file.empty()) port->SetFile(c.file[0] == '/' ? c.file : write("bad.mxcap", c.file));
    terminal.Connect();
    EXPECT_FALSE(terminal.Connected);
    EXPECT_EQ(TMXPort::FailureText, port->Describe() + ": " + c.reason);
    TMXPort::DestroyPort(port);
  }
}

// A relative name is read from the folder the project side names.
TEST_F(ReplayPortTest, RelativeNamesAreResolvedByTheProjectSide) {
  write("relative.mxcap", Header + "0 0 E #9F42;\n");
  const std::string folder = dir.path().toStdString() + "/";
  TReplayPort::ResolveFile = [folder](const std::string& name) { return folder + name; };
  TReplayPort* port = TReplayPort::ElemCreate();
  port->SetFile("relative.mxcap");
  port->SetSpeed(replay::Fastest);
  terminal.Connect();
  TReplayPort::ResolveFile = nullptr;
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  ASSERT_TRUE(waitFor([&] { return port->Finished(); }));
  EXPECT_EQ(ChannelValue(terminal, 9), 42.0);
}

TEST(ReplayTextsTest, OffsetsSpeedsAndTimes) {
  EXPECT_EQ(replay::CheckOffset(""), "");
  EXPECT_EQ(replay::CheckOffset("12,5"), "");
  EXPECT_EQ(replay::CheckOffset("0"), "");
  for (const char* bad : {"-1", "abc", "1e99", "nan"})
    EXPECT_EQ(replay::CheckOffset(bad), "Der Start muss eine Zahl von Sekunden ab 0 sein (z. B. 12,5).") << bad;
  EXPECT_EQ(replay::FormatTime(0), "00:00");
  EXPECT_EQ(replay::FormatTime(65'900'000), "01:05");
  EXPECT_EQ(replay::FormatTime(3'723'000'000), "1:02:03");
  TReplayPort port;
  port.SetSpeed(7);
  EXPECT_EQ(port.Speed, replay::Normal);
  port.SetOffset(-3);
  EXPECT_EQ(port.OffsetSeconds, 0.0);
  // A project's endless file name is cut to what a path can be, whole
  // characters only.
  port.SetFile(std::string(100'000, 'a'));
  EXPECT_EQ(port.File.size(), TReplayPort::MaxFileBytes);
  port.SetFile(std::string(TReplayPort::MaxFileBytes - 1, 'a') + "ä" + std::string(10, 'b'));
  EXPECT_EQ(port.File, std::string(TReplayPort::MaxFileBytes - 1, 'a'));
  port.SetFile("lauf.mxcap");
  EXPECT_EQ(port.File, "lauf.mxcap");
  EXPECT_FALSE(port.Sends());
  EXPECT_TRUE(port.Receives());
}

}  // namespace
