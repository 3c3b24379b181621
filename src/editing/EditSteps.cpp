// The edit panel's steps: undo and redo, the clipboard, deleting, order,
// aligning, new instruments and their place, what the undo steps ask of the
// panel, and the context menu.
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

// ---- the steps ----

void TEditPanel::changeSettings(const std::vector<TMXElement*>& elements, const QString& text,
                                const std::function<void(TMXElement*, size_t)>& change, int mergeId, uint64_t run) {
  // The change is made first and recorded afterwards: a snapshot of each element, then the change
  // to each, then a second snapshot. Taking every first snapshot before anything changes keeps the
  // recorded old state whole, even if one element's change touches another.
  std::vector<TSettingsCommand::TItem> items;
  for (TMXElement* e : elements) items.push_back({e, TakeSettings(e), {}});
  for (size_t i = 0; i < elements.size(); ++i) change(elements[i], i);
  for (TSettingsCommand::TItem& item : items) {
    item.After = TakeSettings(item.Element.data());
    TEEListing::Refresh(item.Element.data());
  }
  // Elements that the change left as they were drop out, such as the one already at the edge when
  // aligning. If none remain, no undo step is made.
  std::erase_if(items, [](const TSettingsCommand::TItem& item) { return item.Before == item.After; });
  if (items.empty()) return;
  // QUndoStack::push calls the command's redo at once, on elements that already have the new
  // settings. The flag is up meanwhile, so PropertyWritten does not record what that redo writes
  // as a further step.
  FlagScope step(inStep_);
  history_->push(new TSettingsCommand(*this, std::move(items), text, mergeId, run));
}

void TEditPanel::Undo() { stepHistory(false); }
void TEditPanel::Redo() { stepHistory(true); }

// Does nothing while another step runs or the mouse is busy, as undoing could then change elements
// in the middle of that work.
void TEditPanel::stepHistory(bool forward) {
  if (!FActive || inStep_ || mouseBusy() || !(forward ? history_->canRedo() : history_->canUndo())) return;
  // Must come before the flag is raised: PropertyWritten ignores what is written while inStep_ is
  // set, so a value written by the field here would miss the history.
  finishFieldEdit();
  ++arrowRun_;
  FlagScope step(inStep_);
  if (forward)
    history_->redo();
  else
    history_->undo();
}

// Clearing deletes the commands. The flag keeps whatever their destructors set off from being
// recorded or from starting an undo.
void TEditPanel::ClearHistory() {
  FlagScope step(inStep_);
  history_->clear();
}

void TEditPanel::DeleteMarked() {
  if (Marked.empty()) return;
  finishFieldEdit();
  hideProperties();
  CmdLn("clear marcrect");
  CmdLn("clear MXelems");
  CmdLn("QtyMarked:", QtyOfMarked());
  // The list is taken before ResetMarked empties the marks it is built from.
  const std::vector<TMXElement*> doomed = markedElements();
  ResetMarked();
  FlagScope step(inStep_);
  // The command's false means the instruments go, true (as in AddNew) that they come. Pushing it
  // carries out the removal, so nothing is removed here directly.
  history_->push(new TPresenceCommand(*this, doomed, false, QStringLiteral("Löschen")));
  CmdLn("clear done");
}

void TEditPanel::CopyMarked() {
  if (!FActive || Marked.empty()) return;
  finishFieldEdit();
  // In list order, so pasting keeps which lies above which.
  std::vector<TMXElement*> elements = markedElements();
  // Each element's position in the list, looked up once so that the sort need not search the list
  // for every comparison.
  std::unordered_map<const TMXElementBase*, size_t> at;
  const auto& items = TMXElementBase::MXElementList.Items;
  for (size_t i = 0; i < items.size(); ++i) at[items[i]] = i;
  std::sort(elements.begin(), elements.end(), [&at](TMXElement* a, TMXElement* b) { return at[a] < at[b]; });
  std::string text;
  for (TMXElement* e : elements) text += BlockText(e);
  PutOnClipboard(text);
  // Remembering the copied text with a count of 0 makes the first paste land one grid step off the
  // originals instead of on top of them.
  lastPasted_ = text;
  pasteCount_ = 0;
  if (ShowStatus) ShowStatus(instruments(static_cast<int>(elements.size())) + QStringLiteral(" kopiert."));
}

void TEditPanel::CutMarked() {
  if (!FActive || Marked.empty() || mouseBusy()) return;
  // Copying comes first, as it needs the marks and the instruments still in place. Its message is
  // then replaced by the one for cutting.
  CopyMarked();
  finishFieldEdit();
  hideProperties();
  const std::vector<TMXElement*> doomed = markedElements();
  ResetMarked();
  FlagScope step(inStep_);
  history_->push(new TPresenceCommand(*this, doomed, false, QStringLiteral("Ausschneiden")));
  if (ShowStatus) ShowStatus(instruments(static_cast<int>(doomed.size())) + QStringLiteral(" ausgeschnitten."));
}

// With `at` the group goes to that point, as from the context menu; without it the group is
// shifted from the positions its text holds.
void TEditPanel::Paste(std::optional<QPoint> at) {
  if (!FActive || mouseBusy()) return;
  finishFieldEdit();
  const std::string text = ClipboardText();
  const std::vector<std::string> blocks = InstrumentBlocks(text);
  if (blocks.empty()) {
    if (ShowStatus) ShowStatus(QStringLiteral("Nichts eingefügt: Die Zwischenablage enthält keine Instrumente."));
    return;
  }
  // Each paste of the same instruments lands one step further on.
  if (text != lastPasted_) {
    lastPasted_ = text;
    pasteCount_ = 0;
  }
  ++pasteCount_;
  // With a grid step of 8, pasting the same text three times shifts it by 8, 16 and 24. Other text
  // starts again at 8.
  const int shift = gridStep_ * pasteCount_;
  pasteBlocks(blocks, QPoint(shift, shift), at, QStringLiteral("Einfügen"));
}

// Goes through BlockText and pasteBlocks like copy and paste, but leaves the clipboard,
// lastPasted_ and pasteCount_ alone, so a later paste carries on its own count. The shift is one
// grid step each time.
void TEditPanel::DuplicateMarked() {
  if (!FActive || Marked.empty() || mouseBusy()) return;
  finishFieldEdit();
  std::vector<TMXElement*> elements = markedElements();
  std::unordered_map<const TMXElementBase*, size_t> at;
  const auto& items = TMXElementBase::MXElementList.Items;
  for (size_t i = 0; i < items.size(); ++i) at[items[i]] = i;
  std::sort(elements.begin(), elements.end(), [&at](TMXElement* a, TMXElement* b) { return at[a] < at[b]; });
  std::vector<std::string> blocks;
  for (TMXElement* e : elements) blocks.push_back(BlockText(e));
  pasteBlocks(blocks, QPoint(gridStep_, gridStep_), std::nullopt, QStringLiteral("Duplizieren"));
}

void TEditPanel::pasteBlocks(const std::vector<std::string>& blocks, QPoint offset, std::optional<QPoint> at,
                             const QString& text) {
  // Attached elements belong to another instrument and do not count towards the limit. The check
  // comes before anything is made, so a paste is refused whole rather than cut short.
  size_t have = 0;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) have += e->IsAttached ? 0 : 1;
  if (have + blocks.size() > TFileLoad::MaxInstruments) {
    if (ShowStatus)
      ShowStatus(QStringLiteral("Nichts eingefügt: ") + FileFailureReason(TFileFailure::TooManyInstruments, {}));
    return;
  }
  // New elements are appended to the list, so everything from this index on comes from this paste.
  // The failure branch finds its leftovers that way.
  const int32_t before = TMXElementBase::MXElementList.Count();
  std::vector<TMXElement*> made;
  try {
    made = MakeInstruments(blocks);
  } catch (const std::bad_alloc&) {
    // What was made of it goes again.
    std::vector<TMXElement*> partial;
    const auto& items = TMXElementBase::MXElementList.Items;
    for (size_t i = static_cast<size_t>(before); i < items.size(); ++i)
      if (auto* e = dynamic_cast<TMXElement*>(items[i]); e && !e->IsAttached) partial.push_back(e);
    // Destroyed in a loop of its own, since destroying an element may change the list that the
    // loop above walks.
    for (TMXElement* e : partial) DestroyElement(e);
    if (ShowStatus) ShowStatus(QStringLiteral("Nichts eingefügt: Nicht genug Arbeitsspeicher."));
    return;
  }
  if (made.empty()) return;
  QRect box;
  for (TMXElement* e : made) box |= e->geometry();
  QPoint d = offset;
  // A given point replaces the offset and becomes the top left corner of the whole group. With the
  // grid off, a group at (40, 24) pasted at (103, 50) moves by (63, 26), so a member at (60, 30)
  // lands at (123, 56).
  if (at) d = (gridOn_ ? QPoint(snap(at->x()), snap(at->y())) : *at) - box.topLeft();
  // All get the same shift, which keeps their places relative to each other. SetMultiChange
  // brackets the two moves so that they count as one change.
  for (TMXElement* e : made) {
    e->SetMultiChange(true);
    e->SetLeft(e->x() + d.x());
    e->SetTop(e->y() + d.y());
    e->SetMultiChange(false);
    // A recorder beside its original would write into the same file.
    if (auto* r = dynamic_cast<TMXFileRec*>(e)) {
      // An empty name stands for the default file, so it is resolved on both sides before
      // comparing. Two recorders without a name therefore count as sharing a file.
      const std::string mine = r->FileName.empty() ? TMXFileRec::DefaultFileName : r->FileName;
      bool taken = false;
      for (TMXElementBase* other : TMXElementBase::MXElementList.Items)
        if (auto* o = dynamic_cast<TMXFileRec*>(other); o && o != r)
          taken = taken || (o->FileName.empty() ? TMXFileRec::DefaultFileName : o->FileName) == mine;
      // The search above covers the whole list, including the other recorders of this paste. Each
      // is renamed before the next is checked, so later ones are compared with the new name.
      if (taken) r->SetFileName(TMXFileRec::UnusedFileName());
    }
  }
  markOnly(made);
  if (Marked.size() == 1)
    showProperties(Marked.front()->AttachedControl);
  else
    hideProperties();
  FlagScope step(inStep_);
  // The instruments exist already when the command is pushed and its redo runs. Restore allows for
  // this by not listing a picture twice.
  history_->push(new TPresenceCommand(*this, made, true, text));
}

void TEditPanel::SelectAll() {
  if (!FActive || mouseBusy()) return;
  finishFieldEdit();
  // Cleared first so that each component is added to an empty set of marks.
  ResetMarked();
  for (TEditComp* c : EditComponentsList) AddMarked(c);
  if (Marked.size() == 1)
    showProperties(Marked.front()->AttachedControl);
  else
    hideProperties();
}

void TEditPanel::BringToFront() { moveInOrder(true); }
void TEditPanel::SendToBack() { moveInOrder(false); }

// The marked instruments, with the elements they own, to the end of the
// list (drawn last: in front) or to its start, keeping their own order.
void TEditPanel::moveInOrder(bool toFront) {
  // Splits the list in two, the marked group and the rest, and joins them again. From A B C D with
  // B and D marked, the front gives A C B D and the back B D A C.
  if (!FActive || Marked.empty()) return;
  finishFieldEdit();
  std::vector<TMXElement*> before;
  for (TMXElementBase* b : TMXElementBase::MXElementList.Items) {
    auto* e = dynamic_cast<TMXElement*>(b);
    // The whole list is written back further down, so an entry that cannot be carried over as a
    // TMXElement would be lost. The move is given up instead.
    if (!e) return;
    before.push_back(e);
  }
  const std::vector<TMXElement*> marked = markedElements();
  auto inGroup = [&marked](TMXElement* e) {
    for (TMXElement* m : marked)
      if (e == m || (e->IsAttached && e->parentWidget() == m)) return true;
    return false;
  };
  std::vector<TMXElement*> group, rest;
  for (TMXElement* e : before) (inGroup(e) ? group : rest).push_back(e);
  std::vector<TMXElement*> after = toFront ? rest : group;
  const std::vector<TMXElement*>& tail = toFront ? group : rest;
  after.insert(after.end(), tail.begin(), tail.end());
  if (after == before) return;
  // The list must have its new order before Restack, which reads the stacking from it.
  TMXElementBase::MXElementList.Items.assign(after.begin(), after.end());
  TMXElementBase::DefineScreenUpdates();
  TProjectState::Touched();
  Restack(marked);
  FlagScope step(inStep_);
  history_->push(new TOrderCommand(*this, before, after, marked,
                                   toFront ? QStringLiteral("In den Vordergrund") : QStringLiteral("In den Hintergrund")));
}

void TEditPanel::AlignMarked(TAlign side) {
  if (!FActive || Marked.size() < 2) return;
  finishFieldEdit();
  const std::vector<TMXElement*> elements = markedElements();
  // The smallest rectangle around all marked instruments. Its edge is the line to align to, so the
  // outermost instrument on that side stays put.
  QRect box;
  for (TMXElement* e : elements) box |= e->geometry();
  changeSettings(elements, QStringLiteral("Ausrichten"), [&](TMXElement* e, size_t) {
    e->SetMultiChange(true);
    switch (side) {
      case TAlign::Left: e->SetLeft(box.left()); break;
      // QRect::right() is the last column inside, hence the + 1. With a box from 10 to 109 and a
      // width of 30, the left edge becomes 80 and the instrument covers 80 to 109. The bottom
      // works the same way.
      case TAlign::Right: e->SetLeft(box.right() + 1 - e->width()); break;
      case TAlign::Top: e->SetTop(box.top()); break;
      case TAlign::Bottom: e->SetTop(box.bottom() + 1 - e->height()); break;
    }
    e->SetMultiChange(false);
  });
}

void TEditPanel::SameWidth() {
  if (!FActive || Marked.size() < 2) return;
  finishFieldEdit();
  // The first marked instrument sets the measure. It is read before any change and, having that
  // width already, drops out of the undo step.
  const int w = Marked.front()->AttachedControl->width();
  changeSettings(markedElements(), QStringLiteral("Gleiche Breite"), [w](TMXElement* e, size_t) { e->SetWidth(w); });
}

void TEditPanel::SameHeight() {
  if (!FActive || Marked.size() < 2) return;
  finishFieldEdit();
  const int h = Marked.front()->AttachedControl->height();
  changeSettings(markedElements(), QStringLiteral("Gleiche Höhe"), [h](TMXElement* e, size_t) { e->SetHeight(h); });
}

// Takes an element that already exists, finds it a place and records it as added. The undo step is
// pushed even when the panel is not active; only marking and showing its properties depend on
// that.
void TEditPanel::AddNew(TMXElement* element) {
  if (!element) return;
  finishFieldEdit();
  // The element itself is passed as the exception, or its present position would count as taken.
  const QPoint at = FreeSpot(element->size(), element);
  element->SetMultiChange(true);
  element->SetLeft(at.x());
  element->SetTop(at.y());
  element->SetMultiChange(false);
  if (FActive && element->EditOwner) {
    markOnly({element});
    showProperties(element);
  }
  FlagScope step(inStep_);
  history_->push(new TPresenceCommand(*this, {element}, true, QStringLiteral("Hinzufügen")));
}

// Searches the visible part of the surface for a grid position where the size fits without
// touching another instrument's gap. If there is none, the first grid position is returned, even
// though something lies there.
QPoint TEditPanel::FreeSpot(QSize size, const TMXElement* except) const {
  QRect area = VisibleArea ? VisibleArea() : FSurface->rect();
  if (area.isEmpty()) area = FSurface->rect();
  const int step = gridStep_, gap = gridStep_;
  // What is in the way: every other instrument there, with a gap around it.
  std::vector<QRect> taken;
  for (const TEditComp* c : EditComponentsList) {
    if (!c->AttachedControl || c->AttachedControl == except) continue;
    const QRect r = c->AttachedControl->geometry().adjusted(-gap, -gap, gap, gap);
    if (r.intersects(area)) taken.push_back(r);
  }
  // The search starts one gap inside the area, rounded up to the grid. With a step of 8 and a left
  // edge at 3, x0 is gridCeil(11, 8) = 16.
  const int x0 = gridCeil(area.left() + gap, step), y0 = gridCeil(area.top() + gap, step);
  // At least one pixel each way, so that an element without a size still has a rectangle to test.
  const int w = std::max(size.width(), 1), h = std::max(size.height(), 1);
  // Row by row, left to right; past whatever is in the way at once.
  for (int y = y0; y + h <= area.bottom() + 1; y += step) {
    for (int x = x0; x + w <= area.right() + 1;) {
      const QRect spot(x, y, w, h);
      const auto hit = std::find_if(taken.begin(), taken.end(), [&spot](const QRect& r) { return r.intersects(spot); });
      if (hit == taken.end()) return spot.topLeft();
      // Jumps to the first grid column behind the obstacle. With a step of 8, an instrument ending
      // at column 49 has a gap up to 57, so the search goes on at 64. The max makes sure x moves
      // on each time, or the loop would not end.
      x = std::max(gridCeil(hit->right() + 1, step), x + step);
    }
  }
  return QPoint(x0, y0);
}

// ---- what the steps ask of the panel ----

std::vector<TMXElement*> TEditPanel::AttachedTo(const TMXElement* element) {
  // Ownership is read from the widget tree: an attached element belongs to the element that is its
  // parent widget.
  std::vector<TMXElement*> owned;
  for (TMXElementBase* b : TMXElementBase::MXElementList.Items)
    if (b->IsAttached)
      if (auto* e = dynamic_cast<TMXElement*>(b); e && e->parentWidget() == element) owned.push_back(e);
  return owned;
}

// Takes an instrument out of sight without deleting it, so that Restore can bring the same object
// back and pointers to it stay valid.
void TEditPanel::Withdraw(TMXElement* element) {
  // The editor lets go of it as it would of a destroyed one.
  if (TMXElement::OnDestroying) TMXElement::OnDestroying(element);
  if (editorElement_ == element) editorElement_ = nullptr;
  if (TEditComp* c = element->EditOwner) {
    forget(c);
    c->hide();
    // Restore makes the picture anew with BmpUpdate.
    c->DropPicture();
  }
  element->hide();
}

void TEditPanel::Restore(const std::vector<TMXElement*>& elements) {
  for (TMXElement* e : elements) {
    e->show();
    TEditComp* c = e->EditOwner;
    if (!c) continue;
    // Elements that were never withdrawn, such as those just pasted, are still listed. A second
    // entry would have them marked and drawn over twice.
    if (std::find(EditComponentsList.begin(), EditComponentsList.end(), c) == EditComponentsList.end())
      EditComponentsList.push_back(c);
    c->BmpUpdate();
    c->show();
  }
  // Only once all are listed again, as Restack looks up each picture's neighbour in
  // EditComponentsList.
  Restack(elements);
}

// Brings the stacking of the widgets and of their pictures in line with the list, where a later
// entry lies further in front. Only the moved elements are restacked; the others keep their order
// among themselves.
void TEditPanel::Restack(const std::vector<TMXElement*>& moved) {
  sortPictures();
  std::unordered_map<const TMXElementBase*, size_t> at;
  const auto& items = TMXElementBase::MXElementList.Items;
  for (size_t i = 0; i < items.size(); ++i) at[items[i]] = i;
  std::vector<TMXElement*> order;
  for (TMXElement* e : moved)
    if (at.count(e)) order.push_back(e);
  // From the last in the list down: each goes beneath its successor, which
  // stands in its place already.
  std::sort(order.begin(), order.end(), [&at](TMXElement* a, TMXElement* b) { return at[a] > at[b]; });
  // With A B C D in the list and B and C moved, C goes beneath D first and B beneath C next. The
  // other way round, B would be placed by a C that has yet to move.
  for (TMXElement* e : order) {
    TMXElement* next = nullptr;
    // Looks for the next unattached element with the same parent, because stackUnder works only
    // between sibling widgets. If none follows, the element belongs on top.
    for (size_t i = at[e] + 1; i < items.size() && !next; ++i)
      if (auto* n = dynamic_cast<TMXElement*>(items[i]); n && !n->IsAttached && n->parentWidget() == e->parentWidget())
        next = n;
    if (next)
      e->stackUnder(next);
    else
      e->raise();
    // The picture is a widget of its own and is placed separately, beneath the next one in
    // EditComponentsList. This relies on sortPictures having run above.
    if (TEditComp* c = e->EditOwner) {
      const auto it = std::find(EditComponentsList.begin(), EditComponentsList.end(), c);
      if (it != EditComponentsList.end() && it + 1 != EditComponentsList.end())
        c->stackUnder(*(it + 1));
      else
        c->raise();
    }
  }
  // raise() above may have put an instrument or picture over these, so they are brought back to
  // the front last.
  band_->raise();
  RaiseSurface();
}

void TEditPanel::ShowStep(const std::vector<TMXElement*>& touched) {
  markOnly(touched);
  if (Marked.size() == 1)
    showProperties(Marked.front()->AttachedControl);
  else
    hideProperties();
}

void TEditPanel::SettingsApplied(TMXElement* element) { TEEListing::Refresh(element); }

// Turns a value written through the property editor into an undo step by comparing snapshots.
// Writes made during a step, or to an element other than the one being edited, are not recorded.
void TEditPanel::PropertyWritten(TMXElementBase* written) {
  if (inStep_ || !written) return;
  auto* e = dynamic_cast<TMXElement*>(written);
  if (!e || e != editorElement_) return;
  TSettings after = TakeSettings(e);
  if (after == editorBefore_) return;  // the same value again (a dialog cancelled)
  TSettings before = std::move(editorBefore_);
  // The new state becomes the starting point for the next edit. Changing 5 to 7 and then to 9
  // gives two steps, 5 to 7 and 7 to 9. It is copied here because `after` is moved into the
  // command below.
  editorBefore_ = after;
  FlagScope step(inStep_);
  history_->push(
      new TSettingsCommand(*this, {{e, std::move(before), std::move(after)}}, QStringLiteral("Eigenschaft ändern")));
}

// ---- the context menu ----

void TEditPanel::openMenu(const QPoint& globalPos, const QPoint& at, bool onInstrument) {
  if (menu_) menu_->close();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto add = [&](const QString& text, QKeySequence shortcut, bool enabled, std::function<void()> command) {
    QAction* a = menu->addAction(text);
    if (!shortcut.isEmpty()) {
      a->setShortcut(shortcut);
      a->setShortcutVisibleInContextMenu(true);
    }
    a->setEnabled(enabled);
    // The panel is the connection's context, so the command is not called once the panel is gone.
    connect(a, &QAction::triggered, this, std::move(command));
    return a;
  };
  const bool any = !Marked.empty();
  // The point is captured by value: the menu is still open after this method has returned, when
  // the reference would no longer hold.
  const auto paste = [this, at] { Paste(at); };
  if (onInstrument) {
    add(QStringLiteral("Ausschneiden"), keys(Qt::CTRL | Qt::Key_X), any, [this] { CutMarked(); });
    add(QStringLiteral("Kopieren"), keys(Qt::CTRL | Qt::Key_C), any, [this] { CopyMarked(); });
    add(QStringLiteral("Einfügen"), keys(Qt::CTRL | Qt::Key_V), true, paste);
    add(QStringLiteral("Duplizieren"), keys(Qt::CTRL | Qt::Key_D), any, [this] { DuplicateMarked(); });
    add(QStringLiteral("Löschen"), QKeySequence(Qt::Key_Delete), any, [this] { DeleteMarked(); });
    menu->addSeparator();
    add(QStringLiteral("In den Vordergrund"), {}, any, [this] { BringToFront(); });
    add(QStringLiteral("In den Hintergrund"), {}, any, [this] { SendToBack(); });
    if (Marked.size() >= 2) {
      menu->addSeparator();
      add(QStringLiteral("Links ausrichten"), {}, true, [this] { AlignMarked(TAlign::Left); });
      add(QStringLiteral("Rechts ausrichten"), {}, true, [this] { AlignMarked(TAlign::Right); });
      add(QStringLiteral("Oben ausrichten"), {}, true, [this] { AlignMarked(TAlign::Top); });
      add(QStringLiteral("Unten ausrichten"), {}, true, [this] { AlignMarked(TAlign::Bottom); });
      add(QStringLiteral("Gleiche Breite"), {}, true, [this] { SameWidth(); });
      add(QStringLiteral("Gleiche Höhe"), {}, true, [this] { SameHeight(); });
    }
  } else {
    // Enabled whatever the clipboard holds; Paste itself reports when there are no instruments in
    // it.
    add(QStringLiteral("Einfügen"), keys(Qt::CTRL | Qt::Key_V), true, paste);
    add(QStringLiteral("Alles auswählen"), keys(Qt::CTRL | Qt::Key_A), !EditComponentsList.empty(),
        [this] { SelectAll(); });
    menu->addSeparator();
    add(QStringLiteral("Rückgängig"), keys(Qt::CTRL | Qt::Key_Z), history_->canUndo(), [this] { Undo(); });
    add(QStringLiteral("Wiederholen"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), history_->canRedo(),
        [this] { Redo(); });
    menu->addSeparator();
    QAction* grid = menu->addAction(QStringLiteral("Raster"));
    grid->setCheckable(true);
    // Set before connecting, so that showing the present state does not call SetGridOn.
    grid->setChecked(gridOn_);
    connect(grid, &QAction::toggled, this, [this](bool on) { SetGridOn(on); });
  }
  menu_ = menu;
  // popup returns at once, unlike exec. The commands run later from the event loop, and the menu
  // deletes itself on closing.
  menu->popup(globalPos);
}
