// Tooltips that show texts exactly as the user typed them.
#pragma once

#include <QString>
#include <QStringList>

// A tooltip text that shows lines one under the other, each whole and as written: markup in
// them shows as typed, runs of spaces are kept, and a line wider than the tooltip wraps.
QString plainToolTip(const QStringList &lines);
