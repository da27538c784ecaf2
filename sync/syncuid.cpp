// The UIDs the program gives the events it puts into the sync folder.
#include "sync/syncuid.h"

#include <QRandomGenerator>

#include <algorithm>

QByteArray newEventUid()
{
    // The system's random source: two machines that start from the same state still differ.
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return "velmorin-" + QByteArray::number(bits[0], 16).rightJustified(16, '0') +
           QByteArray::number(bits[1], 16).rightJustified(16, '0');
}

bool isPlainUid(const QByteArray &uid)
{
    // 255 bytes is the longest file name; ".ics" takes four of them.
    // A leading dot would hide the file from the folder's readers.
    if (uid.isEmpty() || uid.size() > 251 || uid.front() == '.')
        return false;
    return std::all_of(uid.cbegin(), uid.cend(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '+' || c == '-';
    });
}
