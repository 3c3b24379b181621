#pragma once
// The main window's first size and place: large enough for the project's
// panel (and the property editor beside it in edit mode), within the
// screen's available area, centred; and a minimum size no larger than that
// area, whatever the scale factor.

#include <QRect>
#include <QSize>

class QWidget;
class TMainForm;

// The size the window always had, and the smallest first size.
constexpr QSize DefaultWindowSize(954, 463);

// The window size for a panel whose instruments need `panel` (their right
// and bottom edges), with the property editor's column when `withEditor`,
// fitted into `available` (the screen's area less the window frame).
QSize FirstWindowSize(QSize panel, bool withEditor, QSize available);

// TMainForm's minimum, shrunk to `available` where the screen is smaller.
QSize MinimumWindowSize(QSize available);

// What the instruments on the run panel need: the right and bottom edge of
// the furthest, with room for the edit frame around it.
QSize PanelNeed();

// Sizes the window for its panel as above and centres it on its screen;
// keeps its minimum within the screen, also after it moves to another.
void PlaceMainWindow(TMainForm* form, bool withEditor);
