#pragma once
// A filled rectangle or circle with an outline drawn inside its bounds: the
// instruments' backgrounds and frames, the LED, the status indicator.

#include <QPainter>
#include <QWidget>

#include "instruments/DrawHelpers.h"
#include "link/Convert.h"

// How a shape looks: fill, outline colour and width. Instruments that draw
// their background themselves keep one of these instead of a child widget.
struct TShapeStyle {
  TColor Brush = 0xFFFFFF;
  TColor Pen = 0x000000;
  int PenWidth = 1;
  bool PenVisible = true;
  TColor brushColor() const { return Brush; }
  TColor penColor() const { return Pen; }
  int penWidth() const { return PenWidth; }
};

// Paints a rectangle or circle filling `bounds`, its outline inside them.
// A rectangle paints nothing outside `within`, when given.
void PaintShape(QPainter& p, const QRect& bounds, const TShapeStyle& style, bool circle,
                const QRect& within = QRect());

class TShape : public QWidget, public TSelfPainting {
  Q_OBJECT
 public:
  enum class Kind { Rectangle, Circle };
  explicit TShape(QWidget* parent = nullptr, Kind kind = Kind::Rectangle);

  void setBrushColor(TColor c);
  void setPenColor(TColor c);
  void setPenWidth(int w);
  void setPenVisible(bool visible);
  TColor brushColor() const { return style_.Brush; }
  TColor penColor() const { return style_.Pen; }
  int penWidth() const { return style_.PenWidth; }
  void PaintOn(QPainter& p, const QRect& area) const override;
  bool PaintsAsShown() const override { return true; }
  bool PaintsWithin(const QRect& area) const override { return area.contains(rect()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  TShapeStyle style_;
};
