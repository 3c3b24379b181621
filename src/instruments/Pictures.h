#pragma once
// The program's named pictures, drawn by our code: "eingang" (an equals
// sign) and "ausgang4" (two chevrons), 120 x 120, figure 0x707070 on the
// background 0xDDDDDD that their users make transparent.

#include <QImage>
#include <QPixmap>
#include <QString>

#include "link/Convert.h"

inline constexpr TColor PictureBackground = 0xDDDDDD;

// A null image for an unknown name.
QImage NamedPicture(const QString& name);

// The picture scaled (area averaging) to side x side, with its background
// made transparent.
QPixmap ScaledPicture(const QImage& picture, int side, TColor transparent = PictureBackground);
