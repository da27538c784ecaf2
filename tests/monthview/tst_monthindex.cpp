// The month index over a real store and a real calendar: days, order, lifetime, marking.
#include "events/event.h"
#include "monthview/monthindex.h"

#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "store/store.h"
#include "support/freshstore.h"
#include "support/monthindexes.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// An event that counts its destructions, to see who destroys it and how often.
class CountedEvent : public Event
{
public:
    using Event::Event;
    ~CountedEvent() override { ++destroyed; }
    static int destroyed;
};
int CountedEvent::destroyed = 0;

// Saves the event and returns its key.
int store(Event event)
{
    event.save();
    return event.key();
}

// The comments of a day's events in list order; "null" when the day has no list.
QStringList commentsOn(const MonthIndex *index, int day)
{
    const DayList *list = index->eventsOn(day);
    if (!list)
        return {QStringLiteral("null")};
    QStringList comments;
    for (const Event *event : *list)
        comments << event->comment();
    return comments;
}

// The days of the month whose lists hold the event.
QList<int> daysHolding(const MonthIndex *index, const Event *event)
{
    QList<int> found;
    for (int day = 1; day <= 31; ++day) {
        const DayList *list = index->eventsOn(day);
        if (list && list->contains(event))
            found << day;
    }
    return found;
}

// The grid indexes of the calendar's cells that show a line for an event with this comment.
QList<int> cellsShowing(const LumoCalendar &calendar, const QString &text)
{
    QList<int> found;
    for (int i = 0; i < 42; ++i) {
        for (const QString &line : calendar.cellAt(i)->lineTexts()) {
            if (line.endsWith(QStringLiteral(" - ") + text))
                found << i;
        }
    }
    return found;
}

bool isLive(const MonthIndex *index)
{
    return MonthIndex::monthIndexes().contains(const_cast<MonthIndex *>(index));
}

} // namespace

class TestMonthIndex : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void weeklyEventIsOneObjectOnEveryMatchingDay_data();
    void weeklyEventIsOneObjectOnEveryMatchingDay();
    void dayListsAreInTimeOrder();
    void crowdedDayIsSortedStably();
    void damagedTimeSortsAfterEveryRealOne();
    void eventOnNoDayIsNotKept();
    void removedEventIsHandedBack();
    void emptiedDayStaysEmptyAndCellLosesItsLines();
    void markCalendarWritesEveryDay();
    void markCalendarLeavesAnotherMonthAlone();
    void markingFollowsAddsAndRemovals();
    void september1752UsesTheCellsThatShowEachDate();
    void lifetimeThroughPagingAndAnEditor();
    void releaseWhileLinkedOnlyCountsDown();
    void emptyOrMissingStoreGivesNoDays_data();
    void emptyOrMissingStoreGivesNoDays();
    void destructionDestroysEachEventOnce();

private:
    std::unique_ptr<FreshStore> eventStore;
};

void TestMonthIndex::init()
{
    eventStore = std::make_unique<FreshStore>();
    QVERIFY(eventStore->open());
    CountedEvent::destroyed = 0;
}

void TestMonthIndex::cleanup()
{
    releaseEveryMonthIndex();
    dbResetForTests();
    eventStore.reset();
}

void TestMonthIndex::weeklyEventIsOneObjectOnEveryMatchingDay_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<QList<int>>("days");

    // 1 March 2000 is a Wednesday.
    QTest::newRow("four Mondays, March 2000") << 3 << 1 << QList<int>{6, 13, 20, 27};
    QTest::newRow("five Wednesdays, March 2000") << 3 << 3 << QList<int>{1, 8, 15, 22, 29};
    QTest::newRow("four Tuesdays, February 2000") << 2 << 2 << QList<int>{1, 8, 15, 22, 29};
}

void TestMonthIndex::weeklyEventIsOneObjectOnEveryMatchingDay()
{
    QFETCH(int, month);
    QFETCH(int, weekday);
    QFETCH(QList<int>, days);

    store(Event(DayName(weekday), QStringLiteral("weekly"), 10, 0));
    LumoCalendar calendar(month, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);

    const Event *weekly = index->eventsOn(days.first())->constFirst();
    QCOMPARE(daysHolding(index, weekly), days);

    std::unique_ptr<Event> removed = index->removeEvent(const_cast<Event *>(weekly));
    QVERIFY(removed);
    QCOMPARE(removed.get(), weekly);
    for (int day : days)
        QVERIFY(index->eventsOn(day)->isEmpty());
    // Once out, a second removal finds it nowhere.
    QVERIFY(!index->removeEvent(removed.get()));
    index->setCalendar(nullptr);
}

void TestMonthIndex::dayListsAreInTimeOrder()
{
    store(Event(2000, 3, 15, QStringLiteral("first 09:30"), 9, 30));
    store(Event(2000, 3, 15, QStringLiteral("second 09:30"), 9, 30));
    store(Event(2000, 3, 15, QStringLiteral("08:00"), 8, 0));
    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);

    const DayList *fifteenth = index->eventsOn(15);
    QCOMPARE(fifteenth->size(), 3);
    QCOMPARE(commentsOn(index, 15).constFirst(), QStringLiteral("08:00"));

    // Added later, in turn: equal times stay in the order of adding.
    auto *late = index->addEvent(std::make_unique<Event>(2000, 3, 16, QStringLiteral("a 09:30"), 9, 30));
    QVERIFY(late);
    index->addEvent(std::make_unique<Event>(2000, 3, 16, QStringLiteral("b 09:30"), 9, 30));
    index->addEvent(std::make_unique<Event>(2000, 3, 16, QStringLiteral("c 08:00"), 8, 0));
    index->addEvent(std::make_unique<Event>(2000, 3, 16, QStringLiteral("d 23:59"), 23, 59));
    index->addEvent(std::make_unique<Event>(2000, 3, 16, QStringLiteral("e 00:00"), 0, 0));
    QCOMPARE(commentsOn(index, 16),
             (QStringList{QStringLiteral("e 00:00"), QStringLiteral("c 08:00"), QStringLiteral("a 09:30"),
                          QStringLiteral("b 09:30"), QStringLiteral("d 23:59")}));

    // A list handed out earlier stays valid while other days get their first events.
    index->addEvent(std::make_unique<Event>(DayName(4), QStringLiteral("Thursdays"), 7, 0));
    QCOMPARE(index->eventsOn(15), fifteenth);
    QCOMPARE(fifteenth->size(), 3);
    index->setCalendar(nullptr);
}

void TestMonthIndex::crowdedDayIsSortedStably()
{
    // Few distinct times among many events, so that ties are plentiful.
    QRandomGenerator random(1752);
    for (int i = 0; i < 400; ++i) {
        const int hour = random.bounded(24);
        const int minute = random.bounded(2) * 30;
        store(Event(2000, 3, 15, QString::number(i), hour, minute));
    }
    // The store's own order, which events of one minute keep.
    QVERIFY(dbOpen(EventClass, DbReader));
    const QList<int> storeOrder = storedIds();

    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    const DayList *list = index->eventsOn(15);
    QCOMPARE(list->size(), 400);
    for (qsizetype i = 1; i < list->size(); ++i) {
        const Event *before = list->at(i - 1);
        const Event *after = list->at(i);
        QVERIFY2(compareEvents(*before, *after) <= 0, qPrintable(QString::number(i)));
        if (compareEvents(*before, *after) == 0)
            QVERIFY(storeOrder.indexOf(before->key()) < storeOrder.indexOf(after->key()));
    }
    index->setCalendar(nullptr);
}

void TestMonthIndex::damagedTimeSortsAfterEveryRealOne()
{
    // A damaged record's hour and minute bytes give a minute of the day far past 23:59; it
    // is ordered by that number like any other, the latest and the earliest both kept.
    store(Event(2000, 3, 15, QStringLiteral("damaged"), 255, 255));
    store(Event(2000, 3, 15, QStringLiteral("late"), 23, 59));
    store(Event(2000, 3, 15, QStringLiteral("midnight"), 0, 0));
    store(Event(2000, 3, 15, QStringLiteral("damaged early"), 25, 0));
    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    QCOMPARE(commentsOn(index, 15), (QStringList{QStringLiteral("midnight"), QStringLiteral("late"),
                                                 QStringLiteral("damaged early"), QStringLiteral("damaged")}));
    index->setCalendar(nullptr);
}

void TestMonthIndex::eventOnNoDayIsNotKept()
{
    store(Event(2000, 4, 15, QStringLiteral("April"), 9, 0));
    store(Event(31, QStringLiteral("every 31st"), 9, 0));
    store(Event(2000, 3, 15, QStringLiteral("March"), 9, 0));
    LumoCalendar calendar(4, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);

    QCOMPARE(commentsOn(index, 15), QStringList{QStringLiteral("April")});
    for (int day = 1; day <= 31; ++day) {
        if (day != 15)
            QCOMPARE(commentsOn(index, day), QStringList{QStringLiteral("null")});
    }
    // The same for an event added later: it is destroyed, not listed.
    QVERIFY(!index->addEvent(std::make_unique<CountedEvent>(2000, 5, 1, QStringLiteral("May"), 9, 0)));
    QCOMPARE(CountedEvent::destroyed, 1);
    QVERIFY(!index->addEvent(nullptr));
    index->setCalendar(nullptr);
}

void TestMonthIndex::removedEventIsHandedBack()
{
    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    Event *kept = index->addEvent(std::make_unique<CountedEvent>(2000, 3, 15, QStringLiteral("kept"), 9, 0));
    QVERIFY(kept);

    // An event the index does not hold: nothing happens.
    CountedEvent stranger(2000, 3, 15, QStringLiteral("stranger"), 9, 0);
    QVERIFY(!index->removeEvent(&stranger));
    QVERIFY(!index->removeEvent(nullptr));
    QCOMPARE(commentsOn(index, 15), QStringList{QStringLiteral("kept")});

    std::unique_ptr<Event> removed = index->removeEvent(kept);
    QCOMPARE(removed.get(), kept);
    QCOMPARE(CountedEvent::destroyed, 0);
    index->setCalendar(nullptr);
    // The index is gone and did not touch the event it handed back.
    QCOMPARE(CountedEvent::destroyed, 0);
    QCOMPARE(removed->comment(), QStringLiteral("kept"));
}

void TestMonthIndex::emptiedDayStaysEmptyAndCellLosesItsLines()
{
    store(Event(2000, 3, 15, QStringLiteral("only"), 8, 0));
    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    index->markCalendar();
    DayCell *cell = calendar.cellForDay(15);
    QCOMPARE(cell->lineTexts(), QList<QString>{QStringLiteral("08:00 AM - only")});

    QVERIFY(index->removeEvent(index->eventsOn(15)->constFirst()));
    const DayList *list = index->eventsOn(15);
    QVERIFY(list);
    QVERIFY(list->isEmpty());
    index->markCalendar();
    QVERIFY(cell->lineTexts().isEmpty());
    index->setCalendar(nullptr);
}

void TestMonthIndex::markCalendarWritesEveryDay()
{
    store(Event(DayName(1), QStringLiteral("Mondays"), 13, 5));
    store(Event(2000, 3, 13, QStringLiteral("dentist"), 9, 0));
    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    // A stale line on a day without events goes as well.
    calendar.cellForDay(1)->addEvent(QStringLiteral("stale"), Qt::red);
    index->markCalendar();

    QCOMPARE(calendar.cellForDay(13)->lineTexts(),
             (QList<QString>{QStringLiteral("09:00 AM - dentist"), QStringLiteral("01:05 PM - Mondays")}));
    QCOMPARE(calendar.cellForDay(20)->lineTexts(), QList<QString>{QStringLiteral("01:05 PM - Mondays")});
    QVERIFY(calendar.cellForDay(1)->lineTexts().isEmpty());
    // One colour for every line.
    const QColor colour = calendar.cellForDay(13)->lineColours().constFirst();
    for (int i = 0; i < 42; ++i) {
        for (const QColor &c : calendar.cellAt(i)->lineColours())
            QCOMPARE(c, colour);
    }
    index->setCalendar(nullptr);
}

// Each cell shows exactly the texts of its day's list, after events before and after others
// in the index have gone and come.
void TestMonthIndex::markingFollowsAddsAndRemovals()
{
    store(Event(2000, 3, 13, QStringLiteral("first stored"), 7, 0));
    store(Event(DayName(1), QStringLiteral("Mondays"), 13, 5));
    store(Event(20, QStringLiteral("every 20th"), 8, 30));
    store(Event(2000, 3, 20, QStringLiteral("last stored"), 18, 0));
    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    index->markCalendar();
    QVERIFY(index->removeEvent(index->eventsOn(13)->constFirst()));
    index->addEvent(std::make_unique<Event>(DayName(1), QStringLiteral("added Mondays"), 6, 0));
    index->addEvent(std::make_unique<Event>(2000, 3, 20, QStringLiteral("added"), 8, 30));
    index->markCalendar();

    int marked = 0;
    for (int i = 0; i < 42; ++i) {
        const DayCell *cell = calendar.cellAt(i);
        if (cell->dayOfMonth() <= 0)
            continue;
        QList<QString> expected;
        if (const DayList *list = index->eventsOn(cell->dayOfMonth())) {
            for (const Event *event : *list)
                expected.append(event->text(false));
        }
        QCOMPARE(cell->lineTexts(), expected);
        marked += int(expected.size());
    }
    QCOMPARE(marked, 4 + 4 + 1 + 1 + 1); // Mondays twice over, the 20th three times
    QCOMPARE(calendar.cellForDay(20)->lineTexts(),
             (QList<QString>{QStringLiteral("06:00 AM - added Mondays"), QStringLiteral("08:30 AM - every 20th"),
                             QStringLiteral("08:30 AM - added"), QStringLiteral("01:05 PM - Mondays"),
                             QStringLiteral("06:00 PM - last stored")}));
    index->setCalendar(nullptr);
}

void TestMonthIndex::markCalendarLeavesAnotherMonthAlone()
{
    store(Event(2000, 3, 15, QStringLiteral("March"), 8, 0));
    LumoCalendar calendar(3, 2000);
    MonthIndex *march = MonthIndex::forCalendar(&calendar);
    march->acquire(); // an editor on March
    calendar.rightClicked();
    // An editor marking before the main window has re-linked the calendar.
    march->markCalendar();
    QCOMPARE(cellsShowing(calendar, QStringLiteral("March")), QList<int>{});

    march->setCalendar(nullptr);
    march->markCalendar(); // no calendar: nothing to do
    march->release();
    QVERIFY(!isLive(march));
}

void TestMonthIndex::september1752UsesTheCellsThatShowEachDate()
{
    // 2 September 1752 was a Wednesday and the next day the 14th, a Thursday.
    store(Event(14, QStringLiteral("on the 14th"), 9, 0));
    store(Event(DayName(1), QStringLiteral("on Mondays"), 10, 0));
    store(Event(DayName(4), 2, QStringLiteral("second Thursday"), 11, 0));
    store(Event(1752, 9, 2, QStringLiteral("on the 2nd"), 12, 0));
    store(Event(1752, 9, 14, QStringLiteral("once on the 14th"), 13, 0));
    store(Event(1752, 9, 5, QStringLiteral("a lost day"), 14, 0));
    LumoCalendar calendar(9, 1752);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    index->markCalendar();

    // Cells 2 and 3 show the 1st and 2nd, cells 4 to 20 the 14th to the 30th.
    QCOMPARE(cellsShowing(calendar, QStringLiteral("on the 14th")), QList<int>{4});
    QCOMPARE(cellsShowing(calendar, QStringLiteral("on Mondays")), (QList<int>{8, 15}));
    QCOMPARE(cellsShowing(calendar, QStringLiteral("second Thursday")), QList<int>{4});
    QCOMPARE(cellsShowing(calendar, QStringLiteral("on the 2nd")), QList<int>{3});
    QCOMPARE(cellsShowing(calendar, QStringLiteral("once on the 14th")), QList<int>{4});
    QCOMPARE(cellsShowing(calendar, QStringLiteral("a lost day")), QList<int>{});

    for (int day = 3; day <= 13; ++day)
        QCOMPARE(commentsOn(index, day), QStringList{QStringLiteral("null")});
    QCOMPARE(commentsOn(index, 18), QStringList{QStringLiteral("on Mondays")});
    QCOMPARE(commentsOn(index, 14), (QStringList{QStringLiteral("on the 14th"), QStringLiteral("second Thursday"),
                                                 QStringLiteral("once on the 14th")}));

    // An event added later goes by the same cells.
    Event *friday = index->addEvent(std::make_unique<Event>(DayName(5), QStringLiteral("on Fridays"), 15, 0));
    QCOMPARE(daysHolding(index, friday), (QList<int>{15, 22, 29}));
    index->setCalendar(nullptr);
}

void TestMonthIndex::lifetimeThroughPagingAndAnEditor()
{
    store(Event(2024, 4, 10, QStringLiteral("stored"), 9, 0));
    LumoCalendar calendar(4, 2024);
    MonthIndex *april = MonthIndex::forCalendar(&calendar);
    QCOMPARE(april->year(), 2024);
    QCOMPARE(april->month(), 4);
    QCOMPARE(april->linkedCalendar(), &calendar);
    april->acquire(); // an editor on 10 April
    april->addEvent(std::make_unique<Event>(2024, 4, 10, QStringLiteral("added"), 10, 0));

    // Paging to May as the main window does: unlink, then look up the new month.
    april->setCalendar(nullptr);
    QVERIFY(isLive(april));
    calendar.rightClicked();
    MonthIndex *may = MonthIndex::forCalendar(&calendar);
    QVERIFY(may != april);
    QCOMPARE(MonthIndex::monthIndexes(), (QList<MonthIndex *>{april, may}));

    // And back to April: the same object with what was added through it.
    may->setCalendar(nullptr);
    QVERIFY(!isLive(may));
    calendar.leftClicked();
    QCOMPARE(MonthIndex::forCalendar(&calendar), april);
    QCOMPARE(april->linkedCalendar(), &calendar);
    QCOMPARE(commentsOn(april, 10), (QStringList{QStringLiteral("stored"), QStringLiteral("added")}));

    // To May again, and the editor closes there: April goes.
    april->setCalendar(nullptr);
    calendar.rightClicked();
    may = MonthIndex::forCalendar(&calendar);
    april->release();
    QCOMPARE(MonthIndex::monthIndexes(), QList<MonthIndex *>{may});
    may->setCalendar(nullptr);
    QVERIFY(MonthIndex::monthIndexes().isEmpty());
}

void TestMonthIndex::releaseWhileLinkedOnlyCountsDown()
{
    LumoCalendar calendar(4, 2024);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    index->acquire();
    index->acquire();
    index->release();
    index->release();
    QVERIFY(isLive(index));
    QCOMPARE(index->userCount(), 0);
    // A release too many neither counts below zero nor destroys a linked index.
    index->release();
    QVERIFY(isLive(index));
    QCOMPARE(index->userCount(), 0);
    index->setCalendar(nullptr);
    QVERIFY(!isLive(index));
}

void TestMonthIndex::emptyOrMissingStoreGivesNoDays_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("empty store") << true;
    QTest::newRow("missing store") << false;
}

void TestMonthIndex::emptyOrMissingStoreGivesNoDays()
{
    QFETCH(bool, fileExists);
    if (!fileExists)
        QVERIFY(QFile::remove(dbFileName(EventClass)));

    DiagnosticCapture diagnostics;
    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    index->markCalendar();
    for (int day = 1; day <= 31; ++day)
        QVERIFY(!index->eventsOn(day));
    for (int i = 0; i < 42; ++i)
        QVERIFY(calendar.cellAt(i)->lineTexts().isEmpty());
    // The store says why it could not be read.
    QCOMPARE(diagnostics.text().isEmpty(), fileExists);
    index->setCalendar(nullptr);
}

void TestMonthIndex::destructionDestroysEachEventOnce()
{
    LumoCalendar calendar(3, 2000);
    MonthIndex *index = MonthIndex::forCalendar(&calendar);
    Event *weekly = index->addEvent(std::make_unique<CountedEvent>(DayName(3), QStringLiteral("weekly"), 9, 0));
    QCOMPARE(daysHolding(index, weekly).size(), 5);
    QVERIFY(index->addEvent(std::make_unique<CountedEvent>(15, QStringLiteral("monthly"), 9, 0)));
    QVERIFY(index->addEvent(std::make_unique<CountedEvent>(2000, 3, 1, QStringLiteral("once"), 9, 0)));
    index->acquire();
    index->setCalendar(nullptr);
    QCOMPARE(CountedEvent::destroyed, 0);
    index->release();
    QCOMPARE(CountedEvent::destroyed, 3);
}

QTEST_MAIN(TestMonthIndex)
#include "tst_monthindex.moc"
