#pragma once
// Drawing helpers shared by the instruments and start-up: text measurement
// for layout, colour conversion and darkening, and an area-averaging image
// scaler for the small button pictures.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <vector>

#include "link/Convert.h"

// 0x00BBGGRR to QColor and back. clDefault (and any value with a top byte)
// stands for the platform's colour, given as fallback.
QColor ToQColor(TColor c, const QColor& fallback = QColor());
TColor FromQColor(const QColor& c);

void HelperInit();
int32_t LabelWidth(const QString& text, const QFont& font);
int32_t LabelHeight(const QFont& font);

TColor ScaleColorBrightness(TColor in, double scaling);

// Colour accumulator of the resampler.
struct TRealRGB {
  double RD = 0.0;
  double GN = 0.0;
  double BL = 0.0;
};
void SelfAPlusBTimesC(TRealRGB& a, TColor b, double factor);
TColor ReadAndReset(TRealRGB& acc);

// Row YY of in, resampled to out's width, into row YY of out (and the same
// along column XX). Both images must be Format_RGB32 or ARGB32.
void ZeilenResample(const QImage& in, QImage& out, int yy);
void SpaltenResample(const QImage& in, QImage& out, int xx);
// Scales the whole of in to the size out already has.
void BmpResample(const QImage& in, QImage& out);

// The image with every pixel of `transparent` see-through (alpha 0) and
// every other pixel opaque.
QImage WithTransparentColour(const QImage& image, TColor transparent);

class QWidget;
class QPainter;
class QRect;

// A widget that paints itself onto any painter, not only in its paint
// event: an instrument's edit picture is painted from it directly.
class TSelfPainting {
 public:
  virtual ~TSelfPainting() = default;
  // Paints `area` (widget coordinates) with the painter's origin at the
  // widget's top left.
  virtual void PaintOn(QPainter& p, const QRect& area) const = 0;
  // True when the widget's paint event is PaintOn on a painter begun on the
  // widget, and nothing else: its panel may then paint it in its stead
  // (TickRepaint). False where PaintOn only draws a likeness.
  virtual bool PaintsAsShown() const { return false; }
  // True when PaintOn(p, area) paints nothing outside `area`: its panel
  // then paints it without a clip.
  virtual bool PaintsWithin(const QRect& /*area*/) const { return false; }
  // True when PaintOn covers every pixel of its area with opaque colour:
  // what lies beneath it need not be painted first.
  virtual bool CoversOpaque() const { return false; }
};

// Paints `area` of the widget and its visible children onto p, origin at
// the widget's top left. Self-painting widgets cost only their own
// painting; any other widget is rendered by Qt, which first walks the
// whole window it belongs to.
void PaintWidgetTree(QWidget* widget, QPainter& p, const QRect& area);

// Shows or hides a widget holding many children. Qt asks for a separate
// repaint of every child shown and weighs each against all its siblings,
// which for thousands of instruments costs seconds; the parent's own
// repaint covers them all, so those requests are dropped for one repaint.
void SetVisibleInOne(QWidget* parent, bool visible);

// The region of many rectangles, built in one sweep from the top: joining a
// thousand one by one into a growing region costs the square of their
// number. Sorts `rects` and drops the empty ones.
QRegion JoinRects(std::vector<QRect>& rects);
