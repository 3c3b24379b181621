/*
 * Frame and fill live in one shape style that both the widget's own painting and PaintOn draw
 * from, so each setter changes that style and then requests a repaint and a new edit picture.
 */
#include "instruments/FramedElement.h"

#include <QPaintEvent>
#include <QPainter>

#include "instruments/Limits.h"

TMXFramedElement::TMXFramedElement(QWidget* owner, TColor fill) : TMXElement(owner) {
  // Every pixel is painted here: no ground beneath.
  PaintsGround = false;
  Background.Brush = fill;
  Background.Pen = 0xC0C0C0;
  Background.PenWidth = FrameWidth;
}

void TMXFramedElement::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaintOn(p, event->rect());
}

void TMXFramedElement::PaintOn(QPainter& p, const QRect& area) const { PaintShape(p, rect(), Background, false, area); }

void TMXFramedElement::SetColFrame(TColor c) {
  Background.Pen = c;
  update();
  EditUpdate();
}

void TMXFramedElement::SetFrameWidth(int32_t v) {
  FrameWidth = ClampFrameWidth(v);
  Background.PenWidth = FrameWidth;
  // Instruments may lay out labels inside the frame, so a new width needs a new layout although
  // the bounds stay.
  PanelResize();
  update();
  EditUpdate();
}
