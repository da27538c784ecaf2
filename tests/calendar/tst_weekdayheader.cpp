// Tests of the weekday header: the even division of its extent and the labels it places.
#include "calendar/weekdayheader.h"

#include <QLabel>
#include <QtTest>

// Checks the division first as plain numbers through sliceBoundaries(), then as label geometry in
// a real header. The two tables share the extents 100 and 3, so a change to the rounding rule has
// to be made in both.
class TestWeekdayHeader : public QObject
{
    Q_OBJECT

private slots:
    void slices_data();
    void slices();
    void labels();
    void layout_data();
    void layout();
    void resizeRedividesFromScratch();
};

void TestWeekdayHeader::slices_data()
{
    QTest::addColumn<int>("extent");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QList<int>>("sizes");

    // Every slice gets extent / parts, and the last extent % parts slices get one more. 100 = 7 *
    // 14 + 2, so five slices of 14 are followed by two of 15.
    QTest::newRow("100 over 7, remainder to the last") << 100 << 7 << QList<int>{14, 14, 14, 14, 14, 15, 15};
    QTest::newRow("140 over 7, even") << 140 << 7 << QList<int>{20, 20, 20, 20, 20, 20, 20};
    // 3 / 7 is 0 with remainder 3: four empty slices, then three of one pixel.
    QTest::newRow("3 over 7, smaller than the count") << 3 << 7 << QList<int>{0, 0, 0, 0, 1, 1, 1};
    QTest::newRow("0 over 7, all empty") << 0 << 7 << QList<int>{0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("6 over 7") << 6 << 7 << QList<int>{0, 1, 1, 1, 1, 1, 1};
    QTest::newRow("101 over 5 rows") << 101 << 5 << QList<int>{20, 20, 20, 20, 21};
    QTest::newRow("1 over 1") << 1 << 1 << QList<int>{1};
}

void TestWeekdayHeader::slices()
{
    QFETCH(int, extent);
    QFETCH(int, parts);
    QFETCH(QList<int>, sizes);

    const QList<int> bounds = sliceBoundaries(extent, parts);
    // There is one boundary more than there are slices. The size is checked before anything is
    // indexed, as bounds[i + 1] below reads up to bounds[parts].
    QCOMPARE(bounds.size(), parts + 1);
    QCOMPARE(bounds.first(), 0);
    QCOMPARE(bounds.last(), extent);
    QList<int> actual;
    for (int i = 0; i < parts; ++i)
        actual.append(bounds[i + 1] - bounds[i]);
    QCOMPARE(actual, sizes);
}

void TestWeekdayHeader::labels()
{
    WeekdayHeader header(0);
    const QStringList names{QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                            QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                            QStringLiteral("Saturday")};
    // Counts every QLabel below the header, so an extra one fails even if label(i) never returns
    // it.
    QCOMPARE(header.findChildren<QLabel *>().size(), 7);
    for (int i = 0; i < 7; ++i) {
        QLabel *label = header.label(i);
        QVERIFY(label);
        QCOMPARE(label->parent(), &header);
        QCOMPARE(label->text(), names[i]);
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
    }
    // Indexes just outside 0 to 6 must give null, not wrap round to another day.
    QVERIFY(!header.label(7));
    QVERIFY(!header.label(-1));
}

void TestWeekdayHeader::layout_data()
{
    QTest::addColumn<int>("vertical");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("geometries");

    QTest::newRow("row of width 100") << 0 << QSize(100, 20)
                                      << QList<QRect>{QRect(0, 0, 14, 20),  QRect(14, 0, 14, 20), QRect(28, 0, 14, 20),
                                                      QRect(42, 0, 14, 20), QRect(56, 0, 14, 20), QRect(70, 0, 15, 20),
                                                      QRect(85, 0, 15, 20)};
    // With 1 the same division runs along the height, 14 five times and then 15 twice, while each
    // label keeps the full width of 30.
    QTest::newRow("column of height 100")
        << 1 << QSize(30, 100)
        << QList<QRect>{QRect(0, 0, 30, 14),  QRect(0, 14, 30, 14), QRect(0, 28, 30, 14), QRect(0, 42, 30, 14),
                        QRect(0, 56, 30, 14), QRect(0, 70, 30, 15), QRect(0, 85, 30, 15)};
    // The boundaries are 0, 0, 0, 0, 0, 1, 2, 3, so the first four labels have no width and all
    // sit at x = 0.
    QTest::newRow("row of width 3") << 0 << QSize(3, 10)
                                    << QList<QRect>{QRect(0, 0, 0, 10), QRect(0, 0, 0, 10), QRect(0, 0, 0, 10),
                                                    QRect(0, 0, 0, 10), QRect(0, 0, 1, 10), QRect(1, 0, 1, 10),
                                                    QRect(2, 0, 1, 10)};
}

void TestWeekdayHeader::layout()
{
    QFETCH(int, vertical);
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, geometries);

    WeekdayHeader header(vertical);
    header.resize(size);
    header.show(); // resize events reach a shown widget at once
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    for (int i = 0; i < 7; ++i)
        QCOMPARE(header.label(i)->geometry(), geometries[i]);
}

// The header is shown before it is resized, so each geometry can be read straight after the call.
// Going from 140 to 100 and back shows that no rounding is carried from one size to the next.
void TestWeekdayHeader::resizeRedividesFromScratch()
{
    WeekdayHeader header(0);
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    header.resize(140, 30);
    QCOMPARE(header.label(0)->geometry(), QRect(0, 0, 20, 30));
    QCOMPARE(header.label(6)->geometry(), QRect(120, 0, 20, 30));
    header.resize(100, 12);
    QCOMPARE(header.label(0)->geometry(), QRect(0, 0, 14, 12));
    // Scaling the old width of 20 by 100 / 140 would give 14; a fresh division gives the last
    // label 15.
    QCOMPARE(header.label(6)->geometry(), QRect(85, 0, 15, 12));
    header.resize(140, 30);
    // At width 100 this label began at 70. Scaled by 140 / 100 that would be 98, but 5 * 20 = 100
    // is expected.
    QCOMPARE(header.label(5)->geometry(), QRect(100, 0, 20, 30));
}

QTEST_MAIN(TestWeekdayHeader)
#include "tst_weekdayheader.moc"
