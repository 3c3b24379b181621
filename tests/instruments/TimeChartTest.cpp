// The time chart on a fake clock: sampling every period, paging the window,
// a pause without a gap, reset, the window and period setters, breaks for
// values that are not numbers, and nothing lost while the UI thread waits.

#include <gtest/gtest.h>

#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "instruments/DrawHelpers.h"
#include "instruments/TimeChart.h"
#include "support/GuiApp.h"

namespace {

class TimeChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    TMXTimeChart::TestClock = [this] { return now; };
    parent = std::make_unique<QWidget>();
    parent->resize(800, 600);
    TMXElement::ElementParent = parent.get();
    chart = TMXTimeChart::ElemCreate();
    parent->show();
  }
  void TearDown() override {
    DestroyElement(chart);
    TMXElement::ElementParent = nullptr;
    TMXTimeChart::TestClock = nullptr;
  }
  // Lets `ms` pass: the sampling thread turns as its sleeps say, and the
  // screen updates every 400 ms unless the UI thread is busy.
  void run(int64_t ms, bool screen = true) {
    const int64_t end = now + ms;
    while (now < end) {
      const int sleep = chart->UpdateTimer->Step();
      if (sleep == 0) continue;
      const int64_t next = std::min(end, now + sleep);
      if (screen && next / 400 != now / 400) chart->ScreenUpdate();
      now = next;
    }
    chart->UpdateTimer->Step();
  }
  void value(double v) { chart->ResultUpdate(v); }
  std::vector<QPointF> plotted() const {
    const QList<QPointF> p = chart->Series()->points();
    return std::vector<QPointF>(p.begin(), p.end());
  }

  int64_t now = 5'000'000;
  std::unique_ptr<QWidget> parent;
  TMXTimeChart* chart = nullptr;
};

TEST_F(TimeChartTest, DefaultsAndLayout) {
  EXPECT_EQ(chart->MXControlType, 3);
  EXPECT_EQ(chart->Description, "MXTimeChart");
  EXPECT_EQ(chart->SourceType, stFormula);
  EXPECT_TRUE(chart->StartStopNotify);
  EXPECT_TRUE(chart->HasScreenUpdate);
  EXPECT_EQ(chart->size(), QSize(300, 200));
  EXPECT_EQ(chart->ChartView->geometry(), QRect(6, 6, 288, 188));
  EXPECT_EQ(chart->AxisX->min(), 0);
  EXPECT_EQ(chart->AxisX->max(), 20);
  EXPECT_EQ(chart->AxisY->min(), 0);
  EXPECT_EQ(chart->AxisY->max(), 10);
  EXPECT_EQ(chart->AxisX->tickCount(), 6);
  EXPECT_EQ(chart->TAbtast, 0.2);
  EXPECT_EQ(chart->UpdateTimer->Interval.load(), 200);
  EXPECT_EQ(FromQColor(chart->Series()->color()), 0x1C46F0u);

  chart->SetDenom("Temp");
  chart->SetSource("#5");
  chart->SetUnit("V");
  chart->SetShowName(true);
  chart->SetShowUnit(true);
  chart->SetShowSource(true);
  EXPECT_EQ(chart->Label1->text(), "Temp in V =#5");
  const int lh = chart->Lbl1Height;
  EXPECT_GT(lh, 0);
  EXPECT_EQ(chart->ChartView->geometry(), QRect(6, 6 + lh + 5, 288, 200 - 12 - lh - 6));
  chart->SetUnit("123456789012");
  EXPECT_EQ(chart->Einheit, "1234567890");
}

// A point every 0.2 s at x = 0.2, 0.4, …; past 20 s the window shows 20 to 40.
TEST_F(TimeChartTest, SamplesEveryPeriodAndPagesTheWindow) {
  value(3);
  chart->StreamStart();
  run(1000);
  ASSERT_EQ(chart->Store.Count(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(chart->Store.TimeMs(i), 200.0 * (i + 1), 5);
    EXPECT_EQ(chart->Store.Value(i, 0), 3);
  }
  run(19000);
  EXPECT_EQ(chart->WindowLeft(), 0) << "20 s: not yet past the edge";
  run(400);
  EXPECT_EQ(chart->WindowLeft(), 20);
  EXPECT_EQ(chart->AxisX->min(), 20);
  EXPECT_EQ(chart->AxisX->max(), 40);
  // The visible part is plotted: the samples since 20 s, and the one before.
  const std::vector<QPointF> p = plotted();
  ASSERT_FALSE(p.empty());
  EXPECT_NEAR(p.front().x(), 20.0, 0.21);
  EXPECT_GE(p.back().x(), 20.19) << "up to the newest sample of that screen update";
}

// Link down for 5 s: the time goes on without a gap. The curve stays flat
// at the last number, also when a text arrives.
TEST_F(TimeChartTest, APauseLeavesNoGapAndTextsKeepTheLastNumber) {
  value(1);
  chart->StreamStart();
  run(1000);
  chart->StreamStop();
  run(5000);
  chart->ResultStringUpdate("Hallo");
  chart->StreamStart();
  run(400);
  ASSERT_EQ(chart->Store.Count(), 7u);
  EXPECT_NEAR(chart->Store.TimeMs(6) - chart->Store.TimeMs(4), 400, 10);
  EXPECT_EQ(chart->Store.Value(6, 0), 1);
}

// "Trennen", a while, "Verbinden": the stream time goes on where it stopped
// (no gap in time), but the curve breaks between the two connections, so
// the reconnection does not look like a jump in the signal. The samples
// themselves stay as they were.
TEST_F(TimeChartTest, AReconnectionBreaksTheCurve) {
  chart->StreamStart();
  value(1);
  run(1000);
  chart->StreamStop();
  run(4000);
  value(8);
  chart->StreamStart();
  run(1000);
  chart->ScreenUpdate();
  const std::vector<QPointF> p = plotted();
  std::vector<size_t> breaks;
  for (size_t i = 0; i < p.size(); ++i)
    if (std::isnan(p[i].y())) breaks.push_back(i);
  ASSERT_EQ(breaks.size(), 1u);
  const size_t b = breaks[0];
  ASSERT_TRUE(b > 0 && b + 1 < p.size());
  EXPECT_EQ(p[b - 1].y(), 1);
  EXPECT_EQ(p[b + 1].y(), 8);
  EXPECT_GT(p[b].x(), p[b - 1].x());
  EXPECT_LT(p[b].x(), p[b + 1].x());
  EXPECT_EQ(chart->Store.Count(), 10u) << "no sample is added for the break";
  chart->ValueReset();
  chart->StreamStart();
  run(600);
  chart->ScreenUpdate();
  for (const QPointF& q : plotted()) EXPECT_FALSE(std::isnan(q.y())) << "a new recording starts without breaks";
}

// "Werte löschen" while recording: the curve is empty, the window back at
// its configured place, the next point near one period.
TEST_F(TimeChartTest, ResetEmptiesTheCurveAndReturnsTheWindow) {
  chart->StreamStart();
  run(25000);
  EXPECT_EQ(chart->WindowLeft(), 20);
  chart->ValueReset();
  EXPECT_EQ(chart->Store.Count(), 0u);
  EXPECT_TRUE(plotted().empty());
  EXPECT_EQ(chart->AxisX->min(), 0);
  EXPECT_EQ(chart->AxisX->max(), 20);
  run(200);
  ASSERT_EQ(chart->Store.Count(), 1u);
  EXPECT_NEAR(chart->Store.TimeMs(0), 200, 5);
}

TEST_F(TimeChartTest, WindowAndPeriodSetters) {
  const struct {
    bool min;
    double v, left, right;
  } cases[] = {{true, 30, 30, 50}, {false, -5, -25, -5}, {false, 10, 0, 10}};
  for (const auto& c : cases) {
    chart->SetTMin(0);
    chart->SetTMax(20);
    c.min ? chart->SetTMin(c.v) : chart->SetTMax(c.v);
    EXPECT_EQ(chart->TMin, c.left) << c.v;
    EXPECT_EQ(chart->TMax, c.right) << c.v;
    EXPECT_EQ(chart->AxisX->min(), c.left);
    EXPECT_EQ(chart->AxisX->max(), c.right);
  }
  chart->SetTMax(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(chart->TMax, 10) << "a value that is no number changes nothing";
  chart->SetYMin(20);
  EXPECT_EQ(chart->YMax, 30);
  for (const auto& [given, stored] : {std::pair{0.001, 0.01}, {100.0, 60.0}, {0.5, 0.5}}) {
    chart->SetPeriode(given);
    EXPECT_EQ(chart->TAbtast, stored);
  }
  chart->StreamStart();
  EXPECT_EQ(chart->UpdateTimer->Interval.load(), 500);
}

// Every sample since the reset is kept: moving the window back (as the
// property editor does) shows the old part of the recording at once.
TEST_F(TimeChartTest, MovingTheWindowBackShowsOldDataAtOnce) {
  chart->StreamStart();
  value(4);
  run(10000);
  value(8);
  run(20000);
  EXPECT_EQ(chart->WindowLeft(), 20);
  chart->SetTMin(0);
  chart->SetTMax(10);
  const std::vector<QPointF> p = plotted();
  ASSERT_GT(p.size(), 40u);
  EXPECT_NEAR(p.front().x(), 0.2, 0.01);
  for (const QPointF& q : p) {
    if (q.x() < 9.9) {
      EXPECT_EQ(q.y(), 4) << q.x();
    }
  }
}

// Edges from a hostile project file: the window stays ordered, finite and
// within bounds, so the axes and the millisecond arithmetic stay sound.
TEST_F(TimeChartTest, ExtremeWindowEdgesAreLimited) {
  for (double v : {1e308, -1e308, 1e300, -7e15}) {
    chart->SetTMin(v);
    chart->SetTMax(v);
    chart->SetYMin(v);
    chart->SetYMax(v);
    EXPECT_LT(chart->TMin, chart->TMax) << v;
    EXPECT_LT(chart->YMin, chart->YMax) << v;
    EXPECT_LE(std::abs(chart->TMax), 2e9) << v;
    EXPECT_TRUE(std::isfinite(chart->TDelta) && std::isfinite(chart->YDelta)) << v;
  }
  chart->SetYMin(0);
  chart->SetYMax(1e-12);
  chart->SetYMin(1e15);  // the old width is below the precision of the new edge
  EXPECT_LT(chart->YMin, chart->YMax);
  chart->StreamStart();
  run(1000);
  chart->ScreenUpdate();
}

// Values that are not numbers leave a gap; they neither stretch the axes
// nor reach the chart as points.
TEST_F(TimeChartTest, NaNAndInfinityLeaveGaps) {
  chart->StreamStart();
  const double values[] = {1, 2, std::nan(""), 4, std::numeric_limits<double>::infinity(), 6};
  for (double v : values) {
    value(v);
    run(200);
  }
  chart->ScreenUpdate();
  const std::vector<QPointF> p = plotted();
  int breaks = 0;
  for (const QPointF& q : p) {
    if (std::isnan(q.y())) {
      ++breaks;
    } else {
      EXPECT_TRUE(std::isfinite(q.y()));
    }
  }
  EXPECT_EQ(breaks, 2);
  EXPECT_EQ(chart->AxisY->max(), 10);

  // Painted, the breaks reach no painter path: Qt would warn of every one
  // ("QPainterPath::arcTo: Adding point with invalid coordinates").
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    warnings << m;
  });
  chart->grab();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.filter(QStringLiteral("QPainterPath")).isEmpty()) << warnings.join('\n').toStdString();
}

// The UI thread busy for 10 s at the shortest period: every sample is kept
// and plotted at the next screen update.
TEST_F(TimeChartTest, NothingIsLostWhileTheScreenWaits) {
  chart->SetPeriode(0.01);
  chart->StreamStart();
  run(10000, false);
  EXPECT_EQ(chart->Store.Count(), 1000u);
  chart->ScreenUpdate();
  EXPECT_FALSE(plotted().empty());
  EXPECT_NEAR(plotted().back().x(), 10.0, 0.02);
  EXPECT_EQ(chart->Store.Lost(), 0u);
}

// A chart deleted while its real sampling thread runs: the thread is
// stopped first, and nothing reaches the chart after (ASan, TSan).
TEST(TimeChartThread, DeletingARecordingChartStopsItsThreadFirst) {
  GuiApp();
  QWidget parent;
  TMXElement::ElementParent = &parent;
  for (int i = 0; i < 3; ++i) {
    TMXTimeChart* chart = TMXTimeChart::ElemCreate();
    chart->SetPeriode(0.01);
    chart->StreamStart();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    chart->ScreenUpdate();
    EXPECT_GT(chart->Store.Count(), 0u);
    DestroyElement(chart);
  }
  TMXElement::ElementParent = nullptr;
}

}  // namespace
