// Plain-line boards on real links: a firmware-like writer process on a
// pseudo-terminal, datagrams on loopback UDP, messages through a private
// broker.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QUdpSocket>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "link/LineReader.h"
#include "link/MQTTPort.h"
#include "link/UDPPorts.h"
#include "support/Broker.h"
#include "support/EngineFixture.h"
#include "support/MqttClient.h"
#include "support/Pty.h"

namespace {

using namespace std::chrono_literals;

class ConsoleLines : public TConsoleSink {
 public:
  void Process(std::string_view) override {}
  void Line(std::string_view line) override {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class LinePortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TComPort::OpenSettleMs = 0;
    TComPort::ListDevices = [] { return std::vector<TComPort::TDeviceInfo>(); };
    terminal.Console = &console;
  }
  void TearDown() override {
    terminal.Disconnect();
    TMXPort::ClearPorts();
    TComPort::ListDevices = nullptr;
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
  double value(int channel) { return ChannelValue(terminal, channel); }
  std::string text(int channel) { return ChannelText(terminal, channel); }

  int argc = 1;
  char arg0[8] = "test";
  char* argv[1] = {arg0};
  QCoreApplication app{argc, argv};
  TTerminal terminal;
  ConsoleLines console;
};

// A board's firmware: prints its lines in the pieces a UART and a USB
// bridge hand over, with pauses between them, from a process of its own.
void RunBoard(int fd, const std::vector<std::string>& pieces) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& piece : pieces) {
      (void)!::write(fd, piece.data(), piece.size());
      ::usleep(3000);
    }
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
}

TEST_F(LinePortsTest, SerialBoardPrintingLinesInPiecesAndTheNamesSurviveAReconnect) {
  Pty device;
  ASSERT_TRUE(device.ok());
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(device.path());
  port->Reading.SetFormat(TReadFormat::Lines);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;

  RunBoard(device.MasterFd(), {"Sensor ", "bereit\r\n", "te", "mp:20.5 h", "um:4", "0\r", "\n", "status:misst\r\n",
                               "temp:21", ".5 hum:41\r\n", "done:1\r\n"});
  ASSERT_TRUE(waitFor([&] { return port->Reading.Names().size() == 4 && value(4) == 1; }));
  EXPECT_EQ(value(1), 21.5);
  EXPECT_EQ(value(2), 41);
  EXPECT_EQ(text(3), "misst");
  EXPECT_EQ(console.Lines(), std::vector<std::string>{"Sensor bereit"});

  // The next connection keeps the table: temp is still #1, a new name
  // comes after the known ones.
  terminal.Disconnect();
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  RunBoard(device.MasterFd(), {"neu:7 temp:30\n"});
  ASSERT_TRUE(waitFor([&] { return value(5) == 7; }));
  EXPECT_EQ(value(1), 30);
  EXPECT_EQ(port->Reading.NamesText(), "temp=1,hum=2,status=3,done=4,neu=5");

  // Back to instructions: the same device's instructions count again.
  port->Reading.SetFormat(TReadFormat::Commands);
  RunBoard(device.MasterFd(), {"#9F3;\n"});
  EXPECT_TRUE(waitFor([&] { return value(9) == 3; }));
}

TEST_F(LinePortsTest, UdpDatagramsOfSeveralLinesAndOneTooLongForItsSlot) {
  TUDPRecv* port = TUDPRecv::ElemCreate();
  port->SetIP("127.0.0.1");
  port->SetPort("0");
  port->Reading.SetFormat(TReadFormat::Lines);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;

  QUdpSocket board;
  auto send = [&](const std::string& datagram) {
    board.writeDatagram(datagram.data(), static_cast<qint64>(datagram.size()), QHostAddress::LocalHost,
                        port->LocalPort());
  };
  send("1,2\n3,4\n");
  send("hum=5");  // the last line needs no line end
  ASSERT_TRUE(waitFor([&] { return value(3) == 5; }));
  EXPECT_EQ(value(1), 3);
  EXPECT_EQ(value(2), 4);

  // The system cuts a datagram longer than the port takes: its whole
  // first line counts, the cut one does not.
  send("7,8\n" + std::string(3000, '1') + "\n");
  send("hum=6");
  ASSERT_TRUE(waitFor([&] { return value(3) == 6; }));
  EXPECT_EQ(value(1), 7);
  EXPECT_EQ(value(2), 8);
#ifdef __linux__
  EXPECT_EQ(port->Reading.LinesTooLong.load(), 1u);
#endif
}

TEST_F(LinePortsTest, MqttMessagesOfLinesInModeBefehle) {
  if (!TestBroker::Available()) GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps)";
  TestBroker broker;
  ASSERT_TRUE(broker.Running());
  TMQTTPort* port = TMQTTPort::ElemCreate();
  port->Host = "127.0.0.1";
  port->Port = std::to_string(broker.Port());
  port->Subscribe = "board/out";
  port->Reading.SetFormat(TReadFormat::Lines);
  port->Reading.SetFirstChannel(20);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected) << TMXPort::FailureText;
  MqttClient board(broker.Port());
  ASSERT_TRUE(board.WaitConnected());
  // Repeated until the port's subscription is in place.
  ASSERT_TRUE(waitFor([&] {
    board.Publish("board/out", "1.5;2,5\r\nstatus=ok", 0);
    std::this_thread::sleep_for(20ms);
    return text(22) == "ok";
  }));
  EXPECT_EQ(value(20), 1.5);
  EXPECT_EQ(value(21), 2.5);
}

}  // namespace
