/*
 * Paints a picture over a background colour and turns a left press and release into clicked().
 * Picture, alpha colour or size changes rebuild the cached Bmp, so painting only draws it. Hover
 * and press go through setColor, with two buffers holding the colours to return to.
 */
#include "CustomButtons/IconButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "instruments/DrawHelpers.h"

TIconButton::TIconButton(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

void TIconButton::setColor(TColor c) {
  color_ = c;
  update();
}

void TIconButton::SetPicture(const QImage& picture) {
  FPicture = picture;
  rescale();
  update();
}

void TIconButton::SetAlpha(TColor alpha) {
  FAlpha = alpha;
  rescale();
  update();
}

void TIconButton::rescale() {
  // At 2 pixels or less nothing remains inside the border; the null Bmp makes paintEvent skip the
  // picture.
  if (FPicture.isNull() || width() <= 2 || height() <= 2) {
    Bmp = QPixmap();
    return;
  }
  // One pixel stays free on each side for the pressed edges: a 32x32 button gets a 30x30 picture
  // at (1, 1).
  const QImage scaled =
      FPicture.scaled(width() - 2, height() - 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_ARGB32);
  // Pictures without an alpha channel are made transparent in the Alpha colour.
  Bmp = QPixmap::fromImage(FPicture.hasAlphaChannel() ? scaled : WithTransparentColour(scaled, FAlpha));
}

void TIconButton::resizeEvent(QResizeEvent*) { rescale(); }

void TIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(color_));
  if (lowered_) {
    p.setPen(ToQColor(0x808080));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(Qt::white);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  }
  if (!Bmp.isNull()) p.drawPixmap(1, 1, Bmp);
}

void TIconButton::enterEvent(QEnterEvent*) {
  // Must precede setColor, which overwrites color_.
  ColorBuffer = color_;
  setColor(0xFBEDD2);
}

void TIconButton::leaveEvent(QEvent*) {
  setColor(ColorBuffer);
  // If the button is still held, the release then restores the resting colour, not the hover one.
  Color2Buffer = ColorBuffer;
}

void TIconButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  lowered_ = true;
  Color2Buffer = color_;
  setColor(0xFAE7C2);
}

void TIconButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !lowered_) return;
  lowered_ = false;
  setColor(Color2Buffer);
  // Releasing outside the button cancels the click.
  if (rect().contains(event->position().toPoint())) emit clicked();
}
