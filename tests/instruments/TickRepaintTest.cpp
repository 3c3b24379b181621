// The screen tick over many instruments: whether each repaints itself or
// their panel repaints them at once, the window shows every new value, no
// instrument keeps its repaints held, and the panel's ground is painted
// wherever no instrument lies, also where one stood before it moved.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>
#include <vector>

#include "Parser/Calculate.h"
#include "instruments/AnalogDisp.h"
#include "instruments/NumberEntry.h"
#include "instruments/NumericDisp.h"
#include "instruments/RemoteLabel.h"
#include "instruments/Slider.h"
#include "instruments/ToggleSwitch.h"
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

// Every kind a tick changes, and beside them kinds it does not, with names,
// units and limits that the values cross; two of them overlap and one is
// veiled as cut off. The panel paints most of them itself; after every
// tick the window shows what each would paint itself.
TEST_F(TickRepaintTest, EveryKindShowsWhatItPaintsAfterEachTick) {
  std::vector<TMXElement*> all;
  std::vector<TMXRemoteLabel*> labels;
  std::vector<TMXControl*> controls;
  for (int i = 0; i < 84; ++i) {
    TMXElement* e = nullptr;
    switch (i % 6) {
      case 0: {
        auto* d = TMXNumericDisp::ElemCreate();
        d->SetDenom("Wert " + std::to_string(i));
        d->SetShowName(i % 12 == 0);
        d->SetUnit(" V");
        d->SetShowUnit(true);
        e = d;
        break;
      }
      case 1: e = TMXAnalogDisp::ElemCreate(); break;
      case 2: e = labels.emplace_back(TMXRemoteLabel::ElemCreate()); break;
      case 3:
      case 4: {
        TMXControl* c = i % 6 == 3 ? static_cast<TMXControl*>(TMXSlider::ElemCreate()) : TMXSwitch::ElemCreate();
        c->SetFeedback("#1");
        CompileElement(*c->Feedback);
        e = controls.emplace_back(c);
        break;
      }
      default: e = TMXNumberEntry::ElemCreate(); break;
    }
    e->setGeometry((i % 12) * 130, (i / 12) * 60, 124, 54);
    if (auto* d = dynamic_cast<TMXLimitedElement*>(e)) {
      d->SetLowerOn(true);
      d->SetLower(20);
      d->SetUpperOn(true);
      d->SetUpper(70);
      d->SetWarnBand(10);
    }
    all.push_back(e);
  }
  // The last two overlap: Qt paints them, in their order.
  all.back()->move(all[all.size() - 2]->pos() + QPoint(30, 20));
  all[7]->ShowCutOff(true, "Port verloren");
  TMXElementBase::DefineScreenUpdates();
  panel->resize(12 * 130 + 40, 8 * 60);
  area->resize(panel->size() + QSize(8, 8));
  area->show();
  settle();

  const double values[] = {5, 15, 45, 45, 65, 95, 45, 12.5};
  for (size_t round = 0; round < std::size(values); ++round) {
    SCOPED_TRACE(round);
    for (size_t i = 0; i < all.size(); ++i) all[i]->ResultUpdate(values[round] + static_cast<double>(i % 3));
    for (TMXRemoteLabel* l : labels) l->ResultStringUpdate(round % 3 ? "Zustand " + std::to_string(round) : "Bereit");
    for (TMXControl* c : controls) c->Feedback->ResultUpdate(values[round]);
    terminal.TimerCall();
    settle();
    for (TMXElement* e : all) {
      ASSERT_FALSE(anyHeld(e));
      // Of the one beneath, the strip left of the one above it.
      const QRect place = e == all[all.size() - 2] ? QRect(e->pos(), QSize(30, e->height())) : e->geometry();
      ASSERT_EQ(onScreen(place), live(e).copy(QRect(QPoint(), place.size())))
          << e->metaObject()->className() << " at " << e->x() << "," << e->y();
    }
  }
  for (TMXElement* e : all) DestroyElement(e);
}

// A display that moves away or hides itself in its own update: the tick
// leaves it to Qt, and the panel's ground shows where it stood.
class TRestlessDisp : public TMXNumericDisp {
 public:
  using TMXNumericDisp::TMXNumericDisp;
  QPoint moveTo{-1, -1};
  bool vanish = false;
  void ScreenUpdate() override {
    TMXNumericDisp::ScreenUpdate();
    if (moveTo.x() >= 0) move(moveTo);
    if (vanish) hide();
  }
};

TEST_F(TickRepaintTest, AnInstrumentMovedOrHiddenInItsUpdateLeavesTheGround) {
  makeDisplays(TickRepaint::Threshold + 6);  // seven rows of ten, the last with room
  auto* wanderer = new TRestlessDisp(panel);
  auto* vanisher = new TRestlessDisp(panel);
  wanderer->setGeometry(0, 7 * kHeight, kWidth - 10, kHeight - 6);
  vanisher->setGeometry(kWidth, 7 * kHeight, kWidth - 10, kHeight - 6);
  for (TMXNumericDisp* d : {static_cast<TMXNumericDisp*>(wanderer), static_cast<TMXNumericDisp*>(vanisher)}) {
    d->show();
    displays.push_back(d);
  }
  TMXElementBase::DefineScreenUpdates();
  panel->resize(panel->width(), 8 * kHeight);
  area->resize(panel->size() + QSize(8, 8));
  settle();
  const QRect wandererWas = wanderer->geometry(), vanisherWas = vanisher->geometry();
  wanderer->moveTo = QPoint(5 * kWidth, 7 * kHeight);
  vanisher->vanish = true;
  for (TMXNumericDisp* d : displays) d->ResultUpdate(17.5);
  terminal.TimerCall();
  settle();
  QImage ground(wandererWas.size(), QImage::Format_RGB32);
  ground.fill(QColor::fromRgb(0xD1, 0xDC, 0xE9));
  EXPECT_EQ(onScreen(wandererWas), ground);
  EXPECT_EQ(onScreen(vanisherWas), ground);
  EXPECT_EQ(onScreen(wanderer->geometry()), live(wanderer));
  for (TMXNumericDisp* d : displays) {
    if (d == vanisher) continue;
    ASSERT_EQ(onScreen(d->geometry()), live(d)) << "display at " << d->x() << "," << d->y();
  }
}

TEST_F(TickRepaintTest, AChangeWaitingForItsRepaintShowsWithTheTick) {
  makeDisplays(TickRepaint::Threshold + 6);
  // A new colour asks for a repaint that has not happened when the tick
  // comes; the tick changes only the numbers.
  displays[3]->SetColBckgrnd(0x00FFC0C0);
  displays[40]->SetUnit("mA");
  displays[40]->SetShowUnit(true);
  for (TMXNumericDisp* d : displays) d->ResultUpdate(42);
  terminal.TimerCall();
  settle();
  for (TMXNumericDisp* d : displays) ASSERT_EQ(onScreen(d->geometry()), live(d)) << "display at " << d->x() << "," << d->y();
}

TEST_F(TickRepaintTest, AScrolledPanelShowsEveryInstrumentWholeAfterTheTick) {
  // Scrolled while values arrive: the tick comes before the uncovered
  // rows are repainted.
  makeDisplays(TickRepaint::Threshold + 36);
  area->resize(area->width(), 5 * kHeight);
  settle();
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    area->verticalScrollBar()->setValue(round * kHeight + 7);
    for (TMXNumericDisp* d : displays) d->ResultUpdate(round * 11.5);
    terminal.TimerCall();
    settle();
    const QRect view(panel->mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
    for (TMXNumericDisp* d : displays) {
      if (!view.contains(d->geometry())) continue;
      ASSERT_EQ(onScreen(d->geometry()), live(d)) << "display at " << d->x() << "," << d->y();
    }
  }
}

}  // namespace
