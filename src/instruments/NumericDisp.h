#pragma once
// The numeric display: the result of its formula as a number with a chosen
// number of decimals (cut, not rounded), an optional unit, and optionally its
// name and formula in front. When they do not all fit, the formula and then
// the name give way ("…"), so the number and its unit stay whole.

#include "instruments/LimitedElement.h"
#include "instruments/Shape.h"
#include "instruments/TextLabel.h"

class TFLSet;

class TMXNumericDisp : public TMXLimitedElement {
  Q_OBJECT
 public:
  explicit TMXNumericDisp(QWidget* owner);

  static TMXNumericDisp* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetNumericDisp;

  void ScreenUpdate() override;
  bool ReportsTickChange() const override { return true; }
  void ValueReset() override;
  void DenomUpdate() override;
  void SourceUpdate() override { DenomUpdate(); }
  void PanelResize() override;
  // Beyond a limit or in the warning band, the ground takes that colour.
  void PaintOn(QPainter& p, const QRect& area) const override;

  void GetColBckgrnd(TColor& c) const { c = Background.Brush; }
  void SetColBckgrnd(TColor c);
  void GetDecimal(int32_t& v) const { v = Decimal; }
  void SetDecimal(int32_t v);
  void GetFixedDecimal(bool& v) const { v = FixedDecimal; }
  void SetFixedDecimal(bool v);
  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f);
  void GetUnit(std::string& v) const { v = Einheit; }
  void SetUnit(const std::string& v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);
  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowUnit(bool& v) const { v = ShowUnit; }
  void SetShowUnit(bool v);

  // The ground and frame are drawn by the display itself rather than by a
  // child control: a panel of a thousand displays then repaints half as
  // many widgets per tick.
  TTextLabel* LblNumber;
  TTextLabel* LblName;
  int32_t Decimal = 2;
  bool FixedDecimal = false;
  std::string Einheit;
  bool ShowName = false;
  bool ShowUnit = false;
  bool ShowSource = false;
  TMXFont Font;

 protected:
  void ZoneChanged() override;

 private:
  // The ground as shown: the own colour, or the zone's.
  TColor shownGround() const;
  // Lays the labels out when the number no longer fits its label, or when a
  // shortened name could have more room again.
  void fitNumber();

  QString namePart_;    // the name, when shown
  QString sourcePart_;  // the formula, when shown
  bool nameShortened_ = false;
  int numberRoom_ = 0;  // the number's width when the name was shortened for it
};
