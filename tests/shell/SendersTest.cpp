// The senders in the whole program, driven as a user drives them and heard
// by a socket on the far side of a real loopback UDP send port: the push
// button (a click sends 1; "Ein-Aus-Signal" sends 1 on press and 0 on
// release) and the string sender (its button and Enter send the text). With
// the link down or an output that does not compile only the bar runs.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTest>
#include <QUdpSocket>
#include <thread>

#include "instruments/Anim.h"
#include "instruments/Led.h"
#include "instruments/PushButton.h"
#include "instruments/StringSend.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UdpDevice.h"
#include "support/UserInput.h"

namespace {

class SendersTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(device.bound);
    auto* port = TUDPSend::ElemCreate();
    port->SetIP("127.0.0.1");
    port->SetPort(std::to_string(device.socket.localPort()));
    button = add<TMXButton>(form->ButtonAddButton, 300, 150);
  }
  template <class K>
  K* add(QPushButton* addButton, int left, int top) {
    UserClick(addButton);
    auto* k = FirstOf<K>();
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* later = dynamic_cast<K*>(e)) k = later;  // the one just added
    k->SetLeft(left);
    k->SetTop(top);
    return k;
  }
  // Run mode (compiles), then "Verbinden" unless told otherwise.
  void run(TMXElement* sender, const std::string& output, bool connect = true) {
    UserClick(form->MenuBar->TabElement[1]);
    sender->SetSource(output);
    UserClick(form->MenuBar->TabElement[0]);
    if (connect) {
      shell->Terminal->Connect();
      ASSERT_TRUE(shell->Terminal->Connected);
    }
    QApplication::processEvents();
  }
  void disconnect() { shell->Terminal->Disconnect(); }
  QPoint centre() const { return button->Button1->rect().center(); }

  Device device;
  TMXButton* button = nullptr;
};

TEST_F(SendersTest, AClickSendsOneOnTheOutputChannel) {
  const struct {
    const char* output;
    const char* sent;
  } cases[] = {{"#5", "#5F1;"}, {"#005", "#5F1;"}, {"#5+1", "#5F1;"}, {"#12", "#12F1;"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    run(button, c.output);
    QWidget* pressed = UserPress(button->Button1, centre());
    EXPECT_EQ(pressed, button->Button1) << "the user's press reaches the button";
    EXPECT_TRUE(device.Heard(0).empty()) << "holding it sends nothing yet";
    QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, centre());
    EXPECT_EQ(device.Heard(1), std::vector<std::string>{c.sent}) << "exactly once";
    disconnect();
  }
}

TEST_F(SendersTest, EinAusSignalSendsOneOnPressAndZeroOnRelease) {
  button->SetDownUpActive(true);
  run(button, "#5");
  for (const Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
    QWidget* pressed = UserPress(button->Button1, centre(), Qt::NoModifier, b);
    EXPECT_EQ(device.Heard(1), std::vector<std::string>{"#5F1;"});
    QTest::mouseRelease(pressed, b, Qt::NoModifier, centre());
    EXPECT_EQ(device.Heard(1), std::vector<std::string>{"#5F0;"}) << "a completed click sends nothing more";
  }
}

TEST_F(SendersTest, WithTheLinkDownOrNoOutputOnlyTheBarRuns) {
  run(button, "#5", false);
  UserClick(button->Button1, centre());
  EXPECT_FALSE(button->Anim.isNull());
  EXPECT_TRUE(device.Heard(0).empty());
  // Outputs that compile to no channel send nothing, connected or not.
  for (const char* output : {"5", "#1+#2", ""}) {
    run(button, output);
    EXPECT_FALSE(button->CompileOK) << output;
    UserClick(button->Button1, centre());
    EXPECT_FALSE(button->Anim.isNull());
    EXPECT_TRUE(device.Heard(0).empty()) << output;
    disconnect();
  }
}

TEST_F(SendersTest, CaptionShowsNameAndOutput) {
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
  EXPECT_EQ(button->Button1->geometry(), QRect(9, 9, 82, 32));
}

// The string sender: the user clicks into the field, types, and sends with
// the picture button or Enter.
class StringSenderTest : public SendersTest {
 protected:
  void SetUp() override {
    SendersTest::SetUp();
    sender = add<TMXStringSend>(form->ButtonAddStringSend, 300, 250);
    QApplication::setActiveWindow(form);
  }
  void typeText(const QString& text) {
    UserClick(sender->Edit1);
    ASSERT_EQ(QApplication::focusWidget(), sender->Edit1) << "the click puts the cursor in the field";
    sender->Edit1->selectAll();
    for (const QChar c : text) {
      // Letters beyond ASCII come as the keyboard sends them: a key event
      // carrying the character.
      if (c.unicode() < 0x80)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
  void pressEnter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }
  void clickSend() { UserClick(sender->Button1); }

  TMXStringSend* sender = nullptr;
};

TEST_F(StringSenderTest, ButtonAndEnterSendTheTextAsTyped) {
  const struct {
    const char* output;
    const char* text;
    const char* sent;
  } cases[] = {{"#5", "Test12", "#5STest12;"},
               {"#005", "Test12", "#5STest12;"},
               {"#17", "Grüße #1", "#17SGrüße #1;"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + std::string(" ") + c.text);
    run(sender, c.output);
    typeText(QString::fromUtf8(c.text));
    clickSend();
    EXPECT_EQ(device.Heard(1), std::vector<std::string>{c.sent}) << "a click sends once";
    EXPECT_EQ(sender->Edit1->text(), QString::fromUtf8(c.text)) << "the text stays";
    UserClick(sender->Edit1);
    pressEnter();
    EXPECT_EQ(device.Heard(1), std::vector<std::string>{c.sent}) << "Enter sends once";
    EXPECT_EQ(sender->Edit1->text(), QString::fromUtf8(c.text)) << "Enter leaves nothing in the field";
    disconnect();
  }
}

// A ";" would end the instruction and the rest reach the device as a
// command of its own: "Hallo;#5F9;" would set channel 5. Nothing is sent,
// the text stays to be mended, and a note under the field says why until
// the text is changed.
TEST_F(StringSenderTest, ATextWithASemicolonIsNotSent) {
  run(sender, "#30");
  typeText(QString::fromUtf8("Hallo Gerät 123;#5F9;"));
  pressEnter();
  clickSend();
  EXPECT_TRUE(device.Heard(0).empty()) << "nothing reaches the device";
  EXPECT_FALSE(sender->Anim.isNull()) << "the bar still runs";
  EXPECT_EQ(sender->Edit1->text(), QString::fromUtf8("Hallo Gerät 123;#5F9;"));
  ASSERT_FALSE(sender->Note.isNull());
  EXPECT_TRUE(sender->Note->isVisible());
  EXPECT_TRUE(sender->Note->text().contains(QString::fromUtf8("„;“"))) << sender->Note->text().toStdString();
  // The note stands under the field, where the user looks, and is not covered.
  const QPoint noteCentre = sender->Note->mapTo(form, sender->Note->rect().center());
  EXPECT_GT(noteCentre.y(), sender->Edit1->mapTo(form, sender->Edit1->rect().bottomLeft()).y());
  EXPECT_EQ(WidgetAt(form, noteCentre), sender->Note.data());

  typeText(QStringLiteral("Hallo"));
  EXPECT_FALSE(sender->Note->isVisible()) << "changing the text takes the note away";
  pressEnter();
  EXPECT_EQ(device.Heard(1), std::vector<std::string>{"#30SHallo;"});
  disconnect();
}

TEST_F(StringSenderTest, NothingIsSentWithoutTextLinkOrOutputButTheBarRuns) {
  run(sender, "#5");
  typeText(QString());
  clickSend();
  EXPECT_FALSE(sender->Anim.isNull());
  pressEnter();
  EXPECT_TRUE(device.Heard(0).empty()) << "an empty field";
  disconnect();

  run(sender, "#5", false);
  typeText(QStringLiteral("Test12"));
  clickSend();
  EXPECT_FALSE(sender->Anim.isNull());
  EXPECT_TRUE(device.Heard(0).empty()) << "the link is down";

  for (const char* output : {"5", "#1+#2", ""}) {
    run(sender, output);
    EXPECT_FALSE(sender->CompileOK) << output;
    clickSend();
    EXPECT_TRUE(device.Heard(0).empty()) << output;
    disconnect();
  }
}

}  // namespace

namespace {

// An LED fed from a receive thread while connected lights at the UI
// thread's next 10 ms receive turn, long before the 400 ms screen tick.
TEST_F(SendersTest, AnLedFedFromAReceiveThreadLightsAtTheNextTurn) {
  UserClick(form->ButtonAddLed);
  auto* led = dynamic_cast<TMXled*>(TMXElementBase::MXElementList[TMXElementBase::MXElementList.Count() - 1]);
  ASSERT_NE(led, nullptr);
  led->SetSource("#5");
  run(button, "#6");
  ASSERT_TRUE(shell->Terminal->Connected);
  std::thread receiver([&] {
    TDecoderLockGuard lock(*shell->Terminal, this);
    shell->Terminal->Decoder("#5F1;");
  });
  receiver.join();
  EXPECT_FALSE(led->Lit()) << "the receive thread touches no widget";
  QElapsedTimer clock;
  clock.start();
  while (!led->Lit() && clock.elapsed() < 2000) QTest::qWait(5);
  EXPECT_TRUE(led->Lit());
  EXPECT_LT(clock.elapsed(), 300);
}

}  // namespace
