#pragma once
// A flat button that shows a picture: the main window's file and about
// buttons. It lights up under the pointer and darkens while pressed.

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "link/Convert.h"

class TIconButton : public QWidget {
  Q_OBJECT
 public:
  explicit TIconButton(QWidget* parent = nullptr);

  void SetPicture(const QImage& picture);
  void SetAlpha(TColor alpha);
  void setColor(TColor c);
  TColor color() const { return color_; }
  bool lowered() const { return lowered_; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void rescale();

  TColor color_ = 0xC0C0C0;
  TColor ColorBuffer = 0xC0C0C0;
  TColor Color2Buffer = 0xC0C0C0;
  TColor FAlpha = 0xC0C0C0;
  QImage FPicture;
  QPixmap Bmp;
  bool lowered_ = false;
};
