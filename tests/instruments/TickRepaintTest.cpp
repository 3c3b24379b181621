// The screen tick over many instruments: whether each repaints itself or
// their panel repaints them at once, the window shows every new value, no
// instrument keeps its repaints held, and the panel's ground is painted
// wherever no instrument lies, also where one stood before it moved.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <memory>
#include <vector>

#include "instruments/NumericDisp.h"
#include "instruments/TickRepaint.h"
#include "link/Terminal.h"
#include "shell/RunSheet.h"
#include "support/GuiApp.h"

namespace {

constexpr int kColumns = 10, kWidth = 110, kHeight = 40;

class TickRepaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    area = std::make_unique<QScrollArea>();
    area->setFrameShape(QFrame::NoFrame);
    panel = new TRunPanel;
    area->setWidget(panel);
    TMXElement::ElementParent = panel;
  }
  void TearDown() override {
    for (TMXElement* e : displays) DestroyElement(e);
    TMXElementBase::DefineScreenUpdates();
    TMXElement::ElementParent = nullptr;
  }
  void makeDisplays(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      TMXNumericDisp* d = TMXNumericDisp::ElemCreate();
      d->setGeometry(static_cast<int>(i % kColumns) * kWidth, static_cast<int>(i / kColumns) * kHeight, kWidth - 10,
                     kHeight - 6);
      displays.push_back(d);
    }
    TMXElementBase::DefineScreenUpdates();
    panel->resize(kColumns * kWidth, static_cast<int>((count + kColumns - 1) / kColumns) * kHeight);
    area->resize(panel->size() + QSize(8, 8));
    area->show();
    settle();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // What the window shows at a place of the panel, read back from its
  // buffer rather than painted anew.
  QImage onScreen(const QRect& place) const {
    const QPoint at = panel->mapTo(area.get(), place.topLeft());
    return area->screen()
        ->grabWindow(area->winId(), at.x(), at.y(), place.width(), place.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  static QImage live(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  static bool anyHeld(QWidget* w) {
    if (!w->updatesEnabled()) return true;
    for (QObject* c : w->children())
      if (c->isWidgetType() && anyHeld(static_cast<QWidget*>(c))) return true;
    return false;
  }

  TTerminal terminal;
  std::unique_ptr<QScrollArea> area;
  TRunPanel* panel = nullptr;
  std::vector<TMXNumericDisp*> displays;
};

TEST_F(TickRepaintTest, EveryNewValueReachesTheWindowWithFewOrManyInstruments) {
  // Below the threshold each display repaints itself; above it the panel
  // repaints them together.
  for (const size_t count : {TickRepaint::Threshold - 1, TickRepaint::Threshold + 36}) {
    SCOPED_TRACE(count);
    makeDisplays(count);
    for (int round = 1; round <= 2; ++round) {
      for (size_t i = 0; i < displays.size(); ++i) displays[i]->ResultUpdate(round * 1000.0 + static_cast<double>(i));
      terminal.TimerCall();
      settle();
      for (TMXNumericDisp* d : displays) {
        ASSERT_FALSE(anyHeld(d));
        ASSERT_EQ(onScreen(d->geometry()), live(d)) << "display at " << d->x() << "," << d->y();
      }
    }
    for (TMXElement* e : displays) DestroyElement(e);
    displays.clear();
    TMXElementBase::DefineScreenUpdates();
  }
}

TEST_F(TickRepaintTest, GroundShowsWhereAnInstrumentNoLongerStands) {
  // Seven rows of ten with the last place free: the first display moves there.
  makeDisplays(69);
  ASSERT_GE(displays.size(), TickRepaint::Threshold);
  TMXNumericDisp* moved = displays.front();
  const QRect before = moved->geometry();
  moved->SetTop(6 * kHeight);
  moved->SetLeft(9 * kWidth);
  settle();
  QImage ground(before.size(), QImage::Format_RGB32);
  ground.fill(QColor::fromRgb(0xD1, 0xDC, 0xE9));  // the panel's colour 0xE9DCD1, blue-green-red
  EXPECT_EQ(onScreen(before), ground);
  // A tick repaints the panel's area again: the ground stays.
  for (TMXNumericDisp* d : displays) d->ResultUpdate(7);
  terminal.TimerCall();
  settle();
  EXPECT_EQ(onScreen(before), ground);
  EXPECT_EQ(onScreen(moved->geometry()), live(moved));
}

}  // namespace
