#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "link/TermCons.h"
#include "link/UDPPorts.h"
#include "support/EngineFixture.h"
#include "support/Pty.h"

namespace {

// Counts how often the registry tried to open it.
class CountingComPort : public TComPort {
 public:
  void Connect() override {
    ++connects;
    TComPort::Connect();
  }
  int connects = 0;
};

class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TComPort::OpenSettleMs = 0;
    terminal.View.SetStatus = [this](TColor, std::string_view caption) { status = caption; };
  }
  void TearDown() override {
    terminal.Disconnect();
    TMXPort::ClearPorts();
    TComPort::OnReadError = nullptr;
  }

  TComPort* portOn(const Pty& pty) {
    EXPECT_TRUE(pty.ok());
    TComPort* p = TComPort::ElemCreate();
    p->SetPort(pty.path());
    return p;
  }

  // Waits for a condition, turning the event loop meanwhile (the 10 ms
  // receive task runs there). False after 10 s: a hang, not a slow machine.
  template <class Cond>
  bool waitFor(Cond cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  double value(int channel) { return ChannelValue(terminal, channel); }
  std::string text(int channel) { return ChannelText(terminal, channel); }
  std::string screen() {
    term.TakeScreenText(shown);
    return shown;
  }

  int argc = 1;
  char arg0[8] = "test";
  char* argv[1] = {arg0};
  QCoreApplication app{argc, argv};
  TTerminal terminal;
  TTerm term;
  std::string status;
  std::string shown;
};

TEST_F(ComPortTest, NewPortHasTheDefaultLineSettings) {
  TComPort* p = TComPort::ElemCreate();
  std::string port, parity;
  int32_t baud = 0, bits = 0, stop = -1;
  p->GetPort(port);
  p->GetBaud(baud);
  p->GetDataBit(bits);
  p->GetParity(parity);
  p->GetStopBit(stop);
  EXPECT_EQ(port, "COM5");
  EXPECT_EQ(baud, 115200);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(parity, "N");
  EXPECT_EQ(stop, 0);
  EXPECT_FALSE(p->Connected);
  EXPECT_EQ(TMXPort::PortList, std::vector<TMXPort*>{p});

  for (auto [written, read] : {std::pair{"E", "E"}, {"", "E"}, {"Odd", "O"}, {"N", "N"}}) {
    p->SetParity(written);
    p->GetParity(parity);
    EXPECT_EQ(parity, read) << "written: " << written;
  }
}

TEST_F(ComPortTest, MissingDeviceFailsTheConnection) {
  for (const char* name : {"COM5", "/dev/meridax-no-such-device", ""}) {
    TComPort* p = TComPort::ElemCreate();
    p->SetPort(name);
    terminal.Connect();
    EXPECT_FALSE(terminal.Connected) << name;
    EXPECT_FALSE(p->Connected) << name;
    EXPECT_EQ(p->ComThread, nullptr) << name;
    EXPECT_EQ(status, "Getrennt") << name;
    TMXPort::DestroyPort(p);
  }
}

// A pseudo-terminal keeps speed and stop bits (it forces 8 data bits without
// parity, so those two cannot be checked on it).
TEST_F(ComPortTest, LineSettingsReachTheDeviceOrFailTheConnection) {
  Pty pty;
  struct Case {
    int32_t baud, bits, stop;
    bool opens;
    speed_t speed;
  } cases[] = {
      {115200, 8, 0, true, B115200}, {9600, 8, 2, true, B9600},    {19200, 8, 0, true, B19200},
      {115200, 9, 0, false, B0},     {115200, 100, 0, false, B0},  {-1, 8, 0, false, B0},
  };
  for (const Case& c : cases) {
    TComPort* p = portOn(pty);
    p->SetBaud(c.baud);
    p->SetDataBit(c.bits);
    p->SetStopBit(c.stop);
    p->Connect();
    EXPECT_EQ(p->Connected, c.opens) << c.baud << " " << c.bits << " " << c.stop;
    if (c.opens) {
      termios t{};
      ASSERT_EQ(tcgetattr(pty.SlaveFd(), &t), 0);
      EXPECT_EQ(cfgetospeed(&t), c.speed);
      EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == 2);
      EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);  // no flow control
      EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    }
    TMXPort::DestroyPort(p);
  }
}

TEST_F(ComPortTest, ThreePortsWhoseSecondFailsLeaveEveryPortClosed) {
  Pty pty;
  TComPort* first = portOn(pty);
  auto* second = new TUDPRecv();  // binds an address this computer does not have
  auto* third = new CountingComPort();
  third->SetPort(pty.path());

  terminal.Connect();
  EXPECT_FALSE(TMXPort::Success);
  EXPECT_FALSE(terminal.Connected);
  EXPECT_EQ(status, "Getrennt");
  EXPECT_FALSE(first->Connected);
  EXPECT_EQ(first->ComThread, nullptr);  // opened, then closed again
  EXPECT_FALSE(second->Connected);
  EXPECT_EQ(third->connects, 0);  // never tried
}

TEST_F(ComPortTest, FramesAcrossReadsAndShowsEveryByteOnTheTerminal) {
  Pty pty;
  portOn(pty);
  TMXPort::SetTermPort(1);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);

  // Each piece is on the terminal (so the port has read it) before the next
  // one is written: the instructions are split across reads.
  pty.Write("xx\r\n#5F1");
  ASSERT_TRUE(waitFor([&] { return screen() == "xx  #5F1"; }));
  pty.Write("2,3;\r\n#6STe");
  ASSERT_TRUE(waitFor([&] { return screen() == "xx  #5F12,3;  #6STe"; }));
  EXPECT_EQ(value(5), 12.3);
  pty.Write("st;\n");
  ASSERT_TRUE(waitFor([&] { return text(6) == "Test"; }));
  EXPECT_TRUE(waitFor([&] { return screen() == "xx  #5F12,3;  #6STest; "; }));
}

TEST_F(ComPortTest, OnlyTheFirstPortFeedsTheTerminal) {
  Pty a, b;
  portOn(a);
  portOn(b);
  TMXPort::SetTermPort(1);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  b.Write("#7F2;");
  a.Write("#8F3;");
  ASSERT_TRUE(waitFor([&] { return value(7) == 2.0 && value(8) == 3.0; }));
  EXPECT_EQ(screen(), "#8F3;");
}

TEST_F(ComPortTest, DropsOverlongInstructionsAndResynchronises) {
  Pty pty;
  portOn(pty);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  pty.Write("#5F" + std::string(297, '1') + "#7F1;");
  ASSERT_TRUE(waitFor([&] { return value(7) == 1.0; }));
  EXPECT_EQ(value(5), 0.0);
}

// The device streams instructions while the program sends: what the device
// receives is exactly the sent texts in order, and the stream is decoded.
TEST_F(ComPortTest, SendsInOrderWhileDataStreamsIn) {
  Pty pty;
  portOn(pty);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);

  std::atomic<bool> sending{true};
  int streamed = 0;
  std::thread device([&] {
    while (sending || streamed < 2000) pty.Write("#5F" + std::to_string(++streamed) + ";\r\n");
  });
  std::string expected, received;
  for (int i = 0; i < 300; ++i) {
    const std::string ins = "#9S" + std::to_string(i) + "-" + std::string(static_cast<size_t>(i % 40), 'x') + ";";
    expected += ins;
    terminal.Transmitter(ins);
    if (i % 16 == 0) received += pty.Read(0);
  }
  sending = false;
  device.join();
  while (received.size() < expected.size()) {
    const std::string more = pty.Read(5000);
    if (more.empty()) break;
    received += more;
  }
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(waitFor([&] { return value(5) == streamed; }));
}

// "Trennen" right after a send: the serial thread is usually still in its
// read wait when the stop comes, and the texts must go out all the same.
TEST_F(ComPortTest, TextsSentJustBeforeDisconnectingReachTheDevice) {
  Pty pty;
  portOn(pty);
  std::string expected, received;
  for (int round = 0; round < 20; ++round) {
    terminal.Connect();
    ASSERT_TRUE(terminal.Connected);
    for (int i = 0; i < 5; ++i) {
      const std::string ins = "#9S" + std::to_string(round) + "." + std::to_string(i) + ";";
      expected += ins;
      terminal.Transmitter(ins);
    }
    terminal.Disconnect();
    received += pty.Read(0);
  }
  EXPECT_EQ(received, expected);
}

TEST_F(ComPortTest, UnpluggingDisconnectsEverything) {
  Pty unplugged, other;
  TComPort* gone = portOn(unplugged);
  TComPort* stays = portOn(other);
  std::atomic<int> messages{0};
  TComPort::OnReadError = [&](std::string) { ++messages; };
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  unplugged.Write("#5F1;");
  ASSERT_TRUE(waitFor([&] { return value(5) == 1.0; }));
  EXPECT_FALSE(TMXPort::TestUnpluggedAll());

  unplugged.Unplug();
  ASSERT_TRUE(waitFor([&] { return !terminal.Connected; }));  // the 10 ms receive task noticed
  EXPECT_EQ(status, "Getrennt");
  EXPECT_FALSE(gone->Connected);
  EXPECT_FALSE(stays->Connected);
  EXPECT_EQ(gone->ComThread, nullptr);
  EXPECT_EQ(stays->ComThread, nullptr);
  EXPECT_FALSE(TMXPort::TestUnpluggedAll());
  EXPECT_EQ(messages, 0);  // a vanished device is no read error
}

// Disconnecting in the middle of an instruction must not decode its first
// part as if it were complete ("#5F12" of "#5F12,3;" would store 12).
TEST_F(ComPortTest, StopDropsAPartlyReceivedInstruction) {
  Pty pty;
  portOn(pty);
  TMXPort::SetTermPort(1);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  pty.Write("#5F12");
  ASSERT_TRUE(waitFor([&] { return screen() == "#5F12"; }));
  terminal.Disconnect();
  EXPECT_EQ(value(5), 0.0);
}

TEST(ReadErrorGate, ReportsEachErrorOnceUntilAReadSucceeds) {
  TReadErrorGate gate;
  EXPECT_TRUE(gate.ShouldReport(7, "Input/output error"));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(gate.ShouldReport(7, "Input/output error"));
  EXPECT_TRUE(gate.ShouldReport(12, "Unknown error"));  // a different error is news
  EXPECT_TRUE(gate.ShouldReport(7, "Input/output error"));
  EXPECT_FALSE(gate.ShouldReport(7, "Input/output error"));
  gate.Success();
  EXPECT_TRUE(gate.ShouldReport(7, "Input/output error"));  // failing again after a good read
}

TEST_F(ComPortTest, ConnectsAndDisconnects200TimesWhileDataStreams) {
  Pty pty;
  pty.SetNonBlocking();
  TComPort* p = portOn(pty);
  TMXPort::SetTermPort(1);
  std::atomic<bool> streaming{true};
  std::thread device([&] {
    while (streaming) {
      pty.WriteIfRoom("#5F1;#6STick;\r\n");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 200; ++i) {
    terminal.Connect();
    ASSERT_TRUE(terminal.Connected) << "round " << i;
    terminal.Transmitter("#1F1;");
    if (i % 50 == 0) {
      ASSERT_TRUE(waitFor([&] { return value(5) == 1.0; }));
    }
    (void)pty.Read(0);
    terminal.Disconnect();
    ASSERT_EQ(p->ComThread, nullptr);
  }
  streaming = false;
  device.join();
  EXPECT_EQ(text(6), "Tick");
}

}  // namespace
