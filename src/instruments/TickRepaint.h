#pragma once
// One repaint of the panel for a tick that changes many instruments.
//
// Qt weighs every widget that asks for a repaint against each sibling above
// it and joins the areas to repaint one by one; both grow with the square
// of their number, so a tick over a thousand instruments (and their sliders,
// switches and labels) spent most of its time there rather than painting.
// On a tick with many instruments on screen, their own requests are held
// back and their panel repaints the area they cover, once; Qt then paints
// the instruments as the panel's children, each in one step. With few
// instruments each repaints what it changed, as always.
//
// Instruments are therefore not opaque to Qt: each paints its own ground
// (TMXElement), so the panel's area covers them.

#include <cstddef>

namespace TickRepaint {
// From this many visible instruments on, a tick repaints their panel.
inline constexpr size_t Threshold = 64;
// Called around every tick (TMXElementBase::OnTickBegin/OnTickEnd).
void Begin();
void End();
}  // namespace TickRepaint
