#pragma once
// One repaint of the panel for a tick that changes many instruments.
//
// Qt weighs every widget that asks for a repaint against each sibling above
// it and joins the areas to repaint one by one; both grow with the square
// of their number, so a tick over a thousand instruments (and their sliders,
// switches and labels) spent most of its time there rather than painting.
// On a tick with many instruments on screen, their own requests are held
// back and their panel repaints the area they cover, once, at the end of
// the tick. With few instruments each repaints what it changed, as always.
//
// Even in one repaint, Qt still begins a painter, sets a clip and sends an
// event for every widget, two to five per instrument: most of a tick's cost
// over a thousand of them. So a panel that says it can (PaintsInstruments)
// paints the tick's instruments itself, with its one painter, and Qt passes
// over them. It does so for an instrument whose widgets all paint as shown
// (TSelfPainting::PaintsAsShown) and that overlaps no other widget on the
// panel, so no order of painting between them is changed; any other is
// painted by Qt as before.
//
// Where the window allows it (shown, a plain raster window, nothing of it
// over the panel), the panel does not even ask Qt for a repaint: it paints
// only the parts the tick changed straight into the window's buffer and
// shows exactly those. A repaint through Qt must paint every pixel of its
// area (the window system may keep the only good copy of the rest), so
// painting only the changed parts needs this way of its own; it spares the
// frames, names, scales and every other unchanged pixel. A kind that says
// so (TMXElement::ReportsTickChange) asks for its repaints through Update
// below, which notes them while the tick holds it; a kind that does not is
// painted whole.
//
// Instruments are therefore not opaque to Qt: each paints its own ground
// (TMXElement), so the panel's area covers them.

#include <QRect>
#include <cstddef>

class QPainter;
class QRegion;
class QWidget;

// The parts of an instrument a tick changed, in its own coordinates: a few
// rectangles apart (a slider's value and its bar, not the limits between),
// one that meets another joined to it.
struct TTickParts {
  static constexpr int Max = 4;
  QRect Rects[Max];
  int Count = 0;
  void Clear() { Count = 0; }
  void Add(QRect part);
  void All(const QRect& whole) {
    Rects[0] = whole;
    Count = 1;
  }
};

namespace TickRepaint {
// From this many visible instruments on, a tick repaints their panel.
inline constexpr size_t Threshold = 64;
// Called around every tick (TMXElementBase::OnTickBegin/OnTickEnd).
void Begin();
void End();
// A panel that calls PaintInstruments at the end of its paint event.
void PaintsInstruments(QWidget* panel);
// Paints, within `area` of the panel, the instruments of the tick that are
// left to it; outside the tick's repaint, nothing.
void PaintInstruments(QWidget* panel, QPainter& p, const QRegion& area);
// While the tick holds the instrument of widget `w`, notes `part` (w's
// coordinates) as changed and returns true; otherwise false.
bool Note(QWidget* w, const QRect& part);
// A repaint of `part` of w: noted for the tick, or asked of Qt.
void Update(QWidget* w, const QRect& part);
void Update(QWidget* w);
}  // namespace TickRepaint
