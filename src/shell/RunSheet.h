#pragma once
// The sheet that carries the instrument panel. ScrollBox1 is the panel on
// which every instrument sits; it scrolls when instruments lie beyond the
// visible area.

#include <QScrollArea>
#include <QWidget>

#include "link/Convert.h"

// The scroll box's content: instruments are placed on it by position; it
// grows to hold them all.
class TRunPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TRunPanel(QWidget* parent = nullptr);
  void setColor(TColor c);
  TColor color() const { return color_; }
  // Fits the panel to the viewport and to every instrument on it.
  void fitContents();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void childChanged(QWidget* child);
  // The panel's ground: where no shown instrument lies. Instruments paint
  // every pixel of their own, so the ground is not painted beneath them
  // (a tick that repaints the panel would paint it twice). Made again after
  // an instrument moves, resizes, shows or hides.
  const QRegion& ground();

  TColor color_ = 0xE9DCD1;
  bool fitPending_ = false;
  QRegion ground_;
  bool groundStale_ = true;
};

class TRunSheet : public QWidget {
  Q_OBJECT
 public:
  explicit TRunSheet(QWidget* parent = nullptr);

  QScrollArea* ScrollArea;
  TRunPanel* ScrollBox1;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};
