#include "instruments/Shape.h"

#include <QPainter>

#include "instruments/DrawHelpers.h"

TShape::TShape(QWidget* parent, Kind kind) : QWidget(parent), kind_(kind) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::setBrushColor(TColor c) {
  if (brush_ == c) return;
  brush_ = c;
  update();
}
void TShape::setPenColor(TColor c) {
  if (pen_ == c) return;
  pen_ = c;
  update();
}
void TShape::setPenWidth(int w) {
  w = std::max(w, 0);
  if (penWidth_ == w) return;
  penWidth_ = w;
  update();
}
void TShape::setPenVisible(bool visible) {
  penVisible_ = visible;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int pw = penVisible_ ? penWidth_ : 0;
  if (kind_ == Kind::Circle) p.setRenderHint(QPainter::Antialiasing);
  // The outline lies inside the bounds, as wide as asked.
  const QRectF outer = QRectF(rect());
  if (pw > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(pen_, Qt::black));
    if (kind_ == Kind::Circle) {
      const qreal d = std::min(outer.width(), outer.height());
      p.drawEllipse(QRectF(outer.center().x() - d / 2, outer.center().y() - d / 2, d, d));
    } else {
      p.drawRect(outer);
    }
  }
  const QRectF inner = outer.adjusted(pw, pw, -pw, -pw);
  if (inner.width() <= 0 || inner.height() <= 0) return;
  p.setPen(Qt::NoPen);
  p.setBrush(ToQColor(brush_, Qt::white));
  if (kind_ == Kind::Circle) {
    const qreal d = std::min(outer.width(), outer.height()) - 2 * pw;
    if (d > 0) p.drawEllipse(QRectF(outer.center().x() - d / 2, outer.center().y() - d / 2, d, d));
  } else {
    p.drawRect(inner);
  }
}
