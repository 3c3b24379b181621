#pragma once
// Pictures of the main window's buttons, drawn by our code: the toolbar
// (new, open, save as, save, about), the delete button, and the pictures of
// the port kinds (their boxes and the interface page's add buttons).

#include <QImage>

enum class TIcon { New, Open, SaveAs, Save, About, Delete };
enum class TPortKind { Serial, UdpRecv, UdpSend, Mqtt, Replay };

class QPainter;
class QString;

// The icon on a transparent background, size x size pixels.
QImage DrawIcon(TIcon icon, int size);

// The picture of a port kind in a 44 x 12 box at the painter's origin: a
// plug for the serial line, a wave with an arrow into (receive) or out of
// (send) the computer for UDP, a broker hub with its clients on spokes for
// MQTT, a tape with a play sign for a replay.
void PaintPortPicture(QPainter& p, TPortKind kind);
// The same picture `scale` times as large, on a transparent background.
QImage DrawPortPicture(TPortKind kind, int scale = 1);
// The pictures by the names the port boxes use: "44x12_COM",
// "44x12_UDPRecv", "44x12_UDPSend", "44x12_MQTT" and "44x12_Replay"; a null image for any
// other name.
QImage PortPicture(const QString& name);
