#pragma once
// A framed display with limits ("Grenzwerte"): an optional lower and upper
// limit, a warning band inside them and the colours that show where the
// value stands. The value is "beyond" a limit only when it passes it (a
// value equal to a limit is still inside); it is in the warning band when
// it lies inside but within the band's width of a set limit. Limits given
// the wrong way round count the right way round.
//
// Each screen update judges the shown value; when it passes a limit, or
// comes back inside, one line with the time, the instrument and the value
// goes to the console (the alarm log), not one per value.

#include <QString>

#include "instruments/FramedElement.h"

class TFLSet;

class TMXLimitedElement : public TMXFramedElement {
  Q_OBJECT
 public:
  enum class TZone { Inside, Warning, BelowLower, AboveUpper };
  // Limits and band are held within this (far beyond any panel, and safe
  // in differences).
  static constexpr double MaxLimit = 1e15;

  TMXLimitedElement(QWidget* owner, TColor fill) : TMXFramedElement(owner, fill) {}

  // Where a value stands; a value that is no number keeps the last zone.
  TZone ZoneOf(double v) const;
  TZone Zone() const { return zone_; }
  bool HasLimits() const { return LowerOn || UpperOn; }
  // The colour of a zone: none (the instrument's own) inside.
  bool ZoneColour(TZone z, TColor& c) const;
  // The limits in ascending order (each at ±infinity when not set).
  double Low() const;
  double High() const;
  // The warning band's inner edges (the band runs from these to the limits).
  double WarnLow() const { return Low() + WarnBand; }
  double WarnHigh() const { return High() - WarnBand; }

  void GetLowerOn(bool& v) const { v = LowerOn; }
  void SetLowerOn(bool v);
  void GetLower(double& v) const { v = Lower; }
  void SetLower(double v);
  void GetUpperOn(bool& v) const { v = UpperOn; }
  void SetUpperOn(bool v);
  void GetUpper(double& v) const { v = Upper; }
  void SetUpper(double v);
  void GetWarnBand(double& v) const { v = WarnBand; }
  void SetWarnBand(double v);
  void GetColWarn(TColor& c) const { c = ColWarn; }
  void SetColWarn(TColor c);
  void GetColAlarm(TColor& c) const { c = ColAlarm; }
  void SetColAlarm(TColor c);
  // The limit as the property editor's text field shows and takes it.
  void GetLowerText(std::string& v) const;
  void SetLowerText(const std::string& v);
  void GetUpperText(std::string& v) const;
  void SetUpperText(const std::string& v);

  bool LowerOn = false, UpperOn = false;
  double Lower = 0.0, Upper = 100.0;
  double WarnBand = 0.0;
  TColor ColWarn = 0x0040D0FF;   // amber
  TColor ColAlarm = 0x006060FF;  // light red

  // The console line for a change of zone (without the time).
  QString CrossingText(TZone from, TZone to, double value) const;

 protected:
  // Judges the value the screen update shows: a new zone is shown
  // (ZoneChanged) and a limit passed or regained is logged.
  void judge(double value, bool log = true);
  // The zone without a console line (reset, settings changed).
  void rejudge(double value) { judge(value, false); }
  virtual void ZoneChanged() {}
  // Set around a screen update that shows no value of the device (reset).
  bool quiet_ = false;
  // Limits, band and colours changed: the picture follows.
  virtual void LimitsChanged() { ZoneChanged(); }
  // The keys after the kind's own, the rows in the property editor.
  static void AddLimitKeys(TFLSet& set);
  static void AddLimitRows();

 private:
  void limitsChanged();
  TZone zone_ = TZone::Inside;
  bool judged_ = false;  // zone_ comes from a value shown by a screen update
};
