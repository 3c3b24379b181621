#include "instruments/TextLabel.h"

#include <QPaintEvent>
#include <QPainter>

TTextLabel::TTextLabel(QWidget* parent, Qt::Alignment alignment) : QWidget(parent), alignment_(alignment) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TTextLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void TTextLabel::setBackground(const QColor& colour) {
  background_ = colour;
  setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid());
  update();
}

void TTextLabel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (background_.isValid()) p.fillRect(event->rect(), background_);
  if (text_.isEmpty()) return;
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect(), static_cast<int>(alignment_), text_);
}
