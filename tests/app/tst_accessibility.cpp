// What a screen reader finds in the program's windows: names, roles, descriptions, values and
// actions, read through the accessibility interfaces a screen-reader bridge reads.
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

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <ctime>
#include <memory>

namespace {

// Friday 25 December 2026; the month starts on a Tuesday, so its grid has two empty cells first.
const QDateTime Now(QDate(2026, 12, 25), QTime(9, 41));

// Gives null for a null object, so a failed findChild shows up as a failed check on the result. Qt
// keeps and frees the interfaces itself; no test deletes one.
QAccessibleInterface *accessible(QObject *object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// The placeholder makes a missing object or interface fail a comparison with readable text, and
// keeps it apart from an interface whose name is empty.
QString name(QObject *object)
{
    QAccessibleInterface *a = accessible(object);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every run has its
// own store, its own clock and no windows left from the run before. Each test creates its Remind
// on the stack and reaches the other windows through openCalendar or openEditor.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindowButtons();
    void calendarNamesItsMonthAndArrows();
    void dayCellsNameTheirDateAndEvents();
    void emptyCellIsSilent();
    void pressingADayOpensItsEditor();
    void focusedDayIsTheOneNamed();
    void editorControls_data();
    void editorControls();
    void spinControlsReadAndSetTheirValue();

private:
    LumoCalendar *openCalendar(Remind &remind);
    EventEdit *openEditor(Remind &remind, int day);

    // The time the program sees. The clock source reads it afresh at each call, so a test moves
    // time by assigning to it; init sets it back to Now.
    QDateTime now_;
    std::unique_ptr<FreshStore> store_;
};

void TestAccessibility::initTestCase()
{
    // The C library reads TZ again only at tzset, so both calls are needed for local times to be
    // the same on every machine.
    qputenv("TZ", "UTC");
    tzset();
}

void TestAccessibility::init()
{
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open());
    now_ = Now;
    setClockSource([this] { return now_; });
    // This presenter does nothing, so a reminder that comes due during a test puts nothing on the
    // screen through it.
    setReminderPresenter([](const Event &, const QString &) {});

    // Tuesday the 8th holds three events, two of its own and a weekly one; every Tuesday has
    // the weekly one.
    Event dentist(2026, 12, 8, QStringLiteral("Dentist"), 10, 15);
    // Saved after Dentist although it is earlier in the day: the descriptions expected below
    // therefore show an order by time, not by saving.
    Event swimming(2026, 12, 8, QStringLiteral("Swimming"), 7, 0);
    // The weekly event is what the tests expect on 15 December and 5 January, Tuesdays with no
    // event of their own.
    Event choir(DayName(2), QStringLiteral("Choir"), 19, 30);
    QCOMPARE(dentist.save(), 0);
    QCOMPARE(swimming.save(), 0);
    QCOMPARE(choir.save(), 0);
}

// Takes things down in the reverse of their dependence: windows first, then the presenter and the
// clock source, and the store last, after the database has been reset.
void TestAccessibility::cleanup()
{
    for (EventEdit *editor : topLevelWindows<EventEdit>())
        editor->close();
    // A calendar is not destroyed with its Remind. One left here would make the next openCalendar
    // count two windows and return null.
    for (LumoCalendar *calendar : topLevelWindows<LumoCalendar>())
        calendar->deleteLater();
    // Deferred deletions otherwise wait for an event loop. Carrying them out here destroys the
    // calendars while the clock source and the store are still in place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setReminderPresenter({});
    setClockSource({});
    dbResetForTests();
    store_.reset();
}

// Calls the clock button's slot directly and then looks for the window among the top-level ones.
// Returns null unless exactly one calendar exists, which callers check with QVERIFY.
LumoCalendar *TestAccessibility::openCalendar(Remind &remind)
{
    remind.mainClicked();
    const QList<LumoCalendar *> calendars = topLevelWindows<LumoCalendar>();
    return calendars.size() == 1 ? calendars.constFirst() : nullptr;
}

// Opens the calendar on the current month and clicks the cell of the day, so day must be one of
// December's 31. Returns null if the calendar did not open or if there is not exactly one editor
// afterwards.
EventEdit *TestAccessibility::openEditor(Remind &remind, int day)
{
    LumoCalendar *calendar = openCalendar(remind);
    if (!calendar)
        return nullptr;
    QTest::mouseClick(calendar->cellForDay(day), Qt::LeftButton);
    const QList<EventEdit *> editors = topLevelWindows<EventEdit>();
    return editors.size() == 1 ? editors.constFirst() : nullptr;
}

void TestAccessibility::mainWindowButtons()
{
    Remind remind;
    QCOMPARE(name(&remind), QStringLiteral("velmorin"));
    auto *mainButton = remind.findChild<QPushButton *>(QStringLiteral("mainButton"));
    QAccessibleInterface *clock = accessible(mainButton);
    // Covers a missing button as well as a missing interface, since accessible() passes null
    // through.
    QVERIFY(clock);
    QCOMPARE(clock->role(), QAccessible::Button);
    QCOMPARE(clock->text(QAccessible::Name), QStringLiteral("Open calendar"));
    QCOMPARE(clock->text(QAccessible::Description), QStringLiteral("Fri Dec 25 2026 09:41 AM"));
    QCOMPARE(name(remind.findChild<QPushButton *>(QStringLiteral("exitButton"))), QStringLiteral("Exit"));

    // The description follows the clock.
    now_ = Now.addSecs(60);
    // The beat is called by hand after the time has moved from 09:41 to 09:42, so the test need
    // not wait. The interface fetched earlier is asked again and has to give the new text.
    remind.heartBeat();
    QCOMPARE(clock->text(QAccessible::Description), QStringLiteral("Fri Dec 25 2026 09:42 AM"));
}

void TestAccessibility::calendarNamesItsMonthAndArrows()
{
    Remind remind;
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);
    QCOMPARE(name(calendar), QStringLiteral("December 2026"));
    const QList<std::pair<const char *, QString>> arrows{{"prevYearButton", QStringLiteral("Previous year")},
                                                         {"prevMonthButton", QStringLiteral("Previous month")},
                                                         {"nextMonthButton", QStringLiteral("Next month")},
                                                         {"nextYearButton", QStringLiteral("Next year")}};
    for (const auto &[objectName, expected] : arrows) {
        auto *button = calendar->findChild<QPushButton *>(QLatin1String(objectName));
        // Has to come before the role check: for a missing button it compares "<no interface>",
        // fails and leaves the function before the null interface is used.
        QCOMPARE(name(button), expected);
        QCOMPARE(accessible(button)->role(), QAccessible::Button);
    }
    QCOMPARE(name(calendar->findChild<QPushButton *>(QStringLiteral("dismissButton"))), QStringLiteral("Dismiss"));

    // One month on from December also changes the year, so the window's name has to follow both.
    calendar->rightClicked();
    QCOMPARE(name(calendar), QStringLiteral("January 2027"));
}

void TestAccessibility::dayCellsNameTheirDateAndEvents()
{
    Remind remind;
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);

    QAccessibleInterface *eighth = accessible(calendar->cellForDay(8));
    QVERIFY(eighth);
    QCOMPARE(eighth->role(), QAccessible::Button);
    QCOMPARE(eighth->text(QAccessible::Name), QStringLiteral("Tuesday 8 December 2026"));
    QCOMPARE(eighth->text(QAccessible::Description),
             QStringLiteral("3 events: 07:00 AM - Swimming; 10:15 AM - Dentist; 07:30 PM - Choir"));
    QVERIFY(eighth->state().focusable);
    // A week after the 8th, with only the weekly event: the count reads "1 event", not "1 events".
    // A day without any reads "no events" rather than staying empty.
    QCOMPARE(accessible(calendar->cellForDay(15))->text(QAccessible::Description),
             QStringLiteral("1 event: 07:30 PM - Choir"));
    QCOMPARE(accessible(calendar->cellForDay(25))->text(QAccessible::Description), QStringLiteral("no events"));
    QCOMPARE(name(calendar->cellForDay(31)), QStringLiteral("Thursday 31 December 2026"));

    // A month paged to names its own days and events.
    calendar->rightClicked();
    QCOMPARE(name(calendar->cellForDay(5)), QStringLiteral("Tuesday 5 January 2027"));
    QCOMPARE(accessible(calendar->cellForDay(5))->text(QAccessible::Description),
             QStringLiteral("1 event: 07:30 PM - Choir"));

    // The weekdays of September 1752 follow the calendar reform: the 14th is a Thursday.
    while (calendar->year() > 1752)
        calendar->dblLeftClicked();
    while (calendar->month() < 9)
        calendar->rightClicked();
    QCOMPARE(calendar->month(), 9);
    QCOMPARE(calendar->year(), 1752);
    // In that month the 2nd is followed directly by the 14th, so a Wednesday and a Thursday eleven
    // missing dates apart are neighbours.
    QCOMPARE(name(calendar->cellForDay(14)), QStringLiteral("Thursday 14 September 1752"));
    QCOMPARE(name(calendar->cellForDay(2)), QStringLiteral("Wednesday 2 September 1752"));
}

void TestAccessibility::emptyCellIsSilent()
{
    Remind remind;
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);
    // December 2026 starts on a Tuesday: the first two cells show no day.
    QAccessibleInterface *empty = accessible(calendar->cellAt(0));
    QVERIFY(empty);
    QVERIFY(empty->text(QAccessible::Name).isEmpty());
    QVERIFY(empty->text(QAccessible::Description).isEmpty());
    QVERIFY(!empty->state().focusable);
    QVERIFY(empty->state().disabled);
    QVERIFY(empty->actionInterface()->actionNames().isEmpty());
    // A caller can ask for an action that is not listed, so leaving it out of the names is not
    // enough: the cell must also ignore the request, and no editor may open.
    empty->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(topLevelWindows<EventEdit>().isEmpty());
}

void TestAccessibility::pressingADayOpensItsEditor()
{
    Remind remind;
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);
    // The way in for someone who uses no mouse: the action must be listed, and doing it must have
    // the effect of a click on the day.
    QAccessibleActionInterface *action = accessible(calendar->cellForDay(8))->actionInterface();
    QVERIFY(action);
    QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
    // Looked up without running the event loop first, so the editor must exist by the time
    // doAction returns.
    const QList<EventEdit *> editors = topLevelWindows<EventEdit>();
    QCOMPARE(editors.size(), 1);
    QCOMPARE(name(editors.constFirst()), QStringLiteral("Tuesday December, 8th 2026"));
}

void TestAccessibility::focusedDayIsTheOneNamed()
{
    Remind remind;
    LumoCalendar *calendar = openCalendar(remind);
    QVERIFY(calendar);
    calendar->activateWindow();
    // QApplication::focusWidget() gives a widget only while one of the program's windows is
    // active, so the test waits for activation before asking.
    QVERIFY(QTest::qWaitForWindowActive(calendar));
    // The calendar opens on today; the keys move the focus, and what a screen reader hears of
    // the focused object is the day it moved to, across the end of the month too.
    QAccessibleInterface *focused = accessible(QApplication::focusWidget());
    QVERIFY(focused && focused->state().focused);
    QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("Friday 25 December 2026"));
    // Down moves one week: 25 + 7 is 32, which is 1 January after December's 31 days. The calendar
    // has to page for it, and the focus widget is asked for again because another cell may hold it
    // now.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    focused = accessible(QApplication::focusWidget());
    QVERIFY(focused && focused->state().focused);
    QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("Friday 1 January 2027"));
    QCOMPARE(focused->text(QAccessible::Description), QStringLiteral("no events"));
    QCOMPARE(name(calendar), QStringLiteral("January 2027"));
}

void TestAccessibility::editorControls_data()
{
    // The parent is part of the path because hourSpin and minuteSpin each occur twice, below
    // timeEntry and below noticeEntry.
    QTest::addColumn<QString>("objectPath"); // parent/child object names below the editor
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("expectedName");

    // Converts the literals to the exact types of the columns, which the streamed values must
    // match in type and order.
    const auto row = [](const char *tag, const char *path, QAccessible::Role role, const char *expected) {
        QTest::newRow(tag) << QString::fromLatin1(path) << role << QString::fromLatin1(expected);
    };
    row("event hour", "timeEntry/hourSpin", QAccessible::SpinBox, "Event hour");
    row("event minute", "timeEntry/minuteSpin", QAccessible::SpinBox, "Event minute");
    row("AM", "timeEntry/amButton", QAccessible::RadioButton, "AM");
    row("PM", "timeEntry/pmButton", QAccessible::RadioButton, "PM");
    row("notice box", "noticeBox", QAccessible::CheckBox, "Notice hours and minutes ahead");
    row("notice hours", "noticeEntry/hourSpin", QAccessible::SpinBox, "Notice hours ahead");
    row("notice minutes", "noticeEntry/minuteSpin", QAccessible::SpinBox, "Notice minutes ahead");
    row("a day ahead", "dayBox", QAccessible::CheckBox, "1 day");
    row("a week ahead", "weekBox", QAccessible::CheckBox, "1 week");
    row("individual", "individualButton", QAccessible::RadioButton, "Individual");
    // These names are made from the day editorControls opens, Tuesday 8 December. The 8th is the
    // second Tuesday because the first falls on the 1st. Opening another day there changes what
    // these rows must expect.
    row("weekly", "weekdayButton", QAccessible::RadioButton, "Every Tuesday");
    row("n-th weekday", "monthWkdayButton", QAccessible::RadioButton, "Every 2nd Tuesday of the month");
    row("monthly", "monthDayButton", QAccessible::RadioButton, "Every 8th of the month");
    row("yearly", "yearlyButton", QAccessible::RadioButton, "Every December 8th");
    row("text", "textEdit", QAccessible::EditableText, "Text");
    row("list", "eventList", QAccessible::List, "Events of the day");
    row("kind group", "typeGroup", QAccessible::Border, "Event Type");
}

void TestAccessibility::editorControls()
{
    QFETCH(QString, objectPath);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, expectedName);

    Remind remind;
    EventEdit *editor = openEditor(remind, 8);
    QVERIFY(editor);
    QObject *object = editor;
    // Goes down one name at a time: "timeEntry/hourSpin" finds timeEntry below the editor, then
    // hourSpin below that. Once a part is not found the result stays null, and the check below
    // reports the whole path.
    for (const QString &part : objectPath.split(QLatin1Char('/')))
        object = object ? object->findChild<QObject *>(part) : nullptr;
    QVERIFY2(object, qPrintable(objectPath));
    QAccessibleInterface *a = accessible(object);
    QVERIFY(a);
    QCOMPARE(a->role(), role);
    QCOMPARE(a->text(QAccessible::Name), expectedName);
}

void TestAccessibility::spinControlsReadAndSetTheirValue()
{
    Remind remind;
    EventEdit *editor = openEditor(remind, 8);
    QVERIFY(editor);
    QObject *timeEntry = editor->findChild<QObject *>(QStringLiteral("timeEntry"));
    QAccessibleInterface *hour = accessible(timeEntry->findChild<QObject *>(QStringLiteral("hourSpin")));
    QAccessibleInterface *minute = accessible(timeEntry->findChild<QObject *>(QStringLiteral("minuteSpin")));
    QVERIFY(hour && minute);
    QAccessibleValueInterface *hours = hour->valueInterface();
    QAccessibleValueInterface *minutes = minute->valueInterface();
    QVERIFY(hours && minutes);

    // A new event's form: 08:00.
    QCOMPARE(hours->currentValue().toInt(), 8);
    QCOMPARE(hours->minimumValue().toInt(), 1);
    QCOMPARE(hours->maximumValue().toInt(), 12);
    QCOMPARE(hours->minimumStepSize().toInt(), 1);
    // The spoken text is padded to two places, hours with a space and minutes with a zero, while
    // currentValue gives the plain number.
    QCOMPARE(hour->text(QAccessible::Value), QStringLiteral(" 8"));
    QCOMPARE(minute->text(QAccessible::Value), QStringLiteral("00"));
    QCOMPARE(minutes->maximumValue().toInt(), 59);

    // Set through the interface as a screen reader's user steps it; out of range is clamped, a
    // value that is no number is ignored.
    minutes->setCurrentValue(45);
    QCOMPARE(minute->text(QAccessible::Value), QStringLiteral("45"));
    minutes->setCurrentValue(75);
    // 75 is above the maximum and becomes 59. This value stays in the form and is the minute of
    // the event saved at the end.
    QCOMPARE(minutes->currentValue().toInt(), 59);
    hours->setCurrentValue(-3);
    QCOMPARE(hours->currentValue().toInt(), 1);
    hours->setCurrentValue(QStringLiteral("noon"));
    // Still the 1 that -3 was clamped to, so the text neither changed the value nor was read as 0.
    QCOMPARE(hours->currentValue().toInt(), 1);

    // The form saves what was set.
    editor->findChild<QLineEdit *>(QStringLiteral("textEdit"))->setText(QStringLiteral("Tea"));
    // With the minutes still at 59 and the form's morning time unchanged, the event is saved for
    // 04:59 AM.
    hours->setCurrentValue(4);
    editor->savePressed();
    // Read straight after saving: the open calendar must already count four events, with Tea first
    // because 04:59 comes before 07:00.
    QCOMPARE(accessible(topLevelWindows<LumoCalendar>().constFirst()->cellForDay(8))->text(QAccessible::Description),
             QStringLiteral("4 events: 04:59 AM - Tea; 07:00 AM - Swimming; 10:15 AM - Dentist; 07:30 PM - Choir"));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
