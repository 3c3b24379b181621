#pragma once
// The time chart: records its formula's result at a fixed sampling period
// and plots it over time. A sampling thread (TCompareTimer) takes the
// latest result every period, whether or not the device sent anything, and
// keeps every sample since the last reset (TSampleStore); every screen
// update plots what is visible, decimated per pixel column, and pages the
// time window one width on when the recording passes its right edge.

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "instruments/CompareTimer.h"
#include "instruments/FramedElement.h"
#include "instruments/SampleStore.h"
#include "instruments/TextLabel.h"

class TFLSet;
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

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

  void ScreenUpdate() override;
  void StreamStart() override;
  void StreamStop() override;
  void ValueReset() override;
  void DenomUpdate() override { LabelChange(); }
  void SourceUpdate() override { LabelChange(); }
  void PanelResize() override;
  void LabelChange();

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

  // The visible time window, in seconds (it pages while recording).
  double WindowLeft() const { return windowLeft_; }
  double WindowRight() const { return windowLeft_ + TDelta; }
  // The points handed to the chart at the last redraw.
  QLineSeries* Series(int i = 0) const { return Curves[static_cast<size_t>(i)]; }

  TTextLabel* Label1;
  QChartView* ChartView;
  QChart* Chart;
  std::vector<QLineSeries*> Curves;
  QValueAxis* AxisX;
  QValueAxis* AxisY;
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

  // Declared before the timer: the timer (and its thread) goes first.
  TSampleStore Store;
  std::unique_ptr<TCompareTimer> UpdateTimer;

 protected:
  TMXTimeChart(QWidget* owner, int curves);
  // What both chart kinds share in their set and their listing: period,
  // window, range, interval counts and the two background colours.
  static void AddScaleKeys(TFLSet& set);
  static void AddScaleRows();
  // Sampling thread: the values of every curve, now.
  virtual void sampleValues(double* out) const { out[0] = GetResultValue(); }
  // Whether the title may show the formula.
  bool TitleShowsSource = true;

 private:
  // Sampling thread: one sample of the latest results.
  void Abtastung(int64_t time);
  // The visible window of the store into the series.
  void redraw();
  void applyWindow();
  int32_t periodMs() const;

  double windowLeft_ = 0;
  size_t drawnCount_ = 0;
  std::atomic<double> periodRunning_{0.2};  // the period of the running stream, for the sampler
};
