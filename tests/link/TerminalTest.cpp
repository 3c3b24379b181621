/*
 * Feeds instruction texts such as "#5F1;" to a TTerminal and checks what reaches its channels, the
 * console, the dependent instruments and the connection state. Decoder tests pass one instruction
 * at a time to Receive and read terminal.Channels. Connection tests use FakePort for the ports and
 * lambdas in terminal.View for the window. TestElements must exist before CompileAndInit, which
 * enters them in the trigger lists of the channels their formulas name. Instruments and ports are
 * also held in static lists shared by all tests.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <string>
#include <vector>

#include "link/Port.h"
#include "support/EngineFixture.h"

namespace {

// Copies each text, because a string_view need not stay valid after the call.
struct ConsoleRecorder : TConsoleSink {
  void Process(std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { terminal.Console = &console; }
  TTerminal terminal;
  ConsoleRecorder console;
};

// Channels take one to three digits, leading zeros included. Comma and point both serve as decimal
// separator, and blanks around the number are skipped: "#8F 4 ;" gives 4.
TEST_F(DecoderTest, StoresNumbersOfWellFormedInstructions) {
  struct Case {
    const char* instruction;
    int channel;
    double value;
  } cases[] = {
      {"#5F1;", 5, 1.0},      {"#05F2;", 5, 2.0},    {"#005F3;", 5, 3.0},     {"#999F1;", 999, 1.0},
      {"#5F12,3;", 5, 12.3},  {"#5F12.3;", 5, 12.3}, {"#7F-2e-2;", 7, -0.02}, {"#8F 4 ;", 8, 4.0},
      {"#1F10;", 1, 10.0},
      // Beyond the double range: infinity or zero, not ignored.
      {"#5F1e400;", 5, HUGE_VAL}, {"#6F-1e400;", 6, -HUGE_VAL}, {"#7F1e-400;", 7, 0.0},
      {"#9F0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000002,5;",
       9, 2.5},
  };
  for (const auto& c : cases) {
    Receive(terminal, c.instruction);
    // Compared exactly on purpose: "12,3" must give the same double as the literal 12.3, and
    // infinity equals itself.
    EXPECT_EQ(terminal.Channels[c.channel].Value, c.value) << c.instruction;
  }
}

TEST_F(DecoderTest, IgnoresMalformedInstructions) {
  // 42 occurs in none of the instructions below, so even a partly read number, such as 1.2 from
  // "#5F1.2.3;", would show. Channel 1 is watched for "#1F1,000,0;".
  terminal.Channels[5].Value = 42.0;
  terminal.Channels[1].Value = 42.0;
  for (const char* bad : {"#5F1.2.3;", "#5F;", "#5f1;", "# 5F1;", "#-5F1;", "5F1;", "#5F1", "#1000F1;", "#F1;",
                          "#5;", "#;", ";", "#", "", "#5X1;", "#5F1;;", "#5Fabc;", "#a5F1;", "#1F1,000,0;"}) {
    Receive(terminal, bad);
    EXPECT_EQ(terminal.Channels[5].Value, 42.0) << bad;
    EXPECT_EQ(terminal.Channels[1].Value, 42.0) << bad;
  }
  // "#1000F1;": no type letter at positions 3 to 5, so nothing reaches channel 100 either.
  EXPECT_EQ(terminal.Channels[100].Value, 0.0);
}

TEST_F(DecoderTest, StoresTextsUnchanged) {
  Receive(terminal, "#25STest;");
  EXPECT_EQ(terminal.Channels[25].StringValue, "Test");
  // Only the last semicolon ends the instruction; an earlier one, or something that looks like
  // another instruction, belongs to the text.
  Receive(terminal, "#25S a;b #1F1 ;");
  EXPECT_EQ(terminal.Channels[25].StringValue, " a;b #1F1 ");
  // An empty text is valid and replaces the old one, whereas the empty number in "#5F;" is
  // ignored.
  Receive(terminal, "#25S;");
  EXPECT_EQ(terminal.Channels[25].StringValue, "");
  EXPECT_EQ(terminal.Channels[25].Value, 0.0);
}

// The console gets everything between the channel digits and the closing semicolon, type letter
// included: "#0F12,3;" arrives as "F12,3". Backslash and n stay two characters.
TEST_F(DecoderTest, ChannelZeroGoesToTheConsoleOnly) {
  Receive(terminal, "#0F12,3;");
  Receive(terminal, "#0SEins\\n;");
  Receive(terminal, "#000S;");
  EXPECT_EQ(console.texts, (std::vector<std::string>{"F12,3", "SEins\\n", "S"}));
  EXPECT_EQ(terminal.Channels[0].Value, 0.0);
  EXPECT_EQ(terminal.Channels[0].StringValue, "");
}

TEST_F(DecoderTest, RecalculatesDependentInstrumentsOncePerInstruction) {
  // Names channel 5 twice, yet one instruction must cause one calculation, not two.
  TestElement twice("#5+#5");
  TestElement product("#5*#6");
  TestElement label("#5", stTextChannel);
  CompileAndInit(terminal);

  Receive(terminal, "#5F3;");
  EXPECT_EQ(twice.calculations, 1);
  EXPECT_EQ(twice.GetResultValue(), 6.0);
  EXPECT_EQ(product.GetResultValue(), 0.0);  // channel 6 not received yet
  Receive(terminal, "#6F2;");
  EXPECT_EQ(product.GetResultValue(), 6.0);
  EXPECT_EQ(twice.calculations, 1);

  Receive(terminal, "#5SHallo;");
  EXPECT_EQ(label.GetResultString(), "Hallo");
  EXPECT_FALSE(label.GetResultIsNumeric());
  EXPECT_EQ(twice.calculations, 1);  // a text does not recalculate formulas
  // This valid number brings twice to its second calculation; the unreadable one further down must
  // leave the count there.
  Receive(terminal, "#5F1;");
  EXPECT_EQ(label.GetResultString(), "Hallo");  // a number does not reach the label

  Receive(terminal, "#5F1.2.3;");
  EXPECT_EQ(twice.calculations, 2);  // an unreadable number recalculates nothing
}

TEST_F(DecoderTest, TriggerListHoldsEachInstrumentOnce) {
  TestElement e("#5");
  terminal.AddTrigger(5, &e);
  terminal.AddTrigger(5, &e);
  EXPECT_EQ(terminal.Channels[5].TriggerListMXElems.Count(), 1);
  EXPECT_TRUE(terminal.Channels[5].IsUsed);
  terminal.ClearTriggerLists();
  EXPECT_EQ(terminal.Channels[5].TriggerListMXElems.Count(), 0);
  EXPECT_TRUE(terminal.Channels[5].IsUsed);
  // Channel numbers end at 999. Nothing is expected afterwards; the calls just must not reach
  // outside the channels.
  terminal.AddTrigger(1000, &e);  // out of range: ignored
  terminal.AddTrigger(-1, &e);
}

TEST_F(DecoderTest, DestroyedInstrumentLeavesEveryList) {
  // Held by pointer so that it can be destroyed in mid-test while survivor, which shares channel
  // 5, lives on.
  auto doomed = std::make_unique<TestElement>("#5+#6");
  TestElement survivor("#5");
  CompileAndInit(terminal);
  ASSERT_EQ(terminal.Channels[6].TriggerListMXElems.Count(), 1);
  ASSERT_EQ(TMXElementBase::ScreenUpdateList.Count(), 2);

  // Kept only as a value to look up in the lists; it is not dereferenced after the reset.
  TestElement* raw = doomed.get();
  doomed.reset();
  EXPECT_FALSE(terminal.Channels[5].TriggerListMXElems.Contains(raw));
  EXPECT_EQ(terminal.Channels[6].TriggerListMXElems.Count(), 0);
  EXPECT_FALSE(TMXElementBase::ScreenUpdateList.Contains(raw));
  EXPECT_FALSE(TMXElementBase::MXElementList.Contains(raw));

  // Decoding and the screen timer go on without touching freed storage (ASan).
  Receive(terminal, "#5F1;");
  // The destroyed element was the sole dependant of channel 6, so this meets an empty trigger
  // list.
  Receive(terminal, "#6F1;");
  terminal.TimerCall();
  EXPECT_EQ(survivor.GetResultValue(), 1.0);
  EXPECT_EQ(survivor.screenUpdates, 1);
}

// A port whose outcome the test sets.
class FakePort : public TMXPort {
 public:
  explicit FakePort(bool opens = true) : opens_(opens) {}
  // Within a destructor this call resolves to FakePort's own Disconnect, even if a derived class
  // overrides it.
  ~FakePort() override { Disconnect(); }
  void Connect() override {
    ++connects;
    // A refused opening is counted too, but leaves Connected false; that is the only sign of
    // failure this port gives.
    Connected = opens_;
  }
  void Disconnect() override { Connected = false; }
  bool TestUnplugged() override { return unplugged; }
  void Send(std::string_view text) override { sent.emplace_back(text); }
  int connects = 0;
  bool unplugged = false;
  std::vector<std::string> sent;

 private:
  bool opens_;
};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal.View.SetStatus = [this](TColor c, std::string_view caption) {
      statusColour = c;
      statusCaption = caption;
      // Keeps the whole sequence, since statusCaption holds just the latest caption and would lose
      // "Verbinden...".
      captions.emplace_back(caption);
    };
    terminal.View.SetAliveVisible = [this](bool v) { aliveVisible = v; };
    terminal.View.SetAliveColor = [this](TColor c) { aliveColours.push_back(c); };
  }
  // Ports enter the static port list by themselves; left there, they would take part in the next
  // test's Connect.
  void TearDown() override { TMXPort::ClearPorts(); }

  // QCoreApplication keeps references to argc and argv, so they are declared before it and outlive
  // it. The terminal follows, so its timers are created after the application and destroyed before
  // it.
  int argc = 1;
  char arg0[8] = "test";
  char* argv[1] = {arg0};
  QCoreApplication app{argc, argv};
  TTerminal terminal;
  TColor statusColour = 0;
  std::string statusCaption;
  std::vector<std::string> captions;
  bool aliveVisible = false;
  std::vector<TColor> aliveColours;
};

TEST_F(ConnectionTest, ConnectsWithNoPortsAndDisconnectsWithALastScreenUpdate) {
  TestElement display("#1");
  TestElement recorder("#1");
  // Both elements read channel 1; this flag alone decides which of them is told that the stream
  // starts and stops.
  recorder.StartStopNotify = true;
  CompileAndInit(terminal);

  terminal.Connect();
  EXPECT_TRUE(terminal.Connected);
  EXPECT_EQ(captions, (std::vector<std::string>{"Verbinden...", "Verbunden"}));
  EXPECT_EQ(statusColour, StatusConnected);
  EXPECT_TRUE(aliveVisible);
  EXPECT_TRUE(terminal.UpdateTimer->isActive());
  EXPECT_TRUE(terminal.ReceiveTimer->isActive());
  EXPECT_EQ(recorder.streamStarts, 1);
  EXPECT_EQ(display.streamStarts, 0);

  terminal.Connect();  // already connected: nothing
  EXPECT_EQ(captions.size(), 2u);

  terminal.Disconnect();
  EXPECT_FALSE(terminal.Connected);
  EXPECT_EQ(statusCaption, "Getrennt");
  EXPECT_EQ(statusColour, StatusDisconnected);
  EXPECT_FALSE(aliveVisible);
  EXPECT_FALSE(terminal.UpdateTimer->isActive());
  EXPECT_EQ(recorder.streamStops, 1);
  // No event loop runs in this test, so the update timer cannot fire and the single paint comes
  // from Disconnect.
  EXPECT_EQ(display.screenUpdates, 1);  // the last values are shown
  EXPECT_EQ(aliveColours, (std::vector<TColor>{0xFFFFFF}));

  terminal.Disconnect();  // already disconnected: nothing
  EXPECT_EQ(display.screenUpdates, 1);
}

TEST_F(ConnectionTest, FailingPortIsToldAfterEveryPortWasTriedAndAllClose) {
  auto* first = new FakePort(true);
  auto* second = new FakePort(false);
  auto* third = new FakePort(true);
  terminal.Connect();
  EXPECT_FALSE(terminal.Connected);
  EXPECT_FALSE(TMXPort::Success);
  EXPECT_EQ(statusCaption, "Getrennt");
  EXPECT_EQ(statusColour, StatusDisconnected);
  EXPECT_FALSE(first->Connected);
  EXPECT_EQ(second->connects, 1);
  EXPECT_EQ(third->connects, 1);
  // One connect attempt and a closed port together show that the third was opened and then closed
  // again because of the second.
  EXPECT_FALSE(third->Connected);
  EXPECT_FALSE(terminal.UpdateTimer->isActive());
}

TEST_F(ConnectionTest, TransmitterSendsOnlyWhileConnected) {
  auto* port = new FakePort(true);
  terminal.Transmitter("#1F1;");
  EXPECT_TRUE(port->sent.empty());
  terminal.Connect();
  terminal.Transmitter("#1F2;");
  // The text given before connecting was dropped, not queued for later.
  EXPECT_EQ(port->sent, (std::vector<std::string>{"#1F2;"}));
}

TEST_F(ConnectionTest, UnpluggedPortEndsTheConnectionOnTheNextTurn) {
  auto* port = new FakePort(true);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  // Turns are called directly, so no event loop is needed. With the port still plugged in, a turn
  // changes nothing.
  terminal.ReceiverTurn();
  EXPECT_TRUE(terminal.Connected);
  port->unplugged = true;
  terminal.ReceiverTurn();
  EXPECT_FALSE(terminal.Connected);
  EXPECT_EQ(statusCaption, "Getrennt");
  EXPECT_FALSE(port->Connected);
}

TEST_F(ConnectionTest, ScreenTimerPaintsWhileConnected) {
  TestElement display("#1");
  CompileAndInit(terminal);
  terminal.UpdateTimer->setInterval(5);
  terminal.Connect();
  QElapsedTimer clock;
  // The limit of 5 seconds turns a timer that never fires into a failed expectation instead of a
  // hanging test.
  clock.start();
  while (display.screenUpdates < 3 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_GE(display.screenUpdates, 3);
  terminal.Disconnect();
}

}  // namespace

namespace {

// With the trace compiled out, the engine's busiest paths print nothing.
TEST(DebugTraceOff, DecodingAndCompilingPrintNothing) {
  ASSERT_FALSE(ConsoleActive);
  // Capturing starts before the terminal exists and ends after the inner block, so constructors
  // and destructors are covered too.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    TTerminal terminal;
    TestElement good("min(#1;#2)*2");
    // An incomplete formula, like the unreadable number below, takes the error paths, which must
    // be just as silent.
    TestElement bad("#1+");
    CompileAndInit(terminal);
    Receive(terminal, "#1F5;");
    Receive(terminal, "#1F1.2.3;");
    Receive(terminal, "#2SA;");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
