#pragma once
// Pictures of the main window's buttons, drawn by our code: the toolbar
// (new, open, save as, save, about), the delete button, and the pictures of
// the serial and UDP port kinds (port boxes and the interface page's
// buttons; the MQTT broker's picture is drawn with its box).

#include <QImage>

enum class TIcon { New, Open, SaveAs, Save, About, Delete };
enum class TPortKind { Serial, UdpRecv, UdpSend };

class QPainter;

// The icon on a transparent background, size x size pixels.
QImage DrawIcon(TIcon icon, int size);

// The picture of a port kind in a 44 x 12 box at the painter's origin: a
// plug for the serial line, a wave with an arrow into (receive) or out of
// (send) the computer for UDP.
void PaintPortPicture(QPainter& p, TPortKind kind);
// The same picture `scale` times as large, on a transparent background.
QImage DrawPortPicture(TPortKind kind, int scale = 1);
