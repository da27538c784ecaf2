// The layout of an iCalendar text: which components it finds at the top of each calendar, with
// their lines, and which texts it leaves for the whole-file reader.
#include "icalendar/calendarlayout.h"

#include <QTest>

// Two contracts of calendarLayout are pinned here: a well-formed text yields one CalendarText per
// calendar, with its own property lines and its top components, and a text whose nesting is broken
// yields an empty optional. The second test runs once for each row of its _data function.
class TestCalendarLayout : public QObject
{
    Q_OBJECT
private slots:
    void findsTheTopComponentsWithTheirLines();
    void leavesBrokenNestingToTheWholeFileReader_data();
    void leavesBrokenNestingToTheWholeFileReader();
};

void TestCalendarLayout::findsTheTopComponentsWithTheirLines()
{
    const QByteArray text = "\r\n"
                            "BEGIN:VCALENDAR\r\n"
                            "VERSION:2.0\r\n"
                            "PRODID:-//x//y\r\n"
                            " //EN\r\n"
                            "begin:vevent\n"       // line 6: any case, bare LF
                            "SUMMARY:END:VEVENT\n" // a value that reads like an END line
                            "BEGIN:VALARM\r\n"
                            "TRIGGER:-PT5M\r\n"
                            "END:VALARM\r\n"
                            "END:VEVENT\r\n"
                            "BEGIN:VTIME\r\n" // line 12, folded inside its name
                            " ZONE\r\n"
                            "TZID:X\r\n"
                            "END:VTIMEZONE\r\n"
                            "END:VCALENDAR\r\n"
                            "BEGIN:VCALENDAR\r\n" // line 17
                            "BEGIN:VTODO\r\n"
                            "END:VTODO\r\n"
                            "END:VCALENDAR"; // no line break at the end
    const std::optional<std::vector<CalendarText>> layout = calendarLayout(text);
    // A failed check returns from the test here, so the dereferences below never touch an empty
    // optional.
    QVERIFY(layout);
    QCOMPARE(layout->size(), std::size_t(2));
    const CalendarText &first = layout->front();
    // The fold in PRODID stays in the bytes: properties are raw lines, not joined ones.
    QCOMPARE(first.properties, QByteArray("VERSION:2.0\r\nPRODID:-//x//y\r\n //EN\r\n"));
    // Two, not three: the VALARM is nested, so it stays within the text of its VEVENT.
    QCOMPARE(first.components.size(), std::size_t(2));
    // The name is given in upper case, while the text below keeps the lower-case begin line as
    // written.
    QCOMPARE(first.components[0].name, QByteArray("VEVENT"));
    QCOMPARE(first.components[0].line, 6);
    QCOMPARE(
        first.components[0].text.toByteArray(),
        QByteArray("begin:vevent\nSUMMARY:END:VEVENT\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n"));
    // The name is joined across the fold, VTIME plus ZONE, though the text keeps both physical
    // lines.
    QCOMPARE(first.components[1].name, QByteArray("VTIMEZONE"));
    QCOMPARE(first.components[1].line, 12);
    QCOMPARE(first.components[1].text.toByteArray(), QByteArray("BEGIN:VTIME\r\n ZONE\r\nTZID:X\r\nEND:VTIMEZONE\r\n"));
    const CalendarText &second = layout->back();
    QCOMPARE(second.components.size(), std::size_t(1));
    QCOMPARE(second.components[0].name, QByteArray("VTODO"));
    // Line numbers run on through the whole text and do not restart with the second calendar.
    QCOMPARE(second.components[0].line, 18);
}

void TestCalendarLayout::leavesBrokenNestingToTheWholeFileReader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("\r\n");
    QTest::newRow("a component left open") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n");
    QTest::newRow("the calendar left open") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n");
    QTest::newRow("an END of another name")
        << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    QTest::newRow("an END with nothing open") << QByteArray("END:VEVENT\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    QTest::newRow("a component outside every calendar")
        << QByteArray("BEGIN:VEVENT\r\nEND:VEVENT\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    QTest::newRow("text after the calendar") << QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\nSUMMARY:x\r\n");
}

void TestCalendarLayout::leavesBrokenNestingToTheWholeFileReader()
{
    QFETCH(QByteArray, text);
    // Only the empty optional is checked; no reason for the refusal is expected.
    QVERIFY(!calendarLayout(text));
}

QTEST_GUILESS_MAIN(TestCalendarLayout)
#include "tst_calendarlayout.moc"
