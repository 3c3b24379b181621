#pragma once
// What the property editor's fields may hold: the text of a stored number,
// and why a typed text cannot be taken (German, shown under the field).
// Internal to the row kinds (src/editing/Property*Rows.cpp).

#include <QString>
#include <cstdint>
#include <string>

namespace rowtext {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }

QString intText(int32_t v);
QString realText(double v);

// Empty when the text can be taken.
QString intProblem(const QString& text);
QString realProblem(const QString& text);
QString colourProblem(const QString& text);
QString fontSizeProblem(const QString& text);
QString fontNameProblem(const QString& text);

}  // namespace rowtext
