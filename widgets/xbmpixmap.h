// Monochrome X bitmap data (least significant bit leftmost) made into pixmaps and icons.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// A square bitmap of side pixels, (side + 7) / 8 bytes a row, as a pixmap whose set bits are
// drawn in colour and whose other pixels are transparent. The pixmap owns a copy of the data.
QPixmap xbmPixmap(const unsigned char *bits, int side, const QColor &colour);

// The same bitmap as an icon of side pixels that stays sharp on scaled screens: besides the
// pixmap above it holds copies for device pixel ratios 2 and 3 in which every bit is a square
// of 2 x 2 or 3 x 3 pixels. At a ratio between (1.5) the toolkit scales a copy when it draws
// it, with soft edges.
QIcon xbmIcon(const unsigned char *bits, int side, const QColor &colour);
