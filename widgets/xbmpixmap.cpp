// X bitmap data turned into pixmaps and icons.
#include "widgets/xbmpixmap.h"

#include <QImage>

namespace {
// The whole device pixel ratios an icon carries a copy for; 3 covers the densest screens sold.
constexpr int LargestWholeScale = 3;
} // namespace

QPixmap xbmPixmap(const unsigned char *bits, int side, const QColor &colour)
{
    const int bytesPerLine = (side + 7) / 8;
    QImage image(bits, side, side, bytesPerLine, QImage::Format_MonoLSB);
    image.setColorTable({qRgba(0, 0, 0, 0), colour.rgba()});
    // Converting copies, so the pixmap does not point into the caller's constant table.
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32));
}

QIcon xbmIcon(const unsigned char *bits, int side, const QColor &colour)
{
    const QPixmap pixmap = xbmPixmap(bits, side, colour);
    QIcon icon(pixmap);
    for (int scale = 2; scale <= LargestWholeScale; ++scale) {
        // Without smoothing every bit becomes a block of whole pixels, edges stay hard.
        QPixmap copy = pixmap.scaled(side * scale, side * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        copy.setDevicePixelRatio(scale);
        icon.addPixmap(copy);
    }
    return icon;
}
