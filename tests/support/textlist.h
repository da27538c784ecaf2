// Lists of texts written as plain literals, for tests that compare what a widget shows.
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// Each literal read as UTF-8, the encoding of the sources.
inline QStringList textList(std::initializer_list<const char *> texts)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}
