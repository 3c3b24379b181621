/*
 * Paints the button icons and port pictures from plain shapes, so no image files are needed and
 * they can be drawn at different sizes. Two coordinate systems are in use: DrawIcon scales a 100 x
 * 100 grid to the wanted size, while PaintPortPicture draws in a 44 x 12 box at the painter's
 * origin and leaves scaling to its caller. PortPicture turns a name into a kind and goes through
 * DrawPortPicture to the same painting code. Shapes are laid down back to front, so the order of
 * the draw calls decides what covers what.
 */
#include "shell/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
const QColor kInk(0x40, 0x40, 0x48);
const QColor kPaper(0xFA, 0xFA, 0xFA);
const QColor kFolder(0xE8, 0xB8, 0x4A);
const QColor kFolderDark(0xC8, 0x94, 0x2C);
const QColor kDisk(0x3A, 0x6E, 0xA8);
const QColor kBlue(0x2F, 0x6F, 0xBF);

// Drawn on a 100 x 100 design grid, scaled to the requested size.
void page(QPainter& p) {
  QPainterPath path;
  path.moveTo(22, 8);
  path.lineTo(62, 8);
  path.lineTo(80, 26);
  path.lineTo(80, 92);
  path.lineTo(22, 92);
  path.closeSubpath();
  p.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kPaper);
  p.drawPath(path);
  // The fold: an open line is not filled, so it only closes the cut corner between (62, 8) and
  // (80, 26) to a triangle.
  p.drawPolyline(QPolygonF({QPointF(62, 8), QPointF(62, 26), QPointF(80, 26)}));
}

// Leaves its last pen and brush in the painter; whoever draws on top sets their own, as SaveAs
// does.
void disk(QPainter& p) {
  p.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kDisk);
  QPainterPath body;
  body.moveTo(10, 10);
  body.lineTo(76, 10);
  body.lineTo(90, 24);
  body.lineTo(90, 90);
  body.lineTo(10, 90);
  body.closeSubpath();
  p.drawPath(body);
  p.setBrush(kPaper);
  p.drawRect(QRectF(26, 10, 42, 26));
  p.setBrush(QColor(0xE0, 0xE6, 0xEE));
  p.drawRect(QRectF(22, 54, 56, 36));
  p.setBrush(kInk);
  p.drawRect(QRectF(54, 14, 8, 18));
}

}  // namespace

// The size must be positive: with 0 the image is null and cannot be painted on.
QImage DrawIcon(TIcon icon, int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; without the fill they would show around the icon.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Pen widths scale too: at size 32 the factor is 0.32 and a line of 5 becomes 1.6 pixels wide.
  p.scale(size / 100.0, size / 100.0);
  switch (icon) {
    case TIcon::New:
      page(p);
      // The plus is centred on the page: 51 is the middle of 22 and 80, and both strokes reach 14
      // from (51, 62).
      p.setPen(QPen(QColor(0x3C, 0xA0, 0x50), 9, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(51, 48), QPointF(51, 76));
      p.drawLine(QPointF(37, 62), QPointF(65, 62));
      break;
    case TIcon::Open:
      p.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(kFolderDark);
      p.drawPolygon(QPolygonF({QPointF(8, 20), QPointF(38, 20), QPointF(46, 30), QPointF(86, 30), QPointF(86, 84),
                               QPointF(8, 84)}));
      // The lighter front shares its two lower corners with the dark back and covers most of it,
      // leaving the tab and a rim in view.
      p.setBrush(kFolder);
      p.drawPolygon(QPolygonF({QPointF(8, 84), QPointF(22, 44), QPointF(96, 44), QPointF(86, 84)}));
      break;
    case TIcon::Save:
      disk(p);
      break;
    case TIcon::SaveAs:
      disk(p);
      p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(QColor(0xF2, 0xC0, 0x3C));
      p.drawPolygon(QPolygonF({QPointF(52, 92), QPointF(56, 76), QPointF(90, 42), QPointF(98, 50), QPointF(64, 84)}));
      break;
    case TIcon::About:
      p.setPen(QPen(kInk, 5));
      p.setBrush(kBlue);
      p.drawEllipse(QPointF(50, 50), 42, 42);
      // Without this the white dot and bar would get the ring's dark outline.
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(50, 28), 7, 7);
      p.drawRoundedRect(QRectF(43, 42, 14, 38), 4, 4);
      break;
    case TIcon::Delete:
      p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 14, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(24, 24), QPointF(76, 76));
      p.drawLine(QPointF(76, 24), QPointF(24, 76));
      break;
  }
  return img;
}

// Pen, brush and render hint are restored at the end, so a caller can paint on with its own
// settings.
void PaintPortPicture(QPainter& p, TPortKind kind) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (kind == TPortKind::Serial) {
    // A D-sub plug seen from the front: the body and its two rows of pins.
    QPainterPath body;
    body.moveTo(2.5, 1.5);
    body.lineTo(41.5, 1.5);
    body.lineTo(37.5, 10.5);
    body.lineTo(6.5, 10.5);
    body.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(0xB0, 0xB8, 0xC4));
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // Both rows are centred on x = 22: five pins from 10 to 34 and, half a step in, four from 13
    // to 31.
    for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(10 + i * 6, 4.5), 1.2, 1.2);
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(13 + i * 6, 7.8), 1.2, 1.2);
  } else if (kind == TPortKind::Replay) {
    // A tape's two reels and, beside them, the play sign.
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(0xB0, 0xB8, 0xC4));
    p.drawRoundedRect(QRectF(1.5, 1.5, 25, 9), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 6), 2.6, 2.6);
    p.drawEllipse(QPointF(20, 6), 2.6, 2.6);
    p.setBrush(QColor(0x3C, 0xA0, 0x50));
    p.drawPolygon(QPolygonF({QPointF(31, 1.5), QPointF(42, 6), QPointF(31, 10.5)}));
  } else if (kind == TPortKind::Mqtt) {
    // The broker as a hub with its clients on spokes, left and right.
    const QColor ink(0x40, 0x40, 0x48);
    const QPointF hub(22, 6);
    const QPointF clients[] = {{4, 2.5}, {4, 9.5}, {11, 6}, {33, 6}, {40, 2.5}, {40, 9.5}};
    p.setPen(QPen(ink, 1, Qt::SolidLine, Qt::RoundCap));
    // Spokes first, then the circles over their ends. Between a near client and the hub 4.7 units
    // of line stay visible: from 12.8 to 17.5 on the left.
    for (const QPointF& c : clients) p.drawLine(hub, c);
    p.setBrush(QColor(0x3C, 0xA0, 0x50));
    for (const QPointF& c : clients) p.drawEllipse(c, 1.8, 1.8);
    p.setBrush(QColor(0xE0, 0x8A, 0x1E));
    p.drawEllipse(hub, 4.5, 4.5);
  } else {
    // Both UDP kinds land here, and so would a new kind without a branch of its own, drawn as
    // receiving.
    const bool outgoing = kind == TPortKind::UdpSend;
    QPainterPath wave;
    wave.moveTo(1, 6);
    // One full sine period from x = 1 to 23. y grows downwards, so the minus makes the wave rise
    // first: y is 2 at x = 6.5 and 10 at x = 17.5. Steps of 0.5 are exact in binary, so the end
    // point 23 is reached.
    for (double x = 1; x <= 23; x += 0.5) wave.lineTo(x, 6 - 4 * std::sin((x - 1) / 22.0 * 2 * M_PI));
    p.setPen(QPen(kInk, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    QPolygonF arrow;
    if (outgoing)
      arrow << QPointF(28, 1.5) << QPointF(42, 6) << QPointF(28, 10.5);
    else
      arrow << QPointF(42, 1.5) << QPointF(28, 6) << QPointF(42, 10.5);
    // The arrow's tip is at x = 42 for sending, away from the wave, and at x = 28 for receiving,
    // towards it.
    p.setPen(QPen(kInk, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(outgoing ? kBlue : QColor(0x3C, 0xA0, 0x50));
    p.drawPolygon(arrow);
  }
  p.restore();
}

QImage DrawPortPicture(TPortKind kind, int scale) {
  // A scale of 2 gives 88 x 24 pixels; the painter is scaled alike, so lines thicken with the
  // picture.
  QImage img(44 * scale, 12 * scale, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.scale(scale, scale);
  PaintPortPicture(p, kind);
  return img;
}

QImage PortPicture(const QString& name) {
  static const struct {
    const char* name;
    TPortKind kind;
  } named[] = {{"44x12_COM", TPortKind::Serial},
               {"44x12_UDPRecv", TPortKind::UdpRecv},
               {"44x12_UDPSend", TPortKind::UdpSend},
               {"44x12_MQTT", TPortKind::Mqtt},
               {"44x12_Replay", TPortKind::Replay}};
  // The comparison is exact, including case. A new port kind needs a row in this table besides its
  // branch in PaintPortPicture.
  for (const auto& n : named)
    if (name == QLatin1String(n.name)) return DrawPortPicture(n.kind);
  return {};
}
