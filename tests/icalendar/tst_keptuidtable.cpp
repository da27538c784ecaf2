// Tests of the table of kept UIDs: every UID comes back as it was kept, whatever its shape.
#include "icalendar/keptuidtable.h"

#include <QTest>

class KeptUidTableTest : public QObject
{
    Q_OBJECT

private slots:
    void givesBackWhatItKept();
};

void KeptUidTableTest::givesBackWhatItKept()
{
    // The program's own shape, and near misses of it that are other programs' UIDs to keep as text.
    const QList<QByteArray> uids = {
        "velmorin-0123456789abcdef0123456789abcdef",
        "velmorin-00000000000000000000000000000000",
        "velmorin-ffffffffffffffffffffffffffffffff",
        "velmorin-0123456789ABCDEF0123456789abcdef", // capitals
        "velmorin-0123456789abcdef0123456789abcde",  // a digit short
        "velmorin-0123456789abcdef0123456789abcdef0",
        "velmorin-0123456789abcdef0123456789abcdeg",
        "Velmorin-0123456789abcdef0123456789abcdef",
        "xelmorin-0123456789abcdef0123456789abcdef",
        "3F1C-phone@example.org",
        "https://phone.example/events/abc?x=1",
        QByteArray("velmorin-\0\0", 11),
    };
    // Kept out of id order, with gaps between the ids.
    KeptUids kept;
    for (qsizetype n = uids.size() - 1; n >= 0; --n)
        kept.keep(int(10 * n + 5), uids[n]);
    kept.sortById();
    for (qsizetype n = 0; n < uids.size(); ++n) {
        QCOMPARE(kept.uidOf(int(10 * n + 5)), uids[n]);
        QCOMPARE(kept.uidOf(int(10 * n + 4)), QByteArray());
    }
    QCOMPARE(kept.uidOf(0), QByteArray());
    QCOMPARE(kept.uidOf(1000), QByteArray());
    QCOMPARE(KeptUids().uidOf(5), QByteArray());
}

QTEST_GUILESS_MAIN(KeptUidTableTest)
#include "tst_keptuidtable.moc"
