/*
 * Turns stored numbers into field text and checks typed text before it is taken. The checks let
 * the project's own converters decide, so a field accepts what they accept, and return an empty
 * string for success. Only after a refusal is the text looked at again, to choose the message.
 */
#include "editing/FieldText.h"

#include "editing/PropertyRows.h"
#include "instruments/Limits.h"
#include "link/Convert.h"

namespace rowtext {

QString intText(int32_t v) { return QString::number(v); }
QString realText(double v) {
  bool ok = false;
  return qs(GetFromDouble(v, ok));
}

// Why a text is no whole number as the integer fields take it (digits only).
QString intProblem(const QString& text) {
  bool ok = false;
  GetInt(ss(text), ok);
  if (ok) return {};
  const QString t = text.trimmed();
  if (t.isEmpty()) return QStringLiteral("Bitte eine Zahl eingeben.");
  // Sorts refused text by its characters: "-5" is digits after a minus and is reported as
  // negative, a refused row of digits as too large, and "12a" as no whole number.
  bool digits = true;
  for (const QChar c : t.mid(t.startsWith(QLatin1Char('-')) ? 1 : 0)) digits = digits && c >= '0' && c <= '9';
  if (digits && t.startsWith(QLatin1Char('-')) && t.size() > 1) return QStringLiteral("Negative Zahlen sind hier nicht möglich.");
  if (digits) return QStringLiteral("Zahl zu groß.");
  return QStringLiteral("Keine ganze Zahl: nur die Ziffern 0 bis 9.");
}

QString realProblem(const QString& text) {
  bool ok = false;
  GetReal(ss(text), ok);
  if (ok) return {};
  if (text.trimmed().isEmpty()) return QStringLiteral("Bitte eine Zahl eingeben.");
  // The example is built with the separator in use, so that it can be typed as shown.
  return QStringLiteral("Keine Zahl, Beispiel: 2") + QLatin1Char(DecimalSeparator()) + QLatin1Char('5');
}

QString colourProblem(const QString& text) {
  TColor c = 0;
  if (ColourFromText(text, c)) return {};
  return QStringLiteral("Keine Farbe. Möglich: $00BBGGRR, #RRGGBB oder ein Farbname wie red.");
}

// Size 0 is the application's font size, as a project file may give it.
QString fontSizeProblem(const QString& text) {
  bool ok = false;
  const int32_t size = GetInt(ss(text), ok);
  if (ok && (size == 0 || (size >= MinFontSize && size <= MaxFontSize))) return {};
  return QStringLiteral("Schriftgröße %1 bis %2 (0: Standardgröße).").arg(MinFontSize).arg(MaxFontSize);
}

QString fontNameProblem(const QString& text) {
  // Only blank text is refused; whether such a font is installed is not checked.
  if (!text.trimmed().isEmpty()) return {};
  return QStringLiteral("Bitte eine Schriftart angeben („default“: die Standardschrift).");
}

}  // namespace rowtext
