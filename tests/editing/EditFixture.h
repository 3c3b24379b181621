#pragma once
// The whole application in edit mode, as the user sees it: a window large
// enough for a panel, active (so that the window's shortcuts reach their
// commands), and helpers that act through window positions and the
// keyboard's focus as a user does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <string>
#include <vector>

#include "editing/EditPanel.h"
#include "editing/PropertyEditor.h"
#include "instruments/MXElement.h"
#include "project/FileLoad.h"
#include "shell/RunSheet.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

// A drag with keys held throughout (Alt: off the grid): the moves carry
// them too, as the window system's do.
inline void UserDragHolding(QWidget* aim, QPoint local, QPoint delta, Qt::KeyboardModifiers mods) {
  QWidget* window = aim->window();
  const QPoint start = WindowPos(aim, local);
  QWidget* grab = UserPress(aim, local, mods);
  const int steps = std::max({std::abs(delta.x()), std::abs(delta.y()), 1});
  for (int i = 1; i <= steps; ++i) {
    const QPoint at = grab->mapFrom(window, start + QPoint(delta.x() * i / steps, delta.y() * i / steps));
    QMouseEvent move(QEvent::MouseMove, at, grab->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(grab, &move);
  }
  QTest::mouseRelease(grab, Qt::LeftButton, mods, grab->mapFrom(window, start + delta));
}

class EditFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    form->resize(1280, 800);
    QApplication::setActiveWindow(form);
    panel = shell->EditPanel;
    settle();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // A key as the keyboard gives it: to the widget with the focus.
  void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form, key, mods);
    settle();
  }
  void undo() { press(Qt::Key_Z, Qt::ControlModifier); }
  void redo() { press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

  // A click on an add button: the instrument it made.
  TMXElement* addWith(QPushButton* button) {
    UserClick(button);
    settle();
    TMXElement* made = nullptr;
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (!e->IsAttached) made = dynamic_cast<TMXElement*>(e);
    return made;
  }
  // Moves an instrument without the history (a test's arrangement).
  static void place(TMXElement* e, int x, int y) {
    e->SetMultiChange(true);
    e->SetLeft(x);
    e->SetTop(y);
    e->SetMultiChange(false);
  }
  void click(TMXElement* e, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    UserClick(e, QPoint(6, 6), mods);
    settle();
  }
  void drag(TMXElement* e, QPoint delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    UserDrag(e, QPoint(6, 6), delta, mods);
    settle();
  }
  // A right click at `local` of `aim`: the edit mode's menu, open.
  QMenu* menuAt(QWidget* aim, QPoint local) {
    UserClick(aim, local, Qt::NoModifier, Qt::RightButton);
    settle();
    return panel->ContextMenu();
  }
  static QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) texts << a->text();
    return texts;
  }
  // Clicks the menu's entry as the user does.
  void choose(QMenu* menu, const QString& text) {
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
      if (a->text() != text) continue;
      ASSERT_TRUE(a->isEnabled()) << text.toStdString();
      UserClick(menu, menu->actionGeometry(a).center());
      settle();
      return;
    }
    FAIL() << "no entry " << text.toStdString();
  }
  // Types into a field and confirms with Enter.
  void type(QLineEdit* field, const QString& text) {
    UserClick(field, QPoint(5, field->height() / 2));
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
  }
  // The "Name" field of the editor's listing for this kind.
  static QLineEdit* nameField(int kind) {
    for (TEEEintrag* row : TEEListing::EETable[static_cast<size_t>(kind)]->EEZeilenListe) {
      const auto labels = row->findChildren<QLabel*>();
      for (QLabel* l : labels)
        if (l->text() == "Name") return row->findChild<QLineEdit*>();
    }
    return nullptr;
  }
  static std::string projectText() {
    bool ok = false;
    return TFileLoad::SaveProjectText(ok, true);
  }
  static std::vector<TMXElementBase*> list() { return TMXElementBase::MXElementList.Items; }
  static std::vector<TMXElement*> instruments() {
    std::vector<TMXElement*> v;
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (!e->IsAttached)
        if (auto* w = dynamic_cast<TMXElement*>(e)) v.push_back(w);
    return v;
  }
  std::vector<TMXElement*> marked() const {
    std::vector<TMXElement*> v;
    for (TEditComp* c : panel->MarkedPictures()) v.push_back(c->AttachedControl);
    return v;
  }
  bool editorShows(const TMXElement* e) const {
    return form->PanelProperties->isVisible() && TEEListing::LoadedMXElement == e;
  }
  void removeAll() {
    for (TMXElement* e : instruments()) DestroyElement(e);
    panel->ClearHistory();
    TProjectState::MarkSaved();
  }

  TEditPanel* panel = nullptr;
};
