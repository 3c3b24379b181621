#pragma once
// The four-curve chart: the time chart with four formulas sampled together
// and drawn on common axes. Curve 1 is the chart's own formula; curves 2 to
// 4 are held by three hidden curve elements that the formula engine
// compiles and evaluates like any instrument. A curve switched off is not
// drawn, but its samples are kept.

#include "instruments/TimeChart.h"

class TMXMultiTimeChart : public TMXTimeChart {
  Q_OBJECT
 public:
  explicit TMXMultiTimeChart(QWidget* owner);
  ~TMXMultiTimeChart() override;

  static TMXMultiTimeChart* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetMultiTimeChart;

  std::string CurveSource(int i) const override {
    return i == 0 ? MXCSource : i <= 3 ? Kanal[i - 1]->MXCSource : std::string();
  }

  void GetColCurve2(TColor& c) const { c = CurveColor[1]; }
  void SetColCurve2(TColor c) { SetCurveColor(1, c); }
  void GetColCurve3(TColor& c) const { c = CurveColor[2]; }
  void SetColCurve3(TColor c) { SetCurveColor(2, c); }
  void GetColCurve4(TColor& c) const { c = CurveColor[3]; }
  void SetColCurve4(TColor c) { SetCurveColor(3, c); }
  void GetSourceK2(std::string& v) const { Kanal[0]->GetSource(v); }
  void SetSourceK2(const std::string& v) { setKanalSource(0, v); }
  void GetSourceK3(std::string& v) const { Kanal[1]->GetSource(v); }
  void SetSourceK3(const std::string& v) { setKanalSource(1, v); }
  void GetSourceK4(std::string& v) const { Kanal[2]->GetSource(v); }
  void SetSourceK4(const std::string& v) { setKanalSource(2, v); }
  void GetKanal1Active(bool& v) const { v = CurveActive[0]; }
  void SetKanal1Active(bool v) { SetCurveActive(0, v); }
  void GetKanal2Active(bool& v) const { v = CurveActive[1]; }
  void SetKanal2Active(bool v) { SetCurveActive(1, v); }
  void GetKanal3Active(bool& v) const { v = CurveActive[2]; }
  void SetKanal3Active(bool v) { SetCurveActive(2, v); }
  void GetKanal4Active(bool& v) const { v = CurveActive[3]; }
  void SetKanal4Active(bool v) { SetCurveActive(3, v); }
  void GetCurve1Name(std::string& v) const { v = CurveName[0]; }
  void SetCurve1Name(const std::string& v) { SetCurveName(0, v); }
  void GetCurve2Name(std::string& v) const { v = CurveName[1]; }
  void SetCurve2Name(const std::string& v) { SetCurveName(1, v); }
  void GetCurve3Name(std::string& v) const { v = CurveName[2]; }
  void SetCurve3Name(const std::string& v) { SetCurveName(2, v); }
  void GetCurve4Name(std::string& v) const { v = CurveName[3]; }
  void SetCurve4Name(const std::string& v) { SetCurveName(3, v); }

  // The curve elements of curves 2, 3 and 4.
  TMXElement* Kanal[3];

 protected:
  void sampleValues(double* out) const override;

 private:
  void setKanalSource(int k, const std::string& v);
};
