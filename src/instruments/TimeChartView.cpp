// The time chart's view for analysis in run mode: following and holding,
// zoom and pan by mouse, the cursor readout, the context menu with picture
// and data export, and fitting the value range. The recording (the store
// and its sampling thread) is only read here.

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QToolButton>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "instruments/TimeChart.h"
#include "instruments/Recorder.h"
#include "link/Convert.h"

// A replaceable function object through which both pictureCommand and exportCommand ask for a file
// name, so another chooser can stand in for the dialog. An empty result counts as cancelled, and
// the command then writes nothing.
std::function<QString(QWidget*, const QString&, const QString&)> TMXTimeChart::ChooseSaveFile =
    [](QWidget* parent, const QString& caption, const QString& filter) {
      return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
    };

namespace {
constexpr double kWheelStep = 0.8;  // one notch zooms in to 80 %
constexpr int kDragPixels = 4;      // less is a click
constexpr double kMinSpan = 0.001;  // one millisecond, or a thousandth of a value unit

// A number as the program writes numbers (the locale's decimal separator).
QString number(double v) {
  // The success flag is not looked at: the text is used as it comes, whatever the value.
  bool ok = false;
  return QString::fromStdString(GetFromDouble(v, ok));
}
// The sign is written apart from the digits because whole seconds below one lose it: -234 ms gives
// 0 for the seconds, yet must read "-0.234". The milliseconds are padded to three digits, so 5007
// ms becomes "5.007" where the separator is a point.
QString seconds(int64_t timeMs) {
  const char sep = DecimalSeparator();
  const int64_t a = std::llabs(timeMs);
  return QStringLiteral("%1%2%3%4")
      .arg(timeMs < 0 ? "-" : "")
      .arg(a / 1000)
      .arg(QLatin1Char(sep))
      .arg(a % 1000, 3, 10, QLatin1Char('0'));
}

// Keeps a range inside the limits and at least kMinSpan wide.
void clampRange(double& lo, double& hi, double limit) {
  // The negated test also catches a reversed range. Such a range is replaced by the smallest one
  // around its middle: 5 to 5 becomes 4.9995 to 5.0005.
  if (!(hi - lo >= kMinSpan)) {
    const double mid = (lo + hi) / 2;
    lo = mid - kMinSpan / 2;
    hi = mid + kMinSpan / 2;
  }
  // A range that crosses the limit is moved back, not cut, so its width stays. With a limit of
  // 100, 90 to 130 becomes 60 to 100. Capping the span at twice the limit first keeps the bounds
  // given to std::clamp in order.
  const double span = std::min(hi - lo, 2 * limit);
  lo = std::clamp(lo, -limit, limit - span);
  hi = lo + span;
}

// A field of a spreadsheet line: quoted when it holds the separator.
QByteArray csvField(const QString& text) {
  QByteArray f = text.toUtf8();
  if (!f.contains(';') && !f.contains('"') && !f.contains('\n')) return f;
  // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
  // too. The text a;"b" becomes "a;""b""".
  f.replace("\"", "\"\"");
  return "\"" + f + "\"";
}
}  // namespace

// Paints over the plot what the pointer asks for: the cursor line with the
// readout beside it, and the zoom rectangle. Transparent for the mouse.
class TChartOverlay : public QWidget {
 public:
  // A child of the plot's own surface, so that it is painted again wherever
  // the plot is (a sibling above it was not, where new samples came).
  explicit TChartOverlay(TMXTimeChart* chart) : QWidget(chart->ChartView->viewport()), chart_(chart) {
    // Pointer events pass through to the chart, whose handlers do all the hit testing; without
    // this the overlay would take them, as it covers the whole plot.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  // Legend and measuring cursors are drawn before the readout is asked for, so they appear even
  // when the pointer is off the plot. The readout comes last and lies on top.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF plot = chart_->Chart->plotArea();
    if (!chart_->band_.isNull()) {
      p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
      p.setBrush(QColor(0, 90, 200, 40));
      // The band is kept in the chart view's coordinates, which are also the overlay's, so it
      // needs no shifting here.
      p.drawRect(chart_->band_.normalized());
    }
    chart_->paintLegend(p);
    chart_->paintMeasure(p, plot);
    TMXTimeChart::TReadout r;
    const QStringList lines = chart_->ReadoutText(&r);
    if (lines.isEmpty()) return;
    // The line stands at the time of the sample found, not under the pointer, so line and numbers
    // belong together. PositionOf answers in the chart's coordinates, hence the subtraction.
    const double x = chart_->PositionOf(r.Time, 0).x() - chart_->ChartView->x();
    p.setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    QFont font = p.font();
    font.setPointSize(9);
    p.setFont(font);
    const QFontMetrics fm(font);
    // Colour swatches are only needed to tell several curves apart; with a single curve the text
    // takes their room.
    const int lh = fm.height(), swatch = r.Curves.size() > 1 ? 12 : 0;
    int w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    QRectF box(x + 8, plot.top() + 4, w + swatch + 10, lh * lines.size() + 6);
    // Near the right edge the box changes to the left of the line. In an overlay 400 wide with the
    // line at 350, a box of 100 would reach 458, so its right edge goes to 342.
    if (box.right() > width() - 2) box.moveRight(x - 8);
    p.setPen(QColor(120, 120, 120));
    p.setBrush(QColor(255, 255, 240, 235));
    p.drawRect(box);
    for (int i = 0; i < lines.size(); ++i) {
      const QPointF at(box.left() + 5 + (i > 0 ? swatch : 0), box.top() + 3 + lh * i + fm.ascent());
      if (i > 0 && swatch) {
        const QColor c = ToQColor(chart_->CurveColor[size_t(r.Curves[size_t(i - 1)])]);
        p.fillRect(QRectF(box.left() + 5, at.y() - fm.ascent() + 2, 8, lh - 4), c);
      }
      p.setPen(Qt::black);
      p.drawText(at, lines[i]);
    }
  }

 private:
  TMXTimeChart* chart_;
};

// The chart view must exist before this runs, as the overlay becomes a child of its viewport.
// Positions are left to layoutViewControls.
void TMXTimeChart::createViewControls() {
  Overlay.part_ = new TChartOverlay(this);
  Overlay.part_->show();
  auto* live = new QToolButton(this);
  live->setText(QStringLiteral("Live"));
  live->setToolTip(QStringLiteral("Zurück zur laufenden Anzeige (auch Doppelklick)"));
  QFont f = live->font();
  f.setPointSize(8);
  live->setFont(f);
  live->setCursor(Qt::ArrowCursor);
  live->hide();  // shown in run mode
  connect(live, &QToolButton::clicked, this, [this] { Follow(); });
  LiveButton.part_ = live;
}

// Overlay and button are placed by the chart view's present geometry, so this has to run again
// when that changes. The button is the chart view's sibling and is raised to stay above it.
void TMXTimeChart::layoutViewControls() {
  Overlay->setGeometry(QRect(QPoint(0, 0), ChartView->size()));
  const QSize s = LiveButton->sizeHint();
  LiveButton->setGeometry(ChartView->geometry().right() - s.width() - 3, ChartView->y() + 3, s.width(), s.height());
  LiveButton->raise();
}

// Leaving run mode undoes what the user did to the view there: hidden curves, measuring cursors
// and a held range.
void TMXTimeChart::ShowCompileState(bool runMode) {
  TMXFramedElement::ShowCompileState(runMode);
  runMode_ = runMode;
  // Edit mode shows the chart as configured: every curve, no cursors.
  if (!runMode) {
    // The curves are laid out again only if one was really hidden.
    if (std::find(CurveHidden.begin(), CurveHidden.end(), true) != CurveHidden.end()) {
      std::fill(CurveHidden.begin(), CurveHidden.end(), false);
      applyLegend();
      redraw();
    }
    if (measuring_) SetMeasuring(false);
  }
  if (!runMode && !Following()) Follow();
  if (PlotMade()) LiveButton->setVisible(runMode);
}

// Gives up the held time and the held values together. The old bounds may stay in their members,
// because hold() overwrites them before they are used again.
void TMXTimeChart::Follow() {
  following_ = true;
  valuesHeld_ = false;
  viewChanged();
}

// Turns the view shown now into the starting bounds for a zoom or pan. Bounds already held are
// left alone, so repeated steps build on each other. It ends following but does not set
// valuesHeld_: that is up to the caller, so a zoom in time alone leaves the value range unheld.
void TMXTimeChart::hold() {
  if (following_) {
    heldLeft_ = ViewLeft();
    heldRight_ = ViewRight();
    following_ = false;
  }
  if (!valuesHeld_) {
    heldYMin_ = YMin;
    heldYMax_ = YMax;
  }
}

// Follow, the zooms, PanBy and AutoRange first set the view's members and then call this once to
// show them.
void TMXTimeChart::viewChanged() {
  // Emptied first, the curves are not laid out again for each axis's new
  // range, only once with their new points.
  if (!PlotMade()) return;  // made with the view as it is then
  for (QLineSeries* series : Curves) series->clear();
  applyWindow();
  redraw();
  // Lit while the view is held.
  LiveButton->setStyleSheet(Following() ? QString()
                                        : QStringLiteral("QToolButton { background: #ffb000; color: black; "
                                                         "border: 1px solid #a06000; padding: 1px 4px; }"));
  Overlay->update();
}

// A factor below 1 zooms in, and aroundT keeps its relative place in the view. With 10 to 20 s
// shown, factor 0.8 around 12 gives 10.4 to 18.4: 12 lies a fifth of the way in before and after.
// The negated test also refuses a NaN factor.
void TMXTimeChart::ZoomTime(double factor, double aroundT) {
  if (!(factor > 0) || !std::isfinite(aroundT)) return;
  hold();
  double lo = aroundT - (aroundT - heldLeft_) * factor, hi = aroundT + (heldRight_ - aroundT) * factor;
  clampRange(lo, hi, TMXTimeChart::MaxSeconds);
  heldLeft_ = lo;
  heldRight_ = hi;
  viewChanged();
}

void TMXTimeChart::ZoomValues(double factor, double aroundY) {
  if (!(factor > 0) || !std::isfinite(aroundY)) return;
  hold();
  // Set only after hold(), which copies YMin and YMax just while this is false. Set earlier, the
  // first zoom would start from stale bounds.
  valuesHeld_ = true;
  double lo = aroundY - (aroundY - heldYMin_) * factor, hi = aroundY + (heldYMax_ - aroundY) * factor;
  clampRange(lo, hi, TMXTimeChart::MaxValue);
  heldYMin_ = lo;
  heldYMax_ = hi;
  viewChanged();
}

// A positive dt shows later times, a positive dy higher values. At the limits clampRange keeps the
// width, so panning stops there instead of squeezing the view.
void TMXTimeChart::PanBy(double dt, double dy) {
  if (!std::isfinite(dt) || !std::isfinite(dy)) return;
  hold();
  double lo = heldLeft_ + dt, hi = heldRight_ + dt;
  clampRange(lo, hi, TMXTimeChart::MaxSeconds);
  heldLeft_ = lo;
  heldRight_ = hi;
  // A purely sideways pan does not start holding the value range.
  if (dy != 0) {
    valuesHeld_ = true;
    lo = heldYMin_ + dy;
    hi = heldYMax_ + dy;
    clampRange(lo, hi, TMXTimeChart::MaxValue);
    heldYMin_ = lo;
    heldYMax_ = hi;
  }
  viewChanged();
}

// The corners may come in any order; they are sorted before clamping. Both time and values are
// held afterwards.
void TMXTimeChart::ZoomTo(double t0, double t1, double y0, double y1) {
  if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
  hold();
  valuesHeld_ = true;
  heldLeft_ = std::min(t0, t1);
  heldRight_ = std::max(t0, t1);
  heldYMin_ = std::min(y0, y1);
  heldYMax_ = std::max(y0, y1);
  clampRange(heldLeft_, heldRight_, TMXTimeChart::MaxSeconds);
  clampRange(heldYMin_, heldYMax_, TMXTimeChart::MaxValue);
  viewChanged();
}

// Fits the value range to the drawn curves within the time shown, not to the whole recording.
// Since it goes through hold(), it also stops following.
void TMXTimeChart::AutoRange() {
  const size_t count = Store.Count();
  // The samples from a up to but not including b are taken. The added millisecond brings in one
  // lying exactly on the right edge: for 5.000 s the search is for 5001, which leaves the sample
  // at 5000 inside.
  const size_t a = Store.LowerBound(TMXTimeChart::Milliseconds(ViewLeft()), count), b = Store.LowerBound(TMXTimeChart::Milliseconds(ViewRight()) + 1, count);
  double lo = INFINITY, hi = -INFINITY;
  for (size_t c = 0; c < CurveActive.size(); ++c) {
    if (!CurveDrawn(int(c)) || a >= b) continue;
    double mn, mx;
    bool gap;
    Store.RangeStats(a, b, int(c), mn, mx, gap);
    // A curve whose minimum is not at or below its maximum, NaN included, adds nothing to the
    // range.
    if (mn <= mx) {
      lo = std::min(lo, mn);
      hi = std::max(hi, mx);
    }
  }
  // With no usable curve lo is still above hi, and the view stays as it was, following included.
  if (!(lo <= hi)) return;  // nothing to fit
  // Five percent is left free at each end: 20 to 40 is shown as 19 to 41. A flat curve has no
  // height to take it from, so its own value serves, with at least 0.5: 100 gives 95 to 105, and 0
  // gives -0.5 to 0.5.
  const double margin = hi > lo ? (hi - lo) * 0.05 : std::max(std::abs(lo) * 0.05, 0.5);
  hold();
  valuesHeld_ = true;
  heldYMin_ = lo - margin;
  heldYMax_ = hi + margin;
  clampRange(heldYMin_, heldYMax_, TMXTimeChart::MaxValue);
  viewChanged();
}

// Turns a position in the chart's own coordinates into time and value. When it returns false, t
// and y are not set, so callers must test the result first.
bool TMXTimeChart::ValueAt(const QPointF& pos, double& t, double& y) const {
  if (!Chart.get()) return false;  // memory ran out making the plot
  const QRectF plot = Chart->plotArea();
  const QPointF p = pos - ChartView->pos();
  // Half a pixel of tolerance lets points exactly on the plot's border count, such as the corners
  // of a zoom rectangle cut to the plot.
  if (plot.width() <= 0 || plot.height() <= 0 || !plot.adjusted(-0.5, -0.5, 0.5, 0.5).contains(p)) return false;
  // Linear across the plot: with 0 to 10 s over 400 pixels, a point 100 pixels from the left is
  // 2.5 s. The value is counted down from the top, because pixel rows grow downwards.
  t = ViewLeft() + (p.x() - plot.left()) / plot.width() * (ViewRight() - ViewLeft());
  y = ViewYMax() - (p.y() - plot.top()) / plot.height() * (ViewYMax() - ViewYMin());
  return true;
}

// The inverse of ValueAt, but without its border test: a time or value outside the view gives a
// point outside the plot.
QPointF TMXTimeChart::PositionOf(double t, double y) const {
  if (!Chart.get()) return {};
  const QRectF plot = Chart->plotArea();
  return QPointF(plot.left() + (t - ViewLeft()) / (ViewRight() - ViewLeft()) * plot.width(),
                 plot.top() + (ViewYMax() - y) / (ViewYMax() - ViewYMin()) * plot.height()) +
         ChartView->pos();
}

bool TMXTimeChart::ReadoutAt(double t, TReadout& out) const {
  // The count is read once and used throughout, so samples recorded meanwhile do not shift the
  // search.
  const size_t count = Store.Count();
  if (count == 0 || !std::isfinite(t)) return false;
  const int64_t at = TMXTimeChart::Milliseconds(t);
  size_t i = Store.LowerBound(at, count);
  // Chooses the nearer neighbour, and the earlier one on a tie: between samples at 100 and 200 ms,
  // 150 gives 100 and 151 gives 200. Past the end the last sample is taken; that test comes first,
  // so no time is read beyond the count.
  if (i == count || (i > 0 && at - Store.TimeMs(i - 1) <= Store.TimeMs(i) - at)) --i;
  out = TReadout();
  out.Time = double(Store.TimeMs(i)) / 1000.0;
  // Curves and Values are filled side by side, so equal indexes belong together.
  for (size_t c = 0; c < CurveActive.size(); ++c) {
    if (!CurveDrawn(int(c))) continue;
    out.Curves.push_back(int(c));
    out.Values.push_back(Store.Value(i, int(c)));
  }
  return true;
}

QStringList TMXTimeChart::ReadoutText(TReadout* readout) const {
  if (cursorX_ < 0 || !PlotMade()) return {};
  const QRectF plot = Chart->plotArea();
  TReadout r;
  double t = 0, y = 0;
  // The height of the plot's centre is passed, so that only the horizontal position decides.
  // cursorX_ is in the chart view's coordinates and negative when there is no cursor.
  if (!ValueAt(QPointF(cursorX_, plot.center().y()) + ChartView->pos(), t, y) || !ReadoutAt(t, r)) return {};
  QStringList lines{QStringLiteral("t = ") + TimeText(TMXTimeChart::Milliseconds(r.Time))};
  for (size_t i = 0; i < r.Curves.size(); ++i) {
    const QString label = CurveLabel(r.Curves[i]);
    lines << (label.isEmpty() ? QString() : label + QStringLiteral(": ")) + number(r.Values[i]);
  }
  if (readout) *readout = r;
  return lines;
}

// Returns false with the reason in error. The range is fixed at the start, so samples recorded
// during the export are not added. A cancelled export removes its file.
bool TMXTimeChart::ExportCsv(const QString& fileName, bool viewOnly, QString& error,
                             const std::function<bool(size_t, size_t)>& progress) {
  const size_t count = Store.Count();  // what the sampling has published now
  size_t a = 0, b = count;
  if (viewOnly) {
    a = Store.LowerBound(TMXTimeChart::Milliseconds(ViewLeft()), count);
    b = Store.LowerBound(TMXTimeChart::Milliseconds(ViewRight()) + 1, count);
  }
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = QStringLiteral("Die Datei „") + fileName + QStringLiteral("“ kann nicht geschrieben werden: ") +
            file.errorString();
    return false;
  }
  const char* end = TRecorder::LineEnd();
  // The first line tells spreadsheet programs which separator follows.
  QByteArray out = QByteArray("sep=;") + end + "Zeit (s);";
  // With the clock-time axis, each sample's wall-clock time follows as a
  // column of its own ("2026-12-17 14:00:03,200"); the seconds stay first.
  if (ClockTime) out += "Uhrzeit;";
  // Every curve of the store is exported, including those hidden in the legend. Each heading ends
  // with a separator, as each cell below does, which keeps the columns in line.
  for (int c = 0; c < Store.Curves(); ++c) out += csvField(CurveLabel(c)) + ";";
  out += end;
  std::string line;
  // The date and time of the current second, made once per second.
  int64_t shownSecond = INT64_MIN;
  std::string secondText;
  constexpr size_t kStep = 65536;
  for (size_t i = a; i < b; ++i) {
    line.clear();
    line += seconds(Store.TimeMs(i)).toStdString();
    line += ';';
    if (int64_t wall = 0; ClockTime && WallTimeOf(Store.TimeMs(i), wall)) {
      // Rounds down for times before 1970 too: -1 ms belongs to second -1 and leaves 999 ms. Plain
      // division would give second 0 and a remainder of -1, which the digits below cannot show.
      const int64_t second = wall >= 0 ? wall / 1000 : (wall - 999) / 1000;
      if (second != shownSecond) {
        shownSecond = second;
        secondText = QDateTime::fromMSecsSinceEpoch(second * 1000)
                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                         .toStdString();
      }
      const int ms = static_cast<int>(wall - second * 1000);
      line += secondText;
      line += DecimalSeparator();
      line += static_cast<char>('0' + ms / 100);
      line += static_cast<char>('0' + ms / 10 % 10);
      line += static_cast<char>('0' + ms % 10);
    }
    // Written even when no wall-clock time was found, so the curve values stay in their columns.
    if (ClockTime) line += ';';
    for (int c = 0; c < Store.Curves(); ++c) {
      const double v = Store.Value(i, c);
      if (std::isfinite(v)) AppendFromDouble(line, v);  // a gap stays an empty cell
      line += ';';
    }
    line += end;
    out.append(line.data(), qsizetype(line.size()));
    // Rows are collected and written in blocks; the last row closes a shorter block. Progress, and
    // with it the chance to cancel, comes once per block.
    if ((i - a + 1) % kStep == 0 || i + 1 == b) {
      if (file.write(out) != out.size()) break;
      out.clear();
      if (progress && !progress(i - a + 1, b - a)) {
        error = QStringLiteral("Abgebrochen.");
        file.remove();
        return false;
      }
    }
  }
  // With no samples in the range the loop does not run, and the headings are still waiting here.
  if (!out.isEmpty()) file.write(out);
  // Flushing brings out write errors that buffering held back, such as a full disk, before success
  // is reported.
  if (file.error() != QFileDevice::NoError || !file.flush()) {
    error = QStringLiteral("Die Datei „") + fileName + QStringLiteral("“ kann nicht geschrieben werden: ") +
            file.errorString();
    file.close();
    return false;
  }
  return true;
}

QImage TMXTimeChart::Picture(int scale) {
  scale = std::clamp(scale, 1, 4);
  // Without a cursor position ReadoutText returns nothing, so the overlay leaves out line and box.
  // Legend and measuring cursors are still drawn.
  const double cursor = std::exchange(cursorX_, -1.0);
  // A chart of 800 by 600 on a screen with ratio 1.5 gives 2400 by 1800 pixels at scale 2. As the
  // image carries this ratio, text and lines grow along and do not get thinner.
  const qreal dpr = devicePixelRatioF() * scale;
  QImage image((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::white);
  QPainter p(&image);
  // The cursor and the button are no part of the picture.
  QToolButton* button = LiveButton.get();
  const bool live = button && button->isVisible();
  if (button) button->hide();
  render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  if (button) button->setVisible(live);
  cursorX_ = cursor;
  return image;
}

void TMXTimeChart::showContextMenu(const QPoint& globalPos) {
  QMenu menu(this);
  QMenu* picture = menu.addMenu(QStringLiteral("Bild speichern …"));
  picture->addAction(QStringLiteral("In Bildschirmauflösung …"), this, [this] { pictureCommand(1); });
  picture->addAction(QStringLiteral("In doppelter Auflösung …"), this, [this] { pictureCommand(2); });
  QMenu* data = menu.addMenu(QStringLiteral("Daten exportieren …"));
  data->addAction(QStringLiteral("Alle Werte seit dem Zurücksetzen …"), this, [this] { exportCommand(false); });
  data->addAction(QStringLiteral("Nur der sichtbare Ausschnitt …"), this, [this] { exportCommand(true); });
  menu.addAction(QStringLiteral("Werte automatisch skalieren"), this, [this] { AutoRange(); });
  QAction* live = menu.addAction(QStringLiteral("Live"), this, [this] { Follow(); });
  live->setEnabled(!Following());
  QAction* measure = menu.addAction(QStringLiteral("Messcursor"), this, [this](bool on) { SetMeasuring(on); });
  measure->setCheckable(true);
  measure->setChecked(measuring_);
  // Blocks until a choice is made or the menu is dismissed, so the menu can live on the stack.
  menu.exec(globalPos);
}

void TMXTimeChart::pictureCommand(int scale) {
  const QImage image = Picture(scale);  // as shown now, before a dialog covers it
  QString name = ChooseSaveFile(this, QStringLiteral("Bild speichern"), QStringLiteral("PNG-Bild (*.png)"));
  if (name.isEmpty()) return;
  // The picture is saved as PNG whatever the name: "a.PNG" stays, "a.jpg" becomes "a.jpg.png".
  if (!name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) name += QStringLiteral(".png");
  if (!image.save(name, "PNG"))
    QMessageBox::warning(this, QStringLiteral("Meridax"),
                         QStringLiteral("Das Bild konnte nicht gespeichert werden: „") + name + QStringLiteral("“."));
}

void TMXTimeChart::exportCommand(bool viewOnly) {
  QString name = ChooseSaveFile(this, QStringLiteral("Daten exportieren"), QStringLiteral("CSV-Datei (*.csv)"));
  if (name.isEmpty()) return;
  if (!name.contains(QLatin1Char('.'))) name += QStringLiteral(".csv");
  QProgressDialog dialog(QStringLiteral("Daten werden exportiert …"), QStringLiteral("Abbrechen"), 0, 1000, this);
  dialog.setWindowModality(Qt::WindowModal);  // nothing may reset the chart meanwhile
  dialog.setMinimumDuration(300);
  QString error;
  const bool ok = ExportCsv(name, viewOnly, error, [&dialog](size_t done, size_t total) {
    // Progress is counted in thousandths: 65536 of 200000 rows gives 327.
    dialog.setValue(int(total ? done * 1000 / total : 1000));
    QApplication::processEvents();  // the screen keeps updating; the sampling has its own thread
    return !dialog.wasCanceled();
  });
  dialog.reset();
  // Cancelling needs no message. It is recognised by its text, which must stay the same as in
  // ExportCsv.
  if (!ok && error != QStringLiteral("Abgebrochen."))
    QMessageBox::warning(this, QStringLiteral("Meridax"), error);
}

void TMXTimeChart::wheelEvent(QWheelEvent* event) {
  double t, y;
  if (!ValueAt(event->position(), t, y)) return TMXFramedElement::wheelEvent(event);
  const QPoint d = event->angleDelta();
  const int delta = d.y() != 0 ? d.y() : d.x();  // some systems turn Shift+wheel sideways
  if (delta == 0) return;
  // A notch is 120 units: one gives 0.8, two 0.64, and one back 1.25, which undoes the first.
  // Finer wheels and touchpads get matching fractions.
  const double factor = std::pow(kWheelStep, delta / 120.0);
  if (event->modifiers() & Qt::ShiftModifier)
    ZoomValues(factor, y);
  else
    ZoomTime(factor, t);
  event->accept();
}

void TMXTimeChart::mousePressEvent(QMouseEvent* event) {
  // In run mode a click on a legend entry hides or shows its curve.
  if (runMode_ && event->button() == Qt::LeftButton)
    for (int c = 0; c < static_cast<int>(Curves.size()); ++c)
      if (LegendEntry(c).contains(event->position())) {
        SetCurveHidden(c, !CurveHidden[size_t(c)]);
        event->accept();
        return;
      }
  double t, y;
  if (!ValueAt(event->position(), t, y)) return TMXFramedElement::mousePressEvent(event);
  pressPos_ = event->position();
  if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier)) {
    // A measuring cursor close to the pointer takes precedence over panning. With Ctrl held this
    // is skipped, and a zoom rectangle can start right on a cursor.
    const int near = cursorNear(event->position().x());
    if (near >= 0) {
      drag_ = TDrag::Cursor;
      dragCursor_ = near;
      dragMoved_ = false;
      event->accept();
      return;
    }
  }
  dragMoved_ = false;
  const bool rect = event->button() == Qt::RightButton ||
                    (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
  drag_ = rect ? TDrag::Rect : event->button() == Qt::LeftButton ? TDrag::Pan : TDrag::None;
  // The view at the press is kept as the base for the whole pan.
  pressLeft_ = ViewLeft();
  pressRight_ = ViewRight();
  pressYMin_ = ViewYMin();
  pressYMax_ = ViewYMax();
  event->accept();
}

void TMXTimeChart::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  // Once set, this stays for the rest of the drag, so coming back to the start does not turn it
  // into a click.
  if (drag_ != TDrag::None && !dragMoved_ && (pos - pressPos_).manhattanLength() >= kDragPixels) dragMoved_ = true;
  const QRectF plot = PlotMade() ? Chart->plotArea() : QRectF();
  if (drag_ == TDrag::Cursor && plot.width() > 0) {
    // The cursor stays within the view, where it can be taken again.
    const double x = std::clamp(pos.x() - ChartView->x(), plot.left(), plot.right());
    SetCursorTime(dragCursor_, ViewLeft() + (x - plot.left()) / plot.width() * (ViewRight() - ViewLeft()));
  } else if (drag_ == TDrag::Pan && dragMoved_ && plot.width() > 0 && plot.height() > 0) {
    // The point under the pointer at the press stays under it.
    const double dt = -(pos.x() - pressPos_.x()) / plot.width() * (pressRight_ - pressLeft_);
    const double dy = (pos.y() - pressPos_.y()) / plot.height() * (pressYMax_ - pressYMin_);
    hold();
    // Each move starts again from the view at the press and pans the full distance, so rounding
    // and clamping do not add up over many moves.
    heldLeft_ = pressLeft_;
    heldRight_ = pressRight_;
    if (valuesHeld_ || dy != 0) {
      valuesHeld_ = true;
      heldYMin_ = pressYMin_;
      heldYMax_ = pressYMax_;
    }
    PanBy(dt, dy);
  } else if (drag_ == TDrag::Rect && dragMoved_) {
    // Shifted into the overlay's coordinates and cut to the plot, so a drag that leaves the plot
    // zooms to its edge.
    band_ = QRectF(pressPos_, pos).translated(-ChartView->pos()).intersected(plot);
    Overlay->update();
  }
  double t, y;
  const bool inPlot = ValueAt(pos, t, y);
  // The readout is hidden during any drag; -1 stands for no cursor.
  const double x = inPlot && drag_ == TDrag::None ? pos.x() - ChartView->x() : -1;
  if (x != cursorX_) {
    cursorX_ = x;
    Overlay->update();
  }
  event->accept();
}

void TMXTimeChart::mouseReleaseEvent(QMouseEvent* event) {
  const TDrag drag = drag_;
  // Cleared before the context menu opens its own event loop, so that moves arriving then are not
  // taken for a drag.
  drag_ = TDrag::None;
  if (drag == TDrag::Rect) {
    const QRectF band = band_.normalized();
    band_ = QRectF();
    Overlay->update();
    // A rectangle narrower or lower than 4 pixels is dropped without zooming.
    if (dragMoved_ && band.width() >= kDragPixels && band.height() >= kDragPixels) {
      double t0, y0, t1, y1;
      // The top edge gives the upper value y1, the bottom edge the lower y0.
      if (ValueAt(band.topLeft() + ChartView->pos(), t0, y1) && ValueAt(band.bottomRight() + ChartView->pos(), t1, y0))
        ZoomTo(t0, t1, y0, y1);
    } else if (!dragMoved_ && event->button() == Qt::RightButton) {
      showContextMenu(event->globalPosition().toPoint());
    }
  }
  event->accept();
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so it starts no
// drag.
void TMXTimeChart::mouseDoubleClickEvent(QMouseEvent* event) {
  double t, y;
  if (event->button() == Qt::LeftButton && ValueAt(event->position(), t, y)) {
    Follow();
    event->accept();
    return;
  }
  TMXFramedElement::mouseDoubleClickEvent(event);
}

void TMXTimeChart::leaveEvent(QEvent* event) {
  if (cursorX_ >= 0 && PlotMade()) {
    cursorX_ = -1;
    Overlay->update();
  }
  TMXFramedElement::leaveEvent(event);
}
