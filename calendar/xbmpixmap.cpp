#include "calendar/xbmpixmap.h"

#include <QImage>

QPixmap xbmPixmap(const unsigned char *bits, int side, const QColor &colour)
{
    const int bytesPerLine = (side + 7) / 8;
    QImage image(bits, side, side, bytesPerLine, QImage::Format_MonoLSB);
    image.setColorTable({qRgba(0, 0, 0, 0), colour.rgba()});
    // Converting copies, so the pixmap does not point into the caller's constant table.
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32));
}
