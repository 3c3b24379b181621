// The edit panel's mouse and keys: pressing, dragging and the rubber band,
// the resize handles, and the keys of edit mode.
#include "editing/EditPanel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "editing/Clipboard.h"
#include "editing/EditPanelParts.h"
#include "editing/PropertyEditor.h"
#include "editing/UndoCommands.h"
#include "instruments/DrawHelpers.h"
#include "instruments/FileRec.h"
#include "instruments/Limits.h"
#include "instruments/MXElement.h"
#include "project/FileLoad.h"
#include "project/ProjectState.h"
#include "base/DebugTrace.h"

using namespace editpanel;

// ---- the mouse ----

void TEditPanel::BkgroundMouseDown(QMouseEvent* event) {
  if (!FActive) return;
  CmdLn("BkgroundMouseDown", event->position().x(), " ", event->position().y());
  // arrowRun_ accompanies every arrow key move into changeSettings, so moves made after this press
  // carry a different number from those before it.
  ++arrowRun_;
  FSurface->setFocus();
  if (event->button() == Qt::RightButton) return;  // the menu comes on release; the marks stay
  if (!(event->modifiers() & Qt::ControlModifier)) {
    ResetMarked();
    hideProperties();
  }
  if (event->button() != Qt::LeftButton) return;
  // Only the start is noted; mouseMoveEvent shows the band once the pointer has gone far enough.
  banding_ = true;
  bandOrigin_ = surfacePos(event);
}

// A left press only prepares a drag. EditMouseMove starts it when the pointer passes the
// threshold, and EditMouseUp then decides whether this was a move or a click.
void TEditPanel::EditMouseDown(TEditComp* sender, QMouseEvent* event) {
  if (!FActive) return;
  CmdLn("EditMouseDown", event->position().x(), " ", event->position().y());
  ++arrowRun_;
  FSurface->setFocus();
  pressed_ = sender;
  // Must be read before AddMarked below, since EditMouseUp needs to know whether the picture was
  // marked before this press.
  pressedWasMarked_ = std::find(Marked.begin(), Marked.end(), sender) != Marked.end();
  if (event->button() != Qt::LeftButton) {
    // The menu acts on what is marked: a picture outside the marks is
    // marked alone first, and the editor follows it as after a click.
    if (!pressedWasMarked_) {
      ResetMarked();
      AddMarked(sender);
      showProperties(sender->AttachedControl);
    }
    return;
  }
  // A marked picture keeps the others marked, so that dragging it moves
  // them all; a click without a drag then leaves it marked alone.
  if (!(event->modifiers() & Qt::ControlModifier) && !pressedWasMarked_) ResetMarked();
  AddMarked(sender);
  ButtonPressed = true;
  const QPoint p = surfacePos(event);
  MouseBeforeMoveX = p.x();
  MouseBeforeMoveY = p.y();
  MoveThresholdPassed = false;
}

// Each call computes the positions from dragStart_ and not from where the pictures are now, so
// rounding to the grid does not add up over a long drag.
void TEditPanel::EditMouseMove(QMouseEvent* event) {
  if (!FActive) return;
  if (!ButtonPressed || Marked.empty()) return;
  const QPoint p = surfacePos(event);
  DeltaX = p.x() - MouseBeforeMoveX;
  DeltaY = p.y() - MouseBeforeMoveY;
  // Distance along either axis is enough. The flag then stays set until release, so this block
  // runs once per drag and returning to the start does not turn the drag back into a click.
  if (!MoveThresholdPassed && (std::abs(DeltaX) >= cMouseMoveThreshold || std::abs(DeltaY) >= cMouseMoveThreshold)) {
    MoveThresholdPassed = true;
    hideProperties();
    // Both lists run parallel to Marked, entry i belonging to Marked[i], so the marks must not
    // change while a drag is under way.
    dragStart_.clear();
    dragBefore_.clear();
    for (TEditComp* c : Marked) {
      dragStart_.push_back(c->pos());
      dragBefore_.push_back(TakeSettings(c->AttachedControl));
      // Dragged pictures travel above the others, or they would vanish
      // beneath any picture made after them.
      c->raise();
    }
    placeHandles();
  }
  if (!MoveThresholdPassed) return;
  // The pressed picture goes to the grid; the others keep their distance.
  const auto lead = std::find(Marked.begin(), Marked.end(), pressed_);
  // The first marked picture leads if the pressed one is not among the marks.
  const size_t li = lead == Marked.end() ? 0 : static_cast<size_t>(lead - Marked.begin());
  QPoint target = dragStart_[li] + QPoint(DeltaX, DeltaY);
  if (snapping(event->modifiers())) target = QPoint(snap(target.x()), snap(target.y()));
  // Only the lead is snapped, and its shift applies to all: if it goes from 13 to 16, d is 3 and a
  // picture at 30 lands on 33, on the grid or not.
  QPoint d = target - dragStart_[li];
  // Nothing goes past the panel's left or top edge, where no scrolling
  // would reach it again.
  int minX = dragStart_[0].x(), minY = dragStart_[0].y();
  for (const QPoint& s : dragStart_) {
    minX = std::min(minX, s.x());
    minY = std::min(minY, s.y());
  }
  // With the leftmost start at 20 the shift is at least -20, which stops that picture at 0. With a
  // start at -5 the bound is 0, so it can move right but no further left.
  d.setX(std::max(d.x(), std::min(minX, 0) - minX));
  d.setY(std::max(d.y(), std::min(minY, 0) - minY));
  for (size_t i = 0; i < Marked.size(); ++i) {
    Marked[i]->move(dragStart_[i] + d);
    MarkingRect[i]->hide();
  }
}

void TEditPanel::EditMouseUp(QMouseEvent* event) {
  if (!FActive) return;
  CmdLn("EditMouseUp");
  if (event->button() == Qt::RightButton) {
    if (pressed_) openMenu(event->globalPosition().toPoint(), surfacePos(event), true);
    pressed_ = nullptr;
    return;
  }
  // Both flags are saved and then cleared first, so nothing called from here on finds a press
  // still in progress.
  const bool wasPressed = ButtonPressed;
  const bool dragged = MoveThresholdPassed;
  ButtonPressed = false;
  MoveThresholdPassed = false;
  UpdateMarkRect();
  if (!wasPressed) return;
  // The settings are paired with the marks by index, which holds only while their numbers agree.
  if (dragged && dragBefore_.size() == Marked.size()) {
    // Copy first: SetLeft and SetTop refresh pictures and frames as they go.
    const std::vector<TEditComp*> moved = Marked;
    std::vector<TSettingsCommand::TItem> items;
    for (size_t i = 0; i < moved.size(); ++i) {
      TMXElement* e = moved[i]->AttachedControl;
      // Read before the setters run, because SetLeft may already move the picture and spoil the
      // top value.
      const QPoint target = moved[i]->pos();
      e->SetMultiChange(true);
      e->SetLeft(target.x());
      e->SetTop(target.y());
      e->SetMultiChange(false);
      TEEListing::Refresh(e);
      items.push_back({e, dragBefore_[i], TakeSettings(e)});
    }
    // A picture that ends where it began, perhaps held back at the panel's edge, needs no undo
    // entry; if none is left, no command is pushed.
    std::erase_if(items, [](const TSettingsCommand::TItem& item) { return item.Before == item.After; });
    if (!items.empty()) {
      // Pushing onto a QUndoStack runs the command's redo at once, here on elements that already
      // hold their new settings. The scope object lives exactly as long as that call.
      FlagScope step(inStep_);
      history_->push(new TSettingsCommand(*this, std::move(items), QStringLiteral("Verschieben")));
    }
    restoreStacking();
    UpdateMarkRect();
  } else {
    if (!(event->modifiers() & Qt::ControlModifier) && pressedWasMarked_ && pressed_ && Marked.size() > 1) {
      ResetMarked();
      AddMarked(pressed_);
    }
    if (Marked.size() == 1)
      showProperties(Marked.front()->AttachedControl);
    else
      hideProperties();
  }
  dragStart_.clear();
  dragBefore_.clear();
  pressed_ = nullptr;
  placeHandles();
}

void TEditPanel::mousePressEvent(QMouseEvent* event) { BkgroundMouseDown(event); }

void TEditPanel::mouseMoveEvent(QMouseEvent* event) {
  // Without a band the move may belong to a pressed picture; EditMouseMove returns at once if
  // there is none.
  if (!banding_) {
    EditMouseMove(event);
    return;
  }
  // A drag up or to the left gives negative sizes, which normalized turns positive; the threshold
  // test below depends on that.
  const QRect r = QRect(bandOrigin_, surfacePos(event)).normalized();
  // The band is held back only while both sides are short. Once visible it keeps following the
  // pointer, even when it shrinks again.
  if (!band_->isVisible() && r.width() < cMouseMoveThreshold && r.height() < cMouseMoveThreshold) return;
  band_->setGeometry(r);
  if (!band_->isVisible()) {
    band_->show();
    band_->raise();
  }
}

void TEditPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (!FActive) return;
  if (event->button() == Qt::RightButton) {
    openMenu(event->globalPosition().toPoint(), surfacePos(event), false);
    return;
  }
  if (!banding_) return;
  banding_ = false;
  // A band that was not shown means a plain click, and the press has already settled the marks for
  // that.
  if (!band_->isVisible()) return;
  const QRect r = band_->geometry();
  band_->hide();
  // Every picture the band touches, in list order.
  for (TEditComp* c : EditComponentsList)
    if (c->isVisible() && c->geometry().intersects(r)) AddMarked(c);
  // Marks kept by holding Ctrl count too, so one picture caught in addition to a marked one hides
  // the properties.
  if (Marked.size() == 1)
    showProperties(Marked.front()->AttachedControl);
  else
    hideProperties();
}

// ---- resizing ----

void TEditPanel::handlePress(TResizeHandle* handle, QMouseEvent* event) {
  if (!FActive || Marked.size() != 1 || event->button() != Qt::LeftButton) return;
  ++arrowRun_;
  FSurface->setFocus();
  TMXElement* e = Marked.front()->AttachedControl;
  resizing_ = handle;
  // Start geometry, pointer position and settings are fixed here: handleMove derives every step
  // from the first two, and handleRelease compares against the settings.
  resizeStart_ = e->geometry();
  resizePress_ = surfacePos(event);
  resizeBefore_ = TakeSettings(e);
}

// Works with four edges instead of position and size, so that a moving edge can be snapped and
// limited against the opposite one, which stays put.
void TEditPanel::handleMove(QMouseEvent* event) {
  if (!resizing_ || Marked.size() != 1) return;
  TMXElement* e = Marked.front()->AttachedControl;
  const int edges = resizing_->Edges;
  const QRect& s = resizeStart_;
  const QPoint d = surfacePos(event) - resizePress_;
  const bool snapOn = snapping(event->modifiers());
  const int lo = MinResize, hi = MaxInstrumentSize;
  // The edges that move go with the pointer (to the grid); the others stay.
  int left = s.x(), top = s.y(), right = s.x() + s.width(), bottom = s.y() + s.height();
  if (edges & TResizeHandle::Left) {
    left = snapOn ? snap(s.x() + d.x()) : s.x() + d.x();
    // A picture that starts at -5 may keep that edge but not go further left; any other stops at
    // 0. The size limits on the next line come last and win over this one.
    left = std::max(left, std::min(s.x(), 0));
    left = std::clamp(left, right - hi, right - lo);
  }
  if (edges & TResizeHandle::Right) {
    right = snapOn ? snap(right + d.x()) : right + d.x();
    right = std::clamp(right, left + lo, left + hi);
  }
  if (edges & TResizeHandle::Top) {
    top = snapOn ? snap(s.y() + d.y()) : s.y() + d.y();
    top = std::max(top, std::min(s.y(), 0));
    top = std::clamp(top, bottom - hi, bottom - lo);
  }
  if (edges & TResizeHandle::Bottom) {
    bottom = snapOn ? snap(bottom + d.y()) : bottom + d.y();
    bottom = std::clamp(bottom, top + lo, top + hi);
  }
  int w = right - left, h = bottom - top;
  // A start size with a zero side has no usable ratio, so Shift is ignored then.
  if ((event->modifiers() & Qt::ShiftModifier) && s.width() > 0 && s.height() > 0) {
    // The side that changed more leads; the other follows the ratio.
    const double ratio = static_cast<double>(s.width()) / s.height();
    const bool horizontal = edges & (TResizeHandle::Left | TResizeHandle::Right);
    const bool vertical = edges & (TResizeHandle::Top | TResizeHandle::Bottom);
    bool byWidth = horizontal;
    if (horizontal && vertical)
      byWidth = std::abs(w - s.width()) / static_cast<double>(s.width()) >=
                std::abs(h - s.height()) / static_cast<double>(s.height());
    // Example: 200 by 100 pulled at a corner to 260 by 110 changed by 0.3 in width and 0.1 in
    // height, so the width leads and the height becomes 130. The following side is limited
    // afterwards, so the ratio gives way at the size limits.
    if (byWidth)
      h = std::clamp(static_cast<int>(std::lround(w / ratio)), lo, hi);
    else
      w = std::clamp(static_cast<int>(std::lround(h * ratio)), lo, hi);
    // The new size is taken up by the dragged edge, so the opposite edge keeps its place.
    if (edges & TResizeHandle::Left) left = right - w;
    if (edges & TResizeHandle::Top) top = bottom - h;
  }
  e->SetMultiChange(true);
  // Setting only what differs spares the element needless changes while the pointer moves within
  // one grid step.
  if (left != e->x()) e->SetLeft(left);
  if (top != e->y()) e->SetTop(top);
  if (w != e->width()) e->SetWidth(w);
  if (h != e->height()) e->SetHeight(h);
  e->SetMultiChange(false);
}

void TEditPanel::handleRelease(QMouseEvent*) {
  if (!resizing_) return;
  // Cleared before the check on the marks, so the resize ends even if they have changed meanwhile.
  resizing_ = nullptr;
  if (Marked.size() != 1) return;
  TMXElement* e = Marked.front()->AttachedControl;
  TSettings after = TakeSettings(e);
  // The whole drag becomes one undo step, and a click on a handle that changes nothing leaves
  // none.
  if (after != resizeBefore_) {
    FlagScope step(inStep_);
    history_->push(new TSettingsCommand(*this, {{e, resizeBefore_, std::move(after)}}, QStringLiteral("Größe ändern")));
  }
  TEEListing::Refresh(e);
  UpdateMarkRect();
}

// ---- keys ----

bool TEditPanel::EditKeyDown(int key, Qt::KeyboardModifiers mods) {
  if (!FActive || Marked.empty()) return false;
  // The key is swallowed while the mouse is at work: deleting pictures during a drag, for example,
  // would put Marked out of step with dragStart_.
  if (mouseBusy()) return true;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // To the next line of the grid; a pixel without the grid or with Alt.
      const bool grid = snapping(mods);
      const int step = gridStep_;
      // Here down means towards smaller coordinates. Without the grid 5 becomes 4 or 6, while a
      // value of 0 or less stays as it is when stepping down.
      auto stepped = [&](int v, bool down) {
        if (grid) return down ? gridDown(v, step) : gridUp(v, step);
        return down ? (v > 0 ? v - 1 : v) : v + 1;
      };
      changeSettings(
          markedElements(), QStringLiteral("Verschieben"),
          [&](TMXElement* e, size_t) {
            TEditComp* c = e->EditOwner;
            QPoint pos = c->pos();
            if (key == Qt::Key_Left) pos.setX(stepped(pos.x(), true));
            if (key == Qt::Key_Right) pos.setX(stepped(pos.x(), false));
            if (key == Qt::Key_Up) pos.setY(stepped(pos.y(), true));
            if (key == Qt::Key_Down) pos.setY(stepped(pos.y(), false));
            // The frame component moves first, because PositionCopy is handed that component and
            // not the new position.
            c->move(pos);
            PositionCopy(c);
          },
          kArrowMoveId, arrowRun_);
      UpdateMarkRect();
      break;
    }
    case Qt::Key_Delete:
      DeleteMarked();
      break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
      // F10 opens the menu only together with Shift. A key press brings no pointer position, so
      // the centre of the first marked picture serves instead.
      if (key == Qt::Key_Menu || (mods & Qt::ShiftModifier)) {
        TEditComp* c = Marked.front();
        const QPoint at = c->geometry().center();
        openMenu(FSurface->mapToGlobal(at), at, true);
      }
      break;
    default:
      break;
  }
  return true;  // every key is consumed while something is marked
}
