/*
 * Sorts a display's value into a zone against its limits and reports on the console when a limit
 * is passed. ZoneOf only compares; judge stores the zone, writes the line and then tells the
 * subclass through ZoneChanged. The setters of limits, band and colours end in limitsChanged,
 * which judges the current result again without logging.
 */
#include "instruments/LimitedElement.h"

#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>

#include "editing/PropertyEditor.h"
#include "link/Convert.h"
#include "link/TermCons.h"
#include "project/FileLoad.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

QString number(double v) {
  bool ok = false;
  return QString::fromStdString(GetFromDouble(v, ok));
}

bool beyond(TMXLimitedElement::TZone z) {
  return z == TMXLimitedElement::TZone::BelowLower || z == TMXLimitedElement::TZone::AboveUpper;
}
}  // namespace

// Lower 80 and Upper 20 give Low 20 and High 80. A limit that is off becomes an infinity, which no
// value can pass.
double TMXLimitedElement::Low() const {
  if (LowerOn && UpperOn) return std::min(Lower, Upper);
  return LowerOn ? Lower : -kInf;
}

double TMXLimitedElement::High() const {
  if (LowerOn && UpperOn) return std::max(Lower, Upper);
  return UpperOn ? Upper : kInf;
}

TMXLimitedElement::TZone TMXLimitedElement::ZoneOf(double v) const {
  // A NaN fails every comparison below and would come out as Inside, ending an alarm without a
  // real value.
  if (std::isnan(v)) return zone_;
  const double lo = Low(), hi = High();
  if (v < lo) return TZone::BelowLower;
  if (v > hi) return TZone::AboveUpper;
  // Limits 0 and 100 with band 10: 10 and 90 warn, 50 is Inside, 100 still warns and 100.1 is
  // AboveUpper. With band 60 the inner edges cross (60 and 40), so the whole range warns.
  if (WarnBand > 0 && ((LowerOn && v <= WarnLow()) || (UpperOn && v >= WarnHigh()))) return TZone::Warning;
  return TZone::Inside;
}

// Inside leaves c untouched, so the caller must have its own colour ready when this returns false.
bool TMXLimitedElement::ZoneColour(TZone z, TColor& c) const {
  if (z == TZone::Inside) return false;
  c = z == TZone::Warning ? ColWarn : ColAlarm;
  return true;
}

QString TMXLimitedElement::CrossingText(TZone from, TZone to, double value) const {
  const QString name = QString::fromStdString(MXCDenom.empty() ? MXCSource : MXCDenom);
  QString what;
  if (to == TZone::BelowLower)
    what = QStringLiteral("unter Untergrenze ") + number(Low());
  else if (to == TZone::AboveUpper)
    what = QStringLiteral("über Obergrenze ") + number(High());
  else
    what = QStringLiteral("wieder im Bereich");
  (void)from;
  return QStringLiteral("Grenzwert ") + name + QStringLiteral(": ") + number(value) + QLatin1Char(' ') + what;
}

void TMXLimitedElement::judge(double value, bool log) {
  log = log && !quiet_;
  // With both limits off even a NaN counts as Inside, so switching them off ends an old alarm;
  // ZoneOf would keep it.
  const TZone z = HasLimits() ? ZoneOf(value) : TZone::Inside;
  // Before the first value judged on screen (after a reset or a change of
  // the limits) nothing was beyond: a value inside then is no return.
  const TZone from = judged_ ? zone_ : TZone::Inside;
  // An unlogged pass clears this, so the next logged one compares with Inside: a value still
  // beyond after a settings change is reported afresh.
  judged_ = log;
  // Compared with the stored zone, not with from: the picture follows what is displayed, the log
  // what has been reported.
  const bool changed = z != zone_;
  zone_ = z;
  // The warning band only colours; passing a limit, either way, is logged.
  if (log && Cons && z != from && (beyond(from) || beyond(z))) {
    // Many displays may cross in one screen update: the time is written
    // once per second, not once per line.
    static int stampSecond = -1;
    static QString stamp;
    const QTime now = QTime::currentTime();
    // Seconds of the day start at 0, so the initial -1 makes the first line write its stamp.
    if (const int second = now.msecsSinceStartOfDay() / 1000; second != stampSecond) {
      stamp = now.toString(QStringLiteral("HH:mm:ss "));
      stampSecond = second;
    }
    Cons->Note((stamp + CrossingText(from, z, value)).toStdString());
  }
  if (changed) ZoneChanged();
}

void TMXLimitedElement::limitsChanged() {
  rejudge(GetResultValue());
  // Called even if the zone stayed the same, because a new limit, band or colour can change the
  // picture without moving the value to another zone.
  LimitsChanged();
  EditUpdate();
}

void TMXLimitedElement::SetLowerOn(bool v) {
  LowerOn = v;
  limitsChanged();
}

void TMXLimitedElement::SetLower(double v) {
  // std::clamp passes a NaN through, and a NaN limit would fail every comparison in ZoneOf.
  // Infinities are cut to MaxLimit by the next line.
  if (std::isnan(v)) return;
  Lower = std::clamp(v, -MaxLimit, MaxLimit);
  limitsChanged();
}

void TMXLimitedElement::SetUpperOn(bool v) {
  UpperOn = v;
  limitsChanged();
}

void TMXLimitedElement::SetUpper(double v) {
  if (std::isnan(v)) return;
  Upper = std::clamp(v, -MaxLimit, MaxLimit);
  limitsChanged();
}

void TMXLimitedElement::SetWarnBand(double v) {
  if (std::isnan(v)) return;
  // A negative width becomes 0, which switches the warning band off.
  WarnBand = std::clamp(v, 0.0, MaxLimit);
  limitsChanged();
}

void TMXLimitedElement::SetColWarn(TColor c) {
  ColWarn = c;
  limitsChanged();
}

void TMXLimitedElement::SetColAlarm(TColor c) {
  ColAlarm = c;
  limitsChanged();
}

void TMXLimitedElement::GetLowerText(std::string& v) const { v = number(Lower).toStdString(); }
void TMXLimitedElement::GetUpperText(std::string& v) const { v = number(Upper).toStdString(); }

void TMXLimitedElement::SetLowerText(const std::string& v) {
  bool ok = false;
  const double d = GetDouble(v, ok);
  // Text that does not convert leaves the old limit in force, and nothing is judged again.
  if (ok) SetLower(d);
}

void TMXLimitedElement::SetUpperText(const std::string& v) {
  bool ok = false;
  const double d = GetDouble(v, ok);
  if (ok) SetUpper(d);
}

void TMXLimitedElement::AddLimitKeys(TFLSet& set) {
  using K = TMXLimitedElement;
  // The last arguments match the field initialisers in the class. Each setter judges the value at
  // once, perhaps with only some of the keys set, which is harmless to the log because rejudge
  // writes no line.
  set.Add(TFLEBool("lowerLimitOn", &K::GetLowerOn, &K::SetLowerOn, false))
      .Add(TFLEReal("lowerLimit", &K::GetLower, &K::SetLower, 0.0))
      .Add(TFLEBool("upperLimitOn", &K::GetUpperOn, &K::SetUpperOn, false))
      .Add(TFLEReal("upperLimit", &K::GetUpper, &K::SetUpper, 100.0))
      .Add(TFLEReal("warnBand", &K::GetWarnBand, &K::SetWarnBand, 0.0))
      .Add(TFLEColor("warnColor", &K::GetColWarn, &K::SetColWarn, TColor{0x0040D0FF}))
      .Add(TFLEColor("alarmColor", &K::GetColAlarm, &K::SetColAlarm, TColor{0x006060FF}));
}

void TMXLimitedElement::AddLimitRows() {
  using K = TMXLimitedElement;
  TEEETitel::Add(QStringLiteral("Grenzwerte"));
  // The limits go through their text accessors because this row pairs a text field with the tick
  // box that switches the limit on.
  TEEEZeichenUAuswahl::Add(QStringLiteral("Untergrenze"), QStringLiteral("Aktiv"), &K::GetLowerText,
                           &K::SetLowerText, &K::GetLowerOn, &K::SetLowerOn);
  TEEEZeichenUAuswahl::Add(QStringLiteral("Obergrenze"), QStringLiteral("Aktiv"), &K::GetUpperText,
                           &K::SetUpperText, &K::GetUpperOn, &K::SetUpperOn);
  TEEERealFeld::Add(QStringLiteral("Warnabstand"), &K::GetWarnBand, &K::SetWarnBand);
  TEEEFarbe::Add(QStringLiteral("Warnfarbe"), &K::GetColWarn, &K::SetColWarn);
  TEEEFarbe::Add(QStringLiteral("Alarmfarbe"), &K::GetColAlarm, &K::SetColAlarm);
}
