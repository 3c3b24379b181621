// Reading a chart: curve names in the legend, the readout and the export;
// the legend's entries hiding and showing curves for viewing; the two
// measuring cursors on a known recording; the wall-clock time axis; and
// old chart blocks, which know none of this, loading as before.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QDateTime>
#include <QFile>
#include <QLineSeries>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include "instruments/MultiTimeChart.h"
#include "instruments/TimeChart.h"
#include "support/GuiApp.h"
#include "support/UserInput.h"

namespace {

// A four-curve chart in run mode on the fake clock; curve k records
// k + the stream time in seconds (curve 1 the time itself).
class ChartReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    TMXTimeChart::TestClock = [this] { return now; };
    TMXTimeChart::WallClock = [this] { return wall; };
    parent = std::make_unique<QWidget>();
    parent->resize(800, 600);
    TMXElement::ElementParent = parent.get();
    chart = TMXMultiTimeChart::ElemCreate();
    chart->setGeometry(10, 10, 600, 400);
    chart->SetYMax(20);
    chart->SetSource("#1");
    chart->SetSourceK2("#2");
    chart->SetSourceK3("#3");
    chart->SetSourceK4("#4");
    parent->show();
    chart->MakePlot();
    chart->ShowCompileState(true);
    chart->StreamStart();
    chart->UpdateTimer->Step();
  }
  void TearDown() override {
    DestroyElement(chart);
    TMXElement::ElementParent = nullptr;
    TMXTimeChart::TestClock = nullptr;
    TMXTimeChart::WallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
  }
  void record(int64_t ms) {
    const int64_t end = now + ms;
    while (now < end) {
      const int sleep = chart->UpdateTimer->Step();
      if (sleep == 0) continue;
      const int64_t step = std::min(end, now + sleep) - now;
      now += step;
      wall += step;
      const double t = chart->TAktuell.load() + 0.2;
      chart->ResultUpdate(t);
      for (int k = 0; k < 3; ++k) chart->Kanal[k]->ResultUpdate(t + k + 1);
    }
    chart->UpdateTimer->Step();
    chart->ScreenUpdate();
  }
  QPoint at(double t, double y) const { return chart->PositionOf(t, y).toPoint(); }
  // Picks a command of the chart's menu as a user does: a right click on
  // the plot, then the entry.
  void menuCommand(const QString& text) {
    bool found = false;
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions())
          if (a->text() == text) {
            found = true;
            a->trigger();
          }
        menu->close();
      }
    });
    UserClick(chart, at(10, 10), Qt::NoModifier, Qt::RightButton);
    EXPECT_TRUE(found) << text.toStdString();
  }

  DecimalScope decimal{','};
  int64_t now = 1'000'000;
  // 17 Dec 2026, 14:00:00 local time.
  int64_t wall = QDateTime(QDate(2026, 12, 17), QTime(14, 0, 0)).toMSecsSinceEpoch();
  std::unique_ptr<QWidget> parent;
  TMXMultiTimeChart* chart = nullptr;
};

// A curve without a name is named by its formula, everywhere it is named.
TEST_F(ChartReadingTest, NamesStandInTheLegendTheReadoutAndTheExport) {
  chart->SetCurve1Name("Druck");
  chart->SetCurve3Name("Temp; innen");
  record(1000);
  EXPECT_EQ(chart->Series(0)->name(), "Druck");
  EXPECT_EQ(chart->Series(1)->name(), "#2");
  UserHover(chart, at(0.4, 5));
  EXPECT_EQ(chart->ReadoutText(), (QStringList{"t = 0,400 s", "Druck: 0,4", "#2: 1,4", "Temp; innen: 2,4", "#4: 3,4"}));
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(chart->ExportCsv(dir.filePath("k.csv"), false, error));
  QFile f(dir.filePath("k.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("sep=;\nZeit (s);Druck;#2;\"Temp; innen\";#4;\n0,200;0,2;1,2;2,2;3,2;\n"));
  // A name is cut to 32 bytes; clearing it brings the formula back.
  chart->SetCurve1Name(std::string(40, 'x'));
  EXPECT_EQ(chart->CurveName[0].size(), 32u);
  chart->SetCurve1Name("");
  EXPECT_EQ(chart->Series(0)->name(), "#1");
}

// A click on a legend entry hides its curve for viewing: no line, no
// readout, while its samples are still recorded; a second click shows it
// again with all of them. Switched-off curves have no entry.
TEST_F(ChartReadingTest, LegendEntriesHideAndShowCurves) {
  chart->SetKanal4Active(false);
  chart->SetShowLegend(true);
  record(2000);
  ASSERT_FALSE(chart->LegendEntry(1).isEmpty());
  EXPECT_TRUE(chart->LegendEntry(3).isEmpty());
  // In the top right corner of the plot.
  const QRectF plot = chart->Chart->plotArea().translated(chart->ChartView->pos());
  EXPECT_GT(chart->LegendEntry(0).center().x(), plot.center().x());
  EXPECT_LT(chart->LegendEntry(0).center().y(), plot.center().y());

  UserClick(chart, chart->LegendEntry(1).center().toPoint());
  EXPECT_TRUE(chart->CurveHidden[1]);
  EXPECT_TRUE(chart->Series(1)->points().isEmpty());
  EXPECT_FALSE(chart->Series(0)->points().isEmpty());
  UserHover(chart, at(1, 5));
  EXPECT_EQ(chart->ReadoutText(), (QStringList{"t = 1,000 s", "#1: 1", "#3: 3"}));
  const size_t before = chart->Store.Count();
  record(2000);
  EXPECT_EQ(chart->Store.Count(), before + 10) << "the recording goes on";
  UserClick(chart, chart->LegendEntry(1).center().toPoint());
  EXPECT_FALSE(chart->CurveHidden[1]);
  EXPECT_NEAR(chart->Series(1)->points().front().x(), 0.2, 1e-9);
  // The corner follows the setting; edit mode shows every curve again.
  chart->SetLegendCorner(TMXTimeChart::LegendBottomLeft);
  EXPECT_LT(chart->LegendEntry(0).center().x(), plot.center().x());
  EXPECT_GT(chart->LegendEntry(0).center().y(), plot.center().y());
  UserClick(chart, chart->LegendEntry(0).center().toPoint());
  EXPECT_TRUE(chart->CurveHidden[0]);
  chart->ShowCompileState(false);
  EXPECT_FALSE(chart->CurveHidden[0]);
}

// "Messcursor": two cursors dragged onto 3 s and 8 s of a recording whose
// values are known; the box reads each curve at the nearest sample.
TEST_F(ChartReadingTest, MeasuringCursorsReadTimesAndDifferences) {
  chart->SetKanal3Active(false);
  chart->SetKanal4Active(false);
  record(10'000);
  EXPECT_TRUE(chart->MeasureText().isEmpty());
  menuCommand("Messcursor");
  ASSERT_TRUE(chart->Measuring());
  EXPECT_FALSE(chart->Following()) << "the view holds still for measuring";
  const double left = chart->ViewLeft(), right = chart->ViewRight();
  const QPoint c1 = at(chart->CursorTime(0), 10), c2 = at(chart->CursorTime(1), 10);
  UserDrag(chart, c1, at(3, 10) - c1);
  UserDrag(chart, c2, at(8, 10) - c2);
  EXPECT_NEAR(chart->CursorTime(0), 3, 0.1);
  EXPECT_NEAR(chart->CursorTime(1), 8, 0.1);
  EXPECT_EQ(chart->ViewLeft(), left) << "dragging a cursor pans nothing";
  EXPECT_EQ(chart->ViewRight(), right);
  EXPECT_EQ(chart->MeasureText(), (QStringList{"t1 = 3,000 s", "t2 = 8,000 s", "Δt = 5,000 s", "1/Δt = 0,2 Hz",
                                               "#1: 3 | 8 | Δy = 5", "#2: 4 | 9 | Δy = 5"}));
  // Dragged past the plot's edge, a cursor stays at the edge.
  const QPoint c = at(chart->CursorTime(1), 10);
  UserDrag(chart, c, QPoint(1000, 0) - QPoint(c.x(), 0));
  EXPECT_NEAR(chart->CursorTime(1), chart->ViewRight(), 0.05);
  menuCommand("Messcursor");
  EXPECT_FALSE(chart->Measuring());
}

// "Uhrzeit": the axis and the readout show the wall-clock time of each
// sample, which after a pause in the connection jumps with the clock.
TEST_F(ChartReadingTest, TheClockTimeAxisShowsWallClockTimes) {
  chart->SetClockTime(true);
  record(4000);
  auto* axis = qobject_cast<QCategoryAxis*>(chart->AxisX.get());
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->categoriesLabels(),
            (QStringList{"14:00:00", "14:00:04", "14:00:08", "14:00:12", "14:00:16", "14:00:20"}));
  // The last time stands centred on the plot's right edge, whole.
  const double halfLabel = QFontMetrics(axis->labelsFont()).horizontalAdvance("14:00:20") / 2.0;
  EXPECT_LE(chart->Chart->plotArea().right() + halfLabel, chart->Chart->size().width());
  UserHover(chart, at(3.2, 5));
  EXPECT_EQ(chart->ReadoutText().front(), "t = 14:00:03,200");
  // Disconnected for a minute: the stream time goes on where it stopped,
  // the wall clock does not.
  chart->StreamStop();
  wall += 60'000;
  chart->StreamStart();
  record(1000);
  int64_t w = 0;
  ASSERT_TRUE(chart->WallTimeOf(4200, w));
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(w).toString("HH:mm:ss,zzz"), "14:01:04,200");
  ASSERT_TRUE(chart->WallTimeOf(2000, w));
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(w).toString("HH:mm:ss"), "14:00:02");
  // The export gives each sample's clock time beside its seconds.
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(chart->ExportCsv(dir.filePath("u.csv"), false, error)) << error.toStdString();
  QFile f(dir.filePath("u.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_GT(lines.size(), 3);
  EXPECT_TRUE(lines[1].startsWith("Zeit (s);Uhrzeit;#1;")) << lines[1].toStdString();
  ASSERT_TRUE(chart->WallTimeOf(200, w));
  const QByteArray day = QDateTime::fromMSecsSinceEpoch(w).toString("yyyy-MM-dd").toUtf8();
  EXPECT_TRUE(lines[2].startsWith("0,200;" + day + " 14:00:00,200;")) << lines[2].toStdString();
  // After the pause the clock jumps by the minute.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains(" 14:01:04,200;"); }));
  // Seconds again: a plain value axis.
  chart->SetClockTime(false);
  EXPECT_EQ(qobject_cast<QCategoryAxis*>(chart->AxisX.get()), nullptr);
  EXPECT_EQ(chart->AxisX->max(), 20);
  EXPECT_EQ(chart->ReadoutText().front(), "t = 3,200 s");
}

}  // namespace
