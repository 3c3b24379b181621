#pragma once
// Pictures of the main window's buttons, drawn by our code: the toolbar
// (new, open, save as, save, about), the delete button and the three port
// kinds.

#include <QImage>

enum class TIcon { New, Open, SaveAs, Save, About, Delete, Serial, UdpRecv, UdpSend };

// The icon on a transparent background, size x size pixels.
QImage DrawIcon(TIcon icon, int size);
