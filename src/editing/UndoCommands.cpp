/*
 * Replays panel changes for a QUndoStack, whose push calls redo at once although the change has
 * usually been made already; pushed_ lets that first redo pass without applying it again. Removal
 * is the exception: its first redo does the taking out. Later calls apply the stored state, pass
 * over elements that are gone, and hand the touched ones to the panel through showStep.
 */
#include "editing/UndoCommands.h"

#include <algorithm>

#include "editing/EditPanel.h"
#include "instruments/MXElement.h"
#include "project/ProjectState.h"

namespace {
// Gives -1 for an element that is not in the list.
int listIndex(const TMXElementBase* e) {
  const auto& items = TMXElementBase::MXElementList.Items;
  const auto it = std::find(items.begin(), items.end(), e);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}
}  // namespace

void TPanelCommand::showStep(const std::vector<TMXElement*>& touched) {
  if (pushed_) panel_.ShowStep(touched);
}

// ---- instruments come or go ----

TPresenceCommand::TPresenceCommand(TEditPanel& panel, const std::vector<TMXElement*>& elements, bool insert,
                                   const QString& text)
    : TPanelCommand(panel, text), insert_(insert) {
  // Elements outside the list are skipped. The indices are taken while nothing has been removed
  // yet, so each is a place in the full list.
  for (TMXElement* e : elements) {
    const int at = listIndex(e);
    if (at < 0) continue;
    elements_.emplace_back(e);
    places_.push_back({e, at});
    for (TMXElement* owned : TEditPanel::AttachedTo(e)) places_.push_back({owned, listIndex(owned)});
  }
  // putBack relies on this order: with 2 and 5 taken out of six elements, place 5 exists again
  // only once 2 is filled.
  std::sort(places_.begin(), places_.end(), [](const TPlace& a, const TPlace& b) { return a.Index < b.Index; });
}

TPresenceCommand::~TPresenceCommand() {
  // While the instruments are on the panel they are not the command's to destroy; out_ alone
  // decides this.
  if (!out_) return;
  // Off the panel for good: the instruments (and with them the elements
  // they own) go now.
  for (const QPointer<TMXElement>& e : elements_)
    if (e) DestroyElement(e.data());
}

std::vector<TMXElement*> TPresenceCommand::present() const {
  std::vector<TMXElement*> v;
  for (const QPointer<TMXElement>& e : elements_)
    if (e && !e->Detached()) v.push_back(e.data());
  return v;
}

void TPresenceCommand::takeOut() {
  if (out_) return;
  // Withdraw gets the instruments only, Detach also the elements they own.
  for (const QPointer<TMXElement>& e : elements_)
    if (e) panel_.Withdraw(e.data());
  for (const TPlace& p : places_)
    if (p.Element) p.Element->Detach();
  out_ = true;
}

// Ascending: each goes back where it stood among those before it, which
// are all back already.
void TPresenceCommand::putBack() {
  if (!out_) return;
  for (const TPlace& p : places_)
    if (p.Element) p.Element->Reattach(p.Index);
  out_ = false;
  // Runs after the loop, when every surviving element is back in the list.
  TMXElementBase::DefineScreenUpdates();
  panel_.Restore(present());
}

void TPresenceCommand::redo() {
  if (insert_) {
    if (pushed_) putBack();  // the first time, the instruments are there already
  } else {
    takeOut();
  }
  showStep(present());
  pushed_ = true;
}

void TPresenceCommand::undo() {
  if (insert_)
    takeOut();
  else
    putBack();
  showStep(present());
}

// ---- settings ----

TSettingsCommand::TSettingsCommand(TEditPanel& panel, std::vector<TItem> items, const QString& text, int mergeId,
                                   uint64_t run)
    : TPanelCommand(panel, text), items_(std::move(items)), mergeId_(mergeId), run_(run) {}

// An element deleted meanwhile is left out of both the settings and the marks.
void TSettingsCommand::apply(bool after) {
  std::vector<TMXElement*> touched;
  for (const TItem& item : items_) {
    if (!item.Element) continue;
    ApplySettings(item.Element.data(), after ? item.After : item.Before);
    panel_.SettingsApplied(item.Element.data());
    touched.push_back(item.Element.data());
  }
  showStep(touched);
}

void TSettingsCommand::redo() {
  if (pushed_) apply(true);  // the first time, the change was made before the push
  pushed_ = true;
}

void TSettingsCommand::undo() { apply(false); }

// The stack passes the newly pushed step here after that step's own redo. Both must name the same
// elements in the same order.
bool TSettingsCommand::mergeWith(const QUndoCommand* other) {
  const auto* next = dynamic_cast<const TSettingsCommand*>(other);
  if (!next || next->mergeId_ != mergeId_ || next->run_ != run_ || next->items_.size() != items_.size()) return false;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Element != next->items_[i].Element) return false;
  bool changed = false;
  // Before stays and only After is taken over: moves from 10 to 11 and from 11 to 12 become one
  // step from 10 to 12.
  for (size_t i = 0; i < items_.size(); ++i) {
    items_[i].After = next->items_[i].After;
    changed = changed || items_[i].Before != items_[i].After;
  }
  // Back where the run started: no step at all.
  if (!changed) setObsolete(true);
  return true;
}

// ---- order ----

namespace {
// A QPointer turns null when its object is deleted, so a stored order may outlive its elements.
std::vector<QPointer<TMXElement>> guarded(const std::vector<TMXElement*>& v) {
  return {v.begin(), v.end()};
}
}  // namespace

TOrderCommand::TOrderCommand(TEditPanel& panel, std::vector<TMXElement*> before, std::vector<TMXElement*> after,
                             std::vector<TMXElement*> moved, const QString& text)
    : TPanelCommand(panel, text), before_(guarded(before)), after_(guarded(after)), moved_(guarded(moved)) {}

// Only a new order of the very elements the list holds now.
void TOrderCommand::apply(const std::vector<QPointer<TMXElement>>& order) {
  auto& items = TMXElementBase::MXElementList.Items;
  std::vector<TMXElementBase*> next;
  next.reserve(order.size());
  for (const QPointer<TMXElement>& e : order)
    if (e && !e->Detached()) next.push_back(e.data());
  // Sorted copies compare the contents regardless of order: C, A, B may replace A, B, C, but once
  // D has joined the list nothing is changed.
  std::vector<TMXElementBase*> a = items, b = next;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) return;
  items = next;
  TMXElementBase::DefineScreenUpdates();
  TProjectState::Touched();
  std::vector<TMXElement*> moved;
  for (const QPointer<TMXElement>& e : moved_)
    if (e) moved.push_back(e.data());
  panel_.Restack(moved);
  showStep(moved);
}

void TOrderCommand::redo() {
  if (pushed_) apply(after_);
  pushed_ = true;
}

void TOrderCommand::undo() { apply(before_); }
