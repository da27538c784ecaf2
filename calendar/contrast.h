// Colours measured against their background as WCAG 2 measures contrast, and a text colour
// kept readable on dark colour schemes.
#pragma once

#include <QColor>

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white), as WCAG 2
// defines it from their relative luminance. Alpha is ignored.
double contrastRatio(const QColor &a, const QColor &b);

// Whether background is a dark colour: its HSL lightness is below the middle.
bool isDark(const QColor &background);

// The colour in which to draw text that the design gives the colour designed, on background. On
// a light background that is designed itself. On a dark one it is designed too where designed's
// contrast against the background reaches 4.5; else it is the nearest lighter colour of the same
// hue and saturation that reaches 4.5, or, on a grey so near the middle that no lighter one does,
// the nearest darker one (black and white included, one of which always reaches it).
QColor readableOn(const QColor &designed, const QColor &background);
