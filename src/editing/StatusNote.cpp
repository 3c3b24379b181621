/*
 * Shows a short text over the foot of its parent and hides it again after ShownMs. ShowNote sets
 * the text before it calls place, because the geometry follows from the text; the event filter on
 * the parent repeats the placing while the note is visible.
 */
#include "editing/StatusNote.h"

#include <QEvent>
#include <QTimer>

TStatusNote::TStatusNote(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setMargin(4);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xFF, 0xF6, 0xD5));
  pal.setColor(QPalette::WindowText, QColor(0x30, 0x30, 0x30));
  setPalette(pal);
  setFrameShape(QFrame::Box);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
  parent->installEventFilter(this);  // stays at the foot when the sheet changes size
  hide();
}

void TStatusNote::ShowNote(const QString& text) {
  setText(text);
  place();
  show();
  raise();
  // Starting a running timer restarts it, so a new note gets its full time.
  timer_->start(ShownMs);
}

void TStatusNote::place() {
  const QWidget* sheet = parentWidget();
  // With a hint of 400, a sheet 300 wide gives 260; one 120 wide gives the floor of 100, not 80.
  const int width = std::min(sizeHint().width(), std::max(sheet->width() - 40, 100));
  const int height = heightForWidth(width);
  setGeometry(8, sheet->height() - height - 24, width, height);
}

bool TStatusNote::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QLabel::eventFilter(watched, event);
}
