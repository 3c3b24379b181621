#include "shell/WindowSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "instruments/MXElement.h"
#include "shell/MainForm.h"

namespace {
// The top strip and the command pages above the sheets (see
// TMainForm::layoutTopStrip).
constexpr int kTopStrip = 120;
// Room beyond the furthest instrument, as the run panel keeps it.
constexpr int kEdgeRoom = 8;

// What the window system adds around the window: its frame margins once
// the native window exists (some window systems tell them only once it is
// shown); before, a usual title bar and border are assumed so that the
// first size already fits.
QSize frameExtra(const QWidget* form) {
  if (const QWindow* window = form->windowHandle()) {
    const QMargins m = window->frameMargins();
    if (!m.isNull()) return QSize(m.left() + m.right(), m.top() + m.bottom());
  }
  const QString platform = QGuiApplication::platformName();
  if (form->isVisible() || platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal"))
    return QSize(0, 0);
  return QSize(8, 38);
}

QSize roomOn(const QWidget* form) {
  const QScreen* screen = form->screen();
  if (!screen) return DefaultWindowSize;
  QSize room = screen->availableGeometry().size() - frameExtra(form);
  // At a fractional scale the screen's size in window units is rounded and
  // may be half a pixel more than the screen has.
  const qreal ratio = screen->devicePixelRatio();
  if (ratio != std::floor(ratio)) room -= QSize(1, 1);
  return room.expandedTo(QSize(1, 1));
}

constexpr char kWatchingScreen[] = "meridaxWatchingScreen";
}  // namespace

QSize FirstWindowSize(QSize panel, bool withEditor, QSize available) {
  const int editor = withEditor ? TMainForm::PropertiesWidth : 0;
  const QSize wanted = DefaultWindowSize.expandedTo(QSize(panel.width() + editor, panel.height() + kTopStrip));
  return wanted.boundedTo(available).expandedTo(MinimumWindowSize(available));
}

QSize MinimumWindowSize(QSize available) {
  return QSize(TMainForm::MinimumWidth, TMainForm::MinimumHeight).boundedTo(available);
}

QSize PanelNeed() {
  QSize need(0, 0);
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) {
    auto* w = dynamic_cast<TMXElement*>(e);
    if (!w || w->isHidden()) continue;
    const QRect g = w->geometry();
    need = need.expandedTo(QSize(g.right() + 1 + kEdgeRoom, g.bottom() + 1 + kEdgeRoom));
  }
  return need;
}

void PlaceMainWindow(TMainForm* form, bool withEditor) {
  if (!form->windowHandle()) {
    // The minimum is set before the native window exists, so that it is
    // made with it; then the window, to know its frame and follow its screen.
    form->setMinimumSize(MinimumWindowSize(roomOn(form)));
    form->winId();
  }
  const QSize room = roomOn(form);
  if (form->minimumSize() != MinimumWindowSize(room)) form->setMinimumSize(MinimumWindowSize(room));
  form->resize(FirstWindowSize(PanelNeed(), withEditor, room));
  if (const QScreen* screen = form->screen()) {
    const QRect area = screen->availableGeometry();
    QRect outer(QPoint(0, 0), form->size() + frameExtra(form));
    outer.moveCenter(area.center());
    form->move(std::max(outer.left(), area.left()), std::max(outer.top(), area.top()));
  }
  // On another screen (or the same one rescaled) the minimum follows it.
  if (QWindow* window = form->windowHandle(); window && !form->property(kWatchingScreen).toBool()) {
    form->setProperty(kWatchingScreen, true);
    QObject::connect(window, &QWindow::screenChanged, form,
                     [form] {
                       const QSize minimum = MinimumWindowSize(roomOn(form));
                       if (form->minimumSize() != minimum) form->setMinimumSize(minimum);
                     });
  }
}
