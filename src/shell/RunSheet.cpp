#include "shell/RunSheet.h"

#include <QApplication>
#include <QChildEvent>
#include <QScrollBar>

#include "instruments/DrawHelpers.h"
#include "instruments/MXElement.h"

TRunPanel::TRunPanel(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setColor(color_);
  setFocusPolicy(Qt::StrongFocus);
}

void TRunPanel::setColor(TColor c) {
  color_ = c;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(c));
  setPalette(pal);
}

void TRunPanel::fitContents() {
  QSize need(0, 0);
  for (QObject* child : children()) {
    // Only instruments count: the edit surface and its frames follow the panel.
    auto* w = dynamic_cast<TMXElement*>(child);
    if (!w || w->isHidden()) continue;
    need = need.expandedTo(QSize(w->geometry().right() + 1, w->geometry().bottom() + 1));
  }
  if (auto* area = qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
    need = need.expandedTo(area->viewport()->size());
  if (need != size()) resize(need);
}

bool TRunPanel::event(QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) w->installEventFilter(this);
  }
  return QWidget::event(event);
}

bool TRunPanel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      if (watched->parent() == this) fitContents();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

TRunSheet::TRunSheet(QWidget* parent) : QWidget(parent) {
  ScrollArea = new QScrollArea(this);
  ScrollArea->setFrameShape(QFrame::NoFrame);
  ScrollArea->setWidgetResizable(false);
  ScrollBox1 = new TRunPanel;
  ScrollArea->setWidget(ScrollBox1);
}

void TRunSheet::resizeEvent(QResizeEvent*) {
  ScrollArea->setGeometry(rect());
  ScrollBox1->fitContents();
}
