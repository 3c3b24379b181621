#pragma once
// An instrument on a rectangle it draws itself: a fill and a frame inside
// its bounds. The kinds with a plain frame share its frame settings and its
// painting, on the run sheet and into edit pictures alike.

#include "instruments/DrawHelpers.h"
#include "instruments/MXElement.h"
#include "instruments/Shape.h"

class TMXFramedElement : public TMXElement, public TSelfPainting {
  Q_OBJECT
 public:
  // fill: the rectangle's colour; the frame is 0xC0C0C0, 6 pixels wide.
  TMXFramedElement(QWidget* owner, TColor fill);

  void PaintOn(QPainter& p, const QRect& area) const override;
  bool PaintsAsShown() const override { return true; }
  bool PaintsWithin(const QRect&) const override { return true; }

  void GetColFrame(TColor& c) const { c = Background.Pen; }
  void SetColFrame(TColor c);
  void GetFrameWidth(int32_t& v) const { v = FrameWidth; }
  void SetFrameWidth(int32_t v);

  TShapeStyle Background;
  int32_t FrameWidth = 6;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
