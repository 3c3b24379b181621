#pragma once
// The row of tabs that chooses the sheet, drawn by our code: unselected tabs
// with a grey gradient, the selected tab white, 4 pixels wider and higher,
// opening into the area below.

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "link/Convert.h"

class TTabElement : public QWidget {
  Q_OBJECT
 public:
  explicit TTabElement(QWidget* parent);
  void BitmapInit();

  int ID = 0;
  bool Selected = false;
  QString TabCaption;
  QImage Bitmap;   // unselected look
  QImage Bitmap2;  // selected look
  std::function<void(TTabElement*)> OnMouseDown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

class TTabBar : public QWidget {
  Q_OBJECT
 public:
  TTabBar(QWidget* parent, int tabQty);

  void Init();
  void SetTabIndex(int index);
  int TabIndex() const { return FTabIndex; }
  void setColor(TColor c);

  std::vector<TTabElement*> TabElement;
  std::vector<int> TabWidth;
  QStringList TabCaption;
  std::vector<int> TabLeft;
  std::function<void(TTabBar*)> OnChange;
  int FTabIndex = 0;
  const int TabQty;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BitmapInit();
  void SelectTab(int index);
  void UnselectTab(int index);
  void TabMouseDown(TTabElement* tab);

  TColor color_ = 0xC0C0C0;
  QImage Bitmap;
};
