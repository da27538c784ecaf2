// Contrast ratios of colours and the lighter or darker text colour that reaches enough of it.
#include "calendar/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// The contrast WCAG 2 asks of body text (level AA).
constexpr double ReadableContrast = 4.5;

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QColor &background)
{
    return background.toHsl().lightness() < 128;
}

QColor readableOn(const QColor &designed, const QColor &background)
{
    if (!isDark(background) || contrastRatio(designed, background) >= ReadableContrast)
        return designed;
    const QColor hsl = designed.toHsl();
    // Lightness moves in small steps, and the first that reads well keeps the most of the
    // colour's depth; lighter than needed would glare on a dark cell.
    for (const int step : {4, -4}) {
        for (int lightness = hsl.lightness(); lightness >= 0 && lightness <= 255; lightness += step) {
            const QColor candidate = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness);
            if (contrastRatio(candidate, background) >= ReadableContrast)
                return candidate;
        }
        const QColor end = step > 0 ? QColor(Qt::white) : QColor(Qt::black);
        if (contrastRatio(end, background) >= ReadableContrast)
            return end;
    }
    return designed; // not reached: black or white reads on every background
}
