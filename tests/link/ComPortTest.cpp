#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <functional>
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
#include "support/LinkLog.h"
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
    // New ports see no device unless a test lists one.
    TComPort::ListDevices = [] { return std::vector<TComPort::TDeviceInfo>(); };
    terminal.View.SetStatus = [this](TColor, std::string_view caption) { status = caption; };
  }
  void TearDown() override {
    terminal.Disconnect();
    TMXPort::ClearPorts();
    TMXPort::SetTermOn(false);
    TComPort::OnReadError = nullptr;
    TComPort::ListDevices = nullptr;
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
    const char* flow;
    bool opens;
    speed_t speed;
  } cases[] = {
      {115200, 8, 0, "N", true, B115200}, {9600, 8, 2, "N", true, B9600},   {19200, 8, 0, "N", true, B19200},
      {115200, 8, 0, "H", true, B115200}, {115200, 8, 0, "S", true, B115200}, {2000000, 8, 0, "N", true, B2000000},
      {115200, 9, 0, "N", false, B0},     {115200, 100, 0, "N", false, B0},  {-1, 8, 0, "N", false, B0},
  };
  for (const Case& c : cases) {
    TComPort* p = portOn(pty);
    p->SetBaud(c.baud);
    p->SetDataBit(c.bits);
    p->SetStopBit(c.stop);
    p->SetFlowControl(c.flow);
    p->Connect();
    EXPECT_EQ(p->Connected, c.opens) << c.baud << " " << c.bits << " " << c.stop << " " << c.flow;
    if (c.opens) {
      termios t{};
      ASSERT_EQ(tcgetattr(pty.SlaveFd(), &t), 0);
      EXPECT_EQ(cfgetospeed(&t), c.speed);
      EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == 2);
      EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) != 0, c.flow[0] == 'S') << c.flow;
      EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.flow[0] == 'H') << c.flow;
    }
    TMXPort::DestroyPort(p);
  }
}

// Every port is tried at "Verbinden" and every failure named at once; the
// ports that did open are closed again, as the link needs them all.
TEST_F(ComPortTest, EveryFailingPortIsNamedAtOnceAndTheOthersCloseAgain) {
  Pty pty, other, spare;
  TComPort* first = portOn(pty);
  auto* second = new TUDPRecv();  // binds an address this computer does not have
  auto* third = new CountingComPort();
  third->SetPort("/dev/meridax-no-such-device");
  auto* fourth = new CountingComPort();
  fourth->SetPort(other.path());
  auto* fifth = new TComPort();
  fifth->SetPort("");
  auto* sixth = new TComPort();
  sixth->SetPort(spare.path());
  sixth->SetDataBit(9);

  terminal.Connect();
  EXPECT_FALSE(TMXPort::Success);
  EXPECT_FALSE(terminal.Connected);
  EXPECT_EQ(status, "Getrennt");
  for (TMXPort* p : TMXPort::PortList) EXPECT_FALSE(p->Connected) << p->Describe();
  EXPECT_EQ(first->ComThread, nullptr);  // opened, then closed again
  EXPECT_EQ(fourth->ComThread, nullptr);
  EXPECT_EQ(third->connects, 1);
  EXPECT_EQ(fourth->connects, 1);
  const std::string& told = TMXPort::FailureText;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 3) << told;  // one line per failing port
  for (TMXPort* p : {static_cast<TMXPort*>(second), static_cast<TMXPort*>(third), static_cast<TMXPort*>(fifth),
                     static_cast<TMXPort*>(sixth)})
    EXPECT_NE(told.find(p->Describe() + ": " + p->LastError), std::string::npos) << told;
  EXPECT_NE(told.find("9 Datenbit werden nicht unterstützt"), std::string::npos) << told;
}

TEST_F(ComPortTest, FramesAcrossReadsAndShowsEveryByteOnTheTerminal) {
  Pty pty;
  portOn(pty);
  TMXPort::SetTermOn(true);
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
  TMXPort::SetTermOn(true);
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

// The device vanishes while connected (a USB adapter pulled out): the port
// says so and keeps looking, the link and the other ports run on, nothing
// sent meanwhile is kept for later, and when a device is back under the
// name the port reopens by itself and values flow again.
TEST_F(ComPortTest, AVanishedDeviceIsReopenedWhenItComesBack) {
  QTemporaryDir dir;
  const std::string name = dir.filePath(QStringLiteral("ttyBoard")).toStdString();
  auto board = std::make_unique<Pty>();
  ASSERT_EQ(::symlink(board->path().c_str(), name.c_str()), 0);
  Pty other;
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(name);
  TComPort* stays = portOn(other);
  std::atomic<int> messages{0};
  TComPort::OnReadError = [&](std::string) { ++messages; };
  std::vector<TLinkEvent> events;
  auto state = [&] {
    size_t dropped = 0;
    for (TLinkEvent& e : port->TakeLinkEvents(dropped)) events.push_back(std::move(e));
    return port->LinkState;
  };
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  ASSERT_TRUE(waitFor([&] { return state() == TLinkEvent::TState::Up; }));
  board->Write("#5F1;");
  ASSERT_TRUE(waitFor([&] { return value(5) == 1.0; }));

  board->Unplug();
  ASSERT_TRUE(waitFor([&] { return state() == TLinkEvent::TState::Down; }));
  EXPECT_EQ(port->LinkReason, "Gerät getrennt");
  EXPECT_NE(events.back().Note.find(port->Describe() + ": Gerät getrennt"), std::string::npos);
  EXPECT_TRUE(terminal.Connected) << "the link stays up";
  EXPECT_TRUE(port->Connected);
  EXPECT_TRUE(stays->Connected);
  other.Write("#6F2;");
  ASSERT_TRUE(waitFor([&] { return value(6) == 2.0; })) << "the other port runs on";
  terminal.Transmitter("#9F1;");  // dropped: the board is away

  auto back = std::make_unique<Pty>();
  ASSERT_EQ(::unlink(name.c_str()), 0);
  ASSERT_EQ(::symlink(back->path().c_str(), name.c_str()), 0);
  ASSERT_TRUE(waitFor([&] { return state() == TLinkEvent::TState::Up; }));
  EXPECT_NE(events.back().Note.find("Gerät wieder verbunden"), std::string::npos);
  back->Write("#5F3;");
  ASSERT_TRUE(waitFor([&] { return value(5) == 3.0; }));
  terminal.Transmitter("#7F1;");
  std::string heard;
  ASSERT_TRUE(waitFor([&] { return (heard += back->Read(0)).find(";") != std::string::npos; }));
  EXPECT_EQ(heard, "#7F1;") << "what was sent while it was away is not delivered late";
  EXPECT_EQ(messages, 0) << "a vanished device is no read error";
  terminal.Disconnect();
  EXPECT_EQ(state(), TLinkEvent::TState::Closed);
}

// A new port takes the first USB adapter the system reports, else its
// first device (on Windows, and with none present, the usual "COM5"); a
// port made for loading a project asks for no device at all.
TEST_F(ComPortTest, NewPortTakesTheFirstDeviceTheSystemReports) {
  Pty pty;
  using D = TComPort::TDeviceInfo;
  struct Case {
    std::vector<D> devices;
    std::string expected;
  };
  const D ptyDevice{pty.path(), "", "", 0, 0, false};
  const D uart{"/dev/ttyS0", "", "", 0, 0, false};
  const D adapter{"/dev/ttyUSB0", "FT232R", "A5069RR4", 0x0403, 0x6001, true};
#ifdef Q_OS_WIN
  const bool windows = true;
#else
  const bool windows = false;
#endif
  const std::vector<Case> cases{
      {{}, "COM5"},
      {{ptyDevice, uart}, windows ? "COM5" : pty.path()},
      {{uart, adapter, ptyDevice}, windows ? "COM5" : "/dev/ttyUSB0"},
  };
  for (const Case& c : cases) {
    int asked = 0;
    TComPort::ListDevices = [&] {
      ++asked;
      return c.devices;
    };
    EXPECT_EQ(TComPort::ElemCreate()->PortNr, c.expected);
    EXPECT_EQ(TComPort::ElemCreateDefault()->PortNr, "COM5");
    EXPECT_LE(asked, 1);  // the port for loading asked nothing
  }
  // The taken device opens.
  TComPort::ListDevices = [&] { return std::vector<D>{D{pty.path(), {}, {}, 0, 0, false}}; };
  TMXPort::ClearPorts();
  TComPort::ElemCreate();
  terminal.Connect();
  EXPECT_TRUE(terminal.Connected);
}

// Settings changed while connected: the device is closed and opened again
// with them at once, values keep flowing, and a UDP port beside it delivers
// throughout. Settings that do not change what the device sees reopen
// nothing.
TEST_F(ComPortTest, ChangedSettingsReopenTheDeviceAtOnce) {
  Pty pty;
  TComPort* port = portOn(pty);
  port->SetBaud(9600);
  auto* udp = new TUDPRecv();
  udp->SetIP("127.0.0.1");
  udp->SetPort("0");
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  LinkLog log(port);
  ASSERT_TRUE(waitFor([&] { return log.State() == TLinkEvent::TState::Up; }));
  QUdpSocket device;
  device.setProxy(QNetworkProxy::NoProxy);
  int udpMark = 0, serialMark = 0;
  auto bothDeliver = [&] {
    const std::string u = "#8F" + std::to_string(++udpMark) + ";";
    device.writeDatagram(u.data(), static_cast<qint64>(u.size()), QHostAddress::LocalHost, udp->LocalPort());
    pty.Write("#5F" + std::to_string(++serialMark) + ";");
    return waitFor([&] { return value(8) == udpMark && value(5) == serialMark; });
  };
  ASSERT_TRUE(bothDeliver());

  auto speed = [&] {
    termios t{};
    tcgetattr(pty.SlaveFd(), &t);
    return t;
  };
  struct Change {
    const char* what;
    std::function<void()> apply;
    std::function<bool(const termios&)> seen;
  };
  const std::vector<Change> changes{
      {"baud", [&] { port->SetBaud(115200); }, [](const termios& t) { return cfgetospeed(&t) == B115200; }},
      {"typed baud", [&] { port->SetBaud(2000000); }, [](const termios& t) { return cfgetospeed(&t) == B2000000; }},
      {"stop bits", [&] { port->SetStopBit(2); }, [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
      {"XON/XOFF", [&] { port->SetFlowControl("S"); }, [](const termios& t) { return (t.c_iflag & IXON) != 0; }},
      {"RTS/CTS", [&] { port->SetFlowControl("H"); },
       [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0 && (t.c_iflag & IXON) == 0; }},
  };
  int taken = 0;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    port->TakeNewSettings();  // nothing changed yet: nothing reopens
    c.apply();
    port->TakeNewSettings();
    ASSERT_TRUE(waitFor([&] { return log.Count(SettingsTakenText) == taken + 1; }));
    ++taken;
    EXPECT_EQ(log.Last().State, TLinkEvent::TState::Up);
    EXPECT_EQ(log.Last().Note, port->Describe() + ": " + SettingsTakenText);
    EXPECT_TRUE(c.seen(speed()));
    ASSERT_TRUE(bothDeliver());
  }

  // A device that is not there: Down with the reason, the link and the
  // other port on; sent texts go nowhere meanwhile.
  port->SetPort("/dev/meridax-no-such-device");
  port->TakeNewSettings();
  ASSERT_TRUE(waitFor([&] { return log.State() == TLinkEvent::TState::Down; }));
  EXPECT_EQ(port->LinkReason, "Gerät nicht gefunden");
  EXPECT_NE(log.Last().Note.find("Serielle Schnittstelle /dev/meridax-no-such-device: "), std::string::npos)
      << log.Last().Note;
  EXPECT_TRUE(terminal.Connected);
  EXPECT_TRUE(port->Connected);
  terminal.Transmitter("#9F1;");
  const std::string u = "#8F" + std::to_string(++udpMark) + ";";
  device.writeDatagram(u.data(), static_cast<qint64>(u.size()), QHostAddress::LocalHost, udp->LocalPort());
  ASSERT_TRUE(waitFor([&] { return value(8) == udpMark; }));

  // Back to the pseudo-terminal: open again, values flow both ways.
  (void)pty.Read(0);
  port->SetPort(pty.path());
  port->TakeNewSettings();
  ASSERT_TRUE(waitFor([&] { return log.State() == TLinkEvent::TState::Up; }));
  EXPECT_EQ(port->LinkReason, SettingsTakenText);
  ASSERT_TRUE(bothDeliver());
  terminal.Transmitter("#7F1;");
  std::string heard;
  ASSERT_TRUE(waitFor([&] { return (heard += pty.Read(0)).find(';') != std::string::npos; }));
  EXPECT_EQ(heard, "#7F1;");
  terminal.Disconnect();
  EXPECT_EQ(log.State(), TLinkEvent::TState::Closed);
}

// Texts sent just before a change reach the device before it is reopened.
TEST_F(ComPortTest, TextsSentBeforeAChangeGoOutFirst) {
  Pty pty;
  TComPort* port = portOn(pty);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  LinkLog log(port);
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    expected += "#9F" + std::to_string(i) + ";";
    terminal.Transmitter("#9F" + std::to_string(i) + ";");
  }
  port->SetBaud(57600);
  port->TakeNewSettings();
  ASSERT_TRUE(waitFor([&] { return log.Count(SettingsTakenText) == 1; }));
  std::string heard;
  ASSERT_TRUE(waitFor([&] { return (heard += pty.Read(0)).size() >= expected.size(); }));
  EXPECT_EQ(heard, expected);
}

// A port not part of the open link (closed, or added after "Verbinden")
// takes new settings at the next connection only.
TEST_F(ComPortTest, ClosedPortTakesSettingsAtTheNextConnection) {
  Pty pty;
  TComPort* port = portOn(pty);
  LinkLog log(port);
  port->SetBaud(19200);
  port->TakeNewSettings();
  EXPECT_EQ(port->ComThread, nullptr);
  EXPECT_EQ(log.Count(SettingsTakenText), 0);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  termios t{};
  tcgetattr(pty.SlaveFd(), &t);
  EXPECT_EQ(cfgetospeed(&t), B19200);
}

// "Board zurücksetzen" says what it did: a pseudo-terminal has no DTR line
// to pulse. While the device is away nothing is pulsed later.
TEST_F(ComPortTest, ResetBoardTellsWhetherTheLineWasPulsed) {
  Pty pty;
  TComPort* port = portOn(pty);
  LinkLog log(port);
  port->ResetBoard();  // not connected: nothing
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  ASSERT_TRUE(waitFor([&] { return log.State() == TLinkEvent::TState::Up; }));
  port->ResetBoard();
  ASSERT_TRUE(waitFor([&] { return log.Last().Note.find("Board zurücksetzen") != std::string::npos; }));
  EXPECT_EQ(log.Last().Note, port->Describe() + ": Board zurücksetzen: DTR lässt sich an diesem Gerät nicht schalten");
  EXPECT_EQ(log.Last().State, TLinkEvent::TState::Up);
  // The line still works after the failed pulse.
  pty.Write("#5F4;");
  ASSERT_TRUE(waitFor([&] { return value(5) == 4.0; }));
  terminal.Transmitter("#6F1;");
  std::string heard;
  ASSERT_TRUE(waitFor([&] { return (heard += pty.Read(0)).find(';') != std::string::npos; }));
  EXPECT_EQ(heard, "#6F1;");
}

// Disconnecting in the middle of an instruction must not decode its first
// part as if it were complete ("#5F12" of "#5F12,3;" would store 12).
TEST_F(ComPortTest, StopDropsAPartlyReceivedInstruction) {
  Pty pty;
  portOn(pty);
  TMXPort::SetTermOn(true);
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
  TMXPort::SetTermOn(true);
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
