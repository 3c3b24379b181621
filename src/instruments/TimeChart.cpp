#include "instruments/TimeChart.h"

#include <QCategoryAxis>
#include <QFontMetrics>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QToolButton>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "editing/PropertyChoiceRow.h"
#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "project/FileLoad.h"
#include "base/DebugTrace.h"

TFLSet* TMXTimeChart::FLSetTimeChart = nullptr;
TCompareTimer::TClock TMXTimeChart::TestClock;

namespace {
constexpr size_t kMaxUnitBytes = 10;
constexpr int32_t kMaxSpacing = 50;

// The chart view paints itself into edit pictures from its scene, without
// Qt walking the whole window as it does for any other widget.
class TChartView : public QChartView, public TSelfPainting {
 public:
  TChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {}
  void PaintOn(QPainter& p, const QRect&) const override {
    const QRectF all(0, 0, width(), height());
    scene()->render(&p, all, all);
  }
};

void setupAxis(QValueAxis* axis) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(10);
  axis->setLabelsFont(font);
  axis->setGridLineColor(ToQColor(0x808080));
  axis->setLabelFormat(QStringLiteral("%g"));
}
// One edge of a range set to v. When v would pass the other edge, the range
// keeps its width and moves; it is never empty, even where the edges are too
// large for the width to show in a double.
void setEdge(double v, bool lower, double& lo, double& hi, double& delta, double limit) {
  v = std::clamp(v, -limit, limit);
  if (lower) {
    if (hi <= v) hi = v + delta;
    lo = v;
    if (!(hi > lo)) hi = lo + 1;
  } else {
    if (lo >= v) lo = v - delta;
    hi = v;
    if (!(hi > lo)) lo = hi - 1;
  }
  delta = hi - lo;
}

constexpr TColor kCurveColours[TSampleStore::MaxCurves] = {0x1C46F0, 0x926221, 0x0F8815, 0x4E34A7};
}  // namespace

TMXTimeChart::TMXTimeChart(QWidget* owner, int curves) : TMXFramedElement(owner, 0xF0F0F0), Store(curves) {
  MXControlType = 3;
  Description = "MXTimeChart";
  SourceType = stFormula;
  MXFileLoadSet = FLSetTimeChart;
  StartStopNotify = true;
  HasScreenUpdate = true;
  resize(300, 200);

  Label1 = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  Label1->setGeometry(8, 8, width() - 16, height() - 16);
  Label1->setText(QStringLiteral("name"));
  Label1->hide();

  for (int i = 0; i < Store.Curves(); ++i) {
    CurveColor.push_back(kCurveColours[i]);
    CurveActive.push_back(true);
    CurveHidden.push_back(false);
    CurveName.emplace_back();
  }
  windowLeft_ = TMin;
  setMouseTracking(true);
  setContextMenuPolicy(Qt::PreventContextMenu);  // the right button zooms; a right click opens the menu

  UpdateTimer = TestClock ? std::make_unique<TCompareTimer>(TestClock) : std::make_unique<TCompareTimer>();
  UpdateTimer->Interval = periodMs();
  UpdateTimer->SetOnCompareMatch([this](int64_t time) { Abtastung(time); });
  PanelResize();
  CreateEditOwner();
}

TMXTimeChart::~TMXTimeChart() {
  // No sample reaches the store once it is gone.
  UpdateTimer->Stop();
}

void TMXTimeChart::MakePlot() {
  if (ChartView.part_) return;
  try {
    makePlot();
  } catch (const std::bad_alloc&) {
    // Memory ran out, mostly in a paint, which no exception may leave: the
    // chart stays a frame without its plot and tries again when painted.
    delete LiveButton.part_;
    delete ChartView.part_;  // with its chart, axes, curves and overlay
    LiveButton.part_ = nullptr;
    ChartView.part_ = nullptr;
    Overlay.part_ = nullptr;
    Chart.part_ = nullptr;
    AxisX.part_ = AxisY.part_ = nullptr;
    Curves.clear();
  }
}

void TMXTimeChart::makeAxisX() {
  QChart* chart = Chart.part_;
  if (QValueAxis* old = AxisX.part_) {
    for (QLineSeries* s : Curves) s->detachAxis(old);
    chart->removeAxis(old);
    delete old;
  }
  // The clock time labels the same seconds by the wall-clock time of each.
  std::unique_ptr<QValueAxis> axis;
  if (ClockTime) {
    auto category = std::make_unique<QCategoryAxis>();
    category->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis = std::move(category);
  } else {
    axis = std::make_unique<QValueAxis>();
  }
  setupAxis(axis.get());
  if (ClockTime) {
    // "14:03:05" is twice as long as the seconds: it fits a narrow chart's
    // divisions a size smaller.
    QFont small = axis->labelsFont();
    small.setPointSize(8);
    axis->setLabelsFont(small);
  }
  // The last clock time stands centred on the plot's right edge: the margin
  // holds its right half, which would otherwise be cut off.
  const int half = ClockTime ? QFontMetrics(axis->labelsFont()).horizontalAdvance(QStringLiteral("00:00:00")) / 2 + 2 : 0;
  chart->setMargins(QMargins(2, 2, std::max(6, half), 2));
  axis->setTickCount(SpacingX + 1);
  chart->addAxis(axis.get(), Qt::AlignBottom);
  for (QLineSeries* s : Curves) s->attachAxis(axis.get());
  AxisX.part_ = axis.release();  // the chart's now
}

void TMXTimeChart::makePlot() {
  auto chart = std::make_unique<QChart>();
  // The legend is the overlay's: in a corner of the plot, its entries
  // clicked (Qt's knows neither corners nor clicks on its entries).
  chart->legend()->hide();
  chart->setBackgroundRoundness(0);
  chart->setBackgroundBrush(ToQColor(Background.Brush, QColor(0xF0, 0xF0, 0xF0)));
  chart->setPlotAreaBackgroundBrush(ToQColor(ColChartBckGrnd, Qt::white));
  chart->setPlotAreaBackgroundVisible(true);
  chart->setMargins(QMargins(2, 2, 6, 2));
  auto addAxis = [&chart](Qt::Alignment side) {
    auto axis = std::make_unique<QValueAxis>();
    setupAxis(axis.get());
    chart->addAxis(axis.get(), side);
    return axis.release();  // the chart's now
  };
  QValueAxis* axisY = addAxis(Qt::AlignLeft);
  Curves.reserve(CurveColor.size());
  for (const TColor colour : CurveColor) {
    auto series = std::make_unique<QLineSeries>();
    series->setColor(ToQColor(colour, Qt::red));
    series->setMarkerSize(2.0);  // the samples as 2 x 2 points where they stand apart
    chart->addSeries(series.get());
    series->attachAxis(axisY);
    Curves.push_back(series.release());
  }
  auto* view = new TChartView(chart.get(), this);
  Chart.part_ = chart.release();  // the view's now
  ChartView.part_ = view;
  AxisY.part_ = axisY;
  makeAxisX();
  view->setFrameShape(QFrame::NoFrame);
  view->setBackgroundBrush(ToQColor(Background.Brush, QColor(0xF0, 0xF0, 0xF0)));  // no strip of the view shows around the chart
  Chart.part_->layout()->setContentsMargins(0, 0, 0, 0);
  view->setAttribute(Qt::WA_TransparentForMouseEvents);  // the chart itself takes the gestures
  createViewControls();
  axisY->setTickCount(SpacingY + 1);
  LiveButton.part_->setVisible(runMode_);
  PanelResize();
  view->show();  // a child added to a shown widget is shown by hand
  // Laid out now: what asks for the plot wants its plot area at once.
  Chart.part_->layout()->activate();
  applyCurveNames();  // and the legend
  viewChanged();  // the window, the points and the button's colour
}

void TMXTimeChart::paintEvent(QPaintEvent* event) {
  MakePlot();  // first in view
  TMXFramedElement::paintEvent(event);
}

void TMXTimeChart::PaintOn(QPainter& p, const QRect& area) const {
  const_cast<TMXTimeChart*>(this)->MakePlot();
  TMXFramedElement::PaintOn(p, area);
}

TMXTimeChart* TMXTimeChart::ElemCreate() { return CreateOnPanel<TMXTimeChart>(); }

void TMXTimeChart::Abtastung(int64_t time) {
  TAktuell.fetch_add(periodRunning_.load());
  double values[TSampleStore::MaxCurves];
  sampleValues(values);
  Store.Append(time, values);
}

// The period in milliseconds, rounded half to even.
int32_t TMXTimeChart::periodMs() const { return static_cast<int32_t>(std::nearbyint(1000 * TAbtast)); }

void TMXTimeChart::StreamStart() {
  CmdLn("StreamStart");
  Store.Prepare();  // the first block is ready before the first sample
  // The stream time goes on where the last connection stopped: the curve
  // breaks there, so a reconnection does not look like a jump in the signal.
  if (const size_t n = Store.Count(); n > 0) connectionBreaks_.push_back(Store.TimeMs(n - 1) / 1000.0 + 0.0005);
  UpdateTimer->Interval = periodMs();
  periodRunning_.store(TAbtast);
  // The stream time goes on from where it stopped: from here on it runs
  // with the wall clock.
  clockStarts_.push_back({UpdateTimer->Counts().streamMs, WallClock()});
  UpdateTimer->SetEnabled(true);
  if (ClockTime) applyWindow();
}

void TMXTimeChart::StreamStop() {
  CmdLn("StreamStop");
  UpdateTimer->SetEnabled(false);
}

void TMXTimeChart::ScreenUpdate() {
  Store.Prepare();
  const size_t count = Store.Count();
  if (count == drawnCount_) return;  // nothing new: the window is not paged either
  // The live window pages on whether or not the view follows it.
  if (TAktuell.load() > WindowRight()) {
    windowLeft_ += TDelta;
    if (following_) applyWindow();
  }
  // A held view is drawn again only when new samples fall into it.
  const bool newInView = following_ || drawnCount_ > count ||
                         (Store.TimeMs(drawnCount_) <= Milliseconds(ViewRight()) &&
                          Store.TimeMs(count - 1) >= Milliseconds(ViewLeft()));
  if (newInView)
    redraw();
  else
    drawnCount_ = count;
}

void TMXTimeChart::ValueReset() {
  UpdateTimer->Reset();
  Store.Clear();
  connectionBreaks_.clear();
  clockStarts_.clear();
  if (UpdateTimer->Enabled()) clockStarts_.push_back({0, WallClock()});
  TAktuell.store(0.0);
  windowLeft_ = TMin;
  following_ = true;
  valuesHeld_ = false;
  viewChanged();
}

void TMXTimeChart::applyWindow() {
  if (!PlotMade()) return;  // made with the window as it is then
  AxisX->setRange(ViewLeft(), ViewRight());
  AxisY->setRange(ViewYMin(), ViewYMax());
  // A held view lies anywhere: its labels get as many decimals as the
  // distance between two of them needs, not all a double has.
  auto format = [](QValueAxis* axis, bool held, double span, int intervals) {
    if (!held) return axis->setLabelFormat(QStringLiteral("%g"));
    const double step = span / std::max(intervals, 1);
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 0, 6);
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("f"));
  };
  format(AxisX, !following_, ViewRight() - ViewLeft(), SpacingX);
  format(AxisY, valuesHeld_, ViewYMax() - ViewYMin(), SpacingY);
  if (ClockTime) labelClockAxis();
}

void TMXTimeChart::redraw() {
  drawnCount_ = Store.Count();
  if (!PlotMade()) return;  // drawn when it is made
  const int columns = std::max(1, static_cast<int>(Chart->plotArea().width()));
  static thread_local std::vector<TPlotPoint> points;
  for (size_t c = 0; c < Curves.size(); ++c) {
    QLineSeries* series = Curves[c];
    if (!CurveDrawn(int(c))) {
      series->clear();
      continue;
    }
    Store.Decimate(static_cast<int>(c), Milliseconds(ViewLeft()), Milliseconds(ViewRight()), columns, points);
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points.size() + connectionBreaks_.size()));
    // Where one connection ended and the next began, a break (a NaN point).
    auto pending = std::upper_bound(connectionBreaks_.begin(), connectionBreaks_.end(),
                                    points.empty() ? 0.0 : points.front().t);
    for (const TPlotPoint& p : points) {
      if (pending != connectionBreaks_.end() && *pending < p.t) {
        list.append(QPointF(*pending, std::numeric_limits<double>::quiet_NaN()));
        while (pending != connectionBreaks_.end() && *pending < p.t) ++pending;
      }
      list.append(QPointF(p.t, p.y));
    }
    // Markers on single samples; where samples crowd into a band they would
    // only thicken the line.
    const bool markers = list.size() * 3 <= columns;
    series->setPointsVisible(markers);
    if (!series->pointsConfiguration().isEmpty()) series->clearPointsConfiguration();
    series->replace(list);
    // A break (NaN) gets no marker: Qt would make an arc of NaN for it.
    if (markers)
      for (qsizetype i = 0; i < list.size(); ++i)
        if (std::isnan(list[i].y()))
          series->setPointConfiguration(static_cast<int>(i), QXYSeries::PointConfiguration::Visibility, false);
  }
  // The readout names the nearest sample, which new samples may change.
  if (cursorX_ >= 0 || measuring_) Overlay->update();
}

void TMXTimeChart::PanelResize() {
  const int f = FrameWidth;
  const int w = width(), h = height();
  Label1->setGeometry(f + 6, f + 3, std::max(w - 2 * f - 6, 0), Lbl1Height);
  if (!PlotMade()) return;
  if (Lbl1Height > 0)
    ChartView->setGeometry(f, f + Lbl1Height + 5, std::max(w - 2 * f, 0), std::max(h - 2 * f - Lbl1Height - 6, 0));
  else
    ChartView->setGeometry(f, f, std::max(w - 2 * f, 0), std::max(h - 2 * f, 0));
  layoutViewControls();
}

void TMXTimeChart::LabelChange() {
  if (!ShowName && !ShowUnit && !ShowSource) {
    Lbl1Height = 0;
    Label1->hide();
  } else {
    std::string title;
    if (ShowName) title = MXCDenom;
    if (ShowUnit && !Einheit.empty()) title += " in " + Einheit;
    if (ShowSource && TitleShowsSource) title += " =" + MXCSource;
    Label1->setText(QString::fromStdString(title));
    Lbl1Height = LabelHeight(Label1->font());
    Label1->show();
  }
  applyCurveNames();  // a curve without a name is named by its formula
  PanelResize();
}

void TMXTimeChart::SetTMin(double v) {
  if (!std::isfinite(v)) return;
  setEdge(v, true, TMin, TMax, TDelta, MaxSeconds);
  windowLeft_ = TMin;
  applyWindow();
  redraw();
  EditUpdate();
}

void TMXTimeChart::SetTMax(double v) {
  if (!std::isfinite(v)) return;
  setEdge(v, false, TMin, TMax, TDelta, MaxSeconds);
  windowLeft_ = TMin;
  applyWindow();
  redraw();
  EditUpdate();
}

void TMXTimeChart::SetYMin(double v) {
  if (!std::isfinite(v)) return;
  setEdge(v, true, YMin, YMax, YDelta, MaxValue);
  applyWindow();
  EditUpdate();
}

void TMXTimeChart::SetYMax(double v) {
  if (!std::isfinite(v)) return;
  setEdge(v, false, YMin, YMax, YDelta, MaxValue);
  applyWindow();
  EditUpdate();
}

void TMXTimeChart::SetSpacingX(int32_t v) {
  SpacingX = std::clamp(v, 1, kMaxSpacing);
  if (PlotMade()) AxisX->setTickCount(SpacingX + 1);
  if (ClockTime) labelClockAxis();
  EditUpdate();
}

void TMXTimeChart::SetSpacingY(int32_t v) {
  SpacingY = std::clamp(v, 1, kMaxSpacing);
  if (PlotMade()) AxisY->setTickCount(SpacingY + 1);
  EditUpdate();
}

void TMXTimeChart::SetPeriode(double v) {
  if (std::isnan(v)) return;
  TAbtast = std::clamp(v, 0.01, 60.0);  // a running timer keeps its interval until the next start
  EditUpdate();
}

void TMXTimeChart::SetColBckGrnd(TColor c) {
  Background.Brush = c;
  if (PlotMade()) {
    Chart->setBackgroundBrush(ToQColor(c, QColor(0xF0, 0xF0, 0xF0)));
    ChartView->setBackgroundBrush(ToQColor(c, QColor(0xF0, 0xF0, 0xF0)));
  }
  update();
  EditUpdate();
}

void TMXTimeChart::SetColChartBckGrnd(TColor c) {
  ColChartBckGrnd = c;
  if (PlotMade()) Chart->setPlotAreaBackgroundBrush(ToQColor(c, Qt::white));
  EditUpdate();
}

void TMXTimeChart::SetCurveColor(int i, TColor c) {
  if (i < 0 || i >= static_cast<int>(CurveColor.size())) return;
  CurveColor[static_cast<size_t>(i)] = c;
  if (PlotMade()) Curves[static_cast<size_t>(i)]->setColor(ToQColor(c, Qt::red));
  applyLegend();
  EditUpdate();
}

void TMXTimeChart::SetCurveActive(int i, bool on) {
  if (i < 0 || i >= static_cast<int>(CurveActive.size())) return;
  CurveActive[static_cast<size_t>(i)] = on;
  applyLegend();
  redraw();  // switched on again, the whole curve since the reset shows
  EditUpdate();
}

void TMXTimeChart::SetUnit(const std::string& v) {
  Einheit = CutUtf8(v, kMaxUnitBytes);
  LabelChange();
  EditUpdate();
}

void TMXTimeChart::SetShowName(bool v) {
  ShowName = v;
  LabelChange();
  EditUpdate();
}

void TMXTimeChart::SetShowSource(bool v) {
  ShowSource = v;
  LabelChange();
  EditUpdate();
}

void TMXTimeChart::SetShowUnit(bool v) {
  ShowUnit = v;
  LabelChange();
  EditUpdate();
}

void TMXTimeChart::AddScaleKeys(TFLSet& set) {
  using K = TMXTimeChart;
  set.Add(TFLEReal("dutycycle", &K::GetPeriode, &K::SetPeriode, 0.2))
      .Add(TFLEReal("scaleTMin", &K::GetTMin, &K::SetTMin, 0.0))
      .Add(TFLEReal("scaleTMax", &K::GetTMax, &K::SetTMax, 20.0))
      .Add(TFLEReal("scaleYMin", &K::GetYMin, &K::SetYMin, 0.0))
      .Add(TFLEReal("scaleYMax", &K::GetYMax, &K::SetYMax, 10.0))
      .Add(TFLEIntXY("spacing", &K::GetSpacingX, &K::SetSpacingX, &K::GetSpacingY, &K::SetSpacingY, TIntXY{5, 5}))
      .Add(TFLEColor("bckGndColor", &K::GetColBckGrnd, &K::SetColBckGrnd, TColor{0x00F0F0F0}))
      .Add(TFLEColor("curveBackColor", &K::GetColChartBckGrnd, &K::SetColChartBckGrnd, TColor{0x00FFFFFF}));
}

void TMXTimeChart::AddScaleRows() {
  using K = TMXTimeChart;
  TEEERealFeld::Add(QStringLiteral("Abtastperiode/Sek"), &K::GetPeriode, &K::SetPeriode);
  TEEELinie::Add();
  TEEERealPaar::Add(QStringLiteral("Zeitskala X"), QStringLiteral("Min"), QStringLiteral("Max"), &K::GetTMin,
                    &K::SetTMin, &K::GetTMax, &K::SetTMax);
  TEEERealPaar::Add(QStringLiteral("Werteskala Y"), QStringLiteral("Min"), QStringLiteral("Max"), &K::GetYMin,
                    &K::SetYMin, &K::GetYMax, &K::SetYMax);
  TEEELinie::Add();
  TEEEIntPaar::Add(QStringLiteral("Skalenteilung"), QStringLiteral("Zeit X"), QStringLiteral("Wert Y"),
                   &K::GetSpacingX, &K::SetSpacingX, &K::GetSpacingY, &K::SetSpacingY);
  TEEELinie::Add();
  TEEEFarbe::Add(QStringLiteral("Hintergrundfarbe"), &K::GetColBckGrnd, &K::SetColBckGrnd);
  TEEEFarbe::Add(QStringLiteral("Kurvenhintergrund"), &K::GetColChartBckGrnd, &K::SetColChartBckGrnd);
}

void TMXTimeChart::FLInit() {
  using K = TMXTimeChart;
  FLSetTimeChart = TFLSet::Create("MXTIMECHART", &K::ElemCreate);
  FLSetTimeChart->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEString("unit", &K::GetUnit, &K::SetUnit, ""))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{300, 200}))
      .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEBool("showUnit", &K::GetShowUnit, &K::SetShowUnit, false));
  AddScaleKeys(*FLSetTimeChart);
  FLSetTimeChart->Add(TFLEColor("curveColor", &K::GetColCurve, &K::SetColCurve, TColor{0x001C46F0}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6))
      .Add(TFLEString("curveName", &K::GetCurveName, static_cast<void (K::*)(const std::string&)>(&K::SetCurveName), ""));
  AddViewKeys(*FLSetTimeChart);
}

void TMXTimeChart::EEInit() {
  using K = TMXTimeChart;
  auto* listing = new TEEListing;
  TEEListing::AddListing(listing, 3);
  TEEETitel::Add(QStringLiteral("Zeitdiagramm"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEEingangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEEZeichenUAuswahl::Add(QStringLiteral("Einheit"), QStringLiteral("Zeigen"), &K::GetUnit, &K::SetUnit,
                           &K::GetShowUnit, &K::SetShowUnit);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  AddScaleRows();
  TEEEFarbe::Add(QStringLiteral("Farbe Messkurve"), &K::GetColCurve, &K::SetColCurve);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  TEEEZeichenfeld::Add(QStringLiteral("Kurvenname"), &K::GetCurveName,
                       static_cast<void (K::*)(const std::string&)>(&K::SetCurveName));
  AddViewRows();
  TEEELinie::Add();
  TEEEBeschreibung::Add(180, QStringLiteral("Zeichnet Zahlenwerte (\"F\") auf, die sich aus der in Eingang definierten "
                                            "Berechnungsvorschrift bestimmen. Die Aufzeichnung erfolgt in Intervallen "
                                            "definiert in \"Abtastperiode\" (in Sekunden) aus dem internen Speicher, es "
                                            "ist keine Aktualisierung über den Eingang in gleichem Maße erforderlich."
                                            "\r\nBsp: Eingang \"#5\" führt mit Befehl \"#5F12,3;\" zur Aufzeichnung von "
                                            "\"12,3\""));
  TEEELinie::Add();
  listing->Finish();
}
