#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "link/UDPPorts.h"
#include "support/EngineFixture.h"
#include "support/LinkLog.h"

namespace {

// The device's end: a plain UDP socket on 127.0.0.1. Only loopback.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(uint16_t bindPort = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(bindPort);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
  }
  ~LoopbackPeer() { ::close(fd_); }
  uint16_t port() const { return port_; }

  void SendTo(uint16_t port, std::string_view data) {
    sockaddr_in to = loopback(port);
    (void)::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next datagram, or "(none)" after timeoutMs.
  std::string Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return "(none)";
    char buf[2048];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n < 0 ? "(error)" : std::string(buf, static_cast<size_t>(n));
  }

 private:
  static sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int fd_ = -1;
  uint16_t port_ = 0;
};

class CountingUDPSend : public TUDPSend {
 public:
  void Connect() override {
    ++connects;
    TUDPSend::Connect();
  }
  int connects = 0;
};

class UDPPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal.View.SetStatus = [this](TColor, std::string_view caption) { status = caption; };
  }
  void TearDown() override {
    terminal.Disconnect();
    TMXPort::ClearPorts();
  }

  TUDPRecv* loopbackReceiver(const std::string& port = "0") {
    TUDPRecv* r = TUDPRecv::ElemCreate();
    r->SetIP("127.0.0.1");
    r->SetPort(port);
    return r;
  }

  template <class Cond>
  bool waitFor(Cond cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  std::string status;
};

TEST_F(UDPPortTest, NewPortsHaveTheirDefaults) {
  TUDPRecv* r = TUDPRecv::ElemCreate();
  TUDPSend* s = TUDPSend::ElemCreate();
  std::string ip, port;
  r->GetIP(ip);
  r->GetPort(port);
  EXPECT_EQ(ip + ":" + port, "192.168.2.8:15005");
  s->GetIP(ip);
  s->GetPort(port);
  EXPECT_EQ(ip + ":" + port, "192.168.2.7:15005");
  EXPECT_EQ(TMXPort::PortList, (std::vector<TMXPort*>{r, s}));

  s->SetIP("127.0.0.1");
  s->SetPort("4711");
  s->GetIP(ip);
  s->GetPort(port);
  EXPECT_EQ(ip + ":" + port, "127.0.0.1:4711");
}

TEST_F(UDPPortTest, BindingFailsForForeignAddressesBadTextsAndBusyPorts) {
  LoopbackPeer busy;
  struct Case {
    std::string ip, port;
  } cases[] = {
      {"192.168.2.8", "15005"},  // not an address of this computer
      {"127.0.0.1", std::to_string(busy.port())},
      {"127.0.0.1", "abc"},
      {"127.0.0.1", "70000"},
      {"127.0.0.300", "15005"},
      {"", "15005"},
  };
  for (const Case& c : cases) {
    TUDPRecv* r = loopbackReceiver(c.port);
    r->SetIP(c.ip);
    terminal.Connect();
    EXPECT_FALSE(terminal.Connected) << c.ip << ":" << c.port;
    EXPECT_FALSE(r->Connected) << c.ip << ":" << c.port;
    EXPECT_EQ(r->UDPRecvThread, nullptr);
    EXPECT_EQ(status, "Getrennt");
    TMXPort::DestroyPort(r);
  }
  for (const Case& c : {Case{"", "15005"}, Case{"127.0.0.1", "x"}, Case{"localhost:1", "15005"}}) {
    TUDPSend* s = TUDPSend::ElemCreate();
    s->SetIP(c.ip);
    s->SetPort(c.port);
    s->Connect();
    EXPECT_FALSE(s->Connected) << c.ip << ":" << c.port;
    EXPECT_EQ(s->UDPSock, nullptr);
    TMXPort::DestroyPort(s);
  }
}

TEST_F(UDPPortTest, ThreePortsWhoseSecondFailsAreAllTriedAndLeftClosed) {
  TUDPRecv* first = loopbackReceiver();
  TUDPRecv* second = TUDPRecv::ElemCreate();  // default address: not this computer's
  auto* third = new CountingUDPSend();
  third->SetIP("127.0.0.1");
  terminal.Connect();
  EXPECT_FALSE(terminal.Connected);
  EXPECT_FALSE(first->Connected);
  EXPECT_EQ(first->UDPRecvThread, nullptr);
  EXPECT_FALSE(second->Connected);
  EXPECT_EQ(third->connects, 1);  // tried, so a failure of its own would be named too
  EXPECT_FALSE(third->Connected);
}

// One instruction per datagram. Each case is followed by a marker datagram;
// once the marker is decoded, the case has been handled.
TEST_F(UDPPortTest, TakesOneInstructionPerDatagram) {
  TUDPRecv* r = loopbackReceiver();
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  LoopbackPeer device;

  struct Case {
    std::string datagram;
    int channel;
    std::string expected;  // number or text now held by the channel
  } cases[] = {
      {"#5F1;", 5, "1"},
      {"#5F2;junk", 5, "2"},
      {" #5F3;", 5, "2"},        // must begin with "#"
      {"#5F4", 5, "2"},          // no ";": dropped
      {"", 5, "2"},
      {"#5F1;#6F2;", 5, "2"},    // taken whole: not a number
      {"#25S" + std::string(95, 'x') + ";" + std::string(200, 'y'), 25, std::string(95, 'x')},
      {"#25S" + std::string(295, 'a') + ";", 25, std::string(95, 'x')},  // cut to 255: no ";" left
      {"#26SA\r\nB;", 26, "A\r\nB"},  // ends with ";": taken unchanged
      {"#26SC\r\nD;x", 26, "C  D"},
  };
  int marker = 0;
  for (const Case& c : cases) {
    device.SendTo(r->LocalPort(), c.datagram);
    device.SendTo(r->LocalPort(), "#99F" + std::to_string(++marker) + ";");
    ASSERT_TRUE(waitFor([&] { return value(99) == marker; }));
    if (c.channel == 5)
      EXPECT_EQ(value(5), std::stod(c.expected)) << c.datagram;
    else
      EXPECT_EQ(text(c.channel), c.expected) << c.datagram;
  }
  EXPECT_EQ(value(6), 0.0);
}

// Notes every value its formula yields, in order (under the decoder lock,
// on the receive thread).
class ValueLog : public TestElement {
 public:
  using TestElement::TestElement;
  void ResultUpdate(double v) override {
    TestElement::ResultUpdate(v);
    values.push_back(v);
  }
  std::vector<double> values;
};

// Datagrams that queued up before the port starts reading arrive in batches
// of many. Valid and malformed ones are mixed and of very different lengths;
// exactly the valid instructions are decoded, each once, in the order sent.
TEST_F(UDPPortTest, QueuedDatagramsDecodeExactlyTheValidInstructionsInOrder) {
  ValueLog log("#7");
  CompileAndInit(terminal);
  TUDPRecv* r = loopbackReceiver();
  r->Connect();  // bound; nothing is read before StartReceive
  ASSERT_TRUE(r->Connected);

  struct Kind {
    const char* pattern;  // %d: the datagram's number
    bool decoded;
  } kinds[] = {
      {"#7F%d;", true},
      {" #7F%d;", false},  // must begin with "#"
      {"#7F%d;junk", true},
      {"#7F%d", false},    // no ";"
      {"", false},
      {"#7F%d;%0250d", true},  // cut after its ";"
      {"#7F%d%0260d;", false},  // no ";" within 255 characters
      {"#7S%d;", false},        // a text: formulas are not recalculated
      {"#7F%d,5;", true},
  };
  LoopbackPeer device;
  std::vector<double> expected;
  char datagram[512];
  for (int i = 0; i < 200; ++i) {
    const Kind& k = kinds[static_cast<size_t>(i) % std::size(kinds)];
    const int n = std::snprintf(datagram, sizeof datagram, k.pattern, i, 0);
    device.SendTo(r->LocalPort(), std::string_view(datagram, static_cast<size_t>(n)));
    if (k.decoded) expected.push_back(std::strstr(k.pattern, ",5") ? i + 0.5 : i);
  }
  r->StartReceive();
  auto decodedValues = [&] {
    TDecoderLockGuard lock(terminal, &terminal);
    return log.values;
  };
  ASSERT_TRUE(waitFor([&] { return decodedValues().size() >= expected.size(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // anything decoded beyond them shows too
  EXPECT_EQ(decodedValues(), expected);
  r->Disconnect();
}

TEST_F(UDPPortTest, SendPortSendsEachTextAsOneDatagram) {
  LoopbackPeer device;
  loopbackReceiver();  // receives only: ignores outgoing texts
  TUDPSend* s = TUDPSend::ElemCreate();
  s->SetIP("127.0.0.1");
  s->SetPort(std::to_string(device.port()));

  s->Send("#1F0;");  // not connected: nothing
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  terminal.Transmitter("#1F1;");
  terminal.Transmitter("#2SHallo Welt;");
  EXPECT_EQ(device.Receive(5000), "#1F1;");
  EXPECT_EQ(device.Receive(5000), "#2SHallo Welt;");
  terminal.Disconnect();
  EXPECT_EQ(s->UDPSock, nullptr);
  terminal.Transmitter("#3F3;");
  s->Send("#3F3;");
  terminal.Connect();
  terminal.Transmitter("#4F4;");
  EXPECT_EQ(device.Receive(5000), "#4F4;");
}

// A device that is off for a while (its port closed, so the system answers
// "unreachable") is reached again once it listens.
TEST_F(UDPPortTest, SendPortSurvivesAnAbsentDevice) {
  uint16_t port;
  {
    LoopbackPeer gone;
    port = gone.port();
  }
  TUDPSend* s = TUDPSend::ElemCreate();
  s->SetIP("127.0.0.1");
  s->SetPort(std::to_string(port));
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  for (int i = 0; i < 3; ++i) terminal.Transmitter("#1F1;");
  LoopbackPeer back(port);
  ASSERT_EQ(back.port(), port);
  terminal.Transmitter("#2F2;");
  EXPECT_EQ(back.Receive(5000), "#2F2;");
}

// An address or port changed while connected: that port alone is closed
// and opened again at once; the others run on. One that does not open so is
// Down with the reason and stays closed until its settings change again or
// the link is closed.
TEST_F(UDPPortTest, ChangedSettingsReopenThatPortAtOnce) {
  LoopbackPeer device, listener, busy;
  TUDPRecv* r = loopbackReceiver();
  TUDPRecv* stays = loopbackReceiver();
  TUDPSend* s = TUDPSend::ElemCreate();
  s->SetIP("127.0.0.1");
  s->SetPort(std::to_string(device.port()));
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  LinkLog recvLog(r), sendLog(s), staysLog(stays);
  int mark = 0;
  auto delivers = [&](TUDPRecv* port, int channel) {
    const int m = ++mark;
    device.SendTo(port->LocalPort(), "#" + std::to_string(channel) + "F" + std::to_string(m) + ";");
    return waitFor([&] { return value(channel) == m; });
  };
  ASSERT_TRUE(delivers(r, 5));

  // Another port number: bound anew, told in the box's words.
  uint16_t next;
  {
    LoopbackPeer free;
    next = free.port();
  }
  r->TakeNewSettings();  // nothing changed: the page does not call it then, and nothing breaks if it does
  r->SetPort(std::to_string(next));
  r->TakeNewSettings();
  EXPECT_EQ(recvLog.State(), TLinkEvent::TState::Up);
  EXPECT_EQ(r->LinkReason, SettingsTakenText);
  EXPECT_EQ(recvLog.Last().Note, r->Describe() + ": " + SettingsTakenText);
  EXPECT_EQ(r->LocalPort(), next);
  ASSERT_TRUE(delivers(r, 5));
  ASSERT_TRUE(delivers(stays, 6));

  // A port another socket holds: Down with the reason Connect gives.
  r->SetPort(std::to_string(busy.port()));
  r->TakeNewSettings();
  EXPECT_EQ(recvLog.State(), TLinkEvent::TState::Down);
  EXPECT_FALSE(r->LastError.empty());
  EXPECT_EQ(r->LinkReason, r->LastError);
  EXPECT_FALSE(r->Connected);
  EXPECT_TRUE(terminal.Connected);
  ASSERT_TRUE(delivers(stays, 6));
  EXPECT_EQ(staysLog.Count(SettingsTakenText), 0);  // the other port was left alone

  // The next change is tried again.
  r->SetPort("0");
  r->TakeNewSettings();
  EXPECT_EQ(recvLog.State(), TLinkEvent::TState::Up);
  ASSERT_TRUE(delivers(r, 5));

  // The send port aims at the new address at once.
  s->SetPort(std::to_string(listener.port()));
  s->TakeNewSettings();
  EXPECT_EQ(sendLog.State(), TLinkEvent::TState::Up);
  terminal.Transmitter("#1F1;");
  EXPECT_EQ(listener.Receive(5000), "#1F1;");
  EXPECT_EQ(device.Receive(50), "(none)");

  // A failed port, then "Trennen": every port closed again; "Verbinden"
  // opens it with what it holds.
  s->SetIP("kein.host");
  s->TakeNewSettings();
  EXPECT_EQ(sendLog.State(), TLinkEvent::TState::Down);
  terminal.Disconnect();
  EXPECT_EQ(recvLog.State(), TLinkEvent::TState::Closed);
  EXPECT_EQ(sendLog.State(), TLinkEvent::TState::Closed);
  s->SetIP("127.0.0.1");
  s->TakeNewSettings();  // closed: counts from the next connection
  EXPECT_EQ(sendLog.State(), TLinkEvent::TState::Closed);
  EXPECT_FALSE(s->Connected);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  terminal.Transmitter("#2F2;");
  EXPECT_EQ(listener.Receive(5000), "#2F2;");
}

TEST_F(UDPPortTest, ConnectsAndDisconnects200TimesWhileDatagramsStream) {
  TUDPRecv* r = loopbackReceiver();
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  const uint16_t port = r->LocalPort();
  r->SetPort(std::to_string(port));  // keep the same port from now on
  terminal.Disconnect();

  std::atomic<bool> streaming{true};
  std::thread device([&] {
    LoopbackPeer peer;
    while (streaming) {
      peer.SendTo(port, "#5F1;");
      peer.SendTo(port, "#6STick;");
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  for (int i = 0; i < 200; ++i) {
    terminal.Connect();
    ASSERT_TRUE(terminal.Connected) << "round " << i;
    if (i % 50 == 0) {
      ASSERT_TRUE(waitFor([&] { return value(5) == 1.0; }));
    }
    terminal.Disconnect();
    ASSERT_EQ(r->UDPRecvThread, nullptr);
  }
  streaming = false;
  device.join();
  EXPECT_EQ(text(6), "Tick");
}

}  // namespace
