// The setting controls in the whole program, driven as a user drives them
// and heard by a socket on the far side of a real loopback UDP send port:
// the slider (dragging sends at most every 50 ms and always the last value;
// keys send each step), the number entry (Enter or its button; refusals
// send nothing) and the switch (1 and 0; with feedback the reported state
// and a pending one until it comes). Numbers go out with "." on a German
// system. The controls' clock is a fake one the tests move.

#include <gtest/gtest.h>

#include <QTest>

#include "instruments/NumberEntry.h"
#include "instruments/PushButton.h"
#include "instruments/Shape.h"
#include "instruments/Slider.h"
#include "instruments/StringSend.h"
#include "instruments/ToggleSwitch.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UdpDevice.h"
#include "support/UserInput.h"

namespace {

class ControlsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(device.bound);
    auto* port = TUDPSend::ElemCreate();
    port->SetIP("127.0.0.1");
    port->SetPort(std::to_string(device.socket.localPort()));
    savedClock = TMXControl::Clock;
    TMXControl::Clock = [this] { return now; };
  }
  void TearDown() override {
    TMXControl::Clock = savedClock;
    ShellFixture::TearDown();
  }
  template <class K>
  K* add(QPushButton* addButton, int left, int top) {
    UserClick(addButton);
    K* k = nullptr;
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* later = dynamic_cast<K*>(e)) k = later;  // the one just added
    k->SetLeft(left);
    k->SetTop(top);
    return k;
  }
  // Run mode (compiles), then "Verbinden" unless told otherwise.
  void run(TMXControl* control, const std::string& output, const std::string& feedback = "", bool connect = true) {
    UserClick(form->MenuBar->TabElement[1]);
    control->SetSource(output);
    control->SetFeedback(feedback);
    UserClick(form->MenuBar->TabElement[0]);
    if (connect) {
      shell->Terminal->Connect();
      ASSERT_TRUE(shell->Terminal->Connected);
    }
    QApplication::processEvents();
  }
  // The device reports a value, as a receive port would decode it.
  void report(const std::string& instruction) {
    TDecoderLockGuard lock(*shell->Terminal, this);
    shell->Terminal->Decoder(instruction);
  }
  static double numberOf(const std::string& sent) {
    const size_t f = sent.find('F');
    return std::stod(sent.substr(f + 1, sent.size() - f - 2));
  }

  Device device;
  int64_t now = 100000;
  std::function<int64_t()> savedClock;
};

TEST_F(ControlsTest, DraggingTheSliderSendsAtMostEvery50msAndAlwaysTheLastValue) {
  auto* slider = add<TMXSlider>(form->ButtonAddSlider, 300, 150);
  run(slider, "#40");
  TSliderBar* bar = slider->Bar;
  const QPoint handle = bar->HandleRect().center();
  QWidget* grab = UserPress(bar, handle);
  ASSERT_EQ(grab, bar) << "the user's press reaches the handle";
  const QPoint start = WindowPos(bar, handle);
  // 60 moves of 3 pixels, 10 ms apart: 600 ms of dragging.
  for (int i = 1; i <= 60; ++i) {
    now += 10;
    QTest::mouseMove(grab, grab->mapFrom(bar->window(), start + QPoint(3 * i, 0)));
  }
  const std::vector<std::string> dragged = device.Heard(12);
  ASSERT_FALSE(dragged.empty());
  EXPECT_LE(dragged.size(), 600u / TMXSlider::DragInterval + 1);
  for (size_t i = 1; i < dragged.size(); ++i) EXPECT_GT(numberOf(dragged[i]), numberOf(dragged[i - 1]));
  QTest::mouseRelease(grab, Qt::LeftButton, Qt::NoModifier, grab->mapFrom(bar->window(), start + QPoint(180, 0)));
  const std::vector<std::string> released = device.Heard(1);
  ASSERT_EQ(released.size(), 1u) << "once on release";
  EXPECT_GT(slider->Value(), numberOf(dragged.back()));
  EXPECT_EQ(numberOf(released[0]), slider->Value()) << "the value where it was let go";
  EXPECT_EQ(released[0], "#40F" + FormatSendNumber(slider->Value(), 0) + ";");

  // The wheel: the first step goes out at once, a second within 50 ms
  // waits for its turn and then goes out without any further move.
  now += 1000;
  UserWheel(bar, bar->rect().center(), 1);
  EXPECT_EQ(device.Heard(1).size(), 1u);
  UserWheel(bar, bar->rect().center(), 1);
  EXPECT_TRUE(device.Heard(0).empty()) << "within 50 ms of the last one";
  now += TMXSlider::DragInterval;
  ASSERT_TRUE(WaitWhileTurning([&] { return device.socket.hasPendingDatagrams(); }, 3000));
  const std::vector<std::string> waited = device.Heard(1);
  ASSERT_EQ(waited.size(), 1u);
  EXPECT_EQ(numberOf(waited[0]), slider->Value());
}

TEST_F(ControlsTest, SliderKeysSendEachStepWithADecimalPoint) {
  auto* slider = add<TMXSlider>(form->ButtonAddSlider, 300, 150);
  slider->SetMinimum(-5);
  slider->SetMaximum(5);
  slider->SetStep(0.25);
  run(slider, "#40");
  EXPECT_EQ(slider->Value(), 0) << "a new range keeps the value";
  UserClick(slider->Bar, slider->Bar->HandleRect().center());
  EXPECT_EQ(device.Heard(1), std::vector<std::string>{"#40F0;"}) << "let go where it was taken";
  const struct {
    Qt::Key key;
    const char* sent;
  } steps[] = {{Qt::Key_Right, "#40F0.25;"},  {Qt::Key_Right, "#40F0.5;"}, {Qt::Key_Left, "#40F0.25;"},
               {Qt::Key_PageUp, "#40F1.25;"}, {Qt::Key_End, "#40F5;"},   {Qt::Key_Home, "#40F-5;"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.sent);
    now += 5;  // keys are not held back
    QTest::keyClick(slider->Bar, s.key);
    EXPECT_EQ(device.Heard(1), std::vector<std::string>{s.sent});
  }
  EXPECT_EQ(slider->LblValue->text(), "-5") << "shown with the user's separator";
  EXPECT_EQ(slider->LblMax->text(), "5");
  QTest::keyClick(slider->Bar, Qt::Key_Right);
  (void)device.Heard(1);
  EXPECT_EQ(slider->LblValue->text(), "-4,75");
}

TEST_F(ControlsTest, SliderHandleFollowsTheDeviceExceptWhileMoved) {
  auto* slider = add<TMXSlider>(form->ButtonAddSlider, 300, 150);
  run(slider, "#40", "#41*2");
  report("#41F15;");
  shell->Terminal->TimerCall();
  EXPECT_EQ(slider->Value(), 30);
  // Moved by the user: the old report does not pull the handle back.
  UserClick(slider->Bar, slider->Bar->HandleRect().center());
  QTest::keyClick(slider->Bar, Qt::Key_Right);
  EXPECT_EQ(device.Heard(2).back(), "#40F31;");
  shell->Terminal->TimerCall();
  EXPECT_EQ(slider->Value(), 31);
  // Once the user leaves it, it shows the device's report again.
  now += TMXSlider::FollowPause;
  report("#41F40;");
  shell->Terminal->TimerCall();
  EXPECT_EQ(slider->Value(), 80);
  report("#41F1000;");
  shell->Terminal->TimerCall();
  EXPECT_EQ(slider->Value(), 100) << "held to the range";
  EXPECT_TRUE(device.Heard(0).empty()) << "following sends nothing";
}

TEST_F(ControlsTest, NumberEntrySendsWhatIsInRangeAndRefusesTheRest) {
  auto* entry = add<TMXNumberEntry>(form->ButtonAddNumberEntry, 300, 150);
  entry->SetMinimum(-10);
  entry->SetMaximum(10);
  entry->SetDecimal(2);
  run(entry, "#45");
  const struct {
    const char* typed;
    const char* sent;  // nullptr: refused
    const char* reason;
  } cases[] = {
      {"12,5", nullptr, "außerhalb des Bereichs -10 bis 10"},
      {"2,5", "#45F2.5;", ""},
      {"2.5", "#45F2.5;", ""},
      {" -10 ", "#45F-10;", ""},
      {"3,14159", "#45F3.14;", ""},
      {"0", "#45F0;", ""},
      {"-10,01", nullptr, "außerhalb des Bereichs"},
      {"abc", nullptr, "„abc“ ist keine Zahl"},
      {"", nullptr, "keine Zahl"},
      {"1e999", nullptr, "keine Zahl"},
      {"5;#1F1", nullptr, "keine Zahl"},
  };
  for (const bool byButton : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.typed) + (byButton ? " (button)" : " (Enter)"));
      UserClick(entry->Edit1);
      entry->Edit1->selectAll();
      QTest::keyClick(entry->Edit1, Qt::Key_Backspace);
      QTest::keyClicks(entry->Edit1, QString::fromUtf8(c.typed));
      EXPECT_FALSE(entry->Refused()) << "typing takes a refusal away";
      if (byButton)
        UserClick(entry->Button1);
      else
        QTest::keyClick(entry->Edit1, Qt::Key_Return);
      if (c.sent) {
        EXPECT_EQ(device.Heard(1), std::vector<std::string>{c.sent});
        EXPECT_FALSE(entry->Refused());
        EXPECT_EQ(entry->EditFrame->brushColor(), 0x707070u);
        continue;
      }
      EXPECT_TRUE(device.Heard(0).empty()) << "nothing is sent";
      EXPECT_TRUE(entry->Refused());
      EXPECT_EQ(entry->EditFrame->brushColor(), 0x0000D0u) << "a red frame";
      ASSERT_TRUE(entry->Note);
      EXPECT_TRUE(entry->Note->isVisible());
      EXPECT_TRUE(entry->Note->text().contains(QString::fromUtf8(c.reason))) << entry->Note->text().toStdString();
    }
  }
}

TEST_F(ControlsTest, SwitchSendsOneAndZeroAndShowsTheStateItWasSet) {
  auto* sw = add<TMXSwitch>(form->ButtonAddSwitch, 300, 150);
  run(sw, "#43");
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::Off);
  EXPECT_EQ(sw->Face->caption(), "Aus");
  for (const auto& [sent, look, caption] : {std::tuple{"#43F1;", TSwitchFace::Look::On, "Ein"},
                                            std::tuple{"#43F0;", TSwitchFace::Look::Off, "Aus"}}) {
    UserClick(sw->Face);
    EXPECT_EQ(device.Heard(1), std::vector<std::string>{sent});
    EXPECT_EQ(sw->Shown(), look);
    EXPECT_EQ(sw->Face->caption(), caption);
  }
  // The keyboard too.
  QTest::keyClick(sw->Face, Qt::Key_Space);
  EXPECT_EQ(device.Heard(1), std::vector<std::string>{"#43F1;"});
}

TEST_F(ControlsTest, SwitchWithFeedbackShowsTheReportedStateAndAPendingOneUntilItComes) {
  auto* sw = add<TMXSwitch>(form->ButtonAddSwitch, 300, 150);
  run(sw, "#43", "#44");
  report("#44F1;");
  shell->Terminal->TimerCall();
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::On) << "the device's state, not the last one sent";
  UserClick(sw->Face);
  EXPECT_EQ(device.Heard(1), std::vector<std::string>{"#43F0;"});
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::Pending);
  EXPECT_EQ(sw->Face->caption(), "Aus …");
  shell->Terminal->TimerCall();
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::Pending) << "the device still says on";
  report("#44F0;");
  shell->Terminal->TimerCall();
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::Off);

  // A state the device never takes is given up after a while.
  UserClick(sw->Face);
  EXPECT_EQ(device.Heard(1), std::vector<std::string>{"#43F1;"});
  now += TMXSwitch::PendingTimeout - 1;
  shell->Terminal->TimerCall();
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::Pending);
  now += 1;
  shell->Terminal->TimerCall();
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::Off);

  // The device switching by itself shows too.
  report("#44F1;");
  shell->Terminal->TimerCall();
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::On);
}

// As the push button: with the link down, or an output that names no one
// channel, no gesture sends anything, and the switch does not turn over.
TEST_F(ControlsTest, NothingGoesOutWhileTheLinkIsDownOrTheOutputDoesNotCompile) {
  auto* slider = add<TMXSlider>(form->ButtonAddSlider, 20, 150);
  auto* entry = add<TMXNumberEntry>(form->ButtonAddNumberEntry, 300, 150);
  auto* sw = add<TMXSwitch>(form->ButtonAddSwitch, 560, 150);
  entry->Edit1->setText(QStringLiteral("5"));
  const struct {
    TMXControl* control;
    std::function<void()> gesture;
  } controls[] = {
      {slider, [&] { UserDrag(slider->Bar, slider->Bar->HandleRect().center(), QPoint(40, 0)); }},
      {slider, [&] {
         UserClick(slider->Bar, slider->Bar->HandleRect().center());
         QTest::keyClick(slider->Bar, Qt::Key_Right);
       }},
      {entry, [&] { QTest::keyClick(entry->Edit1, Qt::Key_Return); }},
      {entry, [&] { UserClick(entry->Button1); }},
      {sw, [&] { UserClick(sw->Face); }},
  };
  for (const auto& [output, connect] : {std::pair{"#40", false}, std::pair{"", true}, std::pair{"5", true},
                                        std::pair{"#1+#2", true}}) {
    for (const auto& c : controls) {
      SCOPED_TRACE(c.control->Description + " " + output + (connect ? " connected" : " link down"));
      run(c.control, output, "", connect);
      c.gesture();
      now += 1000;
      QTest::qWait(60);
      EXPECT_TRUE(device.Heard(0).empty());
      shell->Terminal->Disconnect();
    }
  }
  EXPECT_EQ(sw->Shown(), TSwitchFace::Look::Off);
  EXPECT_FALSE(entry->Refused());
}

}  // namespace
