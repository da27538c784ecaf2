// A snoozed notice come due again: its first line says for how long it was snoozed, and the rest
// reads as the notice would at the new moment, worked out from the event it carries.
#include "app/desktopnotices.h"

#include "events/event.h"

#include <QTest>

class TestDesktopNotices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TZ", "UTC"); }

    void snoozedText_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 minutes, still ahead")
            << 5 << QTime(10, 5)
            << QStringLiteral("Snoozed for 5 minutes\n10 minutes advanced notification\nMarch, 5th 10:15 AM - Dentist");
        QTest::newRow("an hour, begun meanwhile")
            << 60 << QTime(11, 0)
            << QStringLiteral("Snoozed for 1 hour\n45 minutes ago\nMarch, 5th 10:15 AM - Dentist");
    }

    void snoozedText()
    {
        QFETCH(int, minutes);
        QFETCH(QTime, now);
        QFETCH(QString, text);
        const Event event(2024, 3, 5, QStringLiteral("Dentist"), 10, 15);
        const QDate day(2024, 3, 5);
        const DesktopNotice notice{7, event.encode(), QDateTime(day, QTime(10, 0)).toMSecsSinceEpoch(),
                                   QStringLiteral("15 minutes advanced notification\nMarch, 5th 10:15 AM - Dentist")};
        QCOMPARE(::snoozedText(notice, minutes, QDateTime(day, now)), text);
    }
};

QTEST_MAIN(TestDesktopNotices)
#include "tst_desktopnotices.moc"
