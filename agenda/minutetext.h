// A moment as the agenda prints it, "2026-12-25 09:30", written digit by digit: the toolkit's
// formatted toString parses its format again for every call, which was a quarter of the time
// of a week's agenda of 10,000 events.
#pragma once

#include <QDateTime>
#include <QString>

// Appends the moment's date and time of day to line as "yyyy-MM-dd HH:mm".
void appendMinuteText(QString &line, const QDateTime &moment);
