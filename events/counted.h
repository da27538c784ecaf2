// A count with its noun, singular for one: "1 event", "2 events", "0 notices".
#pragma once

#include <QLatin1String>
#include <QString>

// count and noun, with an "s" unless count is 1 or -1; noun is a plain ASCII word that takes
// an "s" in the plural.
inline QString counted(qint64 count, const char *noun)
{
    const bool one = count == 1 || count == -1;
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun) + (one ? QString() : QStringLiteral("s"));
}
