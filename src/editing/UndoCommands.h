#pragma once
// The steps of the edit history (Qt's undo framework). Every change the
// edit mode makes to the panel is one of three kinds:
//  - instruments come or go (adding, pasting, duplicating, deleting,
//    cutting): the instruments that go are kept alive, off every list and
//    hidden, so that undoing puts back the very same objects, with every
//    setting, their recorded values and the hidden curve elements they own,
//    at their places in MXElementList;
//  - settings change (moving, resizing, aligning, a property-editor field):
//    a snapshot of each instrument's settings before and after;
//  - the order changes (front, back): MXElementList before and after.
// Commands refer to instruments through QPointer: one deleted by other
// means (a test, "Neu") is passed over.

#include <QPointer>
#include <QString>
#include <QUndoCommand>
#include <cstdint>
#include <vector>

#include "editing/InstrumentText.h"

class TEditPanel;
class TMXElement;

// Merge ids: a run of arrow presses is one step.
inline constexpr int kArrowMoveId = 1;

class TPanelCommand : public QUndoCommand {
 public:
  TPanelCommand(TEditPanel& panel, const QString& text) : QUndoCommand(text), panel_(panel) {}

 protected:
  // Marks what the step touched, once it was undone or done again (the
  // first doing leaves the marks as the user set them).
  void showStep(const std::vector<TMXElement*>& touched);
  TEditPanel& panel_;
  bool pushed_ = false;  // redo ran once: the change had been made before the push
};

// Instruments come (insert) or go (remove).
class TPresenceCommand : public TPanelCommand {
 public:
  // `elements`: instruments on the panel now (their hidden elements go
  // with them).
  TPresenceCommand(TEditPanel& panel, const std::vector<TMXElement*>& elements, bool insert, const QString& text);
  ~TPresenceCommand() override;
  void redo() override;
  void undo() override;

 private:
  void takeOut();
  void putBack();
  std::vector<TMXElement*> present() const;

  struct TPlace {
    QPointer<TMXElement> Element;
    int Index;
  };
  std::vector<QPointer<TMXElement>> elements_;  // the instruments, not their hidden elements
  std::vector<TPlace> places_;                  // every element with its index, ascending
  bool insert_;
  bool out_ = false;  // off the panel now: the command owns them
};

// Settings of instruments before and after a change.
class TSettingsCommand : public TPanelCommand {
 public:
  struct TItem {
    QPointer<TMXElement> Element;
    TSettings Before;
    TSettings After;
  };
  // `mergeId` -1: never merged; otherwise consecutive steps of one run
  // (same id, same run, same instruments) merge into one.
  TSettingsCommand(TEditPanel& panel, std::vector<TItem> items, const QString& text, int mergeId = -1,
                   uint64_t run = 0);
  void redo() override;
  void undo() override;
  int id() const override { return mergeId_; }
  bool mergeWith(const QUndoCommand* other) override;

 private:
  void apply(bool after);
  std::vector<TItem> items_;
  int mergeId_;
  uint64_t run_;
};

// MXElementList in another order (front, back).
class TOrderCommand : public TPanelCommand {
 public:
  // `before` and `after` hold every element of MXElementList; `moved` the
  // instruments whose place among their siblings changed.
  TOrderCommand(TEditPanel& panel, std::vector<TMXElement*> before, std::vector<TMXElement*> after,
                std::vector<TMXElement*> moved, const QString& text);
  void redo() override;
  void undo() override;

 private:
  void apply(const std::vector<QPointer<TMXElement>>& order);
  std::vector<QPointer<TMXElement>> before_, after_, moved_;
};
