#pragma once
// The analog display: the result of its formula as a needle on a
// horizontal scale with main and fine ticks, optional value labels under
// the main ticks and an optional title line above.

#include <vector>

#include "instruments/LimitedElement.h"
#include "instruments/TextLabel.h"

class TFLSet;

// The scale, painted by our code: background, needle, then the ticks over
// it. A new value repaints only the columns the needle leaves and enters.
class TAnalogDisp : public QWidget, public TSelfPainting {
  Q_OBJECT
 public:
  explicit TAnalogDisp(QWidget* parent);

  void PaintOn(QPainter& p, const QRect& area) const override;
  bool PaintsAsShown() const override { return true; }
  bool CoversOpaque() const override { return true; }  // its ground's colour is opaque

  // A value that is not a number shows as MinValue (and is stored so).
  void SetShowValue(double v);
  // Any other field changed: paint the whole scale again.
  void Repaint();

  // The needle's column: the nearer end for values outside the range, for
  // an empty range and for a range that is not finite.
  int NeedleX() const { return XOf(ShowValue); }
  int XOf(double value) const;
  // Ends of the scale and the column of main tick i (0 .. Spacing).
  int PosL() const { return width() / 8; }
  int PosR() const { return (7 * width()) / 8; }
  int MainTickX(int i) const;

  double MinValue = 0.0;
  double MaxValue = 100.0;
  double ShowValue = 0.0;
  int32_t Spacing = 4;
  int32_t SubSpacing = 5;
  double Thickness = 3.0;
  double SubThickness = 2.0;
  TColor ColBckGrnd = 0xFFFFFF;
  TColor ColScale = 0x000000;
  TColor ColZeiger = 0x0000FF;
  // The limits whose ranges the scale shows as coloured bands (none: null):
  // a strip along its foot, and the whole height for the band the value is in.
  const TMXLimitedElement* Limits = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect needleColumns(int x) const;
  void paintBands(QPainter& p, const QRect& area) const;
  static void verticalLine(QPainter& p, const QRect& area, int x, int y1, int y2, int w, const QColor& c);
};

class TMXAnalogDisp : public TMXLimitedElement {
  Q_OBJECT
 public:
  explicit TMXAnalogDisp(QWidget* owner);

  static TMXAnalogDisp* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetAnalogDisp;

  void ScreenUpdate() override;
  bool ReportsTickChange() const override { return true; }
  void ValueReset() override;
  void DenomUpdate() override { LabelChange(); }
  // The title shows the formula too, so it follows a changed formula.
  void SourceUpdate() override { LabelChange(); }
  void PanelResize() override;

  void LabelChange();
  void SpacingChange();
  void ScaleChange();
  void MarkTopUpdate();

  void GetSpacing(int32_t& v) const { v = Graph->Spacing; }
  void SetSpacing(int32_t v);
  void GetSubSpacing(int32_t& v) const { v = Graph->SubSpacing; }
  void SetSubSpacing(int32_t v);
  void GetThickness(double& v) const { v = Graph->Thickness; }
  void SetThickness(double v);
  void GetSubThickness(double& v) const { v = Graph->SubThickness; }
  void SetSubThickness(double v);
  void GetMinValue(double& v) const { v = Graph->MinValue; }
  void SetMinValue(double v);
  void GetMaxValue(double& v) const { v = Graph->MaxValue; }
  void SetMaxValue(double v);
  void GetColBckGrnd(TColor& c) const { c = Background.Brush; }
  void SetColBckGrnd(TColor c);
  void GetColScaleBack(TColor& c) const { c = Graph->ColBckGrnd; }
  void SetColScaleBack(TColor c);
  void GetColScale(TColor& c) const { c = Graph->ColScale; }
  void SetColScale(TColor c);
  void GetColZeiger(TColor& c) const { c = Graph->ColZeiger; }
  void SetColZeiger(TColor c);
  void GetUnit(std::string& v) const { v = Einheit; }
  void SetUnit(const std::string& v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);
  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowUnit(bool& v) const { v = ShowUnit; }
  void SetShowUnit(bool v);
  void GetShowMarks(bool& v) const { v = ShowMarks; }
  void SetShowMarks(bool v);
  void GetDecimal(int32_t& v) const { v = Decimal; }
  void SetDecimal(int32_t v);

  TAnalogDisp* Graph;
  TTextLabel* LblName;
  int32_t LblNameHeight = 0;
  std::string Einheit;
  bool ShowName = false;
  bool ShowUnit = false;
  bool ShowSource = false;
  bool ShowMarks = false;
  int32_t MarkTop = 0;
  int32_t MarkHeight = 0;
  // One label per main tick, left end first; label 0 lives as long as the
  // instrument, the others follow the number of divisions.
  std::vector<TTextLabel*> MarkLbl;
  int32_t MarkQty = 0;
  int32_t Decimal = 2;

 protected:
  void ZoneChanged() override { Graph->Repaint(); }

 private:
  QString markText(double value) const;
};
