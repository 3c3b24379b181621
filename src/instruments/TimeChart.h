#pragma once
// The time chart: records its formula's result at a fixed sampling period
// and plots it over time. The sampling clock (TCompareTimer) takes the
// latest result every period, whether or not the device sent anything, and
// keeps every sample since the last reset (TSampleStore); every screen
// update plots what is visible, decimated per pixel column, and pages the
// time window one width on when the recording passes its right edge.
//
// The plot itself (Qt Charts: the chart, its view, axes and curves, with
// the cursor overlay and the "Live" button) is made when the chart is first
// painted or looked into, not with the instrument: it costs 150 to 370 KB
// and 5 to 13 ms a chart, and on a panel of a thousand charts most are
// never in view. Until then the settings wait in the instrument's own
// fields.

#include <QImage>
#include <QStringList>
#include <QPointer>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "instruments/CompareTimer.h"
#include "instruments/FramedElement.h"
#include "instruments/SampleStore.h"
#include "instruments/TextLabel.h"

class TFLSet;
class TMXTimeChart;
class QToolButton;
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

// A part of a chart's plot: the plot is made when the part is first used
// (nullptr only if memory ran out making it).
template <class T>
class TPlotPart {
 public:
  explicit TPlotPart(TMXTimeChart* chart) : chart_(chart) {}
  TPlotPart(const TPlotPart&) = delete;
  TPlotPart& operator=(const TPlotPart&) = delete;
  T* get() const;
  T* operator->() const { return get(); }
  operator T*() const { return get(); }
  // The part if the plot is made, else nullptr; makes nothing.
  T* Made() const { return part_; }

 private:
  friend class TMXTimeChart;
  TMXTimeChart* chart_;
  T* part_ = nullptr;
};

class TMXTimeChart : public TMXFramedElement {
  Q_OBJECT
 public:
  explicit TMXTimeChart(QWidget* owner) : TMXTimeChart(owner, 1) {}
  ~TMXTimeChart() override;

  static TMXTimeChart* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetTimeChart;
  // Tests: the clock of charts made from now on; their sampling thread does
  // not run, the test turns it (UpdateTimer->Step).
  static TCompareTimer::TClock TestClock;
  // Edges of any time window (seconds, about 31 years) and value range: far
  // beyond any recording, far inside what milliseconds in 64 bits and the
  // axes can hold.
  static constexpr double MaxSeconds = 1e9;
  static constexpr double MaxValue = 1e15;
  // Seconds as the store's milliseconds.
  static int64_t Milliseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1000.0)); }

  void ScreenUpdate() override;
  bool RepaintsWithPanel() const override { return false; }
  bool PaintsAsShown() const override { return false; }  // its own paint event
  void StreamStart() override;
  void StreamStop() override;
  void ValueReset() override;
  void DenomUpdate() override { LabelChange(); }
  void SourceUpdate() override { LabelChange(); }
  void PanelResize() override;
  void LabelChange();
  void ShowCompileState(bool runMode) override;
  // Edit pictures and the picture command paint the plot too: made here.
  void PaintOn(QPainter& p, const QRect& area) const override;

  // Makes the plot if it is not made yet; whether it is.
  void MakePlot();
  bool PlotMade() const { return ChartView.Made() != nullptr; }

  void GetTMin(double& v) const { v = TMin; }
  void SetTMin(double v);
  void GetTMax(double& v) const { v = TMax; }
  void SetTMax(double v);
  void GetYMin(double& v) const { v = YMin; }
  void SetYMin(double v);
  void GetYMax(double& v) const { v = YMax; }
  void SetYMax(double v);
  void GetSpacingX(int32_t& v) const { v = SpacingX; }
  void SetSpacingX(int32_t v);
  void GetSpacingY(int32_t& v) const { v = SpacingY; }
  void SetSpacingY(int32_t v);
  void GetPeriode(double& v) const { v = TAbtast; }
  void SetPeriode(double v);
  void GetColBckGrnd(TColor& c) const { c = Background.Brush; }
  void SetColBckGrnd(TColor c);
  void GetColChartBckGrnd(TColor& c) const { c = ColChartBckGrnd; }
  void SetColChartBckGrnd(TColor c);
  void GetColCurve(TColor& c) const { c = CurveColor[0]; }
  void SetColCurve(TColor c) { SetCurveColor(0, c); }
  // Curve i (0 first): its colour, and whether it is drawn (its samples
  // are kept either way).
  void SetCurveColor(int i, TColor c);
  void SetCurveActive(int i, bool on);
  void GetUnit(std::string& v) const { v = Einheit; }
  void SetUnit(const std::string& v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);
  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowUnit(bool& v) const { v = ShowUnit; }
  void SetShowUnit(bool v);

  // The live time window, in seconds (it pages while recording).
  double WindowLeft() const { return windowLeft_; }
  double WindowRight() const { return windowLeft_ + TDelta; }

  // The view, for looking into the recording while it goes on (run mode).
  // It follows the live window and the configured range until the user
  // zooms or pans; then it holds still, the recording going on beneath,
  // until "Live" or a double-click returns it to following. Nothing here
  // touches the recording or the project's settings.
  bool Following() const { return following_ && !valuesHeld_; }
  void Follow();
  double ViewLeft() const { return following_ ? windowLeft_ : heldLeft_; }
  double ViewRight() const { return following_ ? WindowRight() : heldRight_; }
  double ViewYMin() const { return valuesHeld_ ? heldYMin_ : YMin; }
  double ViewYMax() const { return valuesHeld_ ? heldYMax_ : YMax; }
  // Zoom by `factor` (< 1: in) around a time or a value; move by seconds
  // and value units; show a rectangle of time and value.
  void ZoomTime(double factor, double aroundT);
  void ZoomValues(double factor, double aroundY);
  void PanBy(double dt, double dy);
  void ZoomTo(double t0, double t1, double y0, double y1);
  // Fits the value range to the visible samples, once.
  void AutoRange();
  // The point of the plot under a position of the chart (its own
  // coordinates), in seconds and value units; false outside the plot.
  bool ValueAt(const QPointF& pos, double& t, double& y) const;
  QPointF PositionOf(double t, double y) const;

  // The readout at a time: the nearest sample's time and the value of each
  // drawn curve, in the locale's number format; false when there is none.
  struct TReadout {
    double Time = 0;
    std::vector<int> Curves;
    std::vector<double> Values;
  };
  bool ReadoutAt(double t, TReadout& out) const;
  // What the readout beside the cursor says, line by line ("t = 3,200 s",
  // then "formula: value" per drawn curve); empty without a cursor.
  QStringList ReadoutText(TReadout* readout = nullptr) const;
  // The formula a curve shows.
  virtual std::string CurveSource(int i) const { return i == 0 ? MXCSource : std::string(); }
  // What names a curve in the legend, the readout and the export: its
  // name, or its formula when it has none.
  QString CurveLabel(int i) const;

  // Curve names (at most 32 bytes each; empty: the formula).
  std::vector<std::string> CurveName;
  void SetCurveName(int i, const std::string& v);
  void GetCurveName(std::string& v) const { v = CurveName[0]; }
  void SetCurveName(const std::string& v) { SetCurveName(0, v); }

  // The legend: on or off, and its corner of the plot (0 top right, 1 top
  // left, 2 bottom left, 3 bottom right).
  enum { LegendTopRight, LegendTopLeft, LegendBottomLeft, LegendBottomRight };
  bool ShowLegend = false;
  int32_t LegendCorner = LegendTopRight;
  void GetShowLegend(bool& v) const { v = ShowLegend; }
  void SetShowLegend(bool v);
  void GetLegendCorner(int32_t& v) const { v = LegendCorner; }
  void SetLegendCorner(int32_t v);
  // Hidden for viewing (a click on its legend entry in run mode): not
  // drawn, not read out, not saved; its samples are kept.
  std::vector<bool> CurveHidden;
  void SetCurveHidden(int i, bool hidden);
  bool CurveDrawn(int i) const { return CurveActive[size_t(i)] && !CurveHidden[size_t(i)]; }
  // The legend entry of curve i in the chart's own coordinates (empty
  // when it is not shown).
  QRectF LegendEntry(int i) const;

  // The time axis: seconds of the recording, or the wall-clock time of
  // each sample. The clock time comes from one wall-clock start per
  // connection (and reset), not from a stamp per sample.
  bool ClockTime = false;
  void GetClockTime(bool& v) const { v = ClockTime; }
  void SetClockTime(bool v);
  void GetTimeAxis(int32_t& v) const { v = ClockTime ? 1 : 0; }
  void SetTimeAxis(int32_t v) { SetClockTime(v == 1); }
  // Tests: the wall clock in milliseconds since 1970 (default: the system's).
  static std::function<int64_t()> WallClock;
  // The wall-clock time of a stream time; false before the first connection.
  bool WallTimeOf(int64_t streamMs, int64_t& wallMs) const;
  // A stream time as the axis kind reads: "3,200 s" or "14:03:05,200".
  QString TimeText(int64_t streamMs) const;
  // The length of the recording since the last reset, in seconds.
  double RecordedSeconds() const;

  // The two measuring cursors ("Messcursor", run mode): their times in
  // seconds, and what the box beside them says (t1, t2, Δt, 1/Δt, then
  // each drawn curve at both and its Δy), each read at the nearest sample.
  bool Measuring() const { return measuring_; }
  void SetMeasuring(bool on);
  double CursorTime(int i) const { return cursorT_[i]; }
  void SetCursorTime(int i, double t);
  QStringList MeasureText() const;

  // Writes the samples since the last reset (or those in the view) as a
  // spreadsheet file: "sep=;", a header naming the curves (CurveLabel), then time in seconds and one column per curve. Runs in steps
  // that let the event loop (and a progress bar) turn; the sampling goes
  // on meanwhile. False with the reason in German when it cannot.
  bool ExportCsv(const QString& fileName, bool viewOnly, QString& error,
                 const std::function<bool(size_t done, size_t total)>& progress = {});
  // The chart as shown, at the screen's resolution times `scale`.
  QImage Picture(int scale);
  // Where the context menu's commands ask for a file (tests answer here).
  static std::function<QString(QWidget* parent, const QString& caption, const QString& filter)> ChooseSaveFile;

  // The plot's parts, made on first use.
  TPlotPart<QToolButton> LiveButton{this};
  TPlotPart<QWidget> Overlay{this};  // the cursor line, the readout and the zoom rectangle
  // The points handed to the chart at the last redraw.
  QLineSeries* Series(int i = 0) const {
    return ChartView.get() ? Curves[static_cast<size_t>(i)] : nullptr;
  }

  TTextLabel* Label1;
  TPlotPart<QChartView> ChartView{this};
  TPlotPart<QChart> Chart{this};
  std::vector<QLineSeries*> Curves;  // empty until the plot is made
  TPlotPart<QValueAxis> AxisX{this};
  TPlotPart<QValueAxis> AxisY{this};
  double TAbtast = 0.2;
  std::atomic<double> TAktuell{0.0};
  double TMin = 0, TMax = 20.0, TDelta = 20.0;
  double YMin = 0, YMax = 10.0, YDelta = 10.0;
  int32_t SpacingX = 5, SpacingY = 5;
  TColor ColChartBckGrnd = 0xFFFFFF;
  std::vector<TColor> CurveColor;
  std::vector<bool> CurveActive;
  std::string Einheit;
  bool ShowName = false, ShowUnit = false, ShowSource = false;
  int32_t Lbl1Height = 0;

  // Declared before the timer: the timer leaves the clock first.
  TSampleStore Store;
  std::unique_ptr<TCompareTimer> UpdateTimer;

 protected:
  TMXTimeChart(QWidget* owner, int curves);
  // What both chart kinds share in their set and their listing: period,
  // window, range, interval counts and the two background colours.
  static void AddScaleKeys(TFLSet& set);
  static void AddScaleRows();
  // The legend and time-axis keys and rows of both kinds (after the kinds' own).
  static void AddViewKeys(TFLSet& set);
  static void AddViewRows();
  // Sampling thread: the values of every curve, now.
  // A curve whose input is cut off (its port lost) gets a gap.
  virtual void sampleValues(double* out) const { out[0] = sampleOf(*this); }
  static double sampleOf(const TMXElementBase& curve) {
    return curve.InputCutOff.load(std::memory_order_relaxed) ? std::numeric_limits<double>::quiet_NaN()
                                                             : curve.GetResultValue();
  }
  // Whether the title may show the formula.
  bool TitleShowsSource = true;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  friend class TChartOverlay;
  void makePlot();
  void createViewControls();
  void layoutViewControls();
  // The view held where it is now (the first zoom or pan).
  void hold();
  void viewChanged();
  void showContextMenu(const QPoint& globalPos);
  // The legend, the curves' names and the axis kind onto the plot.
  void applyLegend();
  // The legend's box in the plot's own coordinates, its row height and font.
  QRectF legendBox(double& rowHeight, QFont& font) const;
  void paintLegend(QPainter& p) const;
  void applyCurveNames();
  void makeAxisX();
  void labelClockAxis();
  // The measuring cursor within a few pixels of x (chart coordinates); -1: none.
  int cursorNear(double x) const;
  void paintMeasure(QPainter& p, const QRectF& plot) const;
  void exportCommand(bool viewOnly);
  void pictureCommand(int scale);
  // Sampling thread: one sample of the latest results.
  void Abtastung(int64_t time);
  // The visible window of the store into the series.
  void redraw();
  void applyWindow();
  int32_t periodMs() const;

  double windowLeft_ = 0;
  size_t drawnCount_ = 0;
  bool runMode_ = false;
  bool following_ = true, valuesHeld_ = false;
  double heldLeft_ = 0, heldRight_ = 0, heldYMin_ = 0, heldYMax_ = 0;
  // A gesture under way: a pan by the left button, a zoom rectangle by the
  // right one (or Ctrl and the left).
  enum class TDrag { None, Pan, Rect, Cursor } drag_ = TDrag::None;
  int dragCursor_ = 0;
  bool measuring_ = false;
  double cursorT_[2] = {0, 0};
  // Stream time and wall-clock time where each connection (or reset) began.
  struct TClockStart {
    int64_t streamMs, wallMs;
  };
  std::vector<TClockStart> clockStarts_;
  QPointF pressPos_;
  bool dragMoved_ = false;
  double pressLeft_ = 0, pressRight_ = 0, pressYMin_ = 0, pressYMax_ = 0;
  // What the overlay shows: the cursor (x < 0: none) and the rectangle.
  double cursorX_ = -1;
  QRectF band_;
  std::atomic<double> periodRunning_{0.2};  // the period of the running stream, for the sampler
  // Seconds between the last sample of one connection and the first of the
  // next, rising; the curve breaks there.
  std::vector<double> connectionBreaks_;
};

template <class T>
T* TPlotPart<T>::get() const {
  if (!part_) chart_->MakePlot();
  return part_;
}
