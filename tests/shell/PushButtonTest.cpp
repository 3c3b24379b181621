// The push button in the whole program: a click on the run sheet sends 1 on
// its output channel; in the mode "Ein-Aus-Signal" press and release send 1
// and 0; with the link down only the bar runs.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <thread>

#include "instruments/Anim.h"
#include "instruments/Led.h"
#include "instruments/PushButton.h"
#include "link/Terminal.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

// Stands in for a real link. It keeps every text handed to Send in order, so comparing the whole
// vector also catches an extra, missing or swapped message.
class RecordingPort : public TMXPort {
 public:
  // Called here because the base destructor could no longer reach this class's override.
  ~RecordingPort() override { Disconnect(); }
  void Connect() override { Connected = true; }
  void Disconnect() override { Connected = false; }
  void Send(std::string_view text) override { sent.emplace_back(text); }
  std::vector<std::string> sent;
};

class PushButtonTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    port = new RecordingPort;
    UserClick(form->ButtonAddButton);
    // The click has just appended the button, so it is the last element; fetch it before anything
    // else is added. If the cast gives null, the ASSERT fails in SetUp and gtest skips the test
    // body.
    button = dynamic_cast<TMXButton*>(TMXElementBase::MXElementList[TMXElementBase::MXElementList.Count() - 1]);
    ASSERT_NE(button, nullptr);
    button->SetLeft(300);
    button->SetTop(150);
  }
  // Run mode (compiles), then "Verbinden" unless told otherwise.
  void run(const std::string& output, bool connect = true) {
    // Has to come before the tab click, which compiles the source the button holds at that moment.
    button->SetSource(output);
    UserClick(form->MenuBar->TabElement[0]);
    if (connect) shell->Terminal->Connect();
    QApplication::processEvents();
  }
  // In Button1's own coordinates, as the mouse helpers expect, not in those of the sheet.
  QPoint centre() const { return button->Button1->rect().center(); }

  RecordingPort* port = nullptr;
  TMXButton* button = nullptr;
};

TEST_F(PushButtonTest, AClickSendsOneOnTheOutputChannel) {
  const struct {
    const char* output;
    const char* sent;
  } cases[] = {{"#5", "#5F1;"}, {"#005", "#5F1;"}, {"#5+1", "#5F1;"}, {"#12", "#12F1;"}};
  for (const auto& c : cases) {
    port->sent.clear();
    // Leaves run mode, so that the tab click in run() is a change of mode again and compiles the
    // new output.
    UserClick(form->MenuBar->TabElement[1]);
    run(c.output);
    QWidget* pressed = UserPress(button->Button1, centre());
    EXPECT_EQ(pressed, button->Button1) << "the user's press reaches the button";
    EXPECT_TRUE(port->sent.empty()) << "holding it sends nothing yet";
    QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, centre());
    EXPECT_EQ(port->sent, std::vector<std::string>{c.sent}) << c.output;
  }
}

TEST_F(PushButtonTest, EinAusSignalSendsOneOnPressAndZeroOnRelease) {
  button->SetDownUpActive(true);
  run("#5");
  for (const Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
    port->sent.clear();
    QWidget* pressed = UserPress(button->Button1, centre(), Qt::NoModifier, b);
    EXPECT_EQ(port->sent, std::vector<std::string>{"#5F1;"});
    QTest::mouseRelease(pressed, b, Qt::NoModifier, centre());
    // Exactly two entries: the release ends a click as well, and that must not add a third
    // message.
    EXPECT_EQ(port->sent, (std::vector<std::string>{"#5F1;", "#5F0;"})) << "a completed click sends nothing more";
  }
}

TEST_F(PushButtonTest, WithTheLinkDownOnlyTheBarRuns) {
  run("#5", false);
  UserClick(button->Button1, centre());
  EXPECT_TRUE(port->sent.empty());
  // Proves that the click arrived, so the empty record above is not just a missed button.
  EXPECT_FALSE(button->Anim.isNull());
  // An output that is no channel compiles to nothing: nothing is sent.
  UserClick(form->MenuBar->TabElement[1]);
  // Connects this time, so the silence below comes from the failed compile and not from the link.
  run("5");
  UserClick(button->Button1, centre());
  EXPECT_FALSE(button->CompileOK);
  EXPECT_TRUE(port->sent.empty());
}

TEST_F(PushButtonTest, CaptionShowsNameAndOutput) {
  EXPECT_EQ(button->Button1->text(), "Start");
  button->SetDenom("Pumpe");
  button->SetSource("#5");
  const struct {
    bool name, source;
    const char* caption;
  } cases[] = {{true, true, "Pumpe =#5"}, {true, false, "Pumpe"}, {false, true, "=#5"}, {false, false, ""}};
  for (const auto& c : cases) {
    button->SetShowName(c.name);
    button->SetShowSource(c.source);
    EXPECT_EQ(button->Button1->text(), QString::fromUtf8(c.caption));
  }
  button->SetFrameWidth(10);
  // A frame of 10 insets the button by 9, one less than its width; with the same margin right and
  // below, 9 + 82 + 9 = 100 and 9 + 32 + 9 = 50.
  EXPECT_EQ(button->Button1->geometry(), QRect(9, 9, 82, 32));
}

}  // namespace

namespace {

// An LED fed from a receive thread while connected lights at the UI
// thread's next 10 ms receive turn, long before the 400 ms screen tick.
TEST_F(PushButtonTest, AnLedFedFromAReceiveThreadLightsAtTheNextTurn) {
  UserClick(form->ButtonAddLed);
  auto* led = dynamic_cast<TMXled*>(TMXElementBase::MXElementList[TMXElementBase::MXElementList.Count() - 1]);
  ASSERT_NE(led, nullptr);
  led->SetSource("#5");
  // The button gets another channel than the LED, so only the decoded text can light it; run()
  // also compiles the LED's source.
  run("#6");
  ASSERT_TRUE(shell->Terminal->Connected);
  std::thread receiver([&] {
    TDecoderLockGuard lock(*shell->Terminal, this);
    shell->Terminal->Decoder("#5F1;");
  });
  // Decoding is complete after this, yet the UI thread has handled no events since, so the LED
  // must still be dark.
  receiver.join();
  EXPECT_FALSE(led->Lit()) << "the receive thread touches no widget";
  QElapsedTimer clock;
  clock.start();
  while (!led->Lit() && clock.elapsed() < 2000) QTest::qWait(5);
  EXPECT_TRUE(led->Lit());
  // The loop gives up only after 2000 ms; this tighter bound stays below the 400 ms tick.
  EXPECT_LT(clock.elapsed(), 300);
}

}  // namespace
