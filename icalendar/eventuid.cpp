// The UIDs stored events leave the program with: the kept one, else one derived from the event.
#include "icalendar/eventuid.h"

#include <QCryptographicHash>

QByteArray derivedEventUid(const Event &event)
{
    // Made only of characters that may also name a file, as the sync folder names its items by
    // their UIDs; the id tells apart two events stored alike.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("velmorin event " + QByteArray::number(event.key()) + '\n');
    hash.addData(event.encode());
    return "velmorin-" + hash.result().left(16).toHex();
}

QByteArray eventUid(const Event &event, const KeptUids &kept)
{
    const QByteArray uid = kept.uidOf(event.key());
    return uid.isEmpty() ? derivedEventUid(event) : uid;
}
