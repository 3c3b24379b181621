// Faults on the link while the panel records, in the real application (in
// this process, offscreen): the serial device unplugged in the middle of
// its stream, and a device that sends a megabyte of line noise between its
// instructions (the simulator as a child process), over a pseudo-terminal
// and over loopback UDP.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "instruments/FileRec.h"
#include "instruments/MultiTimeChart.h"
#include "instruments/TimeChart.h"
#include "link/ComPort.h"
#include "link/Port.h"
#include "link/Terminal.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"
#include "support/EngineFixture.h"
#include "support/GuiApp.h"
#include "support/Pty.h"
#include "support/SimProcess.h"
#include "support/UserInput.h"

namespace {

// The recorder of these tests: the counter on channel 5, numbered lines.
const std::string kCounterRecorder =
    "MXFILEREC\ndenom \"Zähler\"\nsource \"#5\"\nfile \"zaehler.dat\"\nordinal true\ntimestamp false\n"
    "csvfile false\n";

// Waits without turning the event loop, so no receive turn can run
// meanwhile. False after 10 s: a hang, not a slow machine.
bool waitQuietly(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// Whether this process still has the file open.
bool openHere(const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path wanted = fs::weakly_canonical(file);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == wanted) return true;
  }
  return false;
}

// A device on the master side of a pseudo-terminal that streams
// "#1F<sine>;#5F<counter>;", the counter one up each time, until its plug
// is pulled: then it sends the first part of the next instruction and
// closes the master. Only its own thread touches the master.
class StreamingDevice {
 public:
  explicit StreamingDevice(Pty& pty) : pty_(pty) {
    pty_.SetNonBlocking();
    thread_ = std::thread([this] { run(); });
  }
  ~StreamingDevice() {
    Pull();
    thread_.join();
  }
  void Pull() { pull_ = true; }
  bool Pulled() const { return pulled_; }
  int64_t LastSent() const { return lastSent_; }

 private:
  void run() {
    for (int64_t counter = 1; !pull_; ++counter) {
      char sine[32];
      std::snprintf(sine, sizeof sine, "%.2f", 100.0 * std::sin(0.01 * static_cast<double>(counter)));
      if (!send("#1F" + std::string(sine) + ";#5F" + std::to_string(counter) + ";")) break;
      lastSent_ = counter;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Cut off within the value: "#5F12" of "#5F1234;" must not count as 12.
    pty_.WriteIfRoom("#5F" + std::to_string(lastSent_ + 1000).substr(0, 2));
    pty_.Unplug();
    pulled_ = true;
  }
  // Whole, waiting for room while the port reads; false when pulled first.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(pty_.MasterFd(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (pull_) return false;
        pollfd room{pty_.MasterFd(), POLLOUT, 0};
        ::poll(&room, 1, 10);
      } else {
        return false;
      }
    }
    return true;
  }

  Pty& pty_;
  std::thread thread_;
  std::atomic<bool> pull_{false}, pulled_{false};
  std::atomic<int64_t> lastSent_{0};
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    GuiApp();
    PrepareApplication();
    shell = GlobalInit();
    form = shell->MainForm;
    form->show();
    settleMs = TComPort::OpenSettleMs;
    TComPort::OpenSettleMs = 0;
    TMXFileRec::OnProblem = [this](const QString& text) { problems << text; };
  }
  void TearDown() override {
    GlobalShutdown();
    TComPort::OpenSettleMs = settleMs;
  }

  // Opens a project of these blocks from the test's folder, as a user
  // opens a file: the recorder writes beside it.
  void openProject(const std::string& blocks) {
    const QString path = folder.filePath("fehler.mrdx");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(blocks.data(), static_cast<qint64>(blocks.size()));
    file.close();
    ASSERT_TRUE(shell->FileHandling->OpenFile(path.toStdString()));
    recorder = named<TMXFileRec>("Zähler");
    ASSERT_NE(recorder, nullptr);
  }
  template <class K>
  static K* named(const std::string& denom) {
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (typeid(*e) == typeid(K) && e->MXCDenom == denom) return static_cast<K*>(e);
    return nullptr;
  }
  // Runs the event loop until `done` holds or 10 s pass.
  bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  void connectInRunMode() {
    UserClick(form->MenuBar->TabElement[0]);
    UserClick(form->ButtonConnect);
    ASSERT_EQ(form->StatusLabel->text(), "Verbunden");
  }
  void disconnect() {
    UserClick(form->ButtonDisconnect);
    ASSERT_EQ(form->StatusLabel->text(), "Getrennt");
  }

  // The record file as it is now: after its header, whole lines
  // "number value", numbered from 1 without a gap; the values.
  std::vector<int64_t> recorded(bool finished) {
    QFile file(QString::fromStdString(recorder->FullFileName()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (finished) {
      EXPECT_TRUE(lines.last().isEmpty()) << "the record ends inside a line: " << lines.last().toStdString();
    }
    lines.removeLast();  // what follows the last line end
    std::vector<int64_t> values;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QList<QByteArray> cells = lines[i].split(' ');
      bool numbered = false, whole = false;
      const bool right = cells.size() == 2 && cells[0].toLongLong(&numbered) == i;
      values.push_back(right ? cells[1].toLongLong(&whole) : -1);
      if (!(right && numbered && whole)) {
        ADD_FAILURE() << "line " << i + 1 << ": \"" << lines[i].toStdString() << "\"";
        break;
      }
    }
    if (finished && !lines.isEmpty()) {
      EXPECT_TRUE(lines[0].startsWith("--- ")) << lines[0].toStdString();
    }
    return values;
  }
  int64_t lastRecorded() {
    const std::vector<int64_t> values = recorded(false);
    return values.empty() ? -1 : values.back();
  }
  // Counts the values that do not follow their predecessor by one.
  static int gaps(const std::vector<int64_t>& values) {
    int count = 0;
    for (size_t i = 1; i < values.size(); ++i)
      if (values[i] != values[i - 1] + 1) {
        if (count++ == 0) ADD_FAILURE() << "value " << values[i] << " after " << values[i - 1];
      }
    return count;
  }

  // Waits until the simulator has sent its noise and 20 values more have
  // been recorded, then disconnects; the simulator's last counter with
  // noise, and the values recorded.
  void recordPastTheNoise(Simulator& sim, int64_t& doneAt, std::vector<int64_t>& values) {
    const auto done = sim.waitForLine("NOISE DONE");
    ASSERT_TRUE(done.has_value()) << sim.seen().toStdString();
    doneAt = done->toLongLong();
    ASSERT_TRUE(waitFor([&] { return lastRecorded() >= doneAt + 20; })) << "values after the noise";
    ASSERT_NO_FATAL_FAILURE(disconnect());
    values = recorded(true);
    ASSERT_FALSE(values.empty());
  }

  // What the simulator sends left its channels in range and no others
  // touched: noise never became an instruction.
  void expectOnlyTheSimulatorsChannels(int64_t counter) {
    const TTerminal& t = *shell->Terminal;
    const double amplitude[] = {100, 50, 10, 1};
    for (int c = 1; c <= 4; ++c) EXPECT_LE(std::abs(t.Channels[c].Value), amplitude[c - 1]) << "channel " << c;
    EXPECT_EQ(t.Channels[5].Value, static_cast<double>(counter));
    EXPECT_TRUE(QString::fromStdString(t.Channels[7].StringValue).endsWith(" s)")) << t.Channels[7].StringValue;
    int touched = 0;
    for (int c = 6; c < ChannelCount; ++c)
      if (c != 7 && (t.Channels[c].Value != 0 || !t.Channels[c].StringValue.empty())) {
        if (touched++ == 0) ADD_FAILURE() << "channel " << c << " holds " << t.Channels[c].Value << " \""
                                          << t.Channels[c].StringValue << "\"";
      }
    EXPECT_EQ(touched, 0);
  }

  QTemporaryDir folder;
  TShell* shell = nullptr;
  TMainForm* form = nullptr;
  TMXFileRec* recorder = nullptr;
  QStringList problems;
  int32_t settleMs = 0;
};

// The serial device vanishes while it streams, in the middle of an
// instruction, with a recorder and two charts recording. The port says so
// and waits for the device to come back, the link staying up; once the
// user disconnects, the recorder has stopped with a whole file holding
// every value that came, the cut-off one not; the charts keep what they
// recorded.
TEST_F(FaultTest, UnpluggedMidStreamWhileRecording) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_NO_FATAL_FAILURE(openProject(
      "MXCOMPORT\nport \"" + pty.path() + "\"\n" + kCounterRecorder +
      "MXTIMECHART\ndenom \"Sinus\"\nsource \"#1\"\ndutycycle 0,01\nscaleYMin -100\nscaleYMax 100\n"
      "MXMULTITIMECHART\ndenom \"Beide\"\nsource1 \"#1\"\nsource2 \"#5\"\ndutycycle 0,01\n"));
  auto* sine = named<TMXTimeChart>("Sinus");
  auto* both = named<TMXMultiTimeChart>("Beide");
  ASSERT_TRUE(sine && both);
  ASSERT_EQ(TMXPort::PortList.size(), 1u);
  TMXPort* port = TMXPort::PortList[0];

  QObject counting;
  int turns = 0;
  QObject::connect(shell->Terminal->ReceiveTimer.get(), &QTimer::timeout, &counting, [&] { ++turns; });
  ASSERT_NO_FATAL_FAILURE(connectInRunMode());
  StreamingDevice device(pty);
  // About a second of streaming: a hundred receive turns.
  ASSERT_TRUE(waitFor([&] { return turns >= 100 && sine->Store.Count() > 10 && lastRecorded() > 10; }));

  device.Pull();
  ASSERT_TRUE(waitQuietly([&] { return device.Pulled(); }));
  ASSERT_TRUE(waitFor([&] { return port->LinkState == TLinkEvent::TState::Down; }));
  EXPECT_EQ(port->LinkReason, "Gerät getrennt");
  EXPECT_TRUE(shell->Terminal->Connected) << "the link waits for the device to come back";
  ASSERT_NO_FATAL_FAILURE(disconnect());
  EXPECT_FALSE(port->Connected);

  EXPECT_FALSE(recorder->Recorder.Recording());
  EXPECT_FALSE(openHere(recorder->FullFileName())) << "the record file is still open";
  const std::vector<int64_t> values = recorded(true);
  ASSERT_GT(values.size(), 50u);
  EXPECT_EQ(values.front(), 1);
  EXPECT_EQ(gaps(values), 0);
  EXPECT_LE(values.back(), device.LastSent());
  EXPECT_EQ(ChannelValue(*shell->Terminal, 5), static_cast<double>(values.back()))
      << "the last value decoded is the last recorded, not the cut-off one";
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

  const size_t sineSamples = sine->Store.Count(), bothSamples = both->Store.Count();
  EXPECT_GT(sineSamples, 0u);
  EXPECT_GT(bothSamples, 0u);
  shell->Terminal->TimerCall();  // a screen update with the link down
  QTest::qWait(50);              // several sampling periods
  shell->Terminal->TimerCall();
  EXPECT_EQ(sine->Store.Count(), sineSamples) << "sampling goes on with the link down";
  EXPECT_EQ(both->Store.Count(), bothSamples);
  for (QLineSeries* curve : {sine->Series(), both->Series(0), both->Series(1)}) EXPECT_GT(curve->count(), 0);
  // Gaps where the board was away (and between connections); every value a sine's.
  for (const QPointF& p : sine->Series()->points()) {
    if (!std::isnan(p.y())) {
      ASSERT_LE(std::abs(p.y()), 100.0) << p.x();
    }
  }
  std::printf("%zu values recorded up to the unplug, %zu and %zu chart samples\n", values.size(), sineSamples,
              bothSamples);
}

// The simulator sends a megabyte of noise spread between its instructions,
// garbage frames among it, over a pseudo-terminal: every counter value
// arrives and is recorded, none is lost or made up.
TEST_F(FaultTest, AMegabyteOfLineNoiseCostsNoInstruction) {
  Simulator sim({"--pty", "--noise", "1048576", "--rate", "500"});
  const auto path = sim.waitForLine("PTY");
  ASSERT_TRUE(path.has_value()) << sim.seen().toStdString();
  ASSERT_NO_FATAL_FAILURE(openProject("MXCOMPORT\nport \"" + path->toStdString() + "\"\n" + kCounterRecorder));
  ASSERT_NO_FATAL_FAILURE(connectInRunMode());
  int64_t doneAt = 0;
  std::vector<int64_t> values;
  ASSERT_NO_FATAL_FAILURE(recordPastTheNoise(sim, doneAt, values));
  EXPECT_EQ(gaps(values), 0);
  // The line is read from the connection on; what came before may be
  // stale and dropped by the simulator, but most of the noise follows.
  EXPECT_GE(doneAt - values.front(), 20) << "the recording began after the noise";
  expectOnlyTheSimulatorsChannels(values.back());
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  std::printf("1048576 noise bytes; %zu counter values recorded (%lld to %lld), the noise done at %lld\n",
              values.size(), static_cast<long long>(values.front()), static_cast<long long>(values.back()),
              static_cast<long long>(doneAt));
}

// The same noise over loopback UDP, in datagrams between the instructions'
// own: the kernel may drop datagrams, so values may be missing, but none is
// made up and they still come after the noise.
TEST_F(FaultTest, NoiseDatagramsLeaveTheValuesFlowing) {
  const quint16 appIn = FreeUdpPort();
  ASSERT_NO_FATAL_FAILURE(
      openProject("MXUDPRECV\nip \"127.0.0.1\"\nport \"" + std::to_string(appIn) + "\"\n" + kCounterRecorder));
  ASSERT_NO_FATAL_FAILURE(connectInRunMode());
  Simulator sim({"--udp", QString("127.0.0.1:%1").arg(appIn), "--noise", "1048576", "--rate", "500"});
  int64_t doneAt = 0;
  std::vector<int64_t> values;
  ASSERT_NO_FATAL_FAILURE(recordPastTheNoise(sim, doneAt, values));
  for (size_t i = 1; i < values.size(); ++i) ASSERT_GT(values[i], values[i - 1]) << "line " << i + 2;
  expectOnlyTheSimulatorsChannels(values.back());
  std::printf("1048576 noise bytes in datagrams; %zu of %lld counter values recorded\n", values.size(),
              static_cast<long long>(values.back() - values.front() + 1));
}

}  // namespace
