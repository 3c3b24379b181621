/*
 * Draws two fixed pictures pixel by pixel and turns a picture into a square pixmap with one colour
 * made transparent.
 */
#include "instruments/Pictures.h"

#include <cstdlib>

#include "instruments/DrawHelpers.h"

namespace {
constexpr int kSize = 120;

QImage blank() {
  QImage img(kSize, kSize, QImage::Format_RGB32);
  img.fill(ToQColor(PictureBackground));
  return img;
}

// Both ends are painted: 36 to 98 is 63 pixels. Nothing is clipped, so callers must stay within 0
// to 119.
void fill(QImage& img, int x0, int x1, int y0, int y1) {
  const QRgb figure = ToQColor(0x707070).rgb();
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) img.setPixel(x, y, figure);
}

QImage eingang() {
  QImage img = blank();
  fill(img, 36, 98, 40, 50);
  fill(img, 36, 98, 70, 80);
  return img;
}

// Each stroke is 17 pixels wide and slants one pixel per row towards the
// point at row 60.
QImage ausgang4() {
  QImage img = blank();
  for (int y = 31; y <= 89; ++y) {
    // Row 31 starts at 28, row 60 at 57 and row 89 at 28 again; the second stroke then ends at 109
    // at most, inside the picture.
    const int start = 28 + (29 - std::abs(y - 60));
    fill(img, start, start + 16, y, y);
    fill(img, start + 36, start + 36 + 16, y, y);
  }
  return img;
}
}  // namespace

QImage NamedPicture(const QString& name) {
  if (name == QLatin1String("eingang")) return eingang();
  if (name == QLatin1String("ausgang4")) return ausgang4();
  return {};
}

QPixmap ScaledPicture(const QImage& picture, int side, TColor transparent) {
  if (picture.isNull() || side <= 0) return {};
  QImage scaled(side, side, QImage::Format_RGB32);
  // Source and target are both brought to RGB32 before resampling.
  BmpResample(picture.convertToFormat(QImage::Format_RGB32), scaled);
  return QPixmap::fromImage(WithTransparentColour(scaled, transparent));
}
