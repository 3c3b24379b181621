// The LED: its threshold, its colours, its label, and the hand-over of
// results from the decoding thread to the screen.

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QPainter>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "instruments/DrawHelpers.h"
#include "instruments/Led.h"
#include "support/InstrumentFixture.h"

namespace {

class LedTest : public InstrumentFixture<TMXled> {
 protected:
  // The colour in the middle of the lamp, as painted.
  TColor lampColour() {
    QImage image(led->size(), QImage::Format_RGB32);
    QPainter p(&image);
    led->PaintOn(p, led->rect());
    p.end();
    return FromQColor(image.pixelColor(led->width() / 2, led->height() / 2));
  }

  TMXled*& led = element;
};

TEST_F(LedTest, NewLedIsDarkWithItsDefaults) {
  EXPECT_EQ(led->MXControlType, 9);
  EXPECT_EQ(led->Description, "MXLed");
  EXPECT_EQ(led->SourceType, stFormula);
  EXPECT_FALSE(led->HasScreenUpdate);
  EXPECT_EQ(led->size(), QSize(50, 50));
  EXPECT_EQ(led->OnColor, 0x07F113u);
  EXPECT_EQ(led->OffColor, 0x001801u);
  EXPECT_EQ(led->Background.Pen, 0xC0C0C0u);
  EXPECT_EQ(led->FrameWidth, 6);
  EXPECT_EQ(led->Label1->geometry(), QRect(6, 6, 38, 38));
  EXPECT_FALSE(led->Lit());
  EXPECT_EQ(lampColour(), 0x001801u);
}

TEST_F(LedTest, LightsAtHalfAndAbove) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    bool lit;
  } cases[] = {{1, true}, {0.5, true}, {0.49, false}, {0, false}, {-3, false},
               {1000, true}, {nan, false}, {inf, true}, {-inf, false}, {0.5, true}};
  for (const auto& c : cases) {
    led->ResultUpdate(c.value);
    EXPECT_EQ(led->Lit(), c.lit) << c.value;
    EXPECT_EQ(lampColour(), c.lit ? led->OnColor : led->OffColor) << c.value;
  }
  led->ValueReset();  // "Werte löschen" leaves the lamp as it is
  EXPECT_TRUE(led->Lit());
}

TEST_F(LedTest, ANewColourShowsAtOnceLitOrDark) {
  led->ResultUpdate(1);
  led->SetOnColor(0x00C86432);
  EXPECT_EQ(lampColour(), 0x00C86432u);
  led->ResultUpdate(0);
  EXPECT_EQ(led->OffColor, 0x00140A05u);  // a tenth of each component, cut
  EXPECT_EQ(lampColour(), 0x00140A05u);
  led->SetOnColor(0x00FFFFFF);
  EXPECT_EQ(lampColour(), 0x00191919u);
}

TEST_F(LedTest, LabelShowsNameAndSourceInsideTheFrame) {
  led->SetDenom("Pumpe");
  led->SetSource("#5>2");
  const struct {
    bool name, source;
    const char* text;
  } cases[] = {{true, true, "Pumpe=#5>2"}, {true, false, "Pumpe"}, {false, true, "=#5>2"}, {false, false, ""}};
  for (const auto& c : cases) {
    led->SetShowName(c.name);
    led->SetShowSource(c.source);
    EXPECT_EQ(led->Label1->text(), QString::fromUtf8(c.text));
  }
  led->SetFrameWidth(25);
  EXPECT_EQ(led->Label1->size(), QSize(0, 0));
  led->SetFrameWidth(10);
  led->SetWidth(80);
  EXPECT_EQ(led->Label1->geometry(), QRect(10, 10, 60, 30));
}

// Counts the LED's repaints.
struct PaintCounter : QObject {
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// 10,000 results from a decoding thread while the UI thread runs its loop:
// the lamp ends in the state of the last result, repainted a handful of
// times, not once per result; the thread never touches the widget, and
// nothing shows before the UI thread takes its turn.
TEST_F(LedTest, ABurstFromAnotherThreadRepaintsAFewTimes) {
  parent->show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  PaintCounter counter;
  led->installEventFilter(&counter);
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    for (int i = 0; i < 10000; ++i) led->ResultUpdate(i % 2 ? 1.0 : 0.0);
    led->ResultUpdate(std::nan(""));  // dark, and nothing raised
    led->ResultUpdate(0.75);
    done = true;
  });
  int turns = 0;
  while (!done) {  // the UI thread's receive turns
    TMXled::ShowPending();
    QApplication::processEvents();
    ++turns;
  }
  decoder.join();
  TMXled::ShowPending();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_TRUE(led->Lit());
  EXPECT_EQ(lampColour(), led->OnColor);
  EXPECT_GE(counter.paints, 1);
  EXPECT_LE(counter.paints, turns + 3) << "at most one repaint per turn of the event loop";
  EXPECT_LT(counter.paints, 1000);
}

}  // namespace
