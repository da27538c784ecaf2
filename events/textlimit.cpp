// The bound on an event's text and the cut at a character boundary that keeps to it.
#include "events/textlimit.h"

#include <QTextBoundaryFinder>

namespace {

// The UTF-8 length of one UTF-16 unit's share: a surrogate pair is 4 bytes, 2 each.
qsizetype utf8Bytes(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    if (QChar::isSurrogate(u))
        return 2;
    return 3;
}

} // namespace

bool exceedsEventText(const QString &text)
{
    // Every UTF-16 unit is at least one byte and at most three.
    if (text.size() <= LongestEventText / 3)
        return false;
    if (text.size() > LongestEventText)
        return true;
    qsizetype bytes = 0;
    for (const QChar c : text)
        bytes += utf8Bytes(c);
    return bytes > LongestEventText;
}

QString boundedEventText(const QString &text)
{
    if (!exceedsEventText(text))
        return text;
    qsizetype fits = 0;
    for (qsizetype bytes = 0; fits < text.size(); ++fits) {
        bytes += utf8Bytes(text[fits]);
        if (bytes > LongestEventText)
            break;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(fits);
    if (!characters.isAtBoundary())
        fits = qMax<qsizetype>(0, characters.toPreviousBoundary());
    return text.left(fits);
}
