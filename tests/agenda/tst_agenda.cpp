// Agenda: which occurrences of the coming days it lists, in which order, and how a line reads.
#include "agenda/agenda.h"

#include "store/store.h"
#include "support/freshstore.h"

#include <QTest>

namespace {

// Checks agendaOf, agendaLine and storedAgenda by comparing whole lists of printed lines, so a
// missing, extra or misplaced occurrence fails just as a wrong format does. Most tests hand events
// and a fixed moment straight to agendaOf. The last one saves its events in a fresh store and
// takes agendaOf over the same events as the expected result for storedAgenda.
Event noticed(Event event, std::initializer_list<int> notices)
{
    for (const int n : notices)
        event.addNotify(n);
    return event;
}

QStringList linesOf(const std::vector<AgendaEntry> &entries)
{
    QStringList lines;
    for (const AgendaEntry &entry : entries)
        lines << agendaLine(entry);
    return lines;
}

} // namespace

class TestAgenda : public QObject
{
    Q_OBJECT
private slots:
    void listsTheComingOccurrencesInTimeOrder();
    void oneDayEndsAtTheSameMinuteTomorrow();
    void linesAreOneLineEach();
    // Qt Test does not run a slot ending in _data as a test: it calls it first to fill the rows,
    // then runs the test of the same name once for each row.
    void theStoredAgendaSkipsOnlyEventsOfOtherDays_data();
    void theStoredAgendaSkipsOnlyEventsOfOtherDays();
};

void TestAgenda::listsTheComingOccurrencesInTimeOrder()
{
    // Friday 25 December 2026, 10:00.
    const QDateTime now(QDate(2026, 12, 25), QTime(10, 0, 42));
    // The span runs from 25 December 10:00, the 42 seconds ignored, up to but not including 1
    // January 10:00. That is why the weekly Friday review appears once: its next turn falls
    // exactly on the end. Events of the same minute keep their order in this list, and the one at
    // hour 24 is left out.
    const std::vector<Event> events = {
        Event(DayName(5), QStringLiteral("Friday review"), 10, 0), // now's minute: still coming
        Event(2026, 12, 25, QStringLiteral("Breakfast"), 9, 59),   // just gone
        noticed(Event(12, 31, QStringLiteral("New Year's Eve"), 20, 0), {60, 1440}),
        Event(26, QStringLiteral("Rent"), 8, 0),
        Event(DayName(1), 1, QStringLiteral("First Monday"), 9, 0), // 4 January: too late
        Event(2026, 12, 26, QStringLiteral("Same minute as rent, listed after it"), 8, 0),
        Event(2027, 1, 1, QStringLiteral("Last minute of the span"), 9, 59),
        Event(2027, 1, 1, QStringLiteral("First minute after it"), 10, 0),
        Event(2026, 12, 27, QStringLiteral("Damaged"), 24, 0),
    };
    QCOMPARE(linesOf(agendaOf(events, now, 7)),
             (QStringList{
                 QStringLiteral("Fri 2026-12-25 10:00  Friday review"),
                 QStringLiteral("Sat 2026-12-26 08:00  Rent"),
                 QStringLiteral("Sat 2026-12-26 08:00  Same minute as rent, listed after it"),
                 QStringLiteral("Thu 2026-12-31 20:00  New Year's Eve  (notices 2026-12-31 19:00, 2026-12-30 20:00)"),
                 QStringLiteral("Fri 2027-01-01 09:59  Last minute of the span"),
             }));
}

void TestAgenda::oneDayEndsAtTheSameMinuteTomorrow()
{
    // One day from here ends on 1 March at 23:30, so the Monday events at 23:29 and 23:31 lie on
    // either side of the end.
    const QDateTime now(QDate(2027, 2, 28), QTime(23, 30));
    const std::vector<Event> events = {Event(29, QStringLiteral("29th"), 0, 0), Event(1, QStringLiteral("1st"), 0, 0),
                                       Event(DayName(1), QStringLiteral("Monday"), 23, 29),
                                       Event(DayName(1), QStringLiteral("Monday late"), 23, 31)};
    // 2027 has no 29 February; 1 March is a Monday.
    QCOMPARE(linesOf(agendaOf(events, now, 1)), (QStringList{QStringLiteral("Mon 2027-03-01 00:00  1st"),
                                                             QStringLiteral("Mon 2027-03-01 23:29  Monday")}));
}

void TestAgenda::linesAreOneLineEach()
{
    const QDateTime now(QDate(2027, 6, 1), QTime(8, 0));
    // The line feed and the CR LF pair each become a single space. A notice of 0 minutes falls on
    // the event's own time, and a lone one is printed with "notice" instead of "notices".
    const std::vector<Event> events = {noticed(Event(2027, 6, 1, QStringLiteral("Two\nlines\r\nhere"), 9, 5), {0})};
    QCOMPARE(linesOf(agendaOf(events, now, 1)),
             QStringList{QStringLiteral("Tue 2027-06-01 09:05  Two lines here  (notice 2027-06-01 09:05)")});
}

// The tests need no window, so the main function makes no GUI application.
QTEST_GUILESS_MAIN(TestAgenda)
#include "tst_agenda.moc"

void TestAgenda::theStoredAgendaSkipsOnlyEventsOfOtherDays_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("days");
    // Ends on 4 January 2027 at 12:00, so one-time and yearly events are needed from both years.
    QTest::newRow("a week over the new year") << QDateTime(QDate(2026, 12, 28), QTime(12, 0)) << 7;
    // The event at 23:59 on this day is in now's own minute, while the yearly one at 00:05 already
    // belongs to 2028.
    QTest::newRow("the last minute of a year") << QDateTime(QDate(2027, 12, 31), QTime(23, 59)) << 1;
    QTest::newRow("over 29 February") << QDateTime(QDate(2028, 2, 27), QTime(8, 0)) << 3;
    // Longer than a year, from 1 March 2026 to 5 April 2027, yet without any 29 February in it.
    QTest::newRow("more than a year") << QDateTime(QDate(2026, 3, 1), QTime(0, 0)) << 400;
}

void TestAgenda::theStoredAgendaSkipsOnlyEventsOfOtherDays()
{
    // The store's agenda decodes only what may fall on the asked days; it must list exactly what
    // the agenda of every event lists.
    QFETCH(QDateTime, now);
    QFETCH(int, days);
    FreshStore store;
    QVERIFY(store.open());
    std::vector<Event> events = {
        Event(2026, 12, 31, QStringLiteral("Once, on the last day of 2026"), 23, 0),
        Event(2027, 1, 1, QStringLiteral("Once, on the first of 2027"), 0, 0),
        Event(2027, 12, 31, QStringLiteral("Once, at the end of 2027"), 23, 59),
        Event(2028, 2, 29, QStringLiteral("Once, on a leap day"), 9, 0),
        Event(2, 29, QStringLiteral("Every leap day"), 9, 0),
        Event(1, 1, QStringLiteral("Every new year"), 0, 5),
        Event(6, 15, QStringLiteral("Every midsummer"), 12, 0),
        Event(31, QStringLiteral("Every 31st"), 7, 0),
        Event(DayName(3), QStringLiteral("Every Wednesday"), 18, 0),
        Event(DayName(0), 5, QStringLiteral("Every last Sunday"), 10, 0),
    };
    for (Event &event : events)
        QCOMPARE(event.save(), 0);
    const std::optional<std::vector<AgendaEntry>> stored = storedAgenda(now, days);
    QVERIFY(stored);
    QCOMPARE(linesOf(*stored), linesOf(agendaOf(events, now, days)));
    // Two empty lists would also compare equal, so each row must list something to prove anything.
    QVERIFY(!stored->empty());
    dbResetForTests();
}
