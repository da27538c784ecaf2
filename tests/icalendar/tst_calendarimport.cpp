// Import: files shaped like those other calendar programs write, each with exactly what is
// stored from it and exactly what is said about the rest.
#include "icalendar/calendarimport.h"

#include "eventtext.h"
#include "localzone.h"

#include <QtTest>

namespace {

// A calendar around body, whose first line is line 4 of the file.
QByteArray calendar(const QByteArray &body)
{
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Another Calendar//EN\n" + body + "END:VCALENDAR\n";
}

QByteArray crlf(QByteArray text)
{
    // Expects bare line feeds: a text that already has CR LF would end up with two carriage
    // returns. The parameter is a copy, which replace() changes in place.
    return text.replace("\n", "\r\n");
}

// 16 lines, as calendar programs of the Americas write them.
const QByteArray NewYork = R"(BEGIN:VTIMEZONE
TZID:America/New_York
BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
TZNAME:EDT
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
TZNAME:EST
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
END:STANDARD
END:VTIMEZONE
)";

// A VEVENT with the given lines between its UID and its end.
QByteArray vevent(const QByteArray &summary, const QByteArray &lines)
{
    return "BEGIN:VEVENT\nUID:" + summary.toLower().replace(' ', '-') +
           "@example.org\nDTSTAMP:20240101T120000Z\nSUMMARY:" + summary + "\n" + lines + "END:VEVENT\n";
}

} // namespace

// Qt Test runs initTestCase() before the other slots, so the whole class works in the Berlin zone.
// The expected local times hold only there.
class TestCalendarImport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void realWorldFiles_data();
    void realWorldFiles();
    void sameEventSameIdentity();
    void damagedFilesGiveOnlySoundEvents();

private:
    // Held by pointer because a LocalZone changes the zone as soon as it is made, which must wait
    // for initTestCase(). It lasts as long as the test object, and TZ is put back when that goes.
    std::unique_ptr<LocalZone> zone_;
};

void TestCalendarImport::initTestCase()
{
    // Another zone than the files' own, and one with summer time.
    zone_ = std::make_unique<LocalZone>("Europe/Berlin");
}

// Each row gives a file and the three lists the reader must return for it: the events in the form
// of eventText(), the events skipped, and the notes. The lists are compared exactly and in order,
// so a change of wording in the reader means a change here. The line in a message is that of the
// component's BEGIN.
void TestCalendarImport::realWorldFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QStringList>("notes");

    // In January New York is five hours behind UTC and Berlin one ahead, so 09:00 becomes 15:00.
    // The end of the event has no place in what is stored, and no note is made of that.
    QTest::newRow("weekly meeting from New York, CRLF")
        << crlf(calendar(NewYork + vevent("Team sync", "DTSTART;TZID=America/New_York:20240108T090000\n"
                                                       "DTEND;TZID=America/New_York:20240108T093000\n"
                                                       "RRULE:FREQ=WEEKLY;BYDAY=MO\n"
                                                       "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Reminder\n"
                                                       "TRIGGER:-PT15M\nEND:VALARM\n")))
        << QStringList{QStringLiteral("weekly Mon 15:00 [15] Team sync")} << QStringList()
        << QStringList{QStringLiteral("\"Team sync\" (line 21): converted from America/New_York 2024-01-08 09:00 to "
                                      "local time 2024-01-08 15:00")};
    // 20:00 in New York is 02:00 in Berlin on the next day. A weekly rule can follow, since Monday
    // simply becomes Tuesday.
    QTest::newRow("a New York evening is the next morning here")
        << calendar(NewYork + vevent("Call", "DTSTART;TZID=America/New_York:20240108T200000\n"
                                             "RRULE:FREQ=WEEKLY;BYDAY=MO\n"))
        << QStringList{QStringLiteral("weekly Tue 02:00 [] Call")} << QStringList()
        << QStringList{QStringLiteral(
               "\"Call\" (line 21): converted from America/New_York 2024-01-08 20:00 to local time 2024-01-09 02:00")};
    // The start moves from 31 January to 1 February. The rule would have to mean "the day after
    // the 31st", which no fixed day of the month says, so the event is skipped. The note about the
    // conversion is still given.
    QTest::newRow("a monthly rule cannot follow the move to another day")
        << calendar(NewYork + vevent("Rent", "DTSTART;TZID=America/New_York:20240131T200000\n"
                                             "RRULE:FREQ=MONTHLY;BYMONTHDAY=31\n"))
        << QStringList()
        << QStringList{QStringLiteral("skipped \"Rent\" (line 21): in the local time zone it moves to another day, "
                                      "which its rule cannot follow")}
        << QStringList{QStringLiteral(
               "\"Rent\" (line 21): converted from America/New_York 2024-01-31 20:00 to local time 2024-02-01 02:00")};
    // The bare FREQ=YEARLY takes its month and day from DTSTART. The year 1985 is not kept, as a
    // yearly event holds only the date within the year.
    QTest::newRow("all-day birthday, LF")
        << calendar(vevent("Anna's birthday", "DTSTART;VALUE=DATE:19850412\nDTEND;VALUE=DATE:19850413\n"
                                              "RRULE:FREQ=YEARLY\n"))
        << QStringList{QStringLiteral("yearly 04-12 09:00 [] Anna's birthday")} << QStringList()
        << QStringList{QStringLiteral("\"Anna's birthday\" (line 4): all-day, stored at 09:00")};
    // An event that would fall on wrong dates is skipped whole, not stored in part. To-dos and
    // journal entries are reported too, and the journal entry, having no SUMMARY, is named by an
    // empty text.
    QTest::newRow("EXDATE, every weekday, VTODO, VJOURNAL")
        << calendar(vevent("Gym", "DTSTART:20240102T070000\nRRULE:FREQ=WEEKLY;BYDAY=TU\nEXDATE:20240109T070000\n") +
                    vevent("Stand-up", "DTSTART:20240101T093000\nRRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR\n") +
                    "BEGIN:VTODO\nUID:t@example.org\nDTSTAMP:20240101T120000Z\nSUMMARY:Buy milk\nEND:VTODO\n"
                    "BEGIN:VJOURNAL\nUID:j@example.org\nDTSTAMP:20240101T120000Z\nEND:VJOURNAL\n")
        << QStringList()
        << QStringList{QStringLiteral("skipped \"Gym\" (line 4): it leaves out some of its dates (EXDATE)"),
                       QStringLiteral("skipped \"Stand-up\" (line 12): it falls on several days of the week "
                                      "(RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR)"),
                       QStringLiteral("skipped \"Buy milk\" (line 19): a to-do (VTODO) is no event"),
                       QStringLiteral("skipped \"\" (line 24): a journal entry (VJOURNAL) is no event")}
        << QStringList();
    // A line feed and one space after it vanish when a line is unfolded, so "a" and "nd" join to
    // "and". After that the escapes are undone: \\n in the source here is a line break in the
    // text. The start has neither a zone nor a Z, so it is taken as local time without a note.
    QTest::newRow("a folded long line, escapes, a floating time")
        << calendar("BEGIN:VEVENT\nUID:f@example.org\nDTSTAMP:20240101T120000Z\nDTSTART:20240611T183000\n"
                    "SUMMARY:A summary long enough to be folded\\, twice\\; with a backslash \\\\ a\n"
                    " nd a line break\\nin it — and then some more words to fold it again at se\n"
                    " venty-five\nEND:VEVENT\n")
        << QStringList{QStringLiteral("once 2024-06-11 18:30 [] A summary long enough to be folded, twice; with a "
                                      "backslash \\ and a line break\nin it — and then some more words to fold it "
                                      "again at seventy-five")}
        << QStringList() << QStringList();
    // Different rules can end as the same kind of event: the second Monday is written as 2MO or as
    // MO with BYSETPOS=2. Payday names no day, so it takes the 15th from DTSTART. COUNT=1 leaves a
    // single occurrence, so even a daily rule becomes an event that happens once.
    QTest::newRow("rules that map: n-th weekday two ways, a day of the month, a date of the year")
        << calendar(vevent("Second Monday", "DTSTART:20240108T100000\nRRULE:FREQ=MONTHLY;BYDAY=2MO\n") +
                    vevent("Second Monday too", "DTSTART:20240108T100000\nRRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=2\n") +
                    vevent("Fifth Friday", "DTSTART:20240329T100000\nRRULE:FREQ=MONTHLY;BYDAY=5FR\n") +
                    vevent("Payday", "DTSTART:20240115T080000\nRRULE:FREQ=MONTHLY\n") +
                    vevent("Leap day", "DTSTART:20240229T080000\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29\n") +
                    vevent("Once by COUNT", "DTSTART:20240301T080000\nRRULE:FREQ=DAILY;COUNT=1\n"))
        << QStringList{QStringLiteral("monthly week 2 Mon 10:00 [] Second Monday"),
                       QStringLiteral("monthly week 2 Mon 10:00 [] Second Monday too"),
                       QStringLiteral("monthly week 5 Fri 10:00 [] Fifth Friday"),
                       QStringLiteral("monthly 15 08:00 [] Payday"),
                       QStringLiteral("yearly 02-29 08:00 [] Leap day"),
                       QStringLiteral("once 2024-03-01 08:00 [] Once by COUNT")}
        << QStringList() << QStringList();
    // Each event here is seven lines long, so the line numbers go up in sevens: 4, 11, 18 and on
    // to 46. The rule in a message is written out anew, not copied from the file: for
    // "Thanksgiving" BYDAY comes before BYMONTH, the other way round from the input.
    QTest::newRow("rules that do not map")
        << calendar(vevent("Fortnightly", "DTSTART:20240101T100000\nRRULE:FREQ=WEEKLY;INTERVAL=2\n") +
                    vevent("Three times", "DTSTART:20240101T100000\nRRULE:FREQ=WEEKLY;COUNT=3\n") +
                    vevent("Until spring", "DTSTART:20240101T100000\nRRULE:FREQ=MONTHLY;UNTIL=20240401T000000Z\n") +
                    vevent("Last Friday", "DTSTART:20240126T100000\nRRULE:FREQ=MONTHLY;BYDAY=-1FR\n") +
                    vevent("Daily", "DTSTART:20240101T100000\nRRULE:FREQ=DAILY\n") +
                    vevent("Thanksgiving", "DTSTART:20241128T100000\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=4TH\n") +
                    vevent("Extra date", "DTSTART:20240101T100000\nRDATE:20240105T100000\n"))
        << QStringList()
        << QStringList{QStringLiteral(
                           "skipped \"Fortnightly\" (line 4): it repeats every 2 weeks (RRULE:FREQ=WEEKLY;INTERVAL=2)"),
                       QStringLiteral("skipped \"Three times\" (line 11): it repeats a limited number of times "
                                      "(RRULE:FREQ=WEEKLY;COUNT=3)"),
                       QStringLiteral("skipped \"Until spring\" (line 18): it repeats until a date "
                                      "(RRULE:FREQ=MONTHLY;UNTIL=20240401T000000Z)"),
                       QStringLiteral("skipped \"Last Friday\" (line 25): it counts weeks from the end of the month "
                                      "(RRULE:FREQ=MONTHLY;BYDAY=-1FR)"),
                       QStringLiteral("skipped \"Daily\" (line 32): it repeats daily (RRULE:FREQ=DAILY)"),
                       QStringLiteral(
                           "skipped \"Thanksgiving\" (line 39): it falls on a weekday of a month of the year "
                           "(RRULE:FREQ=YEARLY;BYDAY=4TH;BYMONTH=11)"),
                       QStringLiteral("skipped \"Extra date\" (line 46): it adds dates to its rule (RDATE)")}
        << QStringList();
    // Of eight alarms four are kept, in the order of the file and not sorted: a day is 1440
    // minutes, two hours are 120, PT0S is 0 and a week is 10080. The week itself still counts,
    // while eight days are too many. The alarm at a fixed moment is left out even though it falls
    // an hour before the start. 08:00 UTC is 10:00 in Berlin's summer.
    QTest::newRow("alarms: those before the start within a week are notices")
        << calendar(vevent("Flight",
                           "DTSTART:20240601T080000Z\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\nTRIGGER:-P1D\nEND:VALARM\n"
                           "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER;RELATED=START:-PT2H\nEND:VALARM\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\nTRIGGER:PT0S\nEND:VALARM\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\nTRIGGER:-P1W\nEND:VALARM\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\nTRIGGER:-P8D\nEND:VALARM\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\nTRIGGER:PT5M\nEND:VALARM\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\nTRIGGER;RELATED=END:-PT5M\nEND:VALARM\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\n"
                           "TRIGGER;VALUE=DATE-TIME:20240601T070000Z\nEND:VALARM\n"))
        << QStringList{QStringLiteral("once 2024-06-01 10:00 [1440, 120, 0, 10080] Flight")} << QStringList()
        << QStringList{
               QStringLiteral(
                   "\"Flight\" (line 4): converted from UTC 2024-06-01 08:00 to local time 2024-06-01 10:00"),
               QStringLiteral(
                   "\"Flight\" (line 4): its AUDIO alarm became a notice on the screen, 120 minutes before the start"),
               QStringLiteral("\"Flight\" (line 4): a notice left out: it comes more than a week before the start"),
               QStringLiteral("\"Flight\" (line 4): a notice left out: it comes after the start"),
               QStringLiteral("\"Flight\" (line 4): a notice left out: it counts from the end of the event"),
               QStringLiteral(
                   "\"Flight\" (line 4): a notice left out: it comes at a fixed moment, not before the start")};
    // The kind of alarm is lost but its time is kept, and the note says so. A single minute also
    // checks the singular "1 minute".
    QTest::newRow("an EMAIL alarm, a notice of 1 minute")
        << calendar(vevent("Mail", "DTSTART:20240601T080000\n"
                                   "BEGIN:VALARM\nACTION:EMAIL\nDESCRIPTION:a\nSUMMARY:s\n"
                                   "ATTENDEE:mailto:a@example.org\nTRIGGER:-PT1M\nEND:VALARM\n"))
        << QStringList{QStringLiteral("once 2024-06-01 08:00 [1] Mail")} << QStringList()
        << QStringList{QStringLiteral(
               "\"Mail\" (line 4): its EMAIL alarm became a notice on the screen, 1 minute before the start")};
    // "Long " and 4090 letters make 4095 bytes. The é needs two more and would end at 4097, past
    // the bound of 4096, so the cut falls before it. In the second text 4094 bytes come before the
    // "e". The letter alone would fit, but its accent would not, and the two are cut together.
    // Both texts are 4102 bytes long in full.
    QTest::newRow("texts longer than an event keeps, cut at a character boundary")
        << calendar(vevent("Long " + QByteArray(4090, 'a') + "\xC3\xA9 rest", "DTSTART:20240601T080000\n") +
                    vevent("Accent " + QByteArray(4087, 'a') + "e\xCC\x81 rest", "DTSTART:20240601T080000\n"))
        << QStringList{QStringLiteral("once 2024-06-01 08:00 [] Long ") + QString(4090, QLatin1Char('a')),
                       QStringLiteral("once 2024-06-01 08:00 [] Accent ") + QString(4087, QLatin1Char('a'))}
        << QStringList()
        << QStringList{QStringLiteral("\"Long %1é rest\" (line 4): its text was cut to its first 4095 of 4102 bytes "
                                      "(an event keeps at most 4096)")
                           .arg(QString(4090, QLatin1Char('a'))),
                       QStringLiteral("\"Accent %1\u0065\u0301 rest\" (line 10): its text was cut to its first 4094 "
                                      "of 4102 bytes (an event keeps at most 4096)")
                           .arg(QString(4087, QLatin1Char('a')))};
    // Each of these once ran libical's search second by second up to the year 2582.
    QTest::newRow("rules whose parts never or rarely meet are read without a long search")
        << calendar(
               vevent("Secondly", "DTSTART:20240101T100000\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\n") +
               vevent("Minutely", "DTSTART:20240101T100000\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30\n") +
               vevent("Once hourly", "DTSTART:20240101T100000\nRRULE:FREQ=HOURLY;COUNT=1;BYMONTH=2;BYMONTHDAY=30\n") +
               vevent("Yearly", "DTSTART:20240101T100000\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\n") +
               vevent("Twice", "DTSTART:20240101T000000\n"
                               "RRULE:FREQ=SECONDLY;COUNT=2;BYMONTHDAY=1;BYHOUR=0;BYMINUTE=0;BYSECOND=0\n") +
               vevent("Leap", "DTSTART:20260301T100000\nRRULE:FREQ=DAILY;COUNT=1;BYMONTH=2;BYMONTHDAY=29\n") +
               vevent("At once", "DTSTART:20240101T100000\nRRULE:FREQ=SECONDLY;COUNT=1\n"))
        << QStringList{QStringLiteral("once 2028-02-29 10:00 [] Leap"),
                       QStringLiteral("once 2024-01-01 10:00 [] At once")}
        << QStringList{QStringLiteral("skipped \"Secondly\" (line 4): it repeats every second "
                                      "(RRULE:FREQ=SECONDLY;BYMONTHDAY=30;BYMONTH=2)"),
                       QStringLiteral("skipped \"Minutely\" (line 11): it repeats every minute "
                                      "(RRULE:FREQ=MINUTELY;BYMONTHDAY=30;BYMONTH=2)"),
                       QStringLiteral(
                           "skipped \"Once hourly\" (line 18): it falls on a day of the month that none of its "
                           "months has (RRULE:FREQ=HOURLY;COUNT=1;BYMONTHDAY=30;BYMONTH=2)"),
                       QStringLiteral("skipped \"Yearly\" (line 25): its date 2-30 is no day of a year "
                                      "(RRULE:FREQ=YEARLY;BYMONTHDAY=30;BYMONTH=2)"),
                       QStringLiteral(
                           "skipped \"Twice\" (line 32): its occurrences are too far apart to be found within "
                           "1000 steps of its rule "
                           "(RRULE:FREQ=SECONDLY;COUNT=2;BYSECOND=0;BYMINUTE=0;BYHOUR=0;BYMONTHDAY=1)")}
        << QStringList();
    // Hours and minutes out of range are refused, not carried over into the next day or hour. The
    // days from 3 to 13 September 1752 were dropped when Britain changed calendars, so the 5th and
    // the 13th are refused and the 14th is the first day accepted again.
    QTest::newRow("starts at no time of day or on no day of the calendar")
        << calendar(vevent("Hour 25", "DTSTART:20270620T250000\n") + vevent("Minute 60", "DTSTART:20270620T096000\n") +
                    vevent("Lost day", "DTSTART;VALUE=DATE:17520905\n") +
                    vevent("Lost weekly", "DTSTART:17520913T100000\nRRULE:FREQ=WEEKLY\n") +
                    vevent("30 February", "DTSTART:20240230T100000\n") +
                    vevent("Day after", "DTSTART:17520914T100000\n"))
        << QStringList{QStringLiteral("once 1752-09-14 10:00 [] Day after")}
        << QStringList{QStringLiteral("skipped \"Hour 25\" (line 4): its start time 25:00:00 is no time of day"),
                       QStringLiteral("skipped \"Minute 60\" (line 10): its start time 09:60:00 is no time of day"),
                       QStringLiteral("skipped \"Lost day\" (line 16): its start 1752-09-05 is a day the calendar "
                                      "does not have (left out in the change of September 1752)"),
                       QStringLiteral("skipped \"Lost weekly\" (line 22): its start 1752-09-13 is a day the "
                                      "calendar does not have (left out in the change of September 1752)"),
                       QStringLiteral("skipped \"30 February\" (line 29): its start 2024-02-30 is no date")}
        << QStringList();
    // libical writes the text without it: the event keeps what a file written from it says.
    QTest::newRow("a carriage return inside a line of text")
        << calendar(vevent("Bins\rout", "DTSTART:20240610T070000\n"))
        << QStringList{QStringLiteral("once 2024-06-10 07:00 [] Binsout")} << QStringList() << QStringList();
    // Web calendars write an empty DESCRIPTION and LOCATION on every event, and an alarm's
    // DESCRIPTION or the calendar's X-WR-CALDESC may be empty too: an empty text, which libical
    // reports as an error.
    QTest::newRow("empty texts, as web calendars write them")
        << calendar("X-WR-CALDESC:\n" +
                    vevent("Dentist",
                           "DTSTART:20240610T100000\nDESCRIPTION:\nLOCATION:\nCOMMENT:\n"
                           "CATEGORIES:\nX-ALT-DESC;FMTTYPE=text/html:\nBEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:\n"
                           "TRIGGER:-PT10M\nEND:VALARM\n") +
                    vevent("Dentist", "DTSTART:20240610T100000\nBEGIN:VALARM\nACTION:DISPLAY\n"
                                      "DESCRIPTION:Reminder\nTRIGGER:-PT10M\nEND:VALARM\n") +
                    vevent("", "DTSTART:20240611T100000\n") +
                    "BEGIN:VEVENT\nUID:none@example.org\nDTSTAMP:20240101T120000Z\nDTSTART:20240611T100000\n"
                    "END:VEVENT\n")
        << QStringList{QStringLiteral("once 2024-06-10 10:00 [10] Dentist"),
                       QStringLiteral("once 2024-06-10 10:00 [10] Dentist"),
                       QStringLiteral("once 2024-06-11 10:00 [] "), QStringLiteral("once 2024-06-11 10:00 [] ")}
        << QStringList() << QStringList();
    // Beside an empty text, the error named is the one that refuses the event.
    QTest::newRow("a value libical cannot read, an empty value that is no text")
        << calendar(vevent("Bad end", "DTSTART:20240610T100000\nDESCRIPTION:\nDTEND:20240610T1100\n") +
                    vevent("Empty rule", "DTSTART:20240610T100000\nRRULE:\n") + vevent("Empty start", "DTSTART:\n"))
        << QStringList()
        << QStringList{QStringLiteral("skipped \"Bad end\" (line 4): libical could not read it: Can't parse as "
                                      "DATE-TIME value in DTEND property. Removing entire property: 20240610T1100"),
                       QStringLiteral("skipped \"Empty rule\" (line 12): libical could not read it: No value for "
                                      "RRULE property. Removing entire property:"),
                       QStringLiteral("skipped \"Empty start\" (line 19): libical could not read it: No value for "
                                      "DTSTART property. Removing entire property:")}
        << QStringList();
    // Europe/Paris is known by its name even without a VTIMEZONE in the file. Its clock agrees
    // with Berlin's, so the time stays at 12:00 and no conversion is noted. An unknown zone leads
    // to a skip, because taking the time as local could store a wrong hour.
    QTest::newRow("zones named without a VTIMEZONE, a cancelled event, a changed occurrence")
        << calendar(vevent("Paris", "DTSTART;TZID=Europe/Paris:20240610T120000\n") +
                    vevent("Mars", "DTSTART;TZID=Mars/Olympus_Mons:20240610T120000\n") +
                    vevent("Off", "DTSTART:20240610T120000\nSTATUS:CANCELLED\n") +
                    vevent("Moved", "DTSTART:20240611T120000\nRECURRENCE-ID:20240610T120000\n") +
                    vevent("No start", ""))
        << QStringList{QStringLiteral("once 2024-06-10 12:00 [] Paris")}
        << QStringList{QStringLiteral("skipped \"Mars\" (line 10): its time zone Mars/Olympus_Mons is unknown"),
                       QStringLiteral("skipped \"Off\" (line 16): it is cancelled"),
                       QStringLiteral("skipped \"Moved\" (line 23): it changes one occurrence of a repeating event "
                                      "(RECURRENCE-ID)"),
                       QStringLiteral("skipped \"No start\" (line 30): it has no start (DTSTART)")}
        << QStringList();
}

// Reads one file and compares everything the reader returns, so nothing is stored, skipped or
// remarked on unnoticed.
void TestCalendarImport::realWorldFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, notes);

    const CalendarReading reading = readCalendar(file);
    // An error means the file as a whole was refused. Skipped events do not count as one, so it is
    // empty even in rows where nothing is stored.
    QCOMPARE(reading.error, QString());
    QStringList events;
    // Turns each event into one line, so that a failure shows readable text instead of unequal
    // objects.
    for (const FoundEvent &found : reading.events)
        events << eventText(found.event);
    // The order counts, and so does the number: two events that look alike both have to be there.
    QCOMPARE(events, stored);
    QCOMPARE(reading.skipped, skipped);
    QCOMPARE(reading.notes, notes);
}

// Checks which differences identityOf() ignores and which it has to see. The order of the notices
// and the date left behind by occursOn() must not matter, while the weekday, text, time, kind and
// set of notices must.
void TestCalendarImport::sameEventSameIdentity()
{
    Event a(DayName(1), QStringLiteral("x"), 9, 0);
    // The notices are added here as 15 then 0, and to b as 0 then 15.
    a.addNotify(15);
    a.addNotify(0);
    Event b(DayName(1), QStringLiteral("x"), 9, 0);
    b.addNotify(0);
    b.addNotify(15);
    // A recurring event that the calendar matched holds the date in its fields; it is the same event.
    b.occursOn(2024, 1, 8, 1);
    QCOMPARE(identityOf(a), identityOf(b));
    // Each of these differs from a in one respect: the weekday, the text, the minute, or the kind,
    // as the last is tied to the first week of the month.
    for (const Event &other :
         {Event(DayName(2), QStringLiteral("x"), 9, 0), Event(DayName(1), QStringLiteral("y"), 9, 0),
          Event(DayName(1), QStringLiteral("x"), 9, 1), Event(DayName(1), 1, QStringLiteral("x"), 9, 0)}) {
        // Given the same notices as a, so that the identities cannot differ merely because one
        // event has none. The copy is needed since the loop variable is const.
        Event noticed(other);
        noticed.addNotify(0);
        noticed.addNotify(15);
        QVERIFY(identityOf(noticed) != identityOf(a));
    }
    // Like a but for the missing notice at the start, so a missing notice alone must change the
    // identity.
    Event fewer(DayName(1), QStringLiteral("x"), 9, 0);
    fewer.addNotify(15);
    QVERIFY(identityOf(fewer) != identityOf(a));
}

// Why a read event could not be stored as it is; empty when it can.
QString unsound(const Event &event)
{
    // Returns the name of the first part found to be wrong, and the time and notices are checked
    // before the date because they apply to every kind.
    if (event.hour() > 23 || event.minute() > 59)
        return QStringLiteral("time");
    for (const qint32 n : event.notifyList()) {
        // A notice counts minutes before the start, so 0 is allowed and a negative one would come
        // after it.
        if (n < 0 || n > LongestNotice)
            return QStringLiteral("notice");
    }
    switch (event.type()) {
    case Event::Individual:
        // QDate knows the length of each month and the leap years, so 29 February passes in 2024
        // and fails in 2023.
        return QDate(event.year(), event.month(), event.day()).isValid() ? QString() : QStringLiteral("date");
    case Event::Weekday:
        return event.dayName() <= 6 ? QString() : QStringLiteral("weekday");
    case Event::MonthDay:
        // Day 31 is sound even though some months lack it: the export tests hold such a rule to
        // the months that have one.
        return event.day() >= 1 && event.day() <= 31 ? QString() : QStringLiteral("day");
    case Event::MonthWkday:
        // A fifth week is allowed for the same reason, though many months have no fifth Friday,
        // say.
        return event.dayName() <= 6 && event.weekNum() >= 1 && event.weekNum() <= 5 ? QString()
                                                                                    : QStringLiteral("week");
    case Event::Yearly:
        // 2000 is a leap year, so 29 February passes as a yearly date while 30 February fails.
        return QDate(2000, event.month(), event.day()).isValid() ? QString() : QStringLiteral("month day");
    default:
        return QStringLiteral("kind");
    }
}

// Makes 1500 damaged copies of each of the two sources, 3000 files in all, and puts every event
// the reader returns through unsound(). What is read from a damaged file is not compared with
// anything; it only has to be storable.
void TestCalendarImport::damagedFilesGiveOnlySoundEvents()
{
    // Real-world shapes, then thousands of damaged copies: bytes changed, runs cut out, lines
    // doubled. The reader refuses a file or reads what it can, and every event it gives names a
    // real date, time and notices.
    const QList<QByteArray> sources = {
        crlf(calendar(NewYork + vevent("Team sync", "DTSTART;TZID=America/New_York:20240108T090000\n"
                                                    "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=2\n"
                                                    "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\nTRIGGER:-PT15M\n"
                                                    "END:VALARM\n"))),
        calendar(vevent("Birthday", "DTSTART;VALUE=DATE:19850412\nRRULE:FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=12\n") +
                 vevent("Weekly", "DTSTART:20240102T070000Z\nRRULE:FREQ=WEEKLY;BYDAY=TU;COUNT=1\n") +
                 vevent("Monthly", "DTSTART:20240131T070000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=31\n")),
    };
    // The fixed seed gives the same files in each run, so a failure can be repeated.
    QRandomGenerator random(1414);
    // Pieces that mean something in a calendar file do more than random letters: "\n " folds a
    // line, "99" pushes a number out of range, and a BEGIN or END upsets the nesting.
    const QByteArray tokens[] = {
        "BEGIN:VEVENT\n", "END:VEVENT\n", ":", ";", "=", "\\", "\n ", "-", "99", "0", "T", "Z", "BYDAY=5SU,", "P", "W"};
    // Counts the events checked. Without it the test would also pass if the reader refused every
    // file.
    int events = 0;
    for (const QByteArray &source : sources) {
        for (int round = 0; round < 1500; ++round) {
            // Starts from the undamaged source each time, so damage does not build up from round
            // to round.
            QByteArray file = source;
            // bounded(4) gives 0 to 3, so a file gets one to four changes.
            const int changes = 1 + int(random.bounded(4));
            // An empty file has no position to pick, so the damage stops there.
            for (int c = 0; c < changes && !file.isEmpty(); ++c) {
                const qsizetype at = qsizetype(random.bounded(quint32(file.size())));
                switch (random.bounded(4)) {
                case 0:
                    // The upper end is left out, so the new byte is 32 to 126: printable ASCII and
                    // never a line break.
                    file[at] = static_cast<char>(random.bounded(32, 127));
                    break;
                case 1:
                    // Cuts out 1 to 39 bytes, or fewer where the file ends sooner. That is enough
                    // to lose a line break or a whole short line.
                    file.remove(at, qsizetype(random.bounded(1, 40)));
                    break;
                case 2:
                    file.insert(at, tokens[random.bounded(int(std::size(tokens)))]);
                    break;
                default:
                    // Repeats a run of 1 to 79 bytes right before itself, which can double a
                    // property or a BEGIN.
                    file.insert(at, file.mid(at, qsizetype(random.bounded(1, 80))));
                }
            }
            // The error is not looked at, since refusing a damaged file is a proper answer.
            const CalendarReading reading = readCalendar(file);
            for (const FoundEvent &found : reading.events) {
                ++events;
                // A failure reports the part that is wrong, the event and the whole damaged file.
                // eventText() can print the event even when its weekday or kind is out of range.
                QVERIFY2(unsound(found.event).isEmpty(),
                         qPrintable(unsound(found.event) + QStringLiteral(": ") + eventText(found.event) +
                                    QStringLiteral("\n") + QString::fromUtf8(file)));
            }
        }
    }
    // Most damage leaves some events readable.
    QVERIFY(events > 1000);
}

QTEST_GUILESS_MAIN(TestCalendarImport)
#include "tst_calendarimport.moc"
