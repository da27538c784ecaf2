// The main window's month calendar: opening, paging, closing and the month index behind it.
#include "app/remind.h"
#include "app/remindernotice.h"
#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "dates/clock.h"
#include "editor/eventedit.h"
#include "events/event.h"
#include "monthview/monthindex.h"
#include "store/store.h"
#include "support/freshstore.h"
#include "support/toplevelwindows.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

namespace {
// A Tuesday. The Fridays of March 2024 are the 1st, 8th, 15th, 22nd and 29th; of April the
// 5th, 12th, 19th and 26th.
const QDateTime Now(QDate(2024, 3, 12), QTime(10, 0));

QList<LumoCalendar *> visibleCalendars()
{
    QList<LumoCalendar *> calendars = topLevelWindows<LumoCalendar>();
    calendars.removeIf([](const LumoCalendar *calendar) { return !calendar->isVisible(); });
    return calendars;
}

QStringList linesOf(LumoCalendar *calendar, int day)
{
    const DayCell *cell = calendar->cellForDay(day);
    return cell ? QStringList(cell->lineTexts()) : QStringList{QStringLiteral("<no cell>")};
}

QPushButton *button(QObject *window, const char *name)
{
    return window->findChild<QPushButton *>(QString::fromLatin1(name));
}

void deferredDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TestCalendarWiring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensOnTheCurrentMonth();
    void pagingRelinksAndRewrites_data();
    void pagingRelinksAndRewrites();
    void atMostOneCalendar();
    void closingReleasesTheIndex_data();
    void closingReleasesTheIndex();
    void heldIndexOutlivesPagingAndClosing();
    void destructorReleasesTheIndex();
    void windowsLeftOpenAtExitAreDestroyed();
    void keyboardOpensPagesEditsAndCloses_data();
    void keyboardOpensPagesEditsAndCloses();

private:
    // Stores event; the test fails on a store error.
    void store(Event event);
    // Presses the clock button of remind and returns the calendar that opened.
    LumoCalendar *openCalendar(Remind &remind);
    // The invariant: an open calendar exactly when one index is linked, the button disabled
    // exactly then.
    void checkInvariant(Remind &remind, LumoCalendar *calendar);

    std::unique_ptr<FreshStore> store_;
};

void TestCalendarWiring::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
}

void TestCalendarWiring::init()
{
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open());
    setClockSource([] { return Now; });
    // None of the events below has a notice; should one come up all the same, it fails the test.
    setReminderPresenter([](const Event &, const QString &text) { QFAIL(qPrintable(text)); });

    store(Event(2024, 3, 5, QStringLiteral("Dentist"), 9, 30));
    store(Event(2024, 3, 15, QStringLiteral("Breakfast"), 7, 15));
    store(Event(2024, 4, 10, QStringLiteral("Tax"), 8, 0));
    store(Event(2023, 3, 5, QStringLiteral("Last year"), 12, 0));
    store(Event(DayName(5), QStringLiteral("Choir"), 18, 0));
}

void TestCalendarWiring::cleanup()
{
    // A failed check may leave windows behind; the next test starts without any.
    qDeleteAll(topLevelWindows<LumoCalendar>());
    setReminderPresenter({});
    setClockSource({});
    dbResetForTests();
    store_.reset();
}

void TestCalendarWiring::store(Event event)
{
    QCOMPARE(event.save(), 0);
}

LumoCalendar *TestCalendarWiring::openCalendar(Remind &remind)
{
    QPushButton *mainButton = button(&remind, "mainButton");
    if (!mainButton)
        return nullptr;
    QTest::mouseClick(mainButton, Qt::LeftButton);
    const QList<LumoCalendar *> calendars = visibleCalendars();
    return calendars.size() == 1 ? calendars.first() : nullptr;
}

void TestCalendarWiring::checkInvariant(Remind &remind, LumoCalendar *calendar)
{
    QCOMPARE(visibleCalendars(), calendar ? QList<LumoCalendar *>{calendar} : QList<LumoCalendar *>{});
    int linked = 0;
    for (const MonthIndex *index : MonthIndex::monthIndexes()) {
        if (index->linkedCalendar()) {
            QCOMPARE(index->linkedCalendar(), calendar);
            QCOMPARE(index->year(), calendar->year());
            QCOMPARE(index->month(), calendar->month());
            ++linked;
        }
    }
    QCOMPARE(linked, calendar ? 1 : 0);
    QCOMPARE(button(&remind, "mainButton")->isEnabled(), calendar == nullptr);
}

void TestCalendarWiring::opensOnTheCurrentMonth()
{
    Remind remind;
    remind.show();
    checkInvariant(remind, nullptr);

    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);
    QVERIFY(calendar->isWindow());
    QVERIFY(!calendar->parent());
    QCOMPARE(calendar->month(), 3);
    QCOMPARE(calendar->year(), 2024);
    QCOMPARE(MonthIndex::monthIndexes().size(), 1);
    checkInvariant(remind, calendar);

    QCOMPARE(linesOf(calendar, 5), QStringList{QStringLiteral("09:30 AM - Dentist")});
    QCOMPARE(linesOf(calendar, 15),
             (QStringList{QStringLiteral("07:15 AM - Breakfast"), QStringLiteral("06:00 PM - Choir")}));
    for (const int friday : {1, 8, 22, 29})
        QCOMPARE(linesOf(calendar, friday), QStringList{QStringLiteral("06:00 PM - Choir")});
    // The same date a year before, another month's event and a day without events.
    for (const int day : {10, 12, 31})
        QCOMPARE(linesOf(calendar, day), QStringList());
}

void TestCalendarWiring::pagingRelinksAndRewrites_data()
{
    QTest::addColumn<QByteArray>("away");
    QTest::addColumn<QByteArray>("back");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("day");
    QTest::addColumn<QStringList>("lines");

    // Each row pages away, checks a day of the month it reached, and pages back.
    QTest::newRow("next month, April") << QByteArray("nextMonthButton") << QByteArray("prevMonthButton") << 4 << 2024
                                       << 10 << QStringList{QStringLiteral("08:00 AM - Tax")};
    QTest::newRow("previous month, February") << QByteArray("prevMonthButton") << QByteArray("nextMonthButton") << 2
                                              << 2024 << 2 << QStringList{QStringLiteral("06:00 PM - Choir")};
    QTest::newRow("next year, March 2025")
        << QByteArray("nextYearButton") << QByteArray("prevYearButton") << 3 << 2025 << 5 << QStringList();
    QTest::newRow("previous year, March 2023") << QByteArray("prevYearButton") << QByteArray("nextYearButton") << 3
                                               << 2023 << 5 << QStringList{QStringLiteral("12:00 PM - Last year")};
}

void TestCalendarWiring::pagingRelinksAndRewrites()
{
    QFETCH(QByteArray, away);
    QFETCH(QByteArray, back);
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(int, day);
    QFETCH(QStringList, lines);

    Remind remind;
    remind.show();
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);
    const QPointer<LumoCalendar> guard(calendar);

    QTest::mouseClick(button(calendar, away.constData()), Qt::LeftButton);
    QCOMPARE(calendar->month(), month);
    QCOMPARE(calendar->year(), year);
    // The March index went with its link: only the new month's index is alive.
    QCOMPARE(MonthIndex::monthIndexes().size(), 1);
    checkInvariant(remind, calendar);
    QCOMPARE(linesOf(calendar, day), lines);
    // No line of March is left over in a cell of this month.
    if (month != 3 || year != 2024)
        QVERIFY(!linesOf(calendar, 5).contains(QStringLiteral("09:30 AM - Dentist")));

    // Stored while the calendar shows another month: back in March it is read afresh.
    store(Event(2024, 3, 20, QStringLiteral("Added later"), 16, 45));
    QTest::mouseClick(button(calendar, back.constData()), Qt::LeftButton);
    QCOMPARE(calendar->month(), 3);
    QCOMPARE(calendar->year(), 2024);
    QCOMPARE(MonthIndex::monthIndexes().size(), 1);
    checkInvariant(remind, calendar);
    QCOMPARE(linesOf(calendar, 5), QStringList{QStringLiteral("09:30 AM - Dentist")});
    QCOMPARE(linesOf(calendar, 20), QStringList{QStringLiteral("04:45 PM - Added later")});
    QCOMPARE(linesOf(calendar, 10), QStringList());
    QVERIFY(guard); // paging never replaces the window
}

void TestCalendarWiring::atMostOneCalendar()
{
    Remind remind;
    remind.show();
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);

    QTest::mouseClick(button(&remind, "mainButton"), Qt::LeftButton);
    // Even called directly, the slot does not open a second window.
    remind.mainClicked();
    QCOMPARE(topLevelWindows<LumoCalendar>(), QList<LumoCalendar *>{calendar});
    QCOMPARE(MonthIndex::monthIndexes().size(), 1);
    checkInvariant(remind, calendar);
}

void TestCalendarWiring::closingReleasesTheIndex_data()
{
    QTest::addColumn<bool>("byWindowSystem");
    QTest::newRow("Dismiss") << false;
    // The title bar's close button: the window must not just hide and leave the clock button dead.
    QTest::newRow("close request") << true;
}

void TestCalendarWiring::closingReleasesTheIndex()
{
    QFETCH(bool, byWindowSystem);

    Remind remind;
    remind.show();
    for (int round = 0; round < 2; ++round) {
        LumoCalendar *calendar = openCalendar(remind);
        QVERIFY(calendar);
        const QPointer<LumoCalendar> guard(calendar);

        if (byWindowSystem)
            QVERIFY(calendar->close());
        else
            QTest::mouseClick(button(calendar, "dismissButton"), Qt::LeftButton);
        // Deleted only after the signal that closed it has been delivered.
        QVERIFY(guard);
        QVERIFY(!calendar->isVisible());
        QVERIFY(MonthIndex::monthIndexes().isEmpty());
        checkInvariant(remind, nullptr);

        deferredDeletions();
        QVERIFY(!guard);
        QVERIFY(topLevelWindows<LumoCalendar>().isEmpty());
        checkInvariant(remind, nullptr);
    }
}

void TestCalendarWiring::heldIndexOutlivesPagingAndClosing()
{
    Remind remind;
    remind.show();
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);
    QCOMPARE(MonthIndex::monthIndexes().size(), 1);
    // What an editor of a March day does while it is open.
    MonthIndex *march = MonthIndex::monthIndexes().first();
    march->acquire();
    // Only in the index: a reused index shows what it holds, not what the store holds.
    march->addEvent(std::make_unique<Event>(2024, 3, 25, QStringLiteral("Only in the index"), 11, 0));

    QTest::mouseClick(button(calendar, "nextMonthButton"), Qt::LeftButton);
    QCOMPARE(MonthIndex::monthIndexes().size(), 2);
    QCOMPARE(MonthIndex::monthIndexes().first(), march);
    QVERIFY(!march->linkedCalendar());
    checkInvariant(remind, calendar);

    QTest::mouseClick(button(calendar, "prevMonthButton"), Qt::LeftButton);
    QCOMPARE(MonthIndex::monthIndexes(), QList<MonthIndex *>{march});
    QCOMPARE(march->linkedCalendar(), calendar);
    QCOMPARE(linesOf(calendar, 25), QStringList{QStringLiteral("11:00 AM - Only in the index")});

    QTest::mouseClick(button(calendar, "dismissButton"), Qt::LeftButton);
    deferredDeletions();
    checkInvariant(remind, nullptr);
    QCOMPARE(MonthIndex::monthIndexes(), QList<MonthIndex *>{march});
    QVERIFY(!march->linkedCalendar());
    QCOMPARE(march->eventsOn(25)->size(), 1); // still usable by its editor

    // Reopening while the editor is open finds the same index again.
    calendar = openCalendar(remind);
    QVERIFY(calendar);
    QCOMPARE(MonthIndex::monthIndexes(), QList<MonthIndex *>{march});
    QCOMPARE(march->linkedCalendar(), calendar);
    QTest::mouseClick(button(calendar, "dismissButton"), Qt::LeftButton);

    march->release();
    QVERIFY(MonthIndex::monthIndexes().isEmpty());
}

void TestCalendarWiring::destructorReleasesTheIndex()
{
    QPointer<LumoCalendar> calendar;
    MonthIndex *held = nullptr;
    {
        Remind remind;
        remind.show();
        calendar = openCalendar(remind);
        QVERIFY(calendar);
        QTest::mouseClick(button(calendar, "nextMonthButton"), Qt::LeftButton);
        QCOMPARE(MonthIndex::monthIndexes().size(), 1);
        held = MonthIndex::monthIndexes().first();
        held->acquire();
    }
    // The index lives on through its editor, unlinked; the calendar window is not the main
    // window's to destroy.
    QCOMPARE(MonthIndex::monthIndexes(), QList<MonthIndex *>{held});
    QVERIFY(!held->linkedCalendar());
    QVERIFY(calendar);
    QVERIFY(calendar->isVisible());
    // Without its main window the calendar pages on its own and links nothing.
    QTest::mouseClick(button(calendar, "nextMonthButton"), Qt::LeftButton);
    QCOMPARE(MonthIndex::monthIndexes(), QList<MonthIndex *>{held});
    held->release();
    QVERIFY(MonthIndex::monthIndexes().isEmpty());
    delete calendar;
}

void TestCalendarWiring::windowsLeftOpenAtExitAreDestroyed()
{
    Remind remind;
    remind.show();
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);
    const QPointer<LumoCalendar> calendarGuard(calendar);
    // An editor on the 12th (a Tuesday, grid index 16 in March 2024), with its reference on
    // the index, as a click on the day would open it.
    QCOMPARE(calendar->cellAt(16), calendar->cellForDay(12));
    const QPointer<EventEdit> editor =
        new EventEdit(MonthIndex::monthIndexes().first(), calendar->cellAt(16), 16, &remind);
    editor->show();
    QCOMPARE(MonthIndex::monthIndexes().first()->userCount(), 1);

    closeRemainingWindows();
    QVERIFY(!calendarGuard);
    QVERIFY(!editor);
    QVERIFY(MonthIndex::monthIndexes().isEmpty());
    checkInvariant(remind, nullptr);
}

void TestCalendarWiring::keyboardOpensPagesEditsAndCloses_data()
{
    QTest::addColumn<int>("openKey");
    QTest::newRow("Space on the clock") << int(Qt::Key_Space);
    QTest::newRow("Enter on the clock") << int(Qt::Key_Return);
}

void TestCalendarWiring::keyboardOpensPagesEditsAndCloses()
{
    QFETCH(int, openKey);

    Remind remind;
    remind.show();
    remind.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&remind));
    QPushButton *mainButton = button(&remind, "mainButton");
    QPushButton *exitButton = button(&remind, "exitButton");
    // Tab goes round the clock button and "Exit"; Enter presses "Exit" as Space does.
    mainButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(mainButton, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), exitButton);
    // Pressing "Exit" would end the test's own event loop: what it is wired to is not tried here.
    disconnect(exitButton, &QPushButton::clicked, nullptr, nullptr);
    QSignalSpy exitPressed(exitButton, &QPushButton::clicked);
    QTest::keyClick(exitButton, Qt::Key_Return);
    QCOMPARE(exitPressed.count(), 1);
    QTest::keyClick(exitButton, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), mainButton);
    QTest::keyClick(mainButton, Qt::Key(openKey));
    const QList<LumoCalendar *> calendars = visibleCalendars();
    QCOMPARE(calendars.size(), 1);
    LumoCalendar *calendar = calendars.first();
    calendar->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(calendar));
    QCOMPARE(QApplication::focusWidget(), calendar->cellForDay(12));

    // Three weeks on from 12 March is 2 April: the calendar pages, and the April index is linked.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(calendar->month(), 4);
    checkInvariant(remind, calendar);
    QCOMPARE(QApplication::focusWidget(), calendar->cellForDay(2));
    QCOMPARE(linesOf(calendar, 10), QStringList{QStringLiteral("08:00 AM - Tax")});

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QList<EventEdit *> editors = topLevelWindows<EventEdit>();
    QCOMPARE(editors.size(), 1);
    QPointer<EventEdit> editor = editors.first();
    QCOMPARE(editor->windowTitle(), QStringLiteral("Tuesday April, 2nd 2024"));
    editor->close();
    QTRY_VERIFY(editor.isNull());

    calendar->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(calendar));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    deferredDeletions();
    checkInvariant(remind, nullptr);
}

QTEST_MAIN(TestCalendarWiring)
#include "tst_calendarwiring.moc"
