// Export: the file libical reads back without complaint, and whose rules libical expands to the
// very dates the program's own occurrence rule gives, in every zone.
#include "icalendar/calendarexport.h"
#include "localzone.h"

#include <QtTest>

#include <libical/ical.h>

#include <memory>

namespace {

// A fixed moment handed to each export, so that two exports can be compared byte for byte. It
// shows up in the file as DTSTAMP:20261224T183000Z.
const QDateTime Stamp(QDate(2026, 12, 24), QTime(18, 30), Qt::UTC);

// The event as the store gives it back under key.
Event stored(int key, Event event, std::initializer_list<int> notices = {})
{
    // The notices go in before encode(), in the order given, so the record carries them.
    for (const int n : notices)
        event.addNotify(n);
    // The way through the record gives the export an event as read from storage, not one fresh
    // from a constructor. The key is the number that the messages about skipped records name, as
    // in "record 4".
    return Event(key, event.encode());
}

// Owns the component tree libical parsed from a text. Components taken out of the tree still
// belong to it, so the Calendar must outlive them, and copying is off because two owners would
// free the same root. The tests check root before they use it.
struct Calendar
{
    explicit Calendar(const QByteArray &text) : root(icalparser_parse_string(text.constData())) {}
    ~Calendar() { icalcomponent_free(root); }
    Calendar(const Calendar &) = delete;
    Calendar &operator=(const Calendar &) = delete;
    icalcomponent *root;
};

// The dates, first to last, on which the program's rule has the event fall.
QList<QDate> programDates(const Event &event, const QDate &first, const QDate &last)
{
    // A copy, because occursOn() may write the matched date into a recurring event's fields, and
    // the caller's event has to stay as it was.
    Event probe(event);
    QList<QDate> dates;
    // Both first and last are included, as in the filter that the expanded dates go through.
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        // Qt numbers Monday to Sunday as 1 to 7, while the event rule counts from Sunday as 0. The
        // remainder by 7 turns Sunday's 7 into 0 and leaves the other days alone.
        if (probe.occursOn(d.year(), d.month(), d.day(), d.dayOfWeek() % 7))
            dates << d;
    }
    return dates;
}

} // namespace

// Each test sets the time zone with a LocalZone before it exports, because the start times in the
// file depend on the process's zone. The old zone comes back when the test ends, so no test
// depends on the one before it.
class TestCalendarExport : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot of the same name without _data, which then runs once for
    // each row.
    void expandsToTheProgramsDates_data();
    void expandsToTheProgramsDates();
    void passesLibicalsValidator();
    void timesFollowTheLocalZone_data();
    void timesFollowTheLocalZone();
    void noticesBecomeAlarms();
    void sameStoreSameFile();
    void damagedRecordsAreLeftOut();
};

// What a and b mean depends on kind: a weekday alone, a day of the month alone, a weekday and its
// week, or a month and its day. An unused b is 0. Several rows pick dates that some months or
// years lack, such as the 31st, a fifth Friday or 29 February, where two readings of a rule are
// likeliest to part.
void TestCalendarExport::expandsToTheProgramsDates_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");

    // One zone without summer time, one on each side of UTC with it, and one in the southern
    // hemisphere, whose summer time runs across the new year.
    const QList<QByteArray> zones = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney"};
    struct Row
    {
        const char *name;
        int kind, a, b;
    };
    const Row rows[] = {
        {"every Sunday", Event::Weekday, 0, 0},
        {"every Saturday", Event::Weekday, 6, 0},
        {"every month on the 1st", Event::MonthDay, 1, 0},
        {"every month on the 31st", Event::MonthDay, 31, 0},
        {"every month on the 29th", Event::MonthDay, 29, 0},
        {"first Monday of the month", Event::MonthWkday, 1, 1},
        {"fifth Friday of the month", Event::MonthWkday, 5, 5},
        {"fifth Sunday of the month", Event::MonthWkday, 0, 5},
        {"every 29 February", Event::Yearly, 2, 29},
        {"every 31 December", Event::Yearly, 12, 31},
        {"every 1 January", Event::Yearly, 1, 1},
    };
    // Four zones times eleven rules make 44 rows, each run with two times of day.
    for (const QByteArray &zone : zones) {
        for (const Row &row : rows)
            QTest::addRow("%s, %s", row.name, zone.constData()) << zone << row.kind << row.a << row.b;
    }
}

// Sends one recurring event through the export, parses the result with libical, lets libical
// expand the RRULE from DTSTART, and compares the dates with those from programDates(). The two
// sides share no rule code, so an agreement means the written rule says what the program does.
void TestCalendarExport::expandsToTheProgramsDates()
{
    QFETCH(QByteArray, zone);
    QFETCH(int, kind);
    QFETCH(int, a);
    QFETCH(int, b);
    // Has to stand before the export and stay until the end: the zone also decides how Qt turns
    // seconds back into a clock time further down.
    const LocalZone local(zone);
    // Both fall on another UTC day than the local one in some of the zones.
    for (const QTime time : {QTime(0, 30), QTime(23, 45)}) {
        const QString text = QStringLiteral("x");
        // Starts empty because the kind is known only at run time. The argument types choose the
        // constructor: a DayName first means a weekday rule and a plain int a day of the month, so
        // without the DayName cast weekday 1 would become the 1st of each month.
        std::optional<Event> event;
        if (kind == Event::Weekday)
            event.emplace(DayName(a), text, time.hour(), time.minute());
        else if (kind == Event::MonthDay)
            event.emplace(a, text, time.hour(), time.minute());
        else if (kind == Event::MonthWkday)
            event.emplace(DayName(a), b, text, time.hour(), time.minute());
        else
            event.emplace(a, b, text, time.hour(), time.minute());

        const ExportedCalendar exported = exportCalendar({*event}, Stamp);
        QCOMPARE(exported.exported, 1);
        const Calendar calendar(exported.text);
        QVERIFY(calendar.root);
        // Borrowed from the tree that calendar owns, so it is not freed here.
        icalcomponent *vevent = icalcomponent_get_first_component(calendar.root, ICAL_VEVENT_COMPONENT);
        QVERIFY(vevent);
        const icaltimetype start = icalcomponent_get_dtstart(vevent);
        const icalrecurrencetype rule =
            icalproperty_get_rrule(icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY));

        // Two years from the anchor and two years that hold a leap day, far from it.
        const QList<QPair<QDate, QDate>> spans = {{QDate(2000, 1, 1), QDate(2001, 12, 31)},
                                                  {QDate(2027, 1, 1), QDate(2028, 12, 31)}};
        // Collects every date up to the end of the last span. Dates between the two spans have
        // their clock time checked as well, but are not compared with the program's.
        QList<QDate> expanded;
        icalrecur_iterator *it = icalrecur_iterator_new(rule, start);
        // The iterator is null when libical cannot expand the rule, so the test stops before using
        // it.
        QVERIFY(it);
        // The dates come in ascending order, and a null time marks the end of a rule.
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
            const QDate date(t.year, t.month, t.day);
            // A rule without an end would go on yielding dates, so the loop stops after the last
            // day of the last span. This needs the spans to be in order of time.
            if (date > spans.last().second)
                break;
            // The same clock time on every date, across every change of summer time, as another
            // program shows it in the zone the file names.
            t.zone = start.zone;
            // With a zone, libical turns the clock time into seconds and Qt turns them back in the
            // local zone, so a wrong offset shows as another hour or day. In New York's winter,
            // 23:45 is 04:45 UTC on the next day and must come back as 23:45 on the day before. A
            // start without a zone has nothing to convert.
            const QDateTime shown = start.zone ? QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(t, t.zone))
                                               : QDateTime(date, QTime(t.hour, t.minute));
            QCOMPARE(shown.date(), date);
            QCOMPARE(shown.time(), time);
            expanded << date;
        }
        icalrecur_iterator_free(it);
        for (const auto &span : spans) {
            QList<QDate> inSpan;
            for (const QDate &d : expanded) {
                if (d >= span.first && d <= span.second)
                    inSpan << d;
            }
            // Whole lists are compared, so a missing, an extra or a misplaced date fails.
            QCOMPARE(inSpan, programDates(*event, span.first, span.second));
        }
        // The anchor: the first occurrence on or after 1 January 2000.
        QCOMPARE(QDate(start.year, start.month, start.day),
                 programDates(*event, QDate(2000, 1, 1), QDate(2008, 1, 1)).constFirst());
    }
}

// Takes one event of each kind through a strict reading by libical. Between them the texts hold a
// comma, a semicolon, a backslash, a line break, letters outside ASCII and no text at all, the
// cases where escaping or encoding could go wrong.
void TestCalendarExport::passesLibicalsValidator()
{
    const LocalZone local("Europe/Berlin");
    const std::vector<Event> events = {
        stored(1, Event(2024, 2, 29, QStringLiteral("Leap day, with a comma; and more"), 7, 5), {0, 15}),
        stored(2, Event(DayName(3), QStringLiteral("Back\\slash"), 12, 0), {1440}),
        stored(3, Event(15, QString(), 23, 59), {30}),
        stored(4, Event(DayName(5), 2, QStringLiteral("Zweiter Freitag – Grüße"), 18, 30), {10080, 60}),
        stored(5, Event(12, 25, QStringLiteral("Line\nbreak"), 0, 0), {5}),
    };
    const ExportedCalendar exported = exportCalendar(events, Stamp);
    QCOMPARE(exported.exported, 5);
    QVERIFY(exported.skipped.isEmpty());
    const Calendar calendar(exported.text);
    QVERIFY(calendar.root);
    QCOMPARE(icalcomponent_isa(calendar.root), ICAL_VCALENDAR_COMPONENT);
    // The check returns 1 when each component holds the properties iCalendar requires of it, and
    // no more of them than allowed.
    QCOMPARE(icalrestriction_check(calendar.root), 1);
    // The parser can return a tree even when it could not read some lines: it leaves error
    // properties in it. Hence the count, besides the check that root is set.
    QCOMPARE(icalcomponent_count_errors(calendar.root), 0);
    QCOMPARE(icalcomponent_count_components(calendar.root, ICAL_VEVENT_COMPONENT), 5);
    // Five events in one zone share a single VTIMEZONE.
    QCOMPARE(icalcomponent_count_components(calendar.root, ICAL_VTIMEZONE_COMPONENT), 1);
    QVERIFY(exported.text.contains("PRODID:-//velmorin//velmorin "));
    // Lines end in CR LF and are folded at 75 bytes.
    for (const QByteArray &line : exported.text.split('\n')) {
        // The split leaves an empty piece after the final line feed.
        if (line.isEmpty())
            continue;
        QVERIFY2(line.endsWith('\r'), line.constData());
        // The split took the line feed but left the carriage return: 75 bytes of content and the
        // CR make 76.
        QVERIFY2(line.size() <= 76, line.constData());
    }
}

// The expected DTSTART lines end in \r because the test splits the file at line feeds only. The
// vtimezone column is true just where the start carries a TZID.
void TestCalendarExport::timesFollowTheLocalZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("dtstart");
    QTest::addColumn<bool>("vtimezone");

    // The plain IANA name, which other programs read (not libical's own prefixed TZID).
    QTest::newRow("named zone") << QByteArray("Europe/Berlin")
                                << QByteArray("DTSTART;TZID=Europe/Berlin:20000103T093000\r") << true;
    QTest::newRow("another named zone") << QByteArray("America/New_York")
                                        << QByteArray("DTSTART;TZID=America/New_York:20000103T093000\r") << true;
    // A start in UTC is marked by its trailing Z and needs no VTIMEZONE.
    QTest::newRow("UTC") << QByteArray("UTC") << QByteArray("DTSTART:20000103T093000Z\r") << false;
    QTest::newRow("TZ set but empty") << QByteArray("") << QByteArray("DTSTART:20000103T093000Z\r") << false;
    QTest::newRow("a POSIX rule libical cannot name")
        << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << QByteArray("DTSTART:20000103T093000\r") << false;
}

// Looks for whole lines in the exported text, because the exact spelling of the zone is what
// another program has to understand.
void TestCalendarExport::timesFollowTheLocalZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, dtstart);
    QFETCH(bool, vtimezone);
    const LocalZone local(zone);
    // 3 January 2000 is the first Monday on or after the anchor.
    const ExportedCalendar exported = exportCalendar({stored(1, Event(DayName(1), QStringLiteral("x"), 9, 30))}, Stamp);
    // Joins folded lines before the split, so that a long line is found in one piece. The copy is
    // needed because replace() changes the array it is called on.
    const QList<QByteArray> lines = QByteArray(exported.text).replace("\r\n ", "").split('\n');
    QVERIFY2(lines.contains(dtstart), exported.text.constData());
    QCOMPARE(exported.text.contains("BEGIN:VTIMEZONE"), vtimezone);
    if (vtimezone)
        QVERIFY2(lines.contains("TZID:" + zone + '\r'), exported.text.constData());
    QVERIFY(lines.contains("RRULE:FREQ=WEEKLY;BYDAY=MO\r"));
    // The stamp stays in UTC whichever zone the events are written in.
    QVERIFY(lines.contains("DTSTAMP:20261224T183000Z\r"));
}

// Exports an event with five notices and reads the TRIGGER lines back as text. The notices are
// minutes before the start, so 90 becomes -PT1H30M, and 0 has no sign.
void TestCalendarExport::noticesBecomeAlarms()
{
    const LocalZone local("UTC");
    const ExportedCalendar exported =
        exportCalendar({stored(1, Event(2030, 6, 1, QStringLiteral("Trip"), 8, 0), {0, 15, 90, 1440, 10080})}, Stamp);
    QList<QByteArray> triggers;
    for (const QByteArray &line : exported.text.split('\n')) {
        // trimmed() takes off the carriage return that the split leaves at the end of the line.
        if (line.startsWith("TRIGGER"))
            triggers << line.trimmed();
    }
    // One alarm per notice, in the order of the list; a day and a week as libical writes them.
    QCOMPARE(triggers,
             (QList<QByteArray>{"TRIGGER:PT0S", "TRIGGER:-PT15M", "TRIGGER:-PT1H30M", "TRIGGER:-P1D", "TRIGGER:-P1W"}));
    QCOMPARE(exported.text.count("ACTION:DISPLAY"), 5);
    // Each alarm repeats the event's text. The count of exactly five also shows that the event
    // itself does not carry it as a DESCRIPTION.
    QCOMPARE(exported.text.count("DESCRIPTION:Trip"), 5);
}

// Checks that an export depends on nothing but the events, the zone and the stamp, and that a UID
// follows both the record's id and its content.
void TestCalendarExport::sameStoreSameFile()
{
    const LocalZone local("Europe/Berlin");
    const std::vector<Event> events = {stored(1, Event(DayName(2), QStringLiteral("a"), 9, 0)),
                                       stored(2, Event(DayName(2), QStringLiteral("a"), 9, 0)),
                                       stored(3, Event(7, QStringLiteral("b"), 10, 0), {5})};
    const ExportedCalendar first = exportCalendar(events, Stamp);
    // Equal texts rule out a UID or any other value drawn afresh at each export.
    QCOMPARE(exportCalendar(events, Stamp).text, first.text);

    // Two events alike in all but their id still get UIDs of their own; a changed event a new one.
    QList<QByteArray> uids;
    // The UID lines come in the order of the events, so uids[0] belongs to record 1. The checks
    // below rely on that.
    for (const QByteArray &line : first.text.split('\n')) {
        if (line.startsWith("UID:"))
            uids << line;
    }
    QCOMPARE(uids.size(), 3);
    // A set drops duplicates, so three entries mean three different UIDs.
    QCOMPARE(QSet<QByteArray>(uids.begin(), uids.end()).size(), 3);
    // Record 1 keeps its id and moves by a single minute, from 9:00 to 9:01, while the other two
    // are passed on unchanged.
    const ExportedCalendar changed =
        exportCalendar({stored(1, Event(DayName(2), QStringLiteral("a"), 9, 1)), events[1], events[2]}, Stamp);
    QVERIFY(!changed.text.contains(uids[0]));
    QVERIFY(changed.text.contains(uids[1]));
}

// Mixes unusable records with a single good one. Each bad record must be left out with a message
// of its own, and the rest must still be exported.
void TestCalendarExport::damagedRecordsAreLeftOut()
{
    const LocalZone local("UTC");
    QByteArray kind9 = Event(2024, 1, 1, QStringLiteral("k"), 9, 0).encode();
    // The constructors set the kind themselves, so an unknown one is made by patching the record.
    // Byte 3 holds the low end of the kind.
    kind9[3] = 9;
    // Seven records are each refused for one field. 2023 has no 29 February, weekdays end at 6 and
    // weeks of a month at 5. Record 11 has a real date, but one too late for libical.
    const std::vector<Event> events = {
        stored(4, Event(2024, 1, 1, QStringLiteral("hour"), 25, 0)),
        stored(5, Event(2023, 2, 29, QStringLiteral("date"), 9, 0)),
        stored(6, Event(DayName(7), QStringLiteral("weekday"), 9, 0)),
        stored(7, Event(DayName(1), 6, QStringLiteral("week"), 9, 0)),
        stored(8, Event(2, 30, QStringLiteral("yearly"), 9, 0)),
        Event(9, kind9),
        stored(10, Event(DayName(1), QStringLiteral("fine"), 9, 0)),
        stored(11, Event(3001, 1, 1, QStringLiteral("far"), 9, 0)),
    };
    const ExportedCalendar exported = exportCalendar(events, Stamp);
    QCOMPARE(exported.exported, 1);
    // The messages follow the order of the events and name their ids. Record 10, the good one,
    // stands between two refused records and is missing here.
    QCOMPARE(exported.skipped, (QStringList{
                                   QStringLiteral("record 4: its time of day 25:0 is no time"),
                                   QStringLiteral("record 5: its date 2023-2-29 is no date"),
                                   QStringLiteral("record 6: its weekday 7 is no weekday"),
                                   QStringLiteral("record 7: its week 6 is no week of a month"),
                                   QStringLiteral("record 8: its date 2-30 is no day of a year"),
                                   QStringLiteral("record 9: its kind 9 is none of the five"),
                                   QStringLiteral("record 11: its date 3001-1-1 is after the year 3000, which "
                                                  "libical cannot write"),
                               }));
}

// Runs the tests without a graphical application, so no display is needed.
QTEST_GUILESS_MAIN(TestCalendarExport)
#include "tst_calendarexport.moc"
