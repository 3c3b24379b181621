/*
 * Draws a row of tabs from images made in advance and reports which one is chosen. Init() reads
 * TabWidth and TabCaption, so both are filled before it; it places the tabs, renders each in its
 * two looks and selects FTabIndex without calling OnChange. Afterwards a click or SetTabIndex()
 * puts the old tab back, stores the new index, enlarges the new tab and then calls OnChange.
 * Painting just copies a finished image.
 */
#include "shell/TabBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "instruments/DrawHelpers.h"

namespace {
const QColor kLine = ToQColor(0x8F8F8F);

void drawCentredCaption(QPainter& p, const QString& caption, int w, int h) {
  const QFontMetrics fm(p.font());
  const int x = (w - fm.horizontalAdvance(caption)) / 2;
  const int y = (h - fm.height()) / 2;
  p.setPen(Qt::black);
  p.drawText(x, y + fm.ascent(), caption);
}
}  // namespace

TTabElement::TTabElement(QWidget* parent) : QWidget(parent) {}

// Must run while the tab has its unselected size: the second image is made 4 pixels larger each
// way, which is the geometry SelectTab() gives. A tab without a size keeps the images it has.
void TTabElement::BitmapInit() {
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  Bitmap = QImage(w, h, QImage::Format_RGB32);
  {
    QPainter p(&Bitmap);
    p.setFont(font());
    p.setPen(kLine);
    p.setBrush(Qt::white);
    p.drawRect(0, 0, w - 1, h - 1);
    for (int y = 2; y <= 10 && y <= h - 2; ++y) {
      const int g = 245 - 3 * (y - 2);
      p.setPen(QColor(g, g, g));
      p.drawLine(1, y, w - 2, y);
    }
    // The lower gradient runs from 220 at y = 11 to 205 at y = h - 2, where y - 11 equals h - 13.
    // At h = 13 that divisor is zero, so the step is left out.
    if (h - 13 != 0) {
      for (int y = 11; y <= h - 2; ++y) {
        const int g = 220 + (-15 * (y - 11)) / (h - 13);  // C++ division truncates toward zero
        p.setPen(QColor(g, g, g));
        p.drawLine(1, y, w - 2, y);
      }
    }
    drawCentredCaption(p, TabCaption, w, h);
  }
  Bitmap2 = QImage(w + 4, h + 4, QImage::Format_RGB32);
  Bitmap2.fill(Qt::white);
  {
    QPainter p(&Bitmap2);
    p.setFont(font());
    p.setPen(kLine);
    p.drawLine(0, 0, 0, h + 3);
    p.drawLine(0, 0, w + 3, 0);
    p.drawLine(w + 3, 0, w + 3, h + 3);
    drawCentredCaption(p, TabCaption, w + 4, h + 4);
  }
}

void TTabElement::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Selected ? Bitmap2 : Bitmap);
}

void TTabElement::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnMouseDown) OnMouseDown(this);
}

TTabBar::TTabBar(QWidget* parent, int tabQty)
    : QWidget(parent), TabWidth(static_cast<size_t>(tabQty), 100), TabLeft(static_cast<size_t>(tabQty), 0), TabQty(tabQty) {
  for (int i = 0; i < tabQty; ++i) {
    TabElement.push_back(new TTabElement(this));
    TabCaption << QString();
  }
}

void TTabBar::setColor(TColor c) {
  color_ = c;
  BitmapInit();
  update();
}

void TTabBar::Init() {
  BitmapInit();
  // With the default widths of 100 the tabs start at 2, 103, 204: one free pixel between
  // neighbours.
  for (int i = 0; i < TabQty; ++i) TabLeft[i] = i == 0 ? 2 : TabLeft[i - 1] + TabWidth[i - 1] + 1;
  for (int i = 0; i < TabQty; ++i) {
    TTabElement* tab = TabElement[i];
    tab->ID = i;
    tab->TabCaption = TabCaption.value(i);
    tab->OnMouseDown = [this](TTabElement* t) { TabMouseDown(t); };
    tab->Selected = false;
    tab->setGeometry(TabLeft[i], 4, TabWidth[i], height() - 4);
    tab->BitmapInit();
    tab->show();
  }
  if (FTabIndex >= 0 && FTabIndex < TabQty) SelectTab(FTabIndex);
}

void TTabBar::SelectTab(int index) {
  TTabElement* tab = TabElement[index];
  tab->hide();
  tab->Selected = true;
  tab->setGeometry(TabLeft[index] - 2, 0, TabWidth[index] + 4, height());
  // The enlarged tab covers one pixel column of each neighbour, so it has to lie above them.
  tab->raise();
  tab->show();
}

void TTabBar::UnselectTab(int index) {
  TTabElement* tab = TabElement[index];
  tab->hide();
  tab->Selected = false;
  tab->setGeometry(TabLeft[index], 4, TabWidth[index], height() - 4);
  tab->show();
}

void TTabBar::SetTabIndex(int index) {
  // Setting the current index again still calls OnChange; a click on the selected tab does not.
  if (index < 0 || index >= TabQty) return;
  UnselectTab(FTabIndex);
  FTabIndex = index;
  SelectTab(index);
  if (OnChange) OnChange(this);
}

void TTabBar::TabMouseDown(TTabElement* tab) {
  if (tab->ID == FTabIndex) return;
  UnselectTab(FTabIndex);
  FTabIndex = tab->ID;
  SelectTab(FTabIndex);
  if (OnChange) OnChange(this);
}

void TTabBar::BitmapInit() {
  if (width() <= 0 || height() <= 0) return;
  Bitmap = QImage(width(), height(), QImage::Format_RGB32);
  Bitmap.fill(ToQColor(color_));
  QPainter p(&Bitmap);
  p.setPen(kLine);
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

void TTabBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Bitmap);
}

void TTabBar::resizeEvent(QResizeEvent*) { BitmapInit(); }
