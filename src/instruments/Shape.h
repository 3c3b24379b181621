#pragma once
// A filled rectangle or circle with an outline drawn inside its bounds: the
// instruments' backgrounds and frames, the LED, the status indicator.

#include <QWidget>

#include "link/Convert.h"

class TShape : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { Rectangle, Circle };
  explicit TShape(QWidget* parent = nullptr, Kind kind = Kind::Rectangle);

  void setBrushColor(TColor c);
  void setPenColor(TColor c);
  void setPenWidth(int w);
  void setPenVisible(bool visible);
  TColor brushColor() const { return brush_; }
  TColor penColor() const { return pen_; }
  int penWidth() const { return penWidth_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  TColor brush_ = 0xFFFFFF;
  TColor pen_ = 0x000000;
  int penWidth_ = 1;
  bool penVisible_ = true;
};
