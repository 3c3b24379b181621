// Looking into a chart's recording in run mode: wheel zoom around the
// pointer, pan, rectangle zoom, "Live" and the double-click back to
// following, the cursor readout, fitting the values, and the export. The
// gestures are aimed at window positions as a user's mouse is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "instruments/MultiTimeChart.h"
#include "instruments/TimeChart.h"
#include "support/GuiApp.h"
#include "support/UserInput.h"

namespace {

class ChartViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    TMXTimeChart::TestClock = [this] { return now; };
    parent = std::make_unique<QWidget>();
    parent->resize(800, 600);
    TMXElement::ElementParent = parent.get();
    chart = TMXTimeChart::ElemCreate();
    chart->setGeometry(10, 10, 600, 400);
    chart->SetYMax(20);  // 0 .. 20 over 0 .. 20 s
    chart->SetSource("#5");
    parent->show();
    chart->ShowCompileState(true);  // run mode
    // 10 s of samples every 0.2 s: the value is the time.
    chart->StreamStart();
    chart->UpdateTimer->Step();
    record(10'000);
  }
  void TearDown() override {
    DestroyElement(chart);
    TMXElement::ElementParent = nullptr;
    TMXTimeChart::TestClock = nullptr;
  }
  // Samples for `ms` more, each the stream time in seconds.
  void record(int64_t ms) {
    const int64_t end = now + ms;
    while (now < end) {
      const int sleep = chart->UpdateTimer->Step();
      if (sleep == 0) continue;
      now = std::min(end, now + sleep);
      chart->ResultUpdate(chart->TAktuell.load() + 0.2);
    }
    chart->UpdateTimer->Step();
    chart->ScreenUpdate();
  }
  // The chart's own coordinates of a point of the plot.
  QPoint at(double t, double y) const { return chart->PositionOf(t, y).toPoint(); }
  // Seconds or value units per pixel, for comparisons to a pixel.
  double tPixel() const { return (chart->ViewRight() - chart->ViewLeft()) / chart->Chart->plotArea().width(); }
  double yPixel() const { return (chart->ViewYMax() - chart->ViewYMin()) / chart->Chart->plotArea().height(); }
  bool lit() const { return !chart->LiveButton->styleSheet().isEmpty(); }

  DecimalScope decimal{','};
  int64_t now = 1'000'000;
  std::unique_ptr<QWidget> parent;
  TMXTimeChart* chart = nullptr;
};

TEST_F(ChartViewTest, TheWheelZoomsAroundThePointerAndTheRecordingGoesOn) {
  ASSERT_TRUE(chart->Following());
  EXPECT_TRUE(chart->LiveButton->isVisible());
  EXPECT_FALSE(lit());
  UserWheel(chart, at(10, 5), 1);
  EXPECT_FALSE(chart->Following());
  EXPECT_TRUE(lit());
  // 80 % of the width, the time under the pointer staying where it was.
  EXPECT_NEAR(chart->ViewLeft(), 2, 2 * tPixel());
  EXPECT_NEAR(chart->ViewRight(), 18, 2 * tPixel());
  EXPECT_EQ(chart->ViewYMin(), 0);
  EXPECT_EQ(chart->ViewYMax(), 20);
  UserWheel(chart, at(10, 5), -1);
  EXPECT_NEAR(chart->ViewLeft(), 0, 2 * tPixel());
  EXPECT_NEAR(chart->ViewRight(), 20, 2 * tPixel());

  // Shift and the wheel: the values, around the value under the pointer.
  UserWheel(chart, at(10, 5), 1, Qt::ShiftModifier);
  EXPECT_NEAR(chart->ViewYMin(), 1, 2 * yPixel());
  EXPECT_NEAR(chart->ViewYMax(), 17, 2 * yPixel());

  // The view holds while the recording goes on and the live window pages.
  const size_t before = chart->Store.Count();
  const double left = chart->ViewLeft();
  record(15'000);
  EXPECT_EQ(chart->Store.Count(), before + 75);
  EXPECT_EQ(chart->ViewLeft(), left);
  EXPECT_EQ(chart->WindowLeft(), 20);
}

TEST_F(ChartViewTest, DraggingPansAndARectangleZooms) {
  // The left button moves the picture with the pointer.
  UserDrag(chart, at(10, 10), QPoint(-100, 50));
  EXPECT_NEAR(chart->ViewLeft(), 100 * tPixel(), 2 * tPixel());
  EXPECT_NEAR(chart->ViewYMin(), 50 * yPixel(), 2 * yPixel());
  EXPECT_NEAR(chart->ViewRight() - chart->ViewLeft(), 20, 1e-9);

  // The right button, or Ctrl and the left, draw a rectangle to zoom into.
  for (const auto& [mods, button] : {std::pair{Qt::KeyboardModifiers(Qt::NoModifier), Qt::RightButton},
                                      std::pair{Qt::KeyboardModifiers(Qt::ControlModifier), Qt::LeftButton}}) {
    chart->Follow();
    const QPoint from = at(4, 8), to = at(8, 2);
    UserDrag(chart, from, to - from, mods, button);
    EXPECT_FALSE(chart->Following());
    EXPECT_NEAR(chart->ViewLeft(), 4, 0.05);
    EXPECT_NEAR(chart->ViewRight(), 8, 0.05);
    EXPECT_NEAR(chart->ViewYMin(), 2, 0.05);
    EXPECT_NEAR(chart->ViewYMax(), 8, 0.05);
  }
}

TEST_F(ChartViewTest, LiveAndADoubleClickReturnToFollowing) {
  UserWheel(chart, at(5, 5), 2);
  record(15'000);  // the live window has paged meanwhile
  ASSERT_FALSE(chart->Following());
  UserClick(chart->LiveButton);
  EXPECT_TRUE(chart->Following());
  EXPECT_FALSE(lit());
  EXPECT_EQ(chart->ViewLeft(), 20);
  EXPECT_EQ(chart->ViewRight(), 40);
  EXPECT_EQ(chart->ViewYMax(), 20);

  UserDrag(chart, at(30, 10), QPoint(40, 0));
  ASSERT_FALSE(chart->Following());
  UserDoubleClick(chart, at(30, 10));
  EXPECT_TRUE(chart->Following());
  EXPECT_EQ(chart->ViewLeft(), 20);

  // Edit mode shows the chart as configured, without the button.
  UserWheel(chart, at(30, 10), 1);
  chart->ShowCompileState(false);
  EXPECT_TRUE(chart->Following());
  EXPECT_FALSE(chart->LiveButton->isVisible());
}

// The readout names the nearest sample: its time and its exact value.
TEST_F(ChartViewTest, TheCursorReadsTheNearestSample) {
  EXPECT_TRUE(chart->ReadoutText().isEmpty());
  UserHover(chart, at(3.27, 10));
  EXPECT_EQ(chart->ReadoutText(), (QStringList{"t = 3,200 s", "#5: 3,2"}));
  UserHover(chart, at(7.31, 1));
  EXPECT_EQ(chart->ReadoutText(), (QStringList{"t = 7,400 s", "#5: 7,4"}));
  QApplication::sendEvent(chart, new QEvent(QEvent::Leave));
  EXPECT_TRUE(chart->ReadoutText().isEmpty());
}

TEST_F(ChartViewTest, FittingTheValuesUsesWhatIsVisible) {
  UserWheel(chart, at(5, 5), 3);  // about 2.4 .. 7.6 s
  // The samples in view: every 0.2 s, up to the last at 10 s.
  const double lo = std::ceil(chart->ViewLeft() * 5) / 5, hi = std::min(std::floor(chart->ViewRight() * 5) / 5, 10.0);
  chart->AutoRange();
  const double margin = (hi - lo) * 0.05;
  EXPECT_NEAR(chart->ViewYMin(), lo - margin, 1e-9);
  EXPECT_NEAR(chart->ViewYMax(), hi + margin, 1e-9);
  EXPECT_EQ(chart->YMin, 0) << "the project's range stays";
  EXPECT_EQ(chart->YMax, 20);
}

// The export: "sep=;", the curves named by their formulas, then the time
// in seconds and a column per curve, every sample or those in view.
TEST_F(ChartViewTest, ExportWritesEverySampleOrTheVisibleOnes) {
  QTemporaryDir dir;
  const QString all = dir.filePath("alle.csv"), part = dir.filePath("teil.csv");
  QString error;
  chart->ValueReset();
  chart->SetSource("min(#5;#6)");  // a formula with the separator is quoted
  record(1'000);
  ASSERT_TRUE(chart->ExportCsv(all, false, error)) << error.toStdString();
  QFile f(all);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("sep=;\nZeit (s);\"min(#5;#6)\";\n"
                                    "0,200;0,2;\n0,400;0,4;\n0,600;0,6;\n0,800;0,8;\n1,000;1;\n"));
  chart->ZoomTo(0.3, 0.7, 0, 1);
  ASSERT_TRUE(chart->ExportCsv(part, true, error));
  QFile g(part);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  EXPECT_EQ(g.readAll(), QByteArray("sep=;\nZeit (s);\"min(#5;#6)\";\n0,400;0,4;\n0,600;0,6;\n"));
  EXPECT_FALSE(chart->ExportCsv(dir.filePath("fehlt/x.csv"), false, error));
  EXPECT_TRUE(error.contains("fehlt/x.csv")) << error.toStdString();
}

// A right click without a drag opens the menu of the view's commands.
TEST_F(ChartViewTest, ARightClickOpensTheMenu) {
  QStringList seen;
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions()) seen << a->text();
      menu->close();
    }
  });
  UserClick(chart, at(10, 10), Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(seen, (QStringList{"Bild speichern …", "Daten exportieren …", "Werte automatisch skalieren", "Live",
                              "Messcursor"}));
  EXPECT_TRUE(chart->Following()) << "a click is no zoom";
}

// The four-curve chart reads all four, named by their formulas.
TEST(MultiChartView, TheReadoutNamesEachCurve) {
  GuiApp();
  int64_t now = 0;
  TMXTimeChart::TestClock = [&now] { return now; };
  QWidget parent;
  parent.resize(700, 500);
  TMXElement::ElementParent = &parent;
  auto* chart = TMXMultiTimeChart::ElemCreate();
  chart->setGeometry(0, 0, 600, 400);
  chart->SetSource("#1");
  chart->SetSourceK2("#2");
  chart->SetSourceK3("#3*5");
  chart->SetSourceK4("#4");
  chart->SetKanal4Active(false);
  parent.show();
  chart->ShowCompileState(true);
  chart->StreamStart();
  chart->UpdateTimer->Step();
  chart->ResultUpdate(1.5);
  chart->Kanal[0]->ResultUpdate(-2);
  chart->Kanal[1]->ResultUpdate(1e-7);
  now += 200;  // one sampling period
  chart->UpdateTimer->Step();
  chart->ScreenUpdate();
  DecimalScope decimal(',');
  UserHover(chart, chart->PositionOf(0.2, 5).toPoint());
  EXPECT_EQ(chart->ReadoutText(), (QStringList{"t = 0,200 s", "#1: 1,5", "#2: -2", "#3*5: 1E-7"}));
  DestroyElement(chart);
  TMXElement::ElementParent = nullptr;
  TMXTimeChart::TestClock = nullptr;
}

}  // namespace
