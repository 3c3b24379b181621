/*
 * Converts colours, measures text, scales images, paints widget trees and builds regions from
 * rectangles. BmpResample scales in two passes, rows through ZeilenResample and then columns
 * through SpaltenResample; both hand their line to resampleLine, which gathers weighted input in a
 * TRealRGB and empties it once per output pixel. The painting and region helpers work
 * independently of that.
 */
#include "instruments/DrawHelpers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

QColor ToQColor(TColor c, const QColor& fallback) {
  // A set top byte means no colour of its own. Otherwise red sits in the lowest byte: 0x00FF8000
  // gives red 0, green 128, blue 255.
  if (c & 0xFF000000u) return fallback;
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) | (static_cast<TColor>(c.blue()) << 16);
}

// Qt measures text without a scratch bitmap; nothing to prepare.
void HelperInit() {}

int32_t LabelWidth(const QString& text, const QFont& font) { return QFontMetrics(font).horizontalAdvance(text); }

// Measured on a fixed sample with a capital and a descender, so the height depends on the font and
// not on the text shown.
int32_t LabelHeight(const QFont& font) { return QFontMetrics(font).boundingRect(QStringLiteral("Qg")).height(); }

TColor ScaleColorBrightness(TColor in, double scaling) {
  // The fraction is cut off, not rounded: 255 at 0.5 gives 127. A scaling from 0 to 1 keeps each
  // channel within its byte.
  const auto scale = [scaling](TColor component) { return static_cast<TColor>(static_cast<double>(component) * scaling); };
  const TColor r = scale(in & 0xFF), g = scale((in >> 8) & 0xFF), b = scale((in >> 16) & 0xFF);
  return (r & 0xFF) + 256 * (g & 0xFF) + 65536 * (b & 0xFF);
}

void SelfAPlusBTimesC(TRealRGB& a, TColor b, double factor) {
  a.RD += static_cast<double>(b & 0xFF) * factor;
  a.GN += static_cast<double>((b >> 8) & 0xFF) * factor;
  a.BL += static_cast<double>((b >> 16) & 0xFF) * factor;
}

TColor ReadAndReset(TRealRGB& acc) {
  // nearbyint rounds halves to even in the default rounding mode.
  const auto low8 = [](double v) { return static_cast<TColor>(static_cast<int64_t>(std::nearbyint(v)) & 0xFF); };
  const TColor c = low8(acc.RD) + 256 * low8(acc.GN) + 65536 * low8(acc.BL);
  // Emptied here so that the next output pixel starts from zero.
  acc = TRealRGB{};
  return c;
}

namespace {
TColor pixel(const QImage& img, int x, int y) { return FromQColor(QColor::fromRgb(img.pixel(x, y))); }
void setPixel(QImage& img, int x, int y, TColor c) { img.setPixel(x, y, ToQColor(c).rgb()); }

// The box filter along one line: inDim input pixels into outDim output
// pixels; read(i) and write(i, c) address the line.
template <class Read, class Write>
void resampleLine(int inDim, int outDim, Read read, Write write) {
  if (inDim == 0 || outDim == 0) return;
  // Starts the line black, so that each output pixel has a defined value even if rounding keeps
  // the loop from reaching it.
  for (int i = 0; i < outDim; ++i) write(i, 0);
  // Input pixels per output pixel; the weights of one output pixel add up to 1. For 3 into 2 the
  // ratio is 1.5: output 0 takes 2/3 of input 0 and 1/3 of input 1, output 1 takes 1/3 of input 1
  // and 2/3 of input 2.
  const double ratio = static_cast<double>(inDim) / static_cast<double>(outDim);
  double lastBorder = 0.0;
  double nextBorder = ratio;
  int xx = 1;
  int xn = 0;
  TRealRGB acc;
  while (xx <= inDim) {
    if (nextBorder >= xx) {
      SelfAPlusBTimesC(acc, read(xx - 1), (xx - lastBorder) / ratio);
      lastBorder = xx;
      // The output pixel ends on this input border too. The tolerance absorbs the error of adding
      // up ratio: with nextBorder a hair above inDim, the last output pixel would otherwise never
      // be written.
      if (nextBorder - xx < 0.000001) {
        const TColor c = ReadAndReset(acc);
        if (xn < outDim) write(xn, c);
        nextBorder += ratio;
        ++xn;
      }
      ++xx;
    } else {
      // The output border cuts through this input pixel. xx stays put, so the rest of the pixel
      // goes to the next output pixel, or to several when enlarging.
      SelfAPlusBTimesC(acc, read(xx - 1), (nextBorder - lastBorder) / ratio);
      lastBorder = nextBorder;
      nextBorder += ratio;
      const TColor c = ReadAndReset(acc);
      if (xn < outDim) write(xn, c);
      ++xn;
    }
  }
}
}  // namespace

void ZeilenResample(const QImage& in, QImage& out, int yy) {
  resampleLine(
      in.width(), out.width(), [&](int x) { return pixel(in, x, yy); },
      [&](int x, TColor c) { setPixel(out, x, yy, c); });
}

void SpaltenResample(const QImage& in, QImage& out, int xx) {
  resampleLine(
      in.height(), out.height(), [&](int y) { return pixel(in, xx, y); },
      [&](int y, TColor c) { setPixel(out, xx, y, c); });
}

void BmpResample(const QImage& in, QImage& out) {
  if (in.isNull() || out.isNull()) return;
  // Already has the new width but still the old height, so each pass changes one direction only.
  QImage temp(out.width(), in.height(), QImage::Format_RGB32);
  for (int yy = 0; yy < in.height(); ++yy) ZeilenResample(in, temp, yy);
  for (int xx = 0; xx < out.width(); ++xx) SpaltenResample(temp, out, xx);
}

// Through the alpha channel rather than a mask bitmap: which bit of a mask
// is opaque is easily taken the wrong way round.
QImage WithTransparentColour(const QImage& image, TColor transparent) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ToQColor(transparent).rgb() & 0xFFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    // The alpha byte is left out of the comparison, and pixels that do not match become fully
    // opaque even if they were see-through before.
    for (int x = 0; x < out.width(); ++x) row[x] = (row[x] & 0xFFFFFF) == key ? 0 : (row[x] | 0xFF000000u);
  }
  return out;
}

void SetVisibleInOne(QWidget* parent, bool visible) {
  if (!parent) return;
  const bool wasShown = parent->isVisible();
  parent->setVisible(visible);
  // Goes on only when the parent has really just appeared; under a hidden ancestor it is still
  // invisible and there is nothing to repaint.
  if (wasShown || !parent->isVisible()) return;
  // Posted repaint requests of any widget are dropped here, so the whole
  // window is repainted once instead: nothing that asked is missed.
  QCoreApplication::removePostedEvents(nullptr, QEvent::UpdateLater);
  parent->window()->update();
}

void PaintWidgetTree(QWidget* widget, QPainter& p, const QRect& area) {
  const auto* self = dynamic_cast<const TSelfPainting*>(widget);
  if (!self) {
    widget->render(&p, area.topLeft(), QRegion(area), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return;
  }
  p.save();
  // Undone before the children are painted; each self-painting child sets a clip for its own part.
  p.setClipRect(area, Qt::IntersectClip);
  self->PaintOn(p, area);
  p.restore();
  for (QObject* o : widget->children()) {  // in stacking order, bottom first
    auto* child = qobject_cast<QWidget*>(o);
    // isHidden rather than !isVisible, so a tree whose window is not on screen can still be
    // painted.
    if (!child || child->isHidden() || child->isWindow()) continue;
    // The child's share in its own coordinates: area (10,10) sized 50x50 and a child at (40,40)
    // sized 30x30 give (0,0) sized 20x20.
    const QRect part = area.intersected(child->geometry()).translated(-child->pos());
    if (part.isEmpty()) continue;
    p.save();
    p.translate(child->pos());
    PaintWidgetTree(child, p, part);
    p.restore();
  }
}

QRegion JoinRects(std::vector<QRect>& rects) {
  rects.erase(std::remove_if(rects.begin(), rects.end(), [](const QRect& r) { return r.isEmpty(); }), rects.end());
  if (rects.empty()) return QRegion();
  std::sort(rects.begin(), rects.end(),
            [](const QRect& a, const QRect& b) { return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left(); });
  // Swept from the top, band by band between the rectangles' edges: each
  // band's spans merged, a band like the one above it joined to it. That is
  // the form a region keeps itself in, handed over whole.
  std::vector<int> edges;
  edges.reserve(2 * rects.size());
  for (const QRect& r : rects) {
    edges.push_back(r.top());
    // QRect's bottom is inclusive, so one is added to get the edge: top 0 and height 10 give the
    // edges 0 and 10. Spans treat right() the same way.
    edges.push_back(r.bottom() + 1);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<QRect> banded;
  std::vector<size_t> active;
  std::vector<std::pair<int, int>> spans, above;
  size_t next = 0, aboveStart = 0;
  int aboveEnd = 0;
  // Two 10x10 squares at (0,0) and (5,5) have the edges 0, 5, 10, 15 and give three bands,
  // spanning x 0 to 10, 0 to 15 and 5 to 15.
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    const int y0 = edges[k], y1 = edges[k + 1];
    while (next < rects.size() && rects[next].top() <= y0) active.push_back(next++);
    active.erase(std::remove_if(active.begin(), active.end(), [&](size_t i) { return rects[i].bottom() < y0; }),
                 active.end());
    // A gap between rectangles leaves aboveEnd behind, so the band after it is not joined across
    // the gap.
    if (active.empty()) continue;
    spans.clear();
    for (const size_t i : active) spans.emplace_back(rects[i].left(), rects[i].right() + 1);
    std::sort(spans.begin(), spans.end());
    size_t merged = 0;
    for (size_t i = 1; i < spans.size(); ++i) {
      // Touching spans merge as well: 0 to 10 and 10 to 20 become 0 to 20.
      if (spans[i].first <= spans[merged].second)
        spans[merged].second = std::max(spans[merged].second, spans[i].second);
      else
        spans[++merged] = spans[i];
    }
    spans.resize(merged + 1);
    if (aboveEnd == y0 && spans == above) {
      for (size_t i = aboveStart; i < banded.size(); ++i) banded[i].setBottom(y1 - 1);
    } else {
      aboveStart = banded.size();
      for (const auto& [x0, x1] : spans) banded.emplace_back(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
      // Keeps this band's spans for comparison with the next; spans is cleared before it is filled
      // again.
      std::swap(above, spans);
    }
    aboveEnd = y1;
  }
  QRegion region;
  region.setRects(banded.data(), static_cast<int>(banded.size()));
  return region;
}
