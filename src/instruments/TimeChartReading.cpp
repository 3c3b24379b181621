// What makes a chart readable: the curves' names and the legend (a click on
// an entry hides or shows its curve for viewing), the wall-clock time axis,
// and the two measuring cursors with their box. The recording is only read.

#include <QCategoryAxis>
#include <QGraphicsLayout>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QLineSeries>
#include <QPainter>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "editing/PropertyChoiceRow.h"
#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/TimeChart.h"
#include "link/Convert.h"
#include "project/FileLoad.h"

// Turns the chart's settings and samples into the text, boxes and lines a user reads on the plot.
// Setters store their value first and then refresh a plot that already exists; they ask Made() or
// PlotMade(), because reaching a part through -> would make the plot. The legend and the measuring
// box keep no layout of their own: each paint works them out again from the fields, so a change
// needs little more than an overlay update. Clock times come from WallTimeOf, which both the axis
// labels and the readout texts use. Positions come in two systems, the chart's own and the view's,
// which differ by ChartView's position.
std::function<int64_t()> TMXTimeChart::WallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };

namespace {
constexpr size_t kMaxNameBytes = 32;
constexpr int kGrab = 5;
constexpr double kSwatch = 10;  // a legend entry's colour square  // pixels either side of a measuring cursor that take it
const QColor kCursorColour[2] = {QColor(0, 70, 180), QColor(200, 90, 0)};

QString number(double v) {
  bool ok = false;
  return QString::fromStdString(GetFromDouble(v, ok));
}
// Four significant digits with the locale's separator (a frequency).
QString short4(double v) {
  // QString::number writes a point whatever the locale, so the replacement is enough: 1000/300
  // gives "3.333", then "3,333" where the separator is a comma.
  QString s = QString::number(v, 'g', 4);
  return s.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
}
QString seconds(int64_t ms) {
  // The sign is written separately because the whole seconds can be zero: -50 ms becomes "-", 0
  // and 050, so "-0,050"; -50 / 1000 alone would lose the minus.
  const int64_t a = std::llabs(ms);
  return QStringLiteral("%1%2%3%4")
      .arg(ms < 0 ? "-" : "")
      .arg(a / 1000)
      .arg(QLatin1Char(DecimalSeparator()))
      .arg(a % 1000, 3, 10, QLatin1Char('0'));
}
QString clock(int64_t wallMs, bool withMs) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(wallMs);
  QString s = at.toString(QStringLiteral("HH:mm:ss"));
  if (withMs) s += QLatin1Char(DecimalSeparator()) + at.toString(QStringLiteral("zzz"));
  return s;
}
}  // namespace

QString TMXTimeChart::CurveLabel(int i) const {
  if (i < 0 || i >= static_cast<int>(CurveName.size())) return {};
  const std::string& name = CurveName[size_t(i)];
  return QString::fromStdString(name.empty() ? CurveSource(i) : name);
}

void TMXTimeChart::SetCurveName(int i, const std::string& v) {
  if (i < 0 || i >= static_cast<int>(CurveName.size())) return;
  CurveName[size_t(i)] = CutUtf8(v, kMaxNameBytes);
  applyCurveNames();
  EditUpdate();
}

void TMXTimeChart::applyCurveNames() {
  // Curves is empty until the plot is made. The legend is refreshed as well, since its width
  // follows the longest label.
  if (!PlotMade()) return;
  for (size_t c = 0; c < Curves.size(); ++c) Curves[c]->setName(CurveLabel(int(c)));
  applyLegend();
}

void TMXTimeChart::SetShowLegend(bool v) {
  ShowLegend = v;
  applyLegend();
  EditUpdate();
}

void TMXTimeChart::SetLegendCorner(int32_t v) {
  // Keeps the corner within the four enum values: 7 becomes 3, -1 becomes 0.
  LegendCorner = std::clamp(v, 0, 3);
  applyLegend();
  EditUpdate();
}

void TMXTimeChart::SetCurveHidden(int i, bool hidden) {
  if (i < 0 || i >= static_cast<int>(CurveHidden.size())) return;
  // A viewing state and not a setting, so unlike the setters above this does not call EditUpdate.
  CurveHidden[size_t(i)] = hidden;
  applyLegend();
  redraw();
}

void TMXTimeChart::applyLegend() {
  if (Overlay.Made()) Overlay->update();
}

// The result is in the view's coordinates; LegendEntry adds the view's position to get the
// chart's. Curves hidden for viewing still count as rows, so the box keeps its size when an entry
// is clicked. With a font height of 15 a row is 17, and three active curves give a height of 17 *
// 3 + 6 = 57.
QRectF TMXTimeChart::legendBox(double& rowHeight, QFont& font) const {
  font = this->font();
  font.setPointSize(9);
  const QFontMetrics fm(font);
  rowHeight = fm.height() + 2;
  int rows = 0, w = 0;
  for (size_t c = 0; c < Curves.size(); ++c)
    if (CurveActive[c]) {
      ++rows;
      w = std::max(w, fm.horizontalAdvance(CurveLabel(int(c))));
    }
  // Also the way out before the plot is made: Curves is empty then, and the Chart-> below would
  // make the plot.
  if (rows == 0) return {};
  const QSizeF size(w + kSwatch + 14, rowHeight * rows + 6);
  const QRectF plot = Chart->plotArea().adjusted(4, 4, -4, -4);
  const bool right = LegendCorner == LegendTopRight || LegendCorner == LegendBottomRight;
  const bool bottom = LegendCorner == LegendBottomLeft || LegendCorner == LegendBottomRight;
  // Below the "Live" button in the top right corner.
  const double liveRoom = right && !bottom && LiveButton.Made() && LiveButton->isVisible()
                              ? LiveButton->height() + 2
                              : 0.0;
  return QRectF(QPointF(right ? plot.right() - size.width() : plot.left(),
                        bottom ? plot.bottom() - size.height() : plot.top() + liveRoom),
                size);
}

QRectF TMXTimeChart::LegendEntry(int i) const {
  if (!ShowLegend || !PlotMade() || i < 0 || i >= static_cast<int>(Curves.size()) || !CurveActive[size_t(i)])
    return {};
  double rowHeight = 0;
  QFont font;
  const QRectF box = legendBox(rowHeight, font);
  int row = 0;
  // Inactive curves have no row: with curves 0 and 2 active and 1 not, curve 2 sits in row 1. The
  // top margin of 3 and this counting must match paintLegend, or a click would land on another
  // entry than the one drawn.
  for (int c = 0; c < i; ++c) row += CurveActive[size_t(c)] ? 1 : 0;
  return QRectF(box.left(), box.top() + 3 + rowHeight * row, box.width(), rowHeight).translated(ChartView->pos());
}

void TMXTimeChart::paintLegend(QPainter& p) const {
  if (!ShowLegend) return;
  double rowHeight = 0;
  QFont font;
  const QRectF box = legendBox(rowHeight, font);
  if (box.isEmpty()) return;
  p.setFont(font);
  p.setPen(QColor(160, 160, 160));
  p.setBrush(QColor(255, 255, 255, 225));
  p.drawRect(box);
  const QFontMetrics fm(font);
  int row = 0;
  for (size_t c = 0; c < Curves.size(); ++c) {
    if (!CurveActive[c]) continue;
    // A curve hidden for viewing keeps its entry, greyed, to be clicked on again.
    const double top = box.top() + 3 + rowHeight * row++;
    QColor colour = ToQColor(CurveColor[c], Qt::red);
    if (CurveHidden[c]) colour.setAlpha(60);
    p.fillRect(QRectF(box.left() + 5, top + (rowHeight - kSwatch) / 2, kSwatch, kSwatch), colour);
    p.setPen(CurveHidden[c] ? QColor(150, 150, 150) : QColor(Qt::black));
    // drawText takes the baseline, hence the ascent on top of the centring.
    p.drawText(QPointF(box.left() + kSwatch + 9, top + (rowHeight - fm.height()) / 2 + fm.ascent()),
               CurveLabel(int(c)));
  }
}

void TMXTimeChart::SetClockTime(bool v) {
  // An unchanged value must not rebuild the axis or report an edit.
  if (v == ClockTime) return;
  ClockTime = v;
  if (PlotMade()) {
    makeAxisX();
    Chart->layout()->activate();  // its margin changed: the labels are placed by the new plot area
    applyWindow();
    redraw();
  }
  if (Overlay.Made()) Overlay->update();
  EditUpdate();
}

bool TMXTimeChart::WallTimeOf(int64_t streamMs, int64_t& wallMs) const {
  if (clockStarts_.empty()) return false;
  // Finds the last start at or before the time, which needs clockStarts_ in rising stream time.
  // With starts at 0 (wall 1000000) and 5000 (wall 1060000), 4000 gives 1004000 and 7000 gives
  // 1062000. A time before the first start is counted back from it: -500 gives 999500.
  auto it = std::upper_bound(clockStarts_.begin(), clockStarts_.end(), streamMs,
                             [](int64_t t, const TClockStart& s) { return t < s.streamMs; });
  if (it != clockStarts_.begin()) --it;
  wallMs = it->wallMs + (streamMs - it->streamMs);
  return true;
}

QString TMXTimeChart::TimeText(int64_t streamMs) const {
  int64_t wall = 0;
  if (ClockTime && WallTimeOf(streamMs, wall)) return clock(wall, true);
  return seconds(streamMs) + QStringLiteral(" s");
}

double TMXTimeChart::RecordedSeconds() const {
  const size_t n = Store.Count();
  // One period is added because the last sample stands for a period too: samples from 0 to 2000 ms
  // at 0.2 s make 2.2 s, and a single sample makes 0.2 s, not zero.
  return n == 0 ? 0.0 : double(Store.TimeMs(n - 1) - Store.TimeMs(0)) / 1000.0 + TAbtast;
}

// Does nothing on a seconds axis, where the cast fails, or before the plot is made. Needs a plot
// area already laid out, as its width decides the number of labels.
void TMXTimeChart::labelClockAxis() {
  auto* axis = qobject_cast<QCategoryAxis*>(AxisX.Made());
  if (!axis) return;
  // Old labels go first, since a category label may occur only once on the axis. The loop runs
  // over a returned list, not over the axis itself.
  for (const QString& l : axis->categoriesLabels()) axis->remove(l);
  const double left = ViewLeft(), right = ViewRight();
  // A clock time needs about 80 pixels: a narrow chart labels fewer ticks.
  const int room = static_cast<int>(Chart->plotArea().width() / 80);
  // At 500 pixels there is room for 6, so a SpacingX of 5 stands; at 200 only 2 are left, and
  // below 80 still 1. The lower bound of 1 also keeps the division below from dividing by zero.
  const int n = std::clamp(room, 1, std::max(SpacingX, 1));
  const double step = (right - left) / n;
  // Each label marks the end of a category. The start lies slightly left of the view so that the
  // first category, ending exactly at the left edge, has a width: for 0 to 20 s in 5 steps it is
  // -0.004.
  axis->setStartValue(left - step / 1000);
  QStringList used;
  for (int i = 0; i <= n; ++i) {
    const double x = left + step * i;
    int64_t wall = 0;
    // Steps under a second show milliseconds, or neighbouring ticks would read alike. Before the
    // first connection there is no clock time, and the tick shows plain seconds.
    QString label = WallTimeOf(Milliseconds(x), wall) ? clock(wall, step < 1.0) : number(x);
    // Category labels must differ; ticks closer than the text's precision
    // keep theirs apart by an invisible mark.
    while (used.contains(label)) label += QChar(0x200B);
    used << label;
    axis->append(label, x);
  }
}

void TMXTimeChart::SetMeasuring(bool on) {
  measuring_ = on;
  if (on) {
    // Measuring wants a still picture: the view holds (the recording goes
    // on, "Live" follows again), so the cursors do not page out of it.
    if (Following() && PlotMade()) {
      hold();
      viewChanged();
    }
    const double span = ViewRight() - ViewLeft();
    // Switching on places both cursors anew at a third and two thirds of the view: at 10 and 20
    // for a view of 0 to 30 s.
    cursorT_[0] = ViewLeft() + span / 3;
    cursorT_[1] = ViewLeft() + 2 * span / 3;
  }
  if (Overlay.Made()) Overlay->update();
}

void TMXTimeChart::SetCursorTime(int i, double t) {
  // NaN has to be refused here, as clamp would let it through to the rounding in Milliseconds.
  if (i < 0 || i > 1 || !std::isfinite(t)) return;
  cursorT_[i] = std::clamp(t, -MaxSeconds, MaxSeconds);
  if (Overlay.Made()) Overlay->update();
}

int TMXTimeChart::cursorNear(double x) const {
  if (!measuring_ || !PlotMade()) return -1;
  int best = -1;
  // Starting at the reach limit makes one comparison do both jobs: within reach, and nearer than
  // the other. With cursors at 100 and 104, x = 103 takes the second; at equal distance the first
  // wins.
  double bestDist = kGrab + 0.5;
  for (int i = 0; i < 2; ++i) {
    const double d = std::abs(PositionOf(cursorT_[i], 0).x() - x);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

QStringList TMXTimeChart::MeasureText() const {
  if (!measuring_) return {};
  TReadout a, b;
  // Without a sample for both cursors there is nothing to compare, so only the cursors' own times
  // are shown.
  if (!ReadoutAt(cursorT_[0], a) || !ReadoutAt(cursorT_[1], b))
    return {QStringLiteral("t1 = ") + TimeText(Milliseconds(cursorT_[0])),
            QStringLiteral("t2 = ") + TimeText(Milliseconds(cursorT_[1]))};
  // These are the times of the samples found, not of the cursors, so Δt fits the values listed.
  // Rounding before subtracting keeps it equal to the difference of the two times shown. Samples
  // at 3.2 and 4.0 s give 800 ms and 1000 / 800 = 1.25 Hz; both cursors on one sample give a dash
  // instead of a division by zero. Δt is negative when the second cursor lies left of the first.
  const int64_t t1 = Milliseconds(a.Time), t2 = Milliseconds(b.Time);
  QStringList lines{QStringLiteral("t1 = ") + TimeText(t1), QStringLiteral("t2 = ") + TimeText(t2),
                    QStringLiteral("Δt = ") + seconds(t2 - t1) + QStringLiteral(" s"),
                    QStringLiteral("1/Δt = ") +
                        (t2 != t1 ? short4(1000.0 / double(t2 - t1)) + QStringLiteral(" Hz") : QStringLiteral("–"))};
  // Values are paired by position, which relies on ReadoutAt listing the same curves in the same
  // order for both times.
  for (size_t k = 0; k < a.Curves.size(); ++k) {
    const int c = a.Curves[k];
    if (CurveHidden[size_t(c)]) continue;
    const double y1 = a.Values[k], y2 = b.Values[k];
    lines << CurveLabel(c) + QStringLiteral(": ") + number(y1) + QStringLiteral(" | ") + number(y2) +
                 QStringLiteral(" | Δy = ") + number(y2 - y1);
  }
  return lines;
}

void TMXTimeChart::paintMeasure(QPainter& p, const QRectF& plot) const {
  if (!measuring_) return;
  for (int i = 0; i < 2; ++i) {
    // PositionOf answers in the chart's coordinates, while this painter works in the view's.
    const double x = PositionOf(cursorT_[i], 0).x() - ChartView->x();
    // A cursor outside the view loses its line, but the box below still lists it.
    if (x < plot.left() - 1 || x > plot.right() + 1) continue;
    p.setPen(QPen(kCursorColour[i], 1.5));
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    p.drawText(QPointF(x + 3, plot.bottom() - 4), QString::number(i + 1));
  }
  const QStringList lines = MeasureText();
  QFont font = p.font();
  font.setPointSize(9);
  p.setFont(font);
  const QFontMetrics fm(font);
  int w = 0;
  for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
  const QSizeF size(w + 10, fm.height() * lines.size() + 6);
  // In the corner the legend leaves free on the left, top first.
  const bool legendLeftTop = ShowLegend && LegendCorner == LegendTopLeft;
  const QPointF at(plot.left() + 4, legendLeftTop ? plot.bottom() - 4 - size.height() : plot.top() + 4);
  const QRectF box(at, size);
  p.setPen(QColor(120, 120, 120));
  p.setBrush(QColor(245, 250, 255, 235));
  p.drawRect(box);
  p.setPen(Qt::black);
  for (int i = 0; i < lines.size(); ++i)
    p.drawText(QPointF(box.left() + 5, box.top() + 3 + fm.height() * i + fm.ascent()), lines[i]);
}

void TMXTimeChart::AddViewKeys(TFLSet& set) {
  using K = TMXTimeChart;
  // The last argument of each key equals the field's initial value in the class; change both
  // together.
  set.Add(TFLEBool("legend", &K::GetShowLegend, &K::SetShowLegend, false))
      .Add(TFLEInteger("legendCorner", &K::GetLegendCorner, &K::SetLegendCorner, 0))
      .Add(TFLEBool("clockTime", &K::GetClockTime, &K::SetClockTime, false));
}

void TMXTimeChart::AddViewRows() {
  using K = TMXTimeChart;
  TEEEAuswahlFeld::Add(QStringLiteral("Legende"), QStringLiteral("Zeigen"), &K::GetShowLegend, &K::SetShowLegend);
  // The position in this list is the stored number, so the order must follow the LegendCorner
  // enum. A further corner would also need the clamp in SetLegendCorner widened.
  TEEEAuswahlListe::Add(QStringLiteral("Legendenecke"),
                        {QStringLiteral("oben rechts"), QStringLiteral("oben links"), QStringLiteral("unten links"),
                         QStringLiteral("unten rechts")},
                        &K::GetLegendCorner, &K::SetLegendCorner);
  // Goes through GetTimeAxis and SetTimeAxis because a list works with an index: entry 1 is the
  // clock time, while the saved key stays a bool.
  TEEEAuswahlListe::Add(QStringLiteral("Zeitachse"), {QStringLiteral("Sekunden"), QStringLiteral("Uhrzeit")},
                        &K::GetTimeAxis, &K::SetTimeAxis);
}
