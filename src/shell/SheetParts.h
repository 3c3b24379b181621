#pragma once
// The pieces the interface sheet's pages are built from: light panels with
// a bold title, labels and fields in rows, the red frame and message of a
// refused value. Shared by the sheet and its serial page.

#include <QString>
#include <QStringList>

#include "link/Convert.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace sheetparts {

inline constexpr TColor BackgroundColour = 0xD2EAEC;
inline constexpr TColor PanelColour = 0xE1DEC4;
inline constexpr TColor GreyColour = 0x808080;
inline constexpr TColor RefusedColour = 0x0000C0;  // red
inline constexpr int ColumnWidth = 352;
inline constexpr int PanelHeight = 288;
inline constexpr int RowPitch = 48;

void SetBackground(QWidget* w, TColor c);
// A plain-text label at (x, y), as wide as its text.
QLabel* Label(QWidget* parent, int x, int y, const QString& text);
// A settings panel 232 wide at (x, 0): light, with a grey line along its
// top and bottom edge, and a bold title.
QWidget* SettingsPanel(QWidget* page, int x, const QString& title, int height = PanelHeight);
// The same look on a widget made elsewhere (a panel class of its own), at
// (x, 0) on its parent, `width` wide.
void MakeSettingsPanel(QWidget* panel, int x, const QString& title, int width, int height);
// A panel grown or shrunk, its bottom line with it.
void SetPanelHeight(QWidget* panel, int height);
// A combo box of 128 by 28 in a row's field column; typed texts of an
// editable one go to the port, not into its list.
QComboBox* ComboBox(QWidget* panel, int y, bool editable, const QStringList& items);
QLineEdit* LineEdit(QWidget* panel, int y);
// The red frame that shows a refused value, hidden until then.
QWidget* RefusalFrame(QWidget* field);
// Red text under a panel's rows, wrapped; empty while nothing is refused.
QLabel* MessageLabel(QWidget* panel, int top);

}  // namespace sheetparts
