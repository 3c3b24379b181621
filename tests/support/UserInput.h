#pragma once
// Mouse input as a user gives it: aimed at a point of the window, delivered
// to whatever widget lies there, as the window system routes it
// (QWidget::childAt from the top-level window). A test that aims at a
// widget covered by another one then fails, as the user's click would.
// During a drag the widget that took the press keeps the pointer, as a
// mouse grab does.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QWheelEvent>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>

// The widget that receives a click at `windowPos` of `window`.
inline QWidget* WidgetAt(QWidget* window, QPoint windowPos) {
  QWidget* w = window->childAt(windowPos);
  return w ? w : window;
}

// The window position of `local` in `aim`.
inline QPoint WindowPos(QWidget* aim, QPoint local) { return aim->mapTo(aim->window(), local); }

// Presses where `local` of `aim` lies on screen; returns the widget that got
// the press (the one a drag then keeps talking to).
inline QWidget* UserPress(QWidget* aim, QPoint local, Qt::KeyboardModifiers mods = Qt::NoModifier,
                          Qt::MouseButton button = Qt::LeftButton) {
  QWidget* window = aim->window();
  const QPoint pos = WindowPos(aim, local);
  QWidget* target = WidgetAt(window, pos);
  QTest::mousePress(target, button, mods, target->mapFrom(window, pos));
  return target;
}

// A click at `local` of `aim` (the centre when not given).
inline QWidget* UserClick(QWidget* aim, QPoint local = QPoint(-1, -1), Qt::KeyboardModifiers mods = Qt::NoModifier,
                          Qt::MouseButton button = Qt::LeftButton) {
  if (local == QPoint(-1, -1)) local = aim->rect().center();
  QWidget* window = aim->window();
  const QPoint pos = WindowPos(aim, local);
  QWidget* target = WidgetAt(window, pos);
  QTest::mouseClick(target, button, mods, target->mapFrom(window, pos));
  return target;
}

// Presses at `local` of `aim`, moves the pointer by `delta` in steps of at
// most one pixel along the longer axis, releases.
inline void UserDrag(QWidget* aim, QPoint local, QPoint delta, Qt::KeyboardModifiers mods = Qt::NoModifier,
                     Qt::MouseButton button = Qt::LeftButton) {
  QWidget* window = aim->window();
  const QPoint start = WindowPos(aim, local);
  QWidget* grab = UserPress(aim, local, mods, button);
  const int steps = std::max({std::abs(delta.x()), std::abs(delta.y()), 1});
  for (int i = 1; i <= steps; ++i) {
    const QPoint pos = start + QPoint(delta.x() * i / steps, delta.y() * i / steps);
    QTest::mouseMove(grab, grab->mapFrom(window, pos));
  }
  QTest::mouseRelease(grab, button, mods, grab->mapFrom(window, start + delta));
}

// The pointer moved to `local` of `aim` with no button down.
inline QWidget* UserHover(QWidget* aim, QPoint local) {
  QWidget* window = aim->window();
  const QPoint pos = WindowPos(aim, local);
  QWidget* target = WidgetAt(window, pos);
  QTest::mouseMove(target, target->mapFrom(window, pos));
  return target;
}

// A double click at `local` of `aim`.
inline QWidget* UserDoubleClick(QWidget* aim, QPoint local) {
  QWidget* window = aim->window();
  const QPoint pos = WindowPos(aim, local);
  QWidget* target = WidgetAt(window, pos);
  QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, pos));
  return target;
}

// The mouse wheel turned by `notches` (positive: away from the user) over
// `local` of `aim`.
inline QWidget* UserWheel(QWidget* aim, QPoint local, int notches, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* window = aim->window();
  const QPoint pos = WindowPos(aim, local);
  QWidget* target = WidgetAt(window, pos);
  const QPoint at = target->mapFrom(window, pos);
  QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    mods, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
  return target;
}

// Scrolls every scroll area around `w` until it is in view, as a user
// scrolls to a control before clicking it.
inline void ScrollIntoView(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
}

// Replaces a field's text as a user does: select all, erase, type, Enter.
inline void UserRetype(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Lets the event loop run (the 10 ms receive turns with it) until `done`
// holds; false after `ms`.
inline bool WaitWhileTurning(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}
