// A session captured on real links: instructions over loopback UDP, plain
// lines from a board on a pseudo-terminal, texts and console lines, and what
// Meridax sends, all in the file in the order they happened.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/CaptureWriter.h"
#include "link/ComPort.h"
#include "link/LineReader.h"
#include "link/ReplayPort.h"
#include "link/UDPPorts.h"
#include "support/EngineFixture.h"
#include "support/Pty.h"
#include "support/UdpDevice.h"

namespace {

using namespace std::chrono_literals;

class CaptureSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TComPort::OpenSettleMs = 0;
    TComPort::ListDevices = [] { return std::vector<TComPort::TDeviceInfo>(); };
  }
  void TearDown() override {
    terminal.SetCapture(nullptr);
    writer.Stop();
    terminal.Disconnect();
    TMXPort::ClearPorts();
    TComPort::ListDevices = nullptr;
  }
  // A UDP port on a free loopback port, and a serial port reading plain
  // lines from a board on a pseudo-terminal.
  static TUDPRecv* udpPort() {
    TUDPRecv* udp = TUDPRecv::ElemCreate();
    udp->SetIP("127.0.0.1");
    udp->SetPort("0");
    return udp;
  }
  static TComPort* linesPort(Pty& board) {
    TComPort* serial = TComPort::ElemCreate();
    serial->SetPort(board.path());
    serial->Reading.SetFormat(TReadFormat::Lines);
    return serial;
  }
  template <class Cond>
  bool waitFor(Cond cond) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  int argc = 1;
  char arg0[8] = "test";
  char* argv[1] = {arg0};
  QCoreApplication app{argc, argv};
  TTerminal terminal;
  TCaptureWriter writer;
  QTemporaryDir dir;
};

struct TLine {
  long long micros;
  std::string rest;  // "<id> <tag> <payload>"
};

TEST_F(CaptureSessionTest, UdpInstructionsPtyLinesAndSentTextsInOrder) {
  TUDPRecv* udp = udpPort();
  Pty board;
  ASSERT_TRUE(board.ok());
  TComPort* serial = linesPort(board);
  Device device;
  ASSERT_TRUE(device.bound);
  TUDPSend* out = TUDPSend::ElemCreate();
  out->SetIP("127.0.0.1");
  out->SetPort(std::to_string(device.socket.localPort()));

  // Switched on before connecting: the ports are described at "Verbinden".
  const std::string path = dir.filePath("sitzung.mxcap.gz").toStdString();
  ASSERT_EQ(writer.Start(path, "labor.mrdx"), "");
  terminal.SetCapture(&writer);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;

  QUdpSocket sender;
  for (const char* datagram : {"#5F12,3;", "#7SHallo Welt;", "#0SKonsole\\n;"}) {
    sender.writeDatagram(datagram, static_cast<qint64>(strlen(datagram)), QHostAddress::LocalHost, udp->LocalPort());
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(waitFor([&] { return ChannelText(terminal, 7) == "Hallo Welt"; }));

  board.Write("temp:20.5 status:ok\r\nSensor bereit\r\n");
  ASSERT_TRUE(waitFor([&] { return ChannelText(terminal, 2) == "ok"; }));
  // The console line follows the stores of the same chunk; wait for it too.
  ASSERT_TRUE(waitFor([&] { return writer.Written() >= 6; }));

  terminal.Transmitter("#25STest;");
  EXPECT_EQ(device.Heard(1), std::vector<std::string>{"#25STest;"});
  terminal.SendRaw(serial, "roh\n");
  // The serial port got the instruction for every port, then its own line.
  std::string heard;
  for (int i = 0; i < 20 && !heard.ends_with("roh\n"); ++i) heard += board.Read(100);
  EXPECT_EQ(heard, "#25STest;roh\n");

  terminal.Disconnect();
  terminal.SetCapture(nullptr);
  writer.Stop();

  gzFile f = gzopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  std::string text;
  char buf[4096];
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  gzclose(f);

  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  EXPECT_TRUE(header.starts_with("MXCAP 1 ")) << header;
  EXPECT_TRUE(header.ends_with(" labor.mrdx")) << header;
  std::vector<std::string> lines;
  long long last = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("P ")) {
      lines.push_back(line);
      continue;
    }
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const long long micros = std::stoll(line.substr(0, space));
    EXPECT_GE(micros, last) << line;
    last = micros;
    lines.push_back(line.substr(space + 1));
  }
  const std::vector<std::string> expected = {
      "P 1 " + udp->Describe(),
      "1 E #5F12,3;",
      "1 E #7SHallo Welt;",
      "1 E #0SKonsole\\\\n;",
      "P 2 " + serial->Describe(),
      "2 E #1F20.5;",
      "2 E #2Sok;",
      "2 K Sensor bereit",
      "0 S #25STest;",
      "2 S roh\\n",
  };
  EXPECT_EQ(lines, expected) << text;
  EXPECT_EQ(writer.Lost(), 0u);
}

TEST_F(CaptureSessionTest, SwitchedOffWhileDecodingEndsCleanly) {
  // A port floods while the capture goes on and off: every switch waits for
  // the decoding under way, so the writer is never used after it stopped.
  TUDPRecv* udp = udpPort();
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  std::atomic<bool> flood{true};
  std::thread sender([&] {
    QUdpSocket s;
    while (flood) s.writeDatagram("#3F1;", 5, QHostAddress::LocalHost, udp->LocalPort());
  });
  for (int i = 0; i < 5; ++i) {
    const std::string path = dir.filePath(QStringLiteral("an-%1.mxcap").arg(i)).toStdString();
    ASSERT_EQ(writer.Start(path, ""), "");
    terminal.SetCapture(&writer);
    std::this_thread::sleep_for(20ms);
    terminal.SetCapture(nullptr);
    writer.Stop();
  }
  flood = false;
  sender.join();
  EXPECT_EQ(writer.WriteError(), "");
}

// What a session left in every channel, and the same after its capture is
// replayed "so schnell wie möglich" into emptied channels: equal, numbers
// to the last bit (plain lines travel as %.17g), texts byte for byte.
TEST_F(CaptureSessionTest, ReplayOfACaptureLeavesEveryChannelAsTheSessionDid) {
  TUDPRecv* udp = udpPort();
  Pty board;
  ASSERT_TRUE(board.ok());
  linesPort(board);  // the board's plain lines come in on it
  const std::string path = dir.filePath("lauf.mxcap").toStdString();
  ASSERT_EQ(writer.Start(path, "labor.mrdx"), "");
  terminal.SetCapture(&writer);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;

  QUdpSocket sender;
  std::vector<std::string> sent;
  for (int i = 0; i < 300; ++i) {
    sent.push_back("#" + std::to_string(10 + i % 40) + "F" + std::to_string(i * 0.37 - 40) + ";");
    if (i % 7 == 0) sent.push_back("#" + std::to_string(60 + i % 5) + "STeil " + std::to_string(i) + " ; mit Semikolon;");
  }
  sent.push_back("#999F-0,000001;");
  for (const std::string& d : sent) {
    sender.writeDatagram(d.data(), static_cast<qint64>(d.size()), QHostAddress::LocalHost, udp->LocalPort());
    std::this_thread::sleep_for(200us);
  }
  board.Write("temp:20.123456789012345 status:ok feuchte:1e-300\r\n");
  ASSERT_TRUE(waitFor([&] { return ChannelValue(terminal, 999) == -0.000001 && ChannelText(terminal, 2) == "ok"; }));
  ASSERT_TRUE(waitFor([&] { return ChannelValue(terminal, 3) == 1e-300; }));
  terminal.Disconnect();
  terminal.SetCapture(nullptr);
  writer.Stop();
  ASSERT_EQ(writer.Lost(), 0u);

  std::vector<double> values;
  std::vector<std::string> texts;
  for (int ch = 1; ch <= 999; ++ch) {
    values.push_back(ChannelValue(terminal, ch));
    texts.push_back(ChannelText(terminal, ch));
    TDecoderLockGuard lock(terminal, &terminal);
    terminal.StoreValue(ch, 0);
    terminal.StoreText(ch, "");
  }
  TMXPort::ClearPorts();

  TReplayPort* replayPort = TReplayPort::ElemCreate();
  replayPort->SetFile(path);
  replayPort->SetSpeed(replay::Fastest);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  ASSERT_TRUE(waitFor([&] { return replayPort->Finished(); }));
  terminal.Disconnect();
  for (int ch = 1; ch <= 999; ++ch) {
    EXPECT_EQ(ChannelValue(terminal, ch), values[static_cast<size_t>(ch - 1)]) << "channel " << ch;
    EXPECT_EQ(ChannelText(terminal, ch), texts[static_cast<size_t>(ch - 1)]) << "channel " << ch;
  }
}

}  // namespace
