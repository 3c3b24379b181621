#include "shell/RunSheet.h"

#include <vector>

#include <QApplication>
#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "instruments/DrawHelpers.h"
#include "instruments/MXElement.h"
#include "instruments/TickRepaint.h"

namespace {
// Room beyond the rightmost and lowest instrument: the frame and handles
// around a marked one there can still be seen and grabbed.
constexpr int kEdgeRoom = 8;
}  // namespace

TRunPanel::TRunPanel(QWidget* parent) : QWidget(parent) {
  // The ground is painted here, not set in the palette: a palette change
  // travels to every instrument and picture on the panel and repaints each.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  TickRepaint::PaintsInstruments(this);
}

void TRunPanel::setColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  update();
}

void TRunPanel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QColor colour = ToQColor(color_);
  for (const QRect& r : event->region() & ground()) p.fillRect(r, colour);
  TickRepaint::PaintInstruments(this, p, event->region());
}

const QRegion& TRunPanel::ground() {
  if (!groundStale_) return ground_;
  groundStale_ = false;
  std::vector<QRect> areas;
  for (QObject* child : children()) {
    auto* w = dynamic_cast<TMXElement*>(child);
    if (w && !w->isHidden() && !w->geometry().isEmpty()) areas.push_back(w->geometry());
  }
  ground_ = QRegion(rect()) - JoinRects(areas);
  return ground_;
}

void TRunPanel::fitContents() {
  QSize need(0, 0);
  for (QObject* child : children()) {
    // Only instruments count: the edit surface and its frames follow the panel.
    auto* w = dynamic_cast<TMXElement*>(child);
    if (!w || w->isHidden()) continue;
    need = need.expandedTo(QSize(w->geometry().right() + 1 + kEdgeRoom, w->geometry().bottom() + 1 + kEdgeRoom));
  }
  // At least the viewport from where it is scrolled to: when the viewport
  // grows (the property editor beside it closes, in the middle of a drag),
  // what is on screen stays where it is instead of jumping left.
  if (auto* area = qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
    need = need.expandedTo(area->viewport()->size() +
                           QSize(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()));
  if (need != size()) resize(need);
}

bool TRunPanel::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::Resize:
      groundStale_ = true;
      break;
    default:
      break;
  }
  if (event->type() == QEvent::ChildAdded) {
    if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) w->installEventFilter(this);
  }
  return QWidget::event(event);
}

bool TRunPanel::eventFilter(QObject* watched, QEvent* event) {
  // The viewport changes size when its scroll bars come or go.
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    fitContents();
    return false;
  }
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      if (watched->parent() == this) {
        groundStale_ = true;
        childChanged(qobject_cast<QWidget*>(watched));
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// A full fit walks every instrument; loading or moving a thousand of them
// must not walk them a thousand times. Growing to hold the changed one is
// immediate, shrinking waits for one fit after the burst.
void TRunPanel::childChanged(QWidget* child) {
  auto* w = dynamic_cast<TMXElement*>(child);
  if (!w) return;
  if (!w->isHidden()) {
    const QSize need = size().expandedTo(QSize(w->geometry().right() + 1 + kEdgeRoom, w->geometry().bottom() + 1 + kEdgeRoom));
    if (need != size()) resize(need);
  }
  if (fitPending_) return;
  fitPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        fitPending_ = false;
        fitContents();
      },
      Qt::QueuedConnection);
}

TRunSheet::TRunSheet(QWidget* parent) : QWidget(parent) {
  ScrollArea = new QScrollArea(this);
  ScrollArea->setFrameShape(QFrame::NoFrame);
  ScrollArea->setWidgetResizable(false);
  ScrollBox1 = new TRunPanel;
  ScrollArea->setWidget(ScrollBox1);
  ScrollArea->viewport()->installEventFilter(ScrollBox1);
}

void TRunSheet::resizeEvent(QResizeEvent*) {
  ScrollArea->setGeometry(rect());
  ScrollBox1->fitContents();
}
