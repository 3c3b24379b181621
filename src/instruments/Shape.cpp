/*
 * Paints a framed rectangle or circle directly with a painter, and wraps the same painting in a
 * widget. Both kinds go through PaintShape, so instruments that hold just a style look the same as
 * the widget. The widget's setters change its style and ask for a repaint; paintEvent then hands
 * that style on by way of PaintOn.
 */
#include "instruments/Shape.h"

#include <QPaintEvent>
#include <QPainter>

#include "instruments/DrawHelpers.h"

void PaintShape(QPainter& p, const QRect& bounds, const TShapeStyle& style, bool circle, const QRect& within) {
  const int pw = style.PenVisible ? style.PenWidth : 0;
  if (!circle) {
    // Filled as plain areas: the frame's four bands and the inside. Every
    // instrument's face is one of these and a tick may paint hundreds, so
    // the solid fill rather than the path painter.
    const QColor pen = ToQColor(style.Pen, Qt::black);
    const auto fill = [&](const QRect& r, const QColor& c) {
      const QRect part = within.isNull() ? r : r & within;
      if (!part.isEmpty()) p.fillRect(part, c);
    };
    // With bounds of 100 by 40 and a pen of 3, the inside is 94 by 34. A pen too wide to leave an
    // inside fills the whole bounds.
    const QRect inner = bounds.adjusted(pw, pw, -pw, -pw);
    if (inner.isEmpty()) {
      if (pw > 0) fill(bounds, pen);
      return;
    }
    if (pw > 0) {
      fill(QRect(bounds.left(), bounds.top(), bounds.width(), pw), pen);
      // QRect's bottom() and right() name the last row and column inside, hence the + 1 here and
      // for the right band.
      fill(QRect(bounds.left(), inner.bottom() + 1, bounds.width(), pw), pen);
      fill(QRect(bounds.left(), inner.top(), pw, inner.height()), pen);
      fill(QRect(inner.right() + 1, inner.top(), pw, inner.height()), pen);
    }
    fill(inner, ToQColor(style.Brush, Qt::white));
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer(bounds);
  p.setPen(Qt::NoPen);
  // The outline lies inside the bounds, as wide as asked.
  if (pw > 0) {
    p.setBrush(ToQColor(style.Pen, Qt::black));
    const qreal d = std::min(outer.width(), outer.height());
    p.drawEllipse(QRectF(outer.center().x() - d / 2, outer.center().y() - d / 2, d, d));
  }
  // The fill lies over the outline's disc: bounds of 20 by 30 with a pen of 2 give discs 20 and 16
  // across.
  const qreal d = std::min(outer.width(), outer.height()) - 2 * pw;
  if (d <= 0) return;
  p.setBrush(ToQColor(style.Brush, Qt::white));
  p.drawEllipse(QRectF(outer.center().x() - d / 2, outer.center().y() - d / 2, d, d));
}

TShape::TShape(QWidget* parent, Kind kind) : QWidget(parent), kind_(kind) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::setBrushColor(TColor c) {
  if (style_.Brush == c) return;
  style_.Brush = c;
  update();
}
void TShape::setPenColor(TColor c) {
  if (style_.Pen == c) return;
  style_.Pen = c;
  update();
}
void TShape::setPenWidth(int w) {
  w = std::max(w, 0);
  if (style_.PenWidth == w) return;
  style_.PenWidth = w;
  update();
}
void TShape::setPenVisible(bool visible) {
  style_.PenVisible = visible;
  update();
}

void TShape::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaintOn(p, event->rect());
}

void TShape::PaintOn(QPainter& p, const QRect&) const { PaintShape(p, rect(), style_, kind_ == Kind::Circle); }
