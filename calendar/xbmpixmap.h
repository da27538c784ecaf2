// Monochrome X bitmap data (least significant bit leftmost) made into pixmaps for icons.
#pragma once

#include <QColor>
#include <QPixmap>

// A square bitmap of side pixels, (side + 7) / 8 bytes a row, as a pixmap whose set bits are
// drawn in colour and whose other pixels are transparent. The pixmap owns a copy of the data.
QPixmap xbmPixmap(const unsigned char *bits, int side, const QColor &colour);
