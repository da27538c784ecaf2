// Colours measured against their background as WCAG 2 measures contrast, and a text colour
// kept readable on dark colour schemes.
#pragma once

#include <QColor>

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white), as WCAG 2
// defines it from their relative luminance. Alpha is ignored.
double contrastRatio(const QColor &a, const QColor &b);

// Whether background is a dark colour: its HSL lightness is below the middle.
bool isDark(const QColor &background);

// The colour to draw text meant to be designed on background: designed itself on a light
// background, as the design chose it. On a dark one, designed where its contrast against the
// background reaches 4.5; else the nearest lighter colour of the same hue and saturation that
// reaches it, or, on a grey so near the middle that none does, the nearest darker one (black
// and white included, one of which always reaches it).
QColor readableOn(const QColor &designed, const QColor &background);
