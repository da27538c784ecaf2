// A start that falls on its rule's shape is the first occurrence libical's own search finds.
#include "icalendar/libicalsetup.h"
#include "icalendar/shapedstart.h"

#include <QTest>

// Checks that a date accepted by startFallsOnShape is also the first occurrence libical finds when
// its search starts on that date. Each row's rule text is parsed by libical, turned into a Shape
// by shapeOf and tried on 122 days. Dates the shape turns down are passed over, so the agreement
// is checked in one direction.
class TestShapedStart : public QObject
{
    Q_OBJECT
private slots:
    void agreesWithLibicalsSearch_data();
    void agreesWithLibicalsSearch();
};

void TestShapedStart::agreesWithLibicalsSearch_data()
{
    QTest::addColumn<QByteArray>("rule");
    for (const char *rule :
         {"FREQ=WEEKLY", "FREQ=WEEKLY;BYDAY=TU", "FREQ=MONTHLY", "FREQ=MONTHLY;BYMONTHDAY=31", "FREQ=MONTHLY;BYDAY=2MO",
          "FREQ=MONTHLY;BYDAY=5FR", "FREQ=MONTHLY;BYDAY=SU;BYSETPOS=3", "FREQ=YEARLY",
          "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "FREQ=YEARLY;BYMONTH=1", "FREQ=YEARLY;BYMONTHDAY=15"})
        QTest::newRow(rule) << QByteArray(rule);
}

void TestShapedStart::agreesWithLibicalsSearch()
{
    QFETCH(QByteArray, rule);
    prepareLibical();
    const icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule.constData());
    const std::variant<Shape, QString> shape = shapeOf(recurrence);
    // shapeOf can also give a QString, on which the std::get below would throw.
    QVERIFY(std::holds_alternative<Shape>(shape));
    int matched = 0;
    // A winter over a year's end and a leap day.
    for (QDate date(2027, 12, 1); date <= QDate(2028, 3, 31); date = date.addDays(1)) {
        if (!startFallsOnShape(std::get<Shape>(shape), date))
            continue;
        ++matched;
        // The null time has zero minutes and seconds, so the search starts at 09:00:00.
        icaltimetype start = icaltime_null_time();
        start.year = date.year();
        start.month = date.month();
        start.day = date.day();
        start.hour = 9;
        const FirstOccurrences found = firstOccurrences(recurrence, start);
        QVERIFY2(!found.times.empty(), qPrintable(date.toString(Qt::ISODate)));
        const icaltimetype &first = found.times.front();
        QCOMPARE(QDate(first.year, first.month, first.day), date);
    }
    // Without a match the loop would have compared nothing. The range holds one 29 February, in
    // 2028, for the rule that needs it.
    QVERIFY(matched > 0);
}

QTEST_GUILESS_MAIN(TestShapedStart)
#include "tst_shapedstart.moc"
