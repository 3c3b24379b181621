#include "instruments/Shape.h"

#include <QPaintEvent>
#include <QPainter>

#include "instruments/DrawHelpers.h"

void PaintShape(QPainter& p, const QRect& bounds, const TShapeStyle& style, bool circle) {
  const int pw = style.PenVisible ? style.PenWidth : 0;
  if (circle) p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer(bounds);
  p.setPen(Qt::NoPen);
  // The outline lies inside the bounds, as wide as asked.
  if (pw > 0) {
    p.setBrush(ToQColor(style.Pen, Qt::black));
    if (circle) {
      const qreal d = std::min(outer.width(), outer.height());
      p.drawEllipse(QRectF(outer.center().x() - d / 2, outer.center().y() - d / 2, d, d));
    } else {
      p.drawRect(outer);
    }
  }
  const QRectF inner = outer.adjusted(pw, pw, -pw, -pw);
  if (inner.width() <= 0 || inner.height() <= 0) return;
  p.setBrush(ToQColor(style.Brush, Qt::white));
  if (circle) {
    const qreal d = std::min(outer.width(), outer.height()) - 2 * pw;
    if (d > 0) p.drawEllipse(QRectF(outer.center().x() - d / 2, outer.center().y() - d / 2, d, d));
  } else {
    p.drawRect(inner);
  }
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
