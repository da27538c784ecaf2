// The event record: its kinds, text forms, debug dump and stored form.
#include "events/event.h"

#include "store/diagnostics.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// The stored form of an Individual event on 1 January 2000 at 09:30, text "Hi", one
// notice of 15 minutes.
const QByteArray Example = QByteArray::fromHex("00000001"
                                               "07d0"
                                               "01"
                                               "01"
                                               "00"
                                               "00"
                                               "09"
                                               "1e"
                                               "00000003"
                                               "486900"
                                               "0000000f"
                                               "ffffffff");

// Builds through the constructor and addNotify() the event that Example spells out as bytes.
// storedFormExample() compares the two, so a change to one needs the same change in the other.
Event exampleEvent()
{
    Event event(2000, 1, 1, QStringLiteral("Hi"), 9, 30);
    event.addNotify(15);
    return event;
}

// The stored form of an event with hand-picked header fields, text and notices.
QByteArray record(qint32 type, quint16 year, quint8 month, quint8 day, quint8 dayName, quint8 weekNum, quint8 hour,
                  quint8 minute, const QByteArray &text, const QList<qint32> &notices)
{
    // These 16 zero bytes are the fixed part: type in bytes 0 to 3, year in 4 and 5, six
    // single-byte fields in 6 to 11, text length in 12 to 15. Text and notices are appended behind
    // them.
    QByteArray bytes(16, '\0');
    // Writes the highest byte first: the shifts are 24, 16, 8 and 0, so 15 becomes 00 00 00 0f. It
    // assigns by index, so the four bytes must already exist in b.
    auto put32 = [](QByteArray &b, int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(bytes, 0, static_cast<quint32>(type));
    // The year takes two bytes, high one first: 2000 is 0x07d0 and is stored as 07 d0.
    bytes[4] = static_cast<char>(year >> 8);
    bytes[5] = static_cast<char>(year);
    bytes[6] = static_cast<char>(month);
    bytes[7] = static_cast<char>(day);
    bytes[8] = static_cast<char>(dayName);
    bytes[9] = static_cast<char>(weekNum);
    bytes[10] = static_cast<char>(hour);
    bytes[11] = static_cast<char>(minute);
    // The stored length is in bytes and counts the closing zero: "Hi" gives 3 and an empty text
    // gives 1.
    put32(bytes, 12, static_cast<quint32>(text.size() + 1));
    bytes += text + '\0';
    // Notices go in as given, with duplicates and negative values kept, which addNotify() would
    // not allow for duplicates. A -1 here would write the same bytes as the end marker.
    for (qint32 n : notices) {
        QByteArray value(4, '\0');
        put32(value, 0, static_cast<quint32>(n));
        bytes += value;
    }
    // Four ff bytes read as the 32-bit value -1, which ends the list of notices.
    return bytes + QByteArray(4, '\xff');
}

// Returns what show() prints as bytes, so that a test can compare it. The capture has to exist
// before show() runs, and its text is read before it goes out of scope.
QByteArray dump(const Event &event)
{
    DiagnosticCapture capture;
    event.show();
    return capture.text();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills a table, and the slot of the same name without the suffix then runs once for each row.
// The class has no data members, so the tests pass nothing on to each other.
class TestEvent : public QObject
{
    Q_OBJECT

private slots:
    void storedMayFallIn_data();
    void storedMayFallIn();
    void storedMayFallBetween_data();
    void storedMayFallBetween();
    void kindConstructors();
    void copyIsIndependent();
    void addNotify();
    void shortText_data();
    void shortText();
    void datedText_data();
    void datedText();
    void show_data();
    void show();
    void storedFormExample();
    void storedFormEdges_data();
    void storedFormEdges();
    void roundTrip_data();
    void roundTrip();
    void loadKeepsStoredDuplicates();
    void minusOneNoticeDoesNotEndTheList();
    void everyCutOfTheExample();
    void malformedRecords_data();
    void malformedRecords();
    void randomRecords();
};

// The constructors differ only in the number and types of their arguments, so this checks that
// each call reaches the intended kind. Fields that a kind does not use must read 0.
void TestEvent::kindConstructors()
{
    struct Expect
    {
        Event event;
        int type, year, month, day, dayName, weekNum;
    };
    // The DayName cast decides the overload: DayName(3) makes a weekly event on weekday 3, while a
    // plain 3 makes a monthly one on day 3. Likewise DayName(2), 4 is weekday 2 with week number
    // 4, and 2, 4 is month 2, day 4.
    const Expect cases[] = {
        {Event(1999, 12, 31, QStringLiteral("once"), 23, 59), Event::Individual, 1999, 12, 31, 0, 0},
        {Event(DayName(3), QStringLiteral("weekly"), 23, 59), Event::Weekday, 0, 0, 0, 3, 0},
        {Event(3, QStringLiteral("monthly"), 23, 59), Event::MonthDay, 0, 0, 3, 0, 0},
        {Event(DayName(2), 4, QStringLiteral("nth weekday"), 23, 59), Event::MonthWkday, 0, 0, 0, 2, 4},
        {Event(2, 4, QStringLiteral("yearly"), 23, 59), Event::Yearly, 0, 2, 4, 0, 0},
    };
    for (const Expect &c : cases) {
        const Event &e = c.event;
        QCOMPARE(e.type(), c.type);
        QCOMPARE(e.year(), c.year);
        QCOMPARE(e.month(), c.month);
        QCOMPARE(e.day(), c.day);
        QCOMPARE(e.dayName(), c.dayName);
        QCOMPARE(e.weekNum(), c.weekNum);
        QCOMPARE(e.hour(), 23);
        QCOMPARE(e.minute(), 59);
        // An event built from fields has key 0 and counts as modified. One loaded from bytes takes
        // the key it is given and starts unmodified.
        QCOMPARE(e.key(), 0);
        QVERIFY(e.isModified());
        QVERIFY(e.notifyList().isEmpty());
        QCOMPARE(e.className(), QStringLiteral("Event"));
    }
}

// A copy must carry over the key, the unmodified state and the stored fields. After that, changes
// to either event must not reach the other.
void TestEvent::copyIsIndependent()
{
    Event stored(42, Example);
    Event copy(stored);
    QCOMPARE(copy.key(), 42);
    QVERIFY(!copy.isModified());
    QCOMPARE(copy.encode(), stored.encode());

    // One list grows while the other is cleared. If the two events shared a list, the copy would
    // end up empty instead of holding 15 and 60.
    copy.addNotify(60);
    stored.clearNotify();
    // The extra parentheses are needed because the preprocessor would take the comma inside the
    // braces as a separator between macro arguments.
    QCOMPARE(copy.notifyList(), (QList<qint32>{15, 60}));
    QVERIFY(stored.notifyList().isEmpty());
}

// A notice that is already in the list is dropped and the first one keeps its place: 1440, 10,
// 1440, 0, 10 leaves 1440, 10, 0. The list is not sorted, and 0 is an ordinary notice.
void TestEvent::addNotify()
{
    Event event(DayName(0), QStringLiteral("x"), 8, 0);
    event.addNotify(1440);
    event.addNotify(10);
    event.addNotify(1440);
    event.addNotify(0);
    event.addNotify(10);
    QCOMPARE(event.notifyList(), (QList<qint32>{1440, 10, 0}));
    event.clearNotify();
    QVERIFY(event.notifyList().isEmpty());
}

// The rows cover the turn from 24 to 12 hours: hour 0 shows as 12 AM, 12 stays 12 PM, and 21
// becomes 09 PM. Hours from 12 up are PM and those above 12 lose 12, so a stored 200 shows as 188.
void TestEvent::shortText_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");

    QTest::newRow("midnight") << 0 << 0 << QStringLiteral("x") << QStringLiteral("12:00 AM - x");
    QTest::newRow("half past noon") << 12 << 30 << QStringLiteral("x") << QStringLiteral("12:30 PM - x");
    QTest::newRow("last minute") << 23 << 59 << QStringLiteral("x") << QStringLiteral("11:59 PM - x");
    QTest::newRow("11 in the morning") << 11 << 7 << QStringLiteral("x") << QStringLiteral("11:07 AM - x");
    QTest::newRow("evening") << 21 << 5 << QStringLiteral("Call home") << QStringLiteral("09:05 PM - Call home");
    // The separator and its trailing space stay even when there is no text behind them.
    QTest::newRow("empty text") << 13 << 0 << QString() << QStringLiteral("01:00 PM - ");
    // The percent signs and the tag must come out unchanged, which fails if the comment is ever
    // used as a format string or escaped as markup.
    QTest::newRow("format characters stay text")
        << 9 << 0 << QStringLiteral("100% %s %d <b>") << QStringLiteral("09:00 AM - 100% %s %d <b>");
    QTest::newRow("non-ASCII") << 9 << 0 << QStringLiteral("Grüße €") << QStringLiteral("09:00 AM - Grüße €");
    // A damaged record may hold any byte; the digits are written as they are, two at least.
    QTest::newRow("stored hour 200, minute 150")
        << 200 << 150 << QStringLiteral("x") << QStringLiteral("188:150 PM - x");
    QTest::newRow("stored minute 99") << 1 << 99 << QStringLiteral("x") << QStringLiteral("01:99 AM - x");
}

void TestEvent::shortText()
{
    // QFETCH finds the column by this name and type, so both must agree with the addColumn() calls
    // in the _data slot.
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, comment);
    QFETCH(QString, expected);
    // text(false) leaves the date out, so the weekday chosen here does not show in the result.
    const Event event(DayName(1), comment, hour, minute);
    QCOMPARE(event.text(false), expected);
}

// The days are picked for their English endings: 1st, 22nd and 3rd follow the last digit, while
// 13th is an exception to that. A month outside 1 to 12 must give a question mark instead of a
// name.
void TestEvent::datedText_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1 January") << 1 << 1 << QStringLiteral("January, 1st 09:05 PM - Call home");
    QTest::newRow("22 December") << 12 << 22 << QStringLiteral("December, 22nd 09:05 PM - Call home");
    QTest::newRow("13 May") << 5 << 13 << QStringLiteral("May, 13th 09:05 PM - Call home");
    QTest::newRow("month 0") << 0 << 3 << QStringLiteral("?, 3rd 09:05 PM - Call home");
    QTest::newRow("month 13") << 13 << 3 << QStringLiteral("?, 3rd 09:05 PM - Call home");
    // 255 is the largest month the single stored byte can hold.
    QTest::newRow("month 255") << 255 << 3 << QStringLiteral("?, 3rd 09:05 PM - Call home");
}

void TestEvent::datedText()
{
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, expected);
    // Month and day without a year select the yearly kind. The time is fixed at 21:05, so only the
    // date part varies between rows.
    const Event event(month, day, QStringLiteral("Call home"), 21, 5);
    QCOMPARE(event.text(true), expected);
}

// Each kind prints only the fields that matter to it, then time, text and notices. The input is
// stored bytes, not constructor calls, so that a row can also hold an unknown type or a weekday
// out of range.
void TestEvent::show_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("Individual") << Example
                                << QByteArray("+ Event::show()\n"
                                              "   type     = Individual\n"
                                              "   year     = 2000\n"
                                              "   month    = 1\n"
                                              "   day      = 1\n"
                                              "   hour     = 9\n"
                                              "   minute   = 30\n"
                                              "   comment  = Hi\n"
                                              "  notify  = 15 \n"
                                              "- Event::show()\n");
    // Weekdays count from Sunday as 0, so 6 is Saturday. Every notice is followed by a space,
    // including the last one before the line break.
    QTest::newRow("Weekday") << record(2, 0, 0, 0, 6, 0, 7, 5, "50% <sure>", {10, 1440})
                             << QByteArray("+ Event::show()\n"
                                           "   type     = Weekday\n"
                                           "   day_name = Saturday\n"
                                           "   hour     = 7\n"
                                           "   minute   = 5\n"
                                           "   comment  = 50% <sure>\n"
                                           "  notify  = 10 1440 \n"
                                           "- Event::show()\n");
    // With no notices the line is still printed, and it ends right after the equals sign and its
    // space.
    QTest::newRow("MonthDay") << record(3, 0, 0, 31, 0, 0, 0, 0, "", {})
                              << QByteArray("+ Event::show()\n"
                                            "   type     = MonthDay\n"
                                            "   day      = 31\n"
                                            "   hour     = 0\n"
                                            "   minute   = 0\n"
                                            "   comment  = \n"
                                            "  notify  = \n"
                                            "- Event::show()\n");
    QTest::newRow("MonthWkday") << record(4, 0, 0, 0, 0, 5, 12, 0, "x", {0})
                                << QByteArray("+ Event::show()\n"
                                              "   type     = MonthWkday\n"
                                              "   day_name = Sunday\n"
                                              "   week_num = 5\n"
                                              "   hour     = 12\n"
                                              "   minute   = 0\n"
                                              "   comment  = x\n"
                                              "  notify  = 0 \n"
                                              "- Event::show()\n");
    // The record holds the year 1999, but a yearly event does not print it. The negative notice is
    // printed as it is.
    QTest::newRow("Yearly") << record(5, 1999, 2, 29, 0, 0, 23, 59, "Grüße", {-5})
                            << QByteArray("+ Event::show()\n"
                                          "   type     = Yearly\n"
                                          "   month    = 2\n"
                                          "   day      = 29\n"
                                          "   hour     = 23\n"
                                          "   minute   = 59\n"
                                          "   comment  = Grüße\n"
                                          "  notify  = -5 \n"
                                          "- Event::show()\n");
    // For an unknown type nothing follows the equals sign, not even a line break, so the notices
    // continue on the same line. The date, time and text are left out.
    QTest::newRow("type 9") << record(9, 2000, 13, 0, 0, 0, 25, 0, "x", {2000000000})
                            << QByteArray("+ Event::show()\n"
                                          "   type     =   notify  = 2000000000 \n"
                                          "- Event::show()\n");
    // Names exist for 0 to 6 only; any other stored weekday is printed as its number.
    QTest::newRow("weekday 7") << record(2, 0, 0, 0, 7, 0, 1, 2, "x", {})
                               << QByteArray("+ Event::show()\n"
                                             "   type     = Weekday\n"
                                             "   day_name = 7\n"
                                             "   hour     = 1\n"
                                             "   minute   = 2\n"
                                             "   comment  = x\n"
                                             "  notify  = \n"
                                             "- Event::show()\n");
}

void TestEvent::show()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    // The key is not part of the dump, so any value does here.
    QCOMPARE(dump(Event(1, stored)), expected);
}

// Checks both directions against bytes written by hand. A round trip alone would not notice if
// encoding and loading changed in the same way, and records already stored would then be misread.
void TestEvent::storedFormExample()
{
    // 12 bytes of type, date and time, 4 of text length, 3 of text, 4 for the notice and 4 for the
    // end marker make 27.
    QCOMPARE(Example.size(), 27);
    QCOMPARE(exampleEvent().encode(), Example);

    const Event loaded(7, Example);
    QCOMPARE(loaded.key(), 7);
    QVERIFY(!loaded.isModified());
    QCOMPARE(loaded.type(), int(Event::Individual));
    QCOMPARE(loaded.dateTime(), QDateTime(QDate(2000, 1, 1), QTime(9, 30)));
    QCOMPARE(loaded.comment(), QStringLiteral("Hi"));
    QCOMPARE(loaded.notifyList(), QList<qint32>{15});
}

// Each tail is what must follow the first 12 bytes: text length, text with its zero byte, notices
// and end marker.
void TestEvent::storedFormEdges_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QList<qint32>>("notices");
    QTest::addColumn<QByteArray>("tail");

    // An empty text still stores its zero byte, so the length is 1 and not 0.
    QTest::newRow("empty text") << QString() << QList<qint32>{15}
                                << QByteArray::fromHex("00000001"
                                                       "00"
                                                       "0000000f"
                                                       "ffffffff");
    QTest::newRow("no notices") << QStringLiteral("Hi") << QList<qint32>{}
                                << QByteArray::fromHex("00000003"
                                                       "486900"
                                                       "ffffffff");
    // The length counts UTF-8 bytes, not characters: c3a4 and e282ac make 5, and the zero byte
    // makes 6.
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("ä€") << QList<qint32>{}
                                        << QByteArray::fromHex("00000006"
                                                               "c3a4e282ac00"
                                                               "ffffffff");
    // Negative notices are stored in two's complement, so -5 is fffffffb. The order in which they
    // were added is kept.
    QTest::newRow("negative and large notices") << QStringLiteral("x") << QList<qint32>{-5, 2000000000, 10080}
                                                << QByteArray::fromHex("00000002"
                                                                       "7800"
                                                                       "fffffffb"
                                                                       "77359400"
                                                                       "00002760"
                                                                       "ffffffff");
}

void TestEvent::storedFormEdges()
{
    QFETCH(QString, comment);
    QFETCH(QList<qint32>, notices);
    QFETCH(QByteArray, tail);

    // The date and time are those of Example, which lets the first 12 bytes be compared with it
    // below.
    Event event(2000, 1, 1, comment, 9, 30);
    for (qint32 n : notices)
        event.addNotify(n);
    const QByteArray bytes = event.encode();
    QCOMPARE(bytes.left(12), Example.left(12));
    QCOMPARE(bytes.mid(12), tail);

    const Event loaded(3, bytes);
    QCOMPARE(loaded.comment(), comment);
    QCOMPARE(loaded.notifyList(), notices);
}

// Several rows fill fields that their kind does not use, such as the date in the Weekday row.
// Loading and encoding must hand these back unchanged and must not clear or correct them.
void TestEvent::roundTrip_data()
{
    QTest::addColumn<QByteArray>("stored");

    // 65535 is the highest year that fits the two bytes.
    QTest::newRow("Individual") << record(1, 65535, 12, 31, 0, 0, 23, 59, "New Year's Eve", {0, 60, 1440});
    QTest::newRow("Weekday") << record(2, 2024, 3, 18, 1, 0, 8, 15, "Stand-up", {10});
    QTest::newRow("MonthWkday") << record(4, 2024, 3, 12, 2, 2, 18, 0, "Club", {});
    QTest::newRow("markup and format signs") << record(5, 0, 7, 4, 0, 0, 12, 0, "<b>100%</b> %s > %n", {5});
    // The literal's bytes go into the record as they are, so the compiler has to encode narrow
    // strings as UTF-8 for this row to pass.
    QTest::newRow("non-ASCII") << record(3, 0, 0, 15, 0, 0, 6, 0, "Grüße, 漢字, €, ñ", {1, 2});
    // Type, month, weekday, week number, hour and minute are all out of range here, yet each fits
    // its stored width and so must survive.
    QTest::newRow("garbage fields") << record(9, 1, 13, 0, 200, 77, 25, 99, "x", {-5, 2000000000});
}

// The encoded bytes must equal the stored ones although the event was loaded under key 5, so the
// key is not part of the stored form.
void TestEvent::roundTrip()
{
    QFETCH(QByteArray, stored);
    const Event loaded(5, stored);
    QCOMPARE(loaded.encode(), stored);
    const Event again(6, loaded.encode());
    QCOMPARE(again.comment(), loaded.comment());
    QCOMPARE(again.notifyList(), loaded.notifyList());
}

// Loading must not drop duplicates as addNotify() does, or a record would change merely by being
// loaded and encoded again.
void TestEvent::loadKeepsStoredDuplicates()
{
    const Event loaded(1, record(3, 0, 0, 1, 0, 0, 9, 0, "x", {1440, 10, 1440}));
    QCOMPARE(loaded.notifyList(), (QList<qint32>{1440, 10, 1440}));
}

void TestEvent::minusOneNoticeDoesNotEndTheList()
{
    // -1 is the end marker: stored as a notice, it would drop every notice after it.
    Event event(3, QStringLiteral("x"), 9, 0);
    event.addNotify(10);
    event.addNotify(-1);
    event.addNotify(60);
    // The check has to go through the stored form, as the loss would appear only on loading:
    // 0000000a ffffffff 0000003c would read back as 10 alone.
    const Event loaded(1, event.encode());
    QCOMPARE(loaded.notifyList(), (QList<qint32>{10, 60}));
}

void TestEvent::everyCutOfTheExample()
{
    // Whatever the record still holds is read; every missing field is 0.
    for (int length = 0; length <= Example.size(); ++length) {
        const QByteArray cut = Example.left(length);
        const Event e(1, cut);
        const QByteArray at = "cut at " + QByteArray::number(length);
        // The pointer refers to the bytes of the array above, so that array must stay alive and
        // unchanged until the last check of the round.
        const char *where = at.constData();
        // A field counts only once its last byte is there: the year occupies bytes 4 and 5 and so
        // needs a length of 6. A field cut in the middle reads as 0, not as a part of its value.
        QVERIFY2(e.type() == (length >= 4 ? 1 : 0), where);
        QVERIFY2(e.year() == (length >= 6 ? 2000 : 0), where);
        QVERIFY2(e.month() == (length >= 7 ? 1 : 0), where);
        QVERIFY2(e.day() == (length >= 8 ? 1 : 0), where);
        // The hour needs 11 bytes because the weekday and week number, both 0 in the example, sit
        // between it and the day.
        QVERIFY2(e.hour() == (length >= 11 ? 9 : 0), where);
        QVERIFY2(e.minute() == (length >= 12 ? 30 : 0), where);
        // The text starts at byte 16, so 17 bytes give "H" and 18 give "Hi". From then on left()
        // is asked for more than there is and returns the whole string.
        const QString text = length <= 16 ? QString() : QString::fromLatin1("Hi").left(length - 16);
        QVERIFY2(e.comment() == text, where);
        // The notice ends at byte 23. A partly present notice is ignored, and a complete one
        // counts even when the end marker behind it is cut or absent.
        QVERIFY2(e.notifyList() == (length >= 23 ? QList<qint32>{15} : QList<qint32>{}), where);
    }
}

void TestEvent::malformedRecords_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QList<qint32>>("notices");

    // Type, date and time are intact in the rows built on this, so the damage is confined to text
    // and notices.
    const QByteArray head = Example.left(12);
    QTest::newRow("empty record") << QByteArray() << QString() << QList<qint32>{};
    // With N = 0 the text takes no bytes at all, not even a zero byte, so the notices start
    // directly behind the length.
    QTest::newRow("N = 0") << head + QByteArray::fromHex("00000000"
                                                         "0000000a"
                                                         "ffffffff")
                           << QString() << QList<qint32>{10};
    // N promises 4 bytes but only 3 follow, so reading stops at the end of the data.
    QTest::newRow("N one past the data") << head + QByteArray::fromHex("00000004"
                                                                       "486900")
                                         << QStringLiteral("Hi") << QList<qint32>{};
    // N must be treated as unsigned and limited to the bytes that remain. As a signed 32-bit
    // number this one would be -1, and the 2147483648 of the next row would be negative too.
    QTest::newRow("N of 4294967295") << head + QByteArray::fromHex("ffffffff"
                                                                   "4142")
                                     << QStringLiteral("AB") << QList<qint32>{};
    QTest::newRow("N of 2147483648") << head + QByteArray::fromHex("80000000"
                                                                   "41")
                                     << QStringLiteral("A") << QList<qint32>{};
    // The notices begin N bytes after the length, whether or not the text ended in a zero byte.
    QTest::newRow("text without its zero byte") << head + QByteArray::fromHex("00000002"
                                                                              "4869"
                                                                              "0000000a"
                                                                              "ffffffff")
                                                << QStringLiteral("Hi") << QList<qint32>{10};
    // The text ends at its first zero byte, but reading goes on behind all 5 bytes. Continuing
    // right after that zero byte would take 6a6b00ff as a notice.
    QTest::newRow("zero byte inside the text") << head + QByteArray::fromHex("00000005"
                                                                             "48006a6b00"
                                                                             "ffffffff")
                                               << QStringLiteral("H") << QList<qint32>{};
    // The end of the data closes the list just as the marker does.
    QTest::newRow("no end marker") << head + QByteArray::fromHex("00000001"
                                                                 "00"
                                                                 "0000000a"
                                                                 "0000000b")
                                   << QString() << QList<qint32>{10, 11};
    // Fewer than four bytes do not make a notice, so the rest is dropped.
    QTest::newRow("three trailing bytes") << head + QByteArray::fromHex("00000001"
                                                                        "00"
                                                                        "0000000a"
                                                                        "ffffff")
                                          << QString() << QList<qint32>{10};
    QTest::newRow("bytes after the end marker") << head + QByteArray::fromHex("00000001"
                                                                              "00"
                                                                              "0000000a"
                                                                              "ffffffff"
                                                                              "0000000b")
                                                << QString() << QList<qint32>{10};
    // The byte ff cannot occur in UTF-8. It turns into the replacement character, and the "A"
    // behind it is kept.
    QTest::newRow("invalid UTF-8") << head + QByteArray::fromHex("00000003"
                                                                 "ff4100"
                                                                 "ffffffff")
                                   << QString(QChar::ReplacementCharacter) + QLatin1Char('A') << QList<qint32>{};
}

void TestEvent::malformedRecords()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, comment);
    QFETCH(QList<qint32>, notices);
    const Event e(1, stored);
    QCOMPARE(e.comment(), comment);
    QCOMPARE(e.notifyList(), notices);
}

void TestEvent::randomRecords()
{
    // Seeded, so that a failure can be repeated; the sanitizer build watches the reads.
    QRandomGenerator random(20240317);
    for (int round = 0; round < 2000; ++round) {
        // The length runs from 0 to 63, so many records end inside the fixed part.
        QByteArray bytes(random.bounded(64), '\0');
        for (char &c : bytes)
            c = static_cast<char>(random.bounded(256));
        // Clearing the three high bytes leaves N between 0 and 255. A fully random N would nearly
        // always exceed the data, and the text would then swallow the notices. The size check
        // ensures that the length field is complete.
        if (round % 2 == 0 && bytes.size() >= 16)
            bytes[12] = bytes[13] = bytes[14] = '\0'; // a plausible N, so the notices get read
        const Event e(1, bytes);
        // Each notice takes four bytes of the record, which limits how many there can be.
        QVERIFY(e.notifyList().size() <= bytes.size() / 4);
        // UTF-8 never decodes to more UTF-16 units than it has bytes, and this holds for replaced
        // bytes too.
        QVERIFY(e.comment().size() <= bytes.size());
        QVERIFY(!e.text(true).isEmpty());
    }
}

// The answer is taken from the stored bytes. False is definite, while true only means that the
// event has to be looked at more closely.
void TestEvent::storedMayFallIn_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("mayFall");

    // Asked about March 2024 throughout.
    auto stored = [](const Event &event) { return event.encode(); };
    const QString x = QStringLiteral("x");
    QTest::newRow("one-off in the month") << stored(Event(2024, 3, 9, x, 9, 0)) << true;
    QTest::newRow("one-off in another month") << stored(Event(2024, 4, 9, x, 9, 0)) << false;
    QTest::newRow("one-off in another year") << stored(Event(2023, 3, 9, x, 9, 0)) << false;
    QTest::newRow("yearly in the month") << stored(Event(3, 9, x, 9, 0)) << true;
    QTest::newRow("yearly in another month") << stored(Event(4, 9, x, 9, 0)) << false;
    QTest::newRow("weekly") << stored(Event(DayName(2), x, 9, 0)) << true;
    QTest::newRow("monthly by day") << stored(Event(31, x, 9, 0)) << true;
    // March 2024 has just four Tuesdays, the 5th, 12th, 19th and 26th. The answer for this kind is
    // true all the same, as the dates are not worked out here.
    QTest::newRow("monthly by weekday") << stored(Event(DayName(2), 5, x, 9, 0)) << true;
    // A record cut short reads as zeros, as load() reads it: a one-off of year 0 falls nowhere.
    QTest::newRow("one-off cut short") << QByteArray("\0\0\0\1", 4) << false;
    // Whatever cannot be told from the record is decoded and tested day by day.
    QTest::newRow("empty record") << QByteArray() << true;
    // The size is passed because the bytes contain zeros, at which the constructor would otherwise
    // stop. They hold type 9, year 2024 and month 4; the month does not match, but for an unknown
    // kind that must not lead to false.
    QTest::newRow("unknown kind") << QByteArray("\0\0\0\x09\x07\xe8\x04", 7) << true;
}

void TestEvent::storedMayFallIn()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, mayFall);
    QCOMPARE(Event::storedMayFallIn(record, 2024, 3), mayFall);
    // Never false for a record that falls on a day of the month.
    Event event(1, record);
    bool falls = false;
    // March has 31 days, so every date in the loop is valid. Qt numbers Monday to Sunday as 1 to
    // 7, and the remainder by 7 turns Sunday into 0, as the stored weekdays have it.
    for (int day = 1; day <= 31; ++day)
        falls = event.occursOn(2024, 3, day, QDate(2024, 3, day).dayOfWeek() % 7) || falls;
    // The check is one-sided: true without a matching day is allowed, but false with one would
    // hide an event.
    QVERIFY(mayFall || !falls);
}

void TestEvent::storedMayFallBetween_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<bool>("mayFall");

    auto stored = [](const Event &event) { return event.encode(); };
    const QString x = QStringLiteral("x");
    // The range crosses the turn of the year, so its first month, 12, is greater than its last, 1.
    // Comparing month and day alone would therefore find nothing in it.
    const QDate first(2024, 12, 25);
    const QDate last(2025, 1, 8);
    QTest::newRow("one-off on the first date") << stored(Event(2024, 12, 25, x, 9, 0)) << first << last << true;
    QTest::newRow("one-off on the last date") << stored(Event(2025, 1, 8, x, 9, 0)) << first << last << true;
    QTest::newRow("one-off the day before") << stored(Event(2024, 12, 24, x, 9, 0)) << first << last << false;
    QTest::newRow("one-off the day after") << stored(Event(2025, 1, 9, x, 9, 0)) << first << last << false;
    // Month and day would fit the range in 2024, so this row fails if the year is ignored.
    QTest::newRow("one-off a year later") << stored(Event(2025, 12, 30, x, 9, 0)) << first << last << false;
    // Compared number by number, 30 February lies between the two dates, but no such day exists
    // and the event cannot fall on it.
    QTest::newRow("one-off on no real date")
        << stored(Event(2024, 2, 30, x, 9, 0)) << QDate(2024, 2, 25) << QDate(2024, 3, 5) << false;
    // This date lies in the range only with the year of its first day, and the one in the next row
    // only with the year of its last. Both years have to be tried.
    QTest::newRow("yearly in the old year") << stored(Event(12, 31, x, 9, 0)) << first << last << true;
    QTest::newRow("yearly in the new year") << stored(Event(1, 2, x, 9, 0)) << first << last << true;
    QTest::newRow("yearly outside") << stored(Event(1, 9, x, 9, 0)) << first << last << false;
    QTest::newRow("yearly 29 February, leap year")
        << stored(Event(2, 29, x, 9, 0)) << QDate(2024, 2, 25) << QDate(2024, 3, 5) << true;
    // 2025 has no 29 February, so the event does not occur between these dates, nor does it move
    // to a neighbouring day.
    QTest::newRow("yearly 29 February, common year")
        << stored(Event(2, 29, x, 9, 0)) << QDate(2025, 2, 25) << QDate(2025, 3, 5) << false;
    // The range starts one day after the event's date in 2024 and reaches 1 July 2025 just before
    // its end.
    QTest::newRow("yearly, a year and more")
        << stored(Event(7, 1, x, 9, 0)) << QDate(2024, 7, 2) << QDate(2025, 7, 2) << true;
    QTest::newRow("weekly") << stored(Event(DayName(2), x, 9, 0)) << first << last << true;
    QTest::newRow("monthly by day") << stored(Event(31, x, 9, 0)) << first << last << true;
    QTest::newRow("monthly by weekday") << stored(Event(DayName(2), 5, x, 9, 0)) << first << last << true;
    // Cut short, the record reads as zeros: a one-off of year 0 falls nowhere.
    QTest::newRow("one-off cut short") << QByteArray("\0\0\0\1", 4) << first << last << false;
    QTest::newRow("empty record") << QByteArray() << first << last << true;
    // The bytes hold type 9 and the date 25 December 2024.
    QTest::newRow("unknown kind") << QByteArray("\0\0\0\x09\x07\xe8\x0c\x19", 8) << first << last << true;
}

void TestEvent::storedMayFallBetween()
{
    QFETCH(QByteArray, record);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(bool, mayFall);
    QCOMPARE(Event::storedMayFallBetween(record, first, last), mayFall);
    // Never false for a record that falls on one of the dates.
    Event event(1, record);
    bool falls = false;
    // Both ends belong to the range. occursOn() stands before the || and so is called for every
    // date, even after one has matched.
    for (QDate date = first; date <= last; date = date.addDays(1))
        falls = event.occursOn(date.year(), date.month(), date.day(), date.dayOfWeek() % 7) || falls;
    QVERIFY(mayFall || !falls);
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc file included below
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestEvent)
#include "tst_event.moc"
