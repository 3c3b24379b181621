// The remote label: the device's text as plain text, wrapped, with "leer"
// until the first text and after "Werte löschen".

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "Parser/Calculate.h"
#include "instruments/RemoteLabel.h"
#include "link/Terminal.h"
#include "support/GuiApp.h"

namespace {

// Feeds the label through a real terminal instead of calling its update methods. Tests that
// receive call CompileAndInit first, after the labels have their sources.
class RemoteLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is made.
    GuiApp();
    parent = std::make_unique<QWidget>();
    parent->resize(600, 400);
    // ElemCreate takes no parent, so this shared pointer is set first; TearDown clears it before
    // the widget it points to is destroyed.
    TMXElement::ElementParent = parent.get();
    label = TMXRemoteLabel::ElemCreate();
    label->SetSource("#5");
  }
  void TearDown() override {
    // Members are destroyed after TearDown, so the labels go while parent and terminal still
    // exist. Tests with one label leave second null.
    for (TMXRemoteLabel* l : {label, second})
      if (l) DestroyElement(l);
    TMXElement::ElementParent = nullptr;
  }
  // An instruction through the decoder, then the screen tick.
  void receive(const char* instruction) {
    {
      // The inner block gives the decoder lock back before TimerCall runs.
      TDecoderLockGuard lock(terminal, &terminal);
      terminal.Decoder(instruction);
    }
    terminal.TimerCall();
  }
  // Without an argument it reads the first label.
  QString shown(const TMXRemoteLabel* l = nullptr) const { return (l ? l : label)->TextLabel->text(); }

  TTerminal terminal;
  std::unique_ptr<QWidget> parent;
  TMXRemoteLabel* label = nullptr;
  TMXRemoteLabel* second = nullptr;
};

TEST_F(RemoteLabelTest, NewLabelShowsLeerWithItsDefaults) {
  EXPECT_EQ(label->MXControlType, 5);
  EXPECT_EQ(label->Description, "MXRemoteLabel");
  EXPECT_EQ(label->SourceType, stTextChannel);
  EXPECT_TRUE(label->HasScreenUpdate);
  EXPECT_TRUE(label->SingelChannelRequired);
  EXPECT_EQ(label->size(), QSize(200, 50));
  EXPECT_EQ(label->TextLabel->geometry(), QRect(6, 6, 188, 38));
  EXPECT_EQ(label->Font.Size, 12);
  EXPECT_EQ(shown(), "leer");
}

TEST_F(RemoteLabelTest, ShowsEachTextOfItsChannelAsReceived) {
  second = TMXRemoteLabel::ElemCreate();
  // Same channel as the first label: each text must reach both.
  second->SetSource("#5");
  CompileAndInit(terminal);
  ASSERT_TRUE(label->CompileOK);
  const struct {
    const char* instruction;
    const char* shown;
  } steps[] = {
      {"#5SEins;", "Eins"},
      {"#5SZwei;", "Zwei"},
      {"#5F3;", "Zwei"},                  // a number changes nothing
      {"#6SAnders;", "Zwei"},             // another channel
      {"#5S<b>x</b> & y;", "<b>x</b> & y"},  // plain text, never markup
      {"#5S;", ""},
  };
  // The steps build on each other: "Zwei" has to survive the number and the text for channel 6.
  for (const auto& s : steps) {
    receive(s.instruction);
    EXPECT_EQ(shown(), QString::fromUtf8(s.shown)) << s.instruction;
    EXPECT_EQ(shown(second), QString::fromUtf8(s.shown)) << s.instruction;
  }
  label->SetDenom("Status");  // the name is not shown
  // An empty text counts as received, so "leer" does not come back until the reset below.
  EXPECT_EQ(shown(), "");
  receive("#5SWert;");
  label->ValueReset();
  EXPECT_EQ(shown(), "leer");
}

TEST_F(RemoteLabelTest, ALongTextWrapsInsideTheLabel) {
  CompileAndInit(terminal);
  receive("#5Sder Motor steht still und wartet auf Freigabe;");
  // The element keeps its size; the text has to fit by wrapping.
  EXPECT_EQ(label->size(), QSize(200, 50));
  EXPECT_TRUE(label->TextLabel->wordWrap());
  const QFontMetrics fm(label->TextLabel->font());
  // Lays the text out again in the label's own rectangle. A width within the label means that no
  // line sticks out, and a height above one line's shows that it really wrapped.
  const QRect need = fm.boundingRect(label->TextLabel->rect(), Qt::AlignCenter | Qt::TextWordWrap, shown());
  EXPECT_LE(need.width(), label->TextLabel->width());
  EXPECT_GT(need.height(), fm.height()) << "more than one line";
}

}  // namespace
