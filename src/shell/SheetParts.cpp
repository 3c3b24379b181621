/*
 * Builds the parts of the settings pages at fixed pixel positions, without layouts. Each widget
 * made here gets a parent, which deletes it with its other children. Colours are set through
 * palettes. MakeSettingsPanel names its lower line so that SetPanelHeight can find it again later.
 */
#include "shell/SheetParts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "instruments/DrawHelpers.h"

namespace sheetparts {

// Without auto-fill a plain child widget lets its parent's ground show through, and the Window
// colour has no effect.
void SetBackground(QWidget* w, TColor c) {
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, ToQColor(c));
  w->setPalette(pal);
}

QLabel* Label(QWidget* parent, int x, int y, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->adjustSize();
  l->move(x, y);
  return l;
}

QWidget* SettingsPanel(QWidget* page, int x, const QString& title, int height) {
  auto* panel = new QWidget(page);
  MakeSettingsPanel(panel, x, title, 232, height);
  return panel;
}

void MakeSettingsPanel(QWidget* panel, int x, const QString& title, int width, int height) {
  panel->setGeometry(x, 0, width, height);
  SetBackground(panel, PanelColour);
  for (int y : {0, height - 1}) {
    auto* edge = new QWidget(panel);
    edge->setGeometry(0, y, width, 1);
    SetBackground(edge, GreyColour);
    if (y > 0) edge->setObjectName(QStringLiteral("bottomEdge"));
  }
  QLabel* t = Label(panel, 16, 8, title);
  QFont f = t->font();
  f.setBold(true);
  t->setFont(f);
  // Label measured the text in the regular font; the bold title is wider and would be cut off.
  t->adjustSize();
}

void SetPanelHeight(QWidget* panel, int height) {
  panel->resize(panel->width(), height);
  // A panel without a line of that name is only resized.
  if (auto* edge = panel->findChild<QWidget*>(QStringLiteral("bottomEdge"), Qt::FindDirectChildrenOnly))
    edge->move(0, height - 1);
}

QComboBox* ComboBox(QWidget* panel, int y, bool editable, const QStringList& items) {
  auto* c = new QComboBox(panel);
  c->setGeometry(96, y, 128, 28);
  c->setEditable(editable);
  if (editable) c->setInsertPolicy(QComboBox::NoInsert);
  c->addItems(items);
  return c;
}

QLineEdit* LineEdit(QWidget* panel, int y) {
  auto* e = new QLineEdit(panel);
  e->setGeometry(96, y, 128, 28);
  return e;
}

// A red ground 2 pixels wider than the field (or its combo box) on each
// side, under it. (A style sheet on the field would lose the window's font
// once it is taken away again.)
QWidget* RefusalFrame(QWidget* field) {
  auto* frame = new QWidget(field->parentWidget());
  // Copied once: a field at 96, 48 of 128 by 28 gets a frame at 94, 46 of 132 by 32, which does
  // not follow if the field moves later.
  frame->setGeometry(field->geometry().adjusted(-2, -2, 2, 2));
  SetBackground(frame, RefusedColour);
  frame->stackUnder(field);
  frame->hide();
  return frame;
}

QLabel* MessageLabel(QWidget* panel, int top) {
  auto* l = new QLabel(panel);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The height starts at 0, so a text stays invisible until the label is given room.
  l->setGeometry(16, top, 200, 0);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, ToQColor(RefusedColour));
  l->setPalette(pal);
  return l;
}

}  // namespace sheetparts
