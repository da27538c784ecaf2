// Tests of the event editor over a real store, calendar and month index: caption, form, list, actions.
#include "editor/eventedit.h"

#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "editor/eventtextvalidator.h"
#include "editor/lumosetint.h"
#include "editor/timeentry.h"
#include "events/event.h"
#include "events/scheduler.h"
#include "events/storedevents.h"
#include "monthview/monthindex.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "store/store.h"
#include "support/freshstore.h"
#include "support/monthindexes.h"
#include "support/rawstore.h"
#include "support/textlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Reads the records as the store holds them now, not what an editor or month index keeps in
// memory, so a test sees what a save really wrote. The caller owns the loaded copies, which come
// in the order of storedIds().
std::vector<std::unique_ptr<Event>> storedEvents()
{
    std::vector<std::unique_ptr<Event>> events;
    for (const int id : storedIds())
        events.push_back(loadEvent(id));
    dbClose(EventClass);
    return events;
}

// The texts of the stored events, sorted.
QStringList storedTexts()
{
    QStringList texts;
    for (const auto &event : storedEvents())
        texts << event->text(false);
    // The order is that of the strings, not of the clock: "02:00 PM - B" comes before "09:00 AM -
    // A". Expected lists must be written in that order.
    texts.sort();
    return texts;
}

// Writes down what the editor asks of the main window, and whether the event's record was
// still in the store at that moment.
class RecordingScheduler : public Scheduler
{
public:
    RecordingScheduler() = default;
    RecordingScheduler(const RecordingScheduler &) = default;
    RecordingScheduler &operator=(const RecordingScheduler &) = default;
    virtual ~RecordingScheduler() = default;

    // Logs a line such as "schedule 3 stored now" and answers true when the event has at least one
    // notice. It copies the key and the notices and keeps no pointer, so the log can still be read
    // after the editor has replaced or deleted the event.
    bool schedule(Event *event, bool fromNow) override
    {
        log << QStringLiteral("schedule %1 %2 %3")
                   .arg(event->key())
                   .arg(state(event->key()), fromNow ? QStringLiteral("now") : QStringLiteral("later"));
        notices << event->notifyList();
        return !event->notifyList().isEmpty();
    }
    // The editor withdraws by event, which also finds the reminders of an unstored one.
    void removeDue(int key) override { log << QStringLiteral("removeDue by key %1").arg(key); }
    void removeDue(const Event &event) override
    {
        log << QStringLiteral("removeDue %1 %2").arg(event.key()).arg(state(event.key()));
        removedSerials << event.serial();
    }

    QStringList log;
    QList<QList<qint32>> notices;  // the notices of each scheduled event
    QList<quint64> removedSerials; // of each event whose reminders were withdrawn
    // Asks the store at the moment of the call. That makes the order of steps visible in the log:
    // a withdrawal made after the record was deleted would read "unstored".
    QString state(int key) const
    {
        return storedIds().contains(key) ? QStringLiteral("stored") : QStringLiteral("unstored");
    }
};

// A calendar showing a month with its events, as the main window opens it: linked to the month's
// index, which is built from the store now.
struct Month
{
    // Members are initialised in the order of their declaration, so calendar is complete when
    // forCalendar() gets its address. Events must be stored before a Month is made if its first
    // picture is to contain them.
    Month(int month, int year) : calendar(month, year), index(MonthIndex::forCalendar(&calendar))
    {
        index->markCalendar();
    }
    // Editors made after the month are gone by now; unlinking then destroys the index.
    ~Month() { index->setCalendar(nullptr); }

    DayCell *cell(int day) const { return calendar.cellForDay(day); }
    // Finds the position of the day's cell among 0 to 41, since the editor's constructor takes the
    // cell and its position together. Ends with -1 when no position holds that cell.
    int cellIndex(int day) const
    {
        for (int i = 0; i < 42; ++i) {
            if (calendar.cellAt(i) == cell(day))
                return i;
        }
        return -1;
    }
    // Uses the cell without testing it, so the day must have one; daysShowing() asks cell() first
    // for that reason.
    QStringList linesOn(int day) const { return cell(day)->lineTexts(); }
    // The days whose cells show a line ending in " - " + comment.
    QList<int> daysShowing(const QString &comment) const
    {
        QList<int> days;
        for (int day = 1; day <= calendar.daysInMonth(); ++day) {
            if (!cell(day))
                continue;
            for (const QString &line : linesOn(day)) {
                // A day with two matching lines is added twice, so an event drawn double makes a
                // comparison with a list such as {2, 9, 16, 23, 30} fail.
                if (line.endsWith(QStringLiteral(" - ") + comment))
                    days << day;
            }
        }
        return days;
    }

    // calendar has to stay before index, because index is made from its address. The destructor's
    // body unlinks the index while calendar still exists, as members are destroyed after it.
    LumoCalendar calendar;
    MonthIndex *index;
};

// Searches the whole tree below the editor by object name and type, where a base class such as
// QAbstractButton or QWidget also matches. A missing child ends the test program at once, so
// callers use the result without a null test, and a renamed widget shows up by its name.
template <typename T> T *part(const QWidget &editor, const char *name)
{
    T *found = editor.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// TimeEntry has no meta-object of its own, so it is found as a widget by its name.
TimeEntry *timeEntry(const QWidget &editor, const char *name)
{
    // The cast is not checked at run time: the name must belong to a TimeEntry, as "timeEntry" and
    // "noticeEntry" do.
    return static_cast<TimeEntry *>(part<QWidget>(editor, name));
}

// Reads the list widget itself, which may lag behind the store and the month index. The tests with
// two editors on one day depend on seeing that difference.
QStringList rows(const EventEdit &editor)
{
    const QListWidget *list = part<QListWidget>(editor, "eventList");
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Sends press and release to the button, so it acts as under a user's mouse: a disabled button
// does nothing. deleteTheOnlyEvent() therefore calls deletePressed() itself to reach that code
// with nothing chosen.
void click(const EventEdit &editor, const char *button)
{
    QTest::mouseClick(part<QAbstractButton>(editor, button), Qt::LeftButton);
}

// Makes the row current by a call, without mouse or keyboard, so the editor need not be shown.
// Tests about real clicks and keys send those events to the list instead.
void selectRow(const EventEdit &editor, int row)
{
    part<QListWidget>(editor, "eventList")->setCurrentRow(row);
}

// The order counts: captionAndKindLabels() compares the labels in this order, and checkedKinds()
// names the buttons in it.
const char *const kindButtons[] = {"individualButton", "weekdayButton", "monthWkdayButton", "monthDayButton",
                                   "yearlyButton"};

// The names of the kind buttons that are on.
QStringList checkedKinds(const EventEdit &editor)
{
    // Gathers the names instead of stopping at the first, so a form with no kind or with two kinds
    // on gives a different text and fails the comparison.
    QStringList on;
    for (const char *name : kindButtons) {
        if (part<QRadioButton>(editor, name)->isChecked())
            on << QLatin1String(name);
    }
    return on;
}

// The form as "08:00 AM | notice 0:10 on | day off | week off | kinds | text".
QString formState(const EventEdit &editor)
{
    const TimeEntry *time = timeEntry(editor, "timeEntry");
    const TimeEntry *notice = timeEntry(editor, "noticeEntry");
    const auto onOff = [&editor](const char *box) {
        return part<QCheckBox>(editor, box)->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    };
    // The numbers go in one by one, but the last five strings go in with a single arg() call. Text
    // typed into the form may contain "%1", and a later arg() call would fill that in. The hour of
    // the event is padded to two digits and that of the notice is not: "08:00 AM", but "0:10".
    return QStringLiteral("%1:%2 %3 | notice %4:%5 %6 | day %7 | week %8 | %9 | %10")
        .arg(time->hourValue(), 2, 10, QLatin1Char('0'))
        .arg(time->minuteValue(), 2, 10, QLatin1Char('0'))
        .arg(time->isPM() ? QStringLiteral("PM") : QStringLiteral("AM"))
        .arg(notice->hourValue())
        .arg(notice->minuteValue(), 2, 10, QLatin1Char('0'))
        .arg(onOff("noticeBox"), onOff("dayBox"), onOff("weekBox"), checkedKinds(editor).join(QLatin1Char(',')),
             part<QLineEdit>(editor, "textEdit")->text());
}

// Written as init()'s warning handler records it, with the caption, a colon and a space, then the
// text.
const QString ChangedElsewhere = QStringLiteral("Event changed elsewhere: This event was changed or deleted elsewhere");

// The form of a new editor, and again after a save or Deselect. It ends in an empty text, so text
// left behind from the last event makes the comparison fail.
const QString DefaultForm = QStringLiteral("08:00 AM | notice 0:10 on | day off | week off | individualButton | ");

// An event of the kind that falls on Tuesday 30 September 1997 (the 5th Tuesday).
Event eventOn30Sep1997(int kind, int hour, int minute, const QString &comment)
{
    switch (kind) {
    case Event::Weekday:
        // The constructor is picked by argument types and count. DayName(2) means Tuesday; a plain
        // 2 in its place would pick the constructor used for MonthDay below and mean the 2nd of
        // the month.
        return Event(DayName(2), comment, hour, minute);
    case Event::MonthDay:
        return Event(30, comment, hour, minute);
    case Event::MonthWkday:
        return Event(DayName(2), 5, comment, hour, minute);
    case Event::Yearly:
        return Event(9, 30, comment, hour, minute);
    // Individual arrives here, and so would a kind without a case of its own.
    default:
        return Event(1997, 9, 30, comment, hour, minute);
    }
}

// Stores the event with the notices and returns its key.
int store(Event event, const QList<qint32> &notices = {10})
{
    for (const qint32 n : notices)
        event.addNotify(n);
    if (event.save() != 0)
        qFatal("could not store a test event");
    return event.key();
}

// Shows the editor as the active window, so that it takes key events.
bool activate(EventEdit &editor)
{
    editor.show();
    editor.activateWindow();
    return QTest::qWaitForWindowActive(&editor);
}

// The name of a focused widget; a spin control is named with its time entry ("timeEntry/hourSpin").
QString focusName(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    // The two time entries have spin controls of the same names, so the parent's name is put in
    // front; without it a tab order that swaps the entries would look right.
    if (qobject_cast<const LumoSetInt *>(widget))
        return widget->parentWidget()->objectName() + QLatin1Char('/') + widget->objectName();
    return widget->objectName();
}

// Presses Tab until the focus comes back to where it started, and names each stop on the way.
QStringList tabRound()
{
    const QWidget *start = QApplication::focusWidget();
    QStringList stops;
    do {
        stops << focusName(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } while (QApplication::focusWidget() != start && stops.size() < 40);
    return stops;
}

// Moves the focus by Tab from the text field until it reaches the list.
bool tabIntoList(const EventEdit &editor)
{
    part<QLineEdit>(editor, "textEdit")->setFocus(Qt::TabFocusReason);
    // The focus is tested before each Tab, so no key is pressed once the list has been reached.
    // Ten steps bound the way; the return below tells whether it arrived.
    for (int i = 0; i < 10 && QApplication::focusWidget() != part<QListWidget>(editor, "eventList"); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return QApplication::focusWidget() == part<QListWidget>(editor, "eventList");
}

} // namespace

// Tests the editor against real parts, with only the scheduler and the warning display replaced. A
// test usually stores events, opens a Month over them, then makes one or more editors on its index
// and drives them through their widgets. It compares what has to agree afterwards: the editor's
// rows, the calendar's lines, the records in the store and the scheduler's log. Qt Test runs
// init() and cleanup() around each data row, so no row sees another's events. A Month must be
// declared before its editors, so that they are destroyed first.
class TestEventEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captionAndKindLabels_data();
    void captionAndKindLabels();
    void constructionState();
    void layoutFormulas_data();
    void layoutFormulas();
    void resizingMovesOnlyTheListAndButtons();

    void fillFormAndSaveItBack_data();
    void fillFormAndSaveItBack();
    void selectAndDeselect();
    void saveDefaults();
    void editReplacesTheEvent();
    void kindChangeToWeeklyShowsOnEverySuchDay();
    void deleteTheOnlyEvent();
    void noticesFromTheBoxes_data();
    void noticesFromTheBoxes();
    void closingStoresNothing_data();
    void closingStoresNothing();
    void selectionWithoutADayList();
    void textsAreStoredAsTyped_data();
    void textsAreStoredAsTyped();
    void textFieldKeepsToTheBound();

    void staleDeleteOrSaveWritesNothing();
    void staleSelectionShowsTheDayAnew();
    void staleSaveDoesNotReplaceTheSuccessor();
    void staleRowFollowsItsEvent();
    void outsideWriterIsNotOverwritten_data();
    void outsideWriterIsNotOverwritten();

    void failedSaveWarns_data();
    void failedSaveWarns();
    void failedDeleteWarns_data();
    void failedDeleteWarns();

    void tabOrderFollowsTheScreen_data();
    void tabOrderFollowsTheScreen();
    void listIsChosenOnlyOnPurpose_data();
    void listIsChosenOnlyOnPurpose();
    void keysFillAndSaveTheForm();
    void escapeDismisses_data();
    void escapeDismisses();
    void rowTooltipsShowTheWholeText();

private:
    std::unique_ptr<FreshStore> eventStore;
    QString dataDir;
    QStringList warnings;
    // Editors get its address, so it belongs to the test object, which outlives the editors made
    // in the tests.
    RecordingScheduler scheduler;
};

void TestEventEdit::init()
{
    eventStore = std::make_unique<FreshStore>();
    QVERIFY(eventStore->open(QStringLiteral("data")));
    dataDir = eventStore->dataDirectory();
    warnings.clear();
    // Collects warnings where the tests can compare them. The handler captures this, so cleanup()
    // takes it away again.
    setStoreWarning([this](QWidget *, const QString &caption, const QString &text) {
        warnings << caption + QStringLiteral(": ") + text;
    });
    // Assigning a new object empties the logs while the address stays the same.
    scheduler = RecordingScheduler();
}

void TestEventEdit::cleanup()
{
    // The order matters: the handler goes first, then the month indexes, then the store's state in
    // memory, and the FreshStore last, once nothing built on it remains.
    setStoreWarning({});
    releaseEveryMonthIndex();
    dbResetForTests();
    eventStore.reset();
}

void TestEventEdit::captionAndKindLabels_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("labels");

    // The week number follows from the day: (30 - 1) / 7 + 1 = 5 in whole numbers. The rows for
    // the 7th and the 8th stand on both sides of a step, giving 1 and 2.
    QTest::newRow("Tuesday 30 September 1997")
        << 1997 << 9 << 30 << "Tuesday September, 30th 1997"
        << textList({"Individual", "Every Tuesday", "Every 5th Tuesday of the month", "Every 30th of the month",
                     "Every September 30th"});
    // The ending depends on the number: 31 takes "st" like 1, while 30 and 7 take "th" and 8 gives
    // "2nd" for its week.
    QTest::newRow("Friday 31 October 1997") << 1997 << 10 << 31 << "Friday October, 31st 1997"
                                            << textList({"Individual", "Every Friday", "Every 5th Friday of the month",
                                                         "Every 31st of the month", "Every October 31st"});
    QTest::newRow("Saturday 1 January 2000")
        << 2000 << 1 << 1 << "Saturday January, 1st 2000"
        << textList({"Individual", "Every Saturday", "Every 1st Saturday of the month", "Every 1st of the month",
                     "Every January 1st"});
    QTest::newRow("day 7 is still week 1") << 1997 << 9 << 7 << "Sunday September, 7th 1997"
                                           << textList({"Individual", "Every Sunday", "Every 1st Sunday of the month",
                                                        "Every 7th of the month", "Every September 7th"});
    QTest::newRow("day 8 starts week 2") << 1997 << 9 << 8 << "Monday September, 8th 1997"
                                         << textList({"Individual", "Every Monday", "Every 2nd Monday of the month",
                                                      "Every 8th of the month", "Every September 8th"});
    // In this month Wednesday the 2nd was followed by Thursday the 14th, so the day is the month's
    // first Thursday. The label still says 2nd, which is what the day's number gives: (14 - 1) / 7
    // + 1 = 2.
    QTest::newRow("14 September 1752, after the change")
        << 1752 << 9 << 14 << "Thursday September, 14th 1752"
        << textList({"Individual", "Every Thursday", "Every 2nd Thursday of the month", "Every 14th of the month",
                     "Every September 14th"});
}

void TestEventEdit::captionAndKindLabels()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, caption);
    QFETCH(QStringList, labels);

    Month shown(month, year);
    EventEdit editor(shown.index, shown.cell(day), shown.cellIndex(day), &scheduler);
    QCOMPARE(editor.windowTitle(), caption);
    QStringList texts;
    for (const char *name : kindButtons)
        texts << part<QRadioButton>(editor, name)->text();
    QCOMPARE(texts, labels);
}

void TestEventEdit::constructionState()
{
    Month shown(9, 1997);
    // Asked from a throwaway widget rather than written as a number, because the default size of a
    // new window is the platform's and Qt's choice.
    const int defaultWidth = QWidget().width(); // what a new top-level window gets
    {
        // The editor lives in a block of its own, so that its destruction can be seen after it:
        // the index counts one user inside and none behind the block.
        EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
        QCOMPARE(shown.index->userCount(), 1);
        QVERIFY(editor.isWindow());
        QCOMPARE(editor.windowIcon().pixmap(50, 50).size(), QSize(50, 50));

        QCOMPARE(part<QLabel>(editor, "textLabel")->text(), QStringLiteral("Text"));
        QCOMPARE(part<QLabel>(editor, "timeLabel")->text(), QStringLiteral("Event Time"));
        QCOMPARE(part<QLabel>(editor, "typeLabel")->text(), QStringLiteral("Event Type"));
        QCOMPARE(part<QLabel>(editor, "notifyLabel")->text(), QStringLiteral("Notify Time"));
        QCOMPARE(part<QCheckBox>(editor, "noticeBox")->text(), QString());
        QCOMPARE(part<QCheckBox>(editor, "dayBox")->text(), QStringLiteral("1 day"));
        QCOMPARE(part<QCheckBox>(editor, "weekBox")->text(), QStringLiteral("1 week"));
        QCOMPARE(part<QPushButton>(editor, "saveButton")->text(), QStringLiteral("Save"));
        QCOMPARE(part<QPushButton>(editor, "dismissButton")->text(), QStringLiteral("Dismiss"));
        QCOMPARE(part<QPushButton>(editor, "deleteButton")->text(), QStringLiteral("Delete"));
        QCOMPARE(part<QPushButton>(editor, "deselectButton")->text(), QStringLiteral("Deselect"));
        QVERIFY(part<QPushButton>(editor, "saveButton")->isEnabled());
        QVERIFY(part<QPushButton>(editor, "dismissButton")->isEnabled());
        // Delete and Deselect need a chosen row, and a new editor has none; Save works without one
        // and adds an event.
        QVERIFY(!part<QPushButton>(editor, "deleteButton")->isEnabled());
        QVERIFY(!part<QPushButton>(editor, "deselectButton")->isEnabled());

        QCOMPARE(formState(editor), DefaultForm);
        QCOMPARE(editor.selected(), -1);
        QCOMPARE(rows(editor), QStringList());

        // The notice entry counts 0 to 23 hours; the time entry is on a 12-hour dial.
        QVERIFY(!timeEntry(editor, "noticeEntry")->findChild<QRadioButton *>());
        QVERIFY(timeEntry(editor, "timeEntry")->findChild<QRadioButton *>(QStringLiteral("pmButton")));

        // The minimum is the width the window had when it was built and the height of the form
        // plus the button row; at that size the buttons sit one margin above the bottom.
        QCOMPARE(editor.minimumWidth(), defaultWidth);
        const QRect text = part<QLineEdit>(editor, "textEdit")->geometry();
        const QRect save = part<QPushButton>(editor, "saveButton")->geometry();
        const int fh = editor.fontMetrics().height();
        // The text field counts here with the font's height, not with its own taller frame. The
        // button row's height is taken from a real button, so the test holds for other fonts and
        // styles.
        QCOMPARE(editor.minimumHeight(), text.y() + fh + EditorMargin + save.height() + EditorMargin);
    }
    QCOMPARE(shown.index->userCount(), 0);
}

void TestEventEdit::layoutFormulas_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QList<int>>("buttonLefts"); // Save, Dismiss, Delete, Deselect
    QTest::addColumn<int>("buttonTop");
    QTest::addColumn<QRect>("list");

    // bw = 10 + 60, bh = 20 + 6; the list starts at 10 + 150 + 130 + 10 = 300.
    QTest::newRow("default window") << QSize(640, 480) << QList<int>{93, 221, 349, 477} << 444
                                    << QRect(300, 10, 320, 424);
    // 644 / 5 is 128 in whole numbers, so the buttons stay where they are at 640 and the list
    // alone takes the four extra pixels.
    QTest::newRow("width not divisible by five")
        << QSize(644, 480) << QList<int>{93, 221, 349, 477} << 444 << QRect(300, 10, 324, 424);
    QTest::newRow("widened and heightened")
        << QSize(1000, 600) << QList<int>{165, 365, 565, 765} << 564 << QRect(300, 10, 680, 544);
}

void TestEventEdit::layoutFormulas()
{
    QFETCH(QSize, window);
    QFETCH(QList<int>, buttonLefts);
    QFETCH(int, buttonTop);
    QFETCH(QRect, list);

    // The measures are plain numbers instead of those of real widgets, so the expected rectangles
    // do not depend on the fonts and style of the machine.
    EventEditMeasures measures;
    measures.fontHeight = 20;
    measures.timeFrameWidth = 150;
    measures.notifyGroupSize = QSize(130, 110);
    measures.typeGroupHeight = 180;
    measures.textLabelWidth = 30;
    measures.deselectWidth = 60;
    const EventEditGeometry g = eventEditGeometry(window, measures);

    // The form does not depend on the window's size.
    QCOMPARE(g.timeFrame, QRect(10, 10, 150, 110));
    QCOMPARE(g.notifyGroup, QRect(160, 10, 130, 110));
    // The kind group is as wide as the two groups above it, 150 + 130 = 280, and starts below them
    // at 10 + 110 = 120.
    QCOMPARE(g.typeGroup, QRect(10, 120, 280, 180));
    QCOMPARE(g.textLabel, QRect(10, 305, 30, 28));
    // The field starts 5 right of its label, 10 + 30 + 5 = 45, and ends with the kind group at
    // 290, which leaves 245. Its top is 120 + 180 + 5 = 305.
    QCOMPARE(g.textEdit, QRect(45, 305, 245, 28));
    QCOMPARE(g.textEdit.right(), g.typeGroup.right());
    // The smallest height is 371. There the buttons start at 371 - 10 - 26 = 335, just under the
    // text field, which takes the pixels 305 to 332. A change to one of these terms can make the
    // two overlap.
    QCOMPARE(g.layoutHeight, 305 + 20 + 10 + 26 + 10);
    QCOMPARE(g.layoutWidth, window.width());

    const QList<QRect> buttons{g.saveButton, g.dismissButton, g.deleteButton, g.deselectButton};
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(buttons[k], QRect(buttonLefts[k], buttonTop, 70, 26));
        QCOMPARE(buttons[k].x() + 35, (k + 1) * (window.width() / 5)); // centred on its fifth
    }
    QCOMPARE(g.eventList, list);
}

void TestEventEdit::resizingMovesOnlyTheListAndButtons()
{
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Starts from the smallest size, so that growing by a known amount gives known differences. A
    // shown window's resize passes through the window system and may take effect later, hence the
    // repeated comparison.
    editor.resize(editor.minimumSize());
    QTRY_COMPARE(editor.size(), editor.minimumSize());

    const char *const formParts[] = {"timeFrame", "notifyGroup", "typeGroup", "textLabel", "textEdit"};
    QList<QRect> form;
    for (const char *name : formParts)
        form << part<QWidget>(editor, name)->geometry();
    const QRect list = part<QListWidget>(editor, "eventList")->geometry();

    // No gap between the time frame and the notice group; the kind group spans both, and the
    // text field ends with it; the list starts one margin right of the form.
    QCOMPARE(form[1].left(), form[0].right() + 1);
    QCOMPARE(form[2].width(), form[0].width() + form[1].width());
    QCOMPARE(form[4].right(), form[2].right());
    QCOMPARE(list.left(), form[1].right() + 1 + EditorMargin);

    const QSize larger = editor.minimumSize() + QSize(300, 100);
    editor.resize(larger);
    QTRY_COMPARE(editor.size(), larger);
    for (int i = 0; i < form.size(); ++i)
        QCOMPARE(part<QWidget>(editor, formParts[i])->geometry(), form[i]);
    // The left and top edges stay, and the list takes the whole growth of 300 by 100.
    QCOMPARE(part<QListWidget>(editor, "eventList")->geometry(), list.adjusted(0, 0, 300, 100));

    const char *const buttonNames[] = {"saveButton", "dismissButton", "deleteButton", "deselectButton"};
    for (int k = 0; k < 4; ++k) {
        const QRect button = part<QPushButton>(editor, buttonNames[k])->geometry();
        // Halving an odd button width drops half a pixel, so the centre may be one off.
        QVERIFY2(qAbs(button.x() + button.width() / 2 - (k + 1) * (larger.width() / 5)) <= 1, buttonNames[k]);
        QCOMPARE(button.bottom() + 1, larger.height() - EditorMargin);
    }

    // Asks for less than the minimum; the window has to stop at its minimum size.
    editor.resize(100, 100);
    QTRY_COMPARE(editor.size(), editor.minimumSize());
}

void TestEventEdit::fillFormAndSaveItBack_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QList<qint32>>("notices");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QList<qint32>>("savedNotices");

    const QString text = QStringLiteral("Call home");
    // On a 12-hour dial hour 0 is shown as 12 AM and hour 12 as 12 PM. The test compares the
    // stored hour after saving as well, so a wrong way back, such as 0 becoming 12, is found.
    QTest::newRow("00:05 shows 12:05 AM")
        << int(Event::Individual) << 0 << 5 << QList<qint32>{10}
        << QLatin1String("12:05 AM | notice 0:10 on | day off | week off | individualButton | ") + text
        << QList<qint32>{10};
    QTest::newRow("12:30 shows 12:30 PM")
        << int(Event::Weekday) << 12 << 30 << QList<qint32>{45}
        << QLatin1String("12:30 PM | notice 0:45 on | day off | week off | weekdayButton | ") + text
        << QList<qint32>{45};
    QTest::newRow("23:45 shows 11:45 PM")
        << int(Event::MonthDay) << 23 << 45 << QList<qint32>{90}
        << QLatin1String("11:45 PM | notice 1:30 on | day off | week off | monthDayButton | ") + text
        << QList<qint32>{90};
    // 23 * 60 + 59 = 1439 is the longest notice the entry can show; one minute more is the day
    // box.
    QTest::newRow("1439 shows 23 hours 59 minutes")
        << int(Event::MonthWkday) << 9 << 0 << QList<qint32>{1439}
        << QLatin1String("09:00 AM | notice 23:59 on | day off | week off | monthWkdayButton | ") + text
        << QList<qint32>{1439};
    // 1440 minutes are a day and 10080 are seven. Both have a box of their own, so the notice box
    // stays off and its entry keeps 0:10.
    QTest::newRow("a day and a week leave the notice entry as it was")
        << int(Event::Yearly) << 9 << 0 << QList<qint32>{1440, 10080}
        << QLatin1String("09:00 AM | notice 0:10 off | day on | week on | yearlyButton | ") + text
        << QList<qint32>{1440, 10080};
    // 2000 minutes are more than the entry's 1439 and match neither the day nor the week, so the
    // form has no place for them. Saving writes what the form shows, and the notice is gone.
    QTest::newRow("2000 shows nothing and is not saved again")
        << int(Event::Individual) << 9 << 0 << QList<qint32>{2000}
        << QLatin1String("09:00 AM | notice 0:10 off | day off | week off | individualButton | ") + text
        << QList<qint32>{};
    // The form holds one short notice: 30 is shown first, then 75 takes its place as 1:15. The
    // saved list is built from the form with the short notice first, so {30, 1440, 75} comes back
    // as {75, 1440}.
    QTest::newRow("of two short notices the last is shown")
        << int(Event::Individual) << 9 << 0 << QList<qint32>{30, 1440, 75}
        << QLatin1String("09:00 AM | notice 1:15 on | day on | week off | individualButton | ") + text
        << QList<qint32>{75, 1440};
    QTest::newRow("no notices") << int(Event::Individual) << 9 << 0 << QList<qint32>{}
                                << QLatin1String(
                                       "09:00 AM | notice 0:10 off | day off | week off | individualButton | ") +
                                       text
                                << QList<qint32>{};
}

void TestEventEdit::fillFormAndSaveItBack()
{
    QFETCH(int, kind);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QList<qint32>, notices);
    QFETCH(QString, form);
    QFETCH(QList<qint32>, savedNotices);

    const QString text = QStringLiteral("Call home");
    store(eventOn30Sep1997(kind, hour, minute, text), notices);
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QCOMPARE(rows(editor).size(), 1);

    selectRow(editor, 0);
    QCOMPARE(formState(editor), form);
    QCOMPARE(editor.selected(), 0);

    // Saved unchanged, the event comes back as it was shown.
    click(editor, "saveButton");
    const auto saved = storedEvents();
    // Still one record: saving a chosen row replaces its event and does not add a second.
    QCOMPARE(saved.size(), std::size_t(1));
    const Event &event = *saved.front();
    QCOMPARE(event.type(), kind);
    QCOMPARE(event.hour(), hour);
    QCOMPARE(event.minute(), minute);
    QCOMPARE(event.comment(), text);
    QCOMPARE(event.notifyList(), savedNotices);
    QCOMPARE(formState(editor), DefaultForm);
}

void TestEventEdit::selectAndDeselect()
{
    store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("A")));
    // B has a day's notice and an afternoon time, so its form differs from the default in several
    // places and from that of A.
    store(eventOn30Sep1997(Event::Individual, 14, 0, QStringLiteral("B")), {1440});
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QCOMPARE(rows(editor), (textList({"09:00 AM - A", "02:00 PM - B"})));

    selectRow(editor, 1);
    QCOMPARE(editor.selected(), 1);
    QVERIFY(part<QPushButton>(editor, "deleteButton")->isEnabled());
    QVERIFY(part<QPushButton>(editor, "deselectButton")->isEnabled());
    QCOMPARE(formState(editor),
             QStringLiteral("02:00 PM | notice 0:10 off | day on | week off | individualButton | B"));

    click(editor, "deselectButton");
    QCOMPARE(editor.selected(), -1);
    QCOMPARE(formState(editor), DefaultForm);
    // The current row has to be cleared along with the form: QListWidget reports no change when a
    // row that is already current is chosen again.
    QCOMPARE(part<QListWidget>(editor, "eventList")->currentRow(), -1);
    QCOMPARE(rows(editor), (textList({"09:00 AM - A", "02:00 PM - B"})));
    QVERIFY(!part<QPushButton>(editor, "deleteButton")->isEnabled());
    QVERIFY(!part<QPushButton>(editor, "deselectButton")->isEnabled());
    QVERIFY(scheduler.log.isEmpty());
}

void TestEventEdit::saveDefaults()
{
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    click(editor, "saveButton");

    const auto saved = storedEvents();
    QCOMPARE(saved.size(), std::size_t(1));
    const Event &event = *saved.front();
    QCOMPARE(event.type(), int(Event::Individual));
    QCOMPARE(QDate(event.year(), event.month(), event.day()), QDate(1997, 9, 30));
    QCOMPARE(event.hour(), 8);
    QCOMPARE(event.minute(), 0);
    // The notice comes from the form's default, 0:10 with its box on, though nobody touched the
    // form.
    QCOMPARE(event.notifyList(), QList<qint32>{10});
    QCOMPARE(event.comment(), QString());

    QCOMPARE(rows(editor), textList({"08:00 AM - "}));
    QCOMPARE(shown.linesOn(30), textList({"08:00 AM - "}));
    QCOMPARE(shown.linesOn(29), QStringList());
    // Scheduled from now, after it was stored.
    QCOMPARE(scheduler.log, QStringList({QStringLiteral("schedule %1 stored now").arg(event.key())}));
    QCOMPARE(formState(editor), DefaultForm);
    QCOMPARE(editor.selected(), -1);
    QVERIFY(!part<QPushButton>(editor, "deleteButton")->isEnabled());
    QVERIFY(warnings.isEmpty());
}

void TestEventEdit::editReplacesTheEvent()
{
    const int oldKey = store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("Dentist")));
    // An event on another day, which must come through the edit unchanged in the store and in the
    // calendar.
    store(Event(1997, 9, 12, QStringLiteral("Elsewhere"), 9, 0));
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);

    selectRow(editor, 0);
    part<QLineEdit>(editor, "textEdit")->setText(QStringLiteral("Dentist, moved"));
    timeEntry(editor, "timeEntry")->setTime(10, 15, 0);
    click(editor, "saveButton");

    // The old event's reminders go while its record still exists; the new event is stored
    // before it is scheduled.
    const Event *now = shown.index->eventsOn(30)->constFirst();
    QCOMPARE(scheduler.log, (QStringList({QStringLiteral("removeDue %1 stored").arg(oldKey),
                                          QStringLiteral("schedule %1 stored now").arg(now->key())})));
    QCOMPARE(storedTexts(), (textList({"09:00 AM - Elsewhere", "10:15 AM - Dentist, moved"})));
    QCOMPARE(shown.index->eventsOn(30)->size(), 1);
    QCOMPARE(rows(editor), textList({"10:15 AM - Dentist, moved"}));
    QCOMPARE(shown.linesOn(30), textList({"10:15 AM - Dentist, moved"}));
    QCOMPARE(shown.linesOn(12), textList({"09:00 AM - Elsewhere"}));
    QVERIFY(warnings.isEmpty());
}

void TestEventEdit::kindChangeToWeeklyShowsOnEverySuchDay()
{
    store(eventOn30Sep1997(Event::Individual, 18, 0, QStringLiteral("Gym")));
    Month shown(9, 1997);
    // Checked before the edit as well, so that the five days found later are known to come from
    // the change of kind.
    QCOMPARE(shown.daysShowing(QStringLiteral("Gym")), QList<int>{30});
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);

    selectRow(editor, 0);
    part<QRadioButton>(editor, "weekdayButton")->click();
    QCOMPARE(checkedKinds(editor), textList({"weekdayButton"}));
    click(editor, "saveButton");

    // The Tuesdays of September 1997. The calendar is redrawn for the whole month, not only for
    // the day on which the editor was opened.
    QCOMPARE(shown.daysShowing(QStringLiteral("Gym")), (QList<int>{2, 9, 16, 23, 30}));
    const auto saved = storedEvents();
    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(saved.front()->type(), int(Event::Weekday));
    // The weekday is taken from the editor's day, as nothing in the form names it; 2 is Tuesday.
    QCOMPARE(saved.front()->dayName(), 2);
}

void TestEventEdit::deleteTheOnlyEvent()
{
    const int key = store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("Only")));
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QCOMPARE(shown.linesOn(30), textList({"09:00 AM - Only"}));

    // Nothing highlighted: nothing happens.
    editor.deletePressed();
    QCOMPARE(storedIds(), QList<int>{key});
    QVERIFY(scheduler.log.isEmpty());

    selectRow(editor, 0);
    click(editor, "deleteButton");
    QCOMPARE(scheduler.log, QStringList({QStringLiteral("removeDue %1 stored").arg(key)}));
    QCOMPARE(storedIds(), QList<int>());
    QCOMPARE(rows(editor), QStringList());
    QCOMPARE(shown.linesOn(30), QStringList());
    // After its last event is deleted the day has an empty list, whereas a day that never had an
    // event answers nullptr. Code that asks eventsOn() must allow for both.
    QCOMPARE(shown.index->eventsOn(30)->size(), 0);
    QCOMPARE(editor.selected(), -1);
    QVERIFY(!part<QPushButton>(editor, "deleteButton")->isEnabled());
    QVERIFY(warnings.isEmpty());
}

void TestEventEdit::noticesFromTheBoxes_data()
{
    QTest::addColumn<bool>("notice");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("dayOn");
    QTest::addColumn<bool>("weekOn");
    QTest::addColumn<QList<qint32>>("expected");

    // The entry still says 0:10, but with its box off the value is not used.
    QTest::newRow("all three off") << false << 0 << 10 << false << false << QList<qint32>{};
    QTest::newRow("a day and a week") << false << 0 << 10 << true << true << QList<qint32>{1440, 10080};
    // 1 * 60 + 15 = 75. The expected order is the short notice, the day, then the week, whatever
    // the order in which the boxes were set.
    QTest::newRow("all three, 1 hour 15") << true << 1 << 15 << true << true << QList<qint32>{75, 1440, 10080};
    QTest::newRow("23 hours 59 minutes") << true << 23 << 59 << false << false << QList<qint32>{1439};
    // Zero is a notice like others, due at the event's own time, and must not be mistaken for
    // having none.
    QTest::newRow("0 minutes, at the time itself") << true << 0 << 0 << false << true << QList<qint32>{0, 10080};
}

void TestEventEdit::noticesFromTheBoxes()
{
    QFETCH(bool, notice);
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(bool, dayOn);
    QFETCH(bool, weekOn);
    QFETCH(QList<qint32>, expected);

    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    part<QCheckBox>(editor, "noticeBox")->setChecked(notice);
    timeEntry(editor, "noticeEntry")->setTime(hours, minutes, 0);
    part<QCheckBox>(editor, "dayBox")->setChecked(dayOn);
    part<QCheckBox>(editor, "weekBox")->setChecked(weekOn);
    click(editor, "saveButton");

    const auto saved = storedEvents();
    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(saved.front()->notifyList(), expected);
    // The outer list has one entry, so the event was scheduled exactly once, with the same notices
    // that were stored.
    QCOMPARE(scheduler.notices, QList<QList<qint32>>{expected});
}

void TestEventEdit::closingStoresNothing_data()
{
    QTest::addColumn<bool>("byDismiss");
    QTest::newRow("Dismiss") << true;
    QTest::newRow("window closed") << false;
}

void TestEventEdit::closingStoresNothing()
{
    QFETCH(bool, byDismiss);

    Month shown(9, 1997);
    // Closing deletes the editor, so it has to come from new; a local object would be destroyed
    // twice. QPointer turns null when that has happened.
    QPointer<EventEdit> editor = new EventEdit(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    editor->show();
    QCOMPARE(shown.index->userCount(), 1);
    QTest::keyClicks(part<QLineEdit>(*editor, "textEdit"), QStringLiteral("Not kept"));
    if (byDismiss)
        click(*editor, "dismissButton");
    else
        editor->close();
    // The deletion may wait for the event loop, so the check is repeated while events are handled.
    QTRY_VERIFY(editor.isNull());

    // The user count falls back to 0, which shows that the editor has let go of the index.
    QCOMPARE(shown.index->userCount(), 0);
    QCOMPARE(storedIds(), QList<int>());
    QCOMPARE(shown.index->eventsOn(30), nullptr);
    QVERIFY(scheduler.log.isEmpty());
}

void TestEventEdit::selectionWithoutADayList()
{
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QCOMPARE(shown.index->eventsOn(30), nullptr);
    part<QLineEdit>(editor, "textEdit")->setText(QStringLiteral("typed"));
    // A row the day's list does not back.
    part<QListWidget>(editor, "eventList")->addItem(QStringLiteral("phantom"));

    // Collects the diagnostic output from here on, so the message can be compared as a whole.
    DiagnosticCapture capture;
    selectRow(editor, 0);
    QCOMPARE(capture.text(), QByteArray("EventEdit::itemSelected(0) item selected but can't get event list\n"));
    // The row counts as chosen and Delete is enabled, but without an event to read the form keeps
    // what was typed.
    QCOMPARE(editor.selected(), 0);
    QVERIFY(part<QPushButton>(editor, "deleteButton")->isEnabled());
    QCOMPARE(part<QLineEdit>(editor, "textEdit")->text(), QStringLiteral("typed"));

    // Delete finds no list and does nothing; Save removes nothing and adds the form's event.
    editor.deletePressed();
    QVERIFY(scheduler.log.isEmpty());
    click(editor, "saveButton");
    QCOMPARE(storedTexts(), textList({"08:00 AM - typed"}));
    QCOMPARE(scheduler.log.size(), 1);
    QVERIFY(scheduler.log.constFirst().startsWith(QStringLiteral("schedule ")));
    // The list is filled anew from the day's events after the save, which removes the phantom row.
    QCOMPARE(rows(editor), textList({"08:00 AM - typed"}));
}

void TestEventEdit::textsAreStoredAsTyped_data()
{
    QTest::addColumn<QString>("text");

    QString longText;
    // word0 to word9 take 6 characters each with the space and word10 to word99 take 7, so the
    // loop gives 60 + 630 = 690 characters.
    for (int i = 0; i < 100; ++i)
        longText += QStringLiteral("word%1 ").arg(i);
    QTest::newRow("empty") << QString();
    QTest::newRow("long") << longText + QStringLiteral("end");
    // Holds arg() and printf placeholders and HTML tags. A step that formats the text or reads it
    // as rich text would change it.
    QTest::newRow("percent and angle brackets") << QStringLiteral("100% <b>sure</b> %1 %s %d > 0 & <");
    // The characters take two to three bytes in UTF-8, so a count of characters used as a count of
    // bytes would cut the text.
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße aus Köln – 東京 ☕");
}

void TestEventEdit::textsAreStoredAsTyped()
{
    QFETCH(QString, text);
    const QString line = QStringLiteral("08:00 AM - ") + text;

    {
        // The block ends the editor and the month, and with them the index. The month made further
        // down therefore cannot show an event left in memory.
        Month shown(9, 1997);
        EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
        part<QLineEdit>(editor, "textEdit")->setText(text);
        click(editor, "saveButton");
        QCOMPARE(rows(editor), QStringList{line});
        QCOMPARE(shown.linesOn(30), QStringList{line});
    }

    const QList<int> keys = storedIds();
    QCOMPARE(keys.size(), 1);
    const std::optional<QByteArray> record = dbFetch(EventClass, keys.constFirst());
    dbClose(EventClass);
    QVERIFY(record.has_value());
    // The record holds the text as UTF-8 with a zero byte behind it. Searching with that byte
    // included also finds out a text that goes on too long.
    QVERIFY(record->contains(text.toUtf8() + '\0'));

    // A month read afresh from the store shows the text unchanged, in the list and the form.
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QCOMPARE(rows(editor), QStringList{line});
    selectRow(editor, 0);
    QCOMPARE(part<QLineEdit>(editor, "textEdit")->text(), text);
}

void TestEventEdit::textFieldKeepsToTheBound()
{
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    editor.show();
    auto *field = part<QLineEdit>(editor, "textEdit");
    // A paste that crosses the bound inside a two-byte character keeps the whole ones before it.
    const QString fits = QString(4095, QLatin1Char('a'));
    field->insert(fits + QStringLiteral("é and more"));
    QCOMPARE(field->text(), fits);
    QTRY_COMPARE(QToolTip::text(), eventTextCutNote());
    // One byte is left; then a typed character adds nothing.
    QTest::keyClick(field, Qt::Key_B);
    QCOMPARE(field->text(), fits + QLatin1Char('b'));
    QTest::keyClick(field, Qt::Key_C);
    QCOMPARE(field->text(), fits + QLatin1Char('b'));

    click(editor, "saveButton");
    const QList<int> keys = storedIds();
    QCOMPARE(keys.size(), 1);
    const std::unique_ptr<Event> stored = loadEvent(keys.constFirst());
    dbClose(EventClass);
    QVERIFY(stored);
    // The text that fills the bound exactly, 4096 bytes, has to come back from the store whole.
    QCOMPARE(stored->comment(), fits + QLatin1Char('b'));
}

// Two editors on one day: A at 09:00 and B at 10:00.
void TestEventEdit::staleDeleteOrSaveWritesNothing()
{
    const int a = store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("A")));
    const int b = store(eventOn30Sep1997(Event::Individual, 10, 0, QStringLiteral("B")));
    Month shown(9, 1997);
    EventEdit first(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    EventEdit second(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);

    // The second editor chooses B before the first deletes it, so its choice is out of date when
    // its own Delete is pressed.
    selectRow(second, 1);
    selectRow(first, 1);
    click(first, "deleteButton");
    QCOMPARE(scheduler.log, QStringList({QStringLiteral("removeDue %1 stored").arg(b)}));

    // The second editor still shows B in row 1, past the end of the day's list now.
    QCOMPARE(rows(second), (textList({"09:00 AM - A", "10:00 AM - B"})));
    click(second, "deleteButton");
    // The log has not grown: the refused Delete withdrew no reminders, and it left A alone
    // although A is now the day's last event.
    QCOMPARE(scheduler.log.size(), 1);
    QCOMPARE(storedIds(), QList<int>{a});
    QCOMPARE(rows(second), textList({"09:00 AM - A"}));
    QCOMPARE(formState(second), DefaultForm);
    QCOMPARE(warnings, QStringList{ChangedElsewhere});

    // A form filled from A, saved once another editor has deleted A, brings nothing back; what
    // was typed stays, and a second Save adds it as a new event.
    warnings.clear();
    selectRow(first, 0);
    // Made while A still exists, so its form is filled from an event that the first editor then
    // deletes.
    EventEdit third(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    selectRow(third, 0);
    click(first, "deleteButton");
    part<QLineEdit>(third, "textEdit")->setText(QStringLiteral("A, edited"));
    click(third, "saveButton");
    QCOMPARE(storedTexts(), QStringList());
    QCOMPARE(shown.index->eventsOn(30)->size(), 0);
    QCOMPARE(warnings, QStringList{ChangedElsewhere});
    QCOMPARE(rows(third), QStringList());
    // The refused Save also drops the choice. That is why the second Save has nothing to replace
    // and simply adds an event, without another warning.
    QCOMPARE(third.selected(), -1);
    QCOMPARE(part<QLineEdit>(third, "textEdit")->text(), QStringLiteral("A, edited"));
    click(third, "saveButton");
    // The time stays as well as the text: 09:00 comes from the deleted A, not from the default of
    // 08:00.
    QCOMPARE(storedTexts(), textList({"09:00 AM - A, edited"}));
    QCOMPARE(warnings.size(), 1);
}

void TestEventEdit::staleSelectionShowsTheDayAnew()
{
    store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("A")));
    store(eventOn30Sep1997(Event::Individual, 10, 0, QStringLiteral("B")));
    Month shown(9, 1997);
    EventEdit first(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    EventEdit second(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));

    // Here the second editor has chosen nothing before the deletion, so the choice itself is what
    // meets the outdated row.
    selectRow(first, 0);
    click(first, "deleteButton");

    // A click on the row of the deleted A shows neither A nor B (now first in the day's list),
    // but the day as it is.
    QListWidget *list = part<QListWidget>(second, "eventList");
    // A real click needs a shown window, because the row's place is taken from the list's layout.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(formState(second), DefaultForm);
    QCOMPARE(second.selected(), -1);
    QVERIFY(!part<QPushButton>(second, "deleteButton")->isEnabled());
    QCOMPARE(rows(second), textList({"10:00 AM - B"}));

    selectRow(second, 0);
    QCOMPARE(part<QLineEdit>(second, "textEdit")->text(), QStringLiteral("B"));
}

void TestEventEdit::staleSaveDoesNotReplaceTheSuccessor()
{
    store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("A")));
    store(eventOn30Sep1997(Event::Individual, 10, 0, QStringLiteral("B")));
    Month shown(9, 1997);
    EventEdit first(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    EventEdit second(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);

    selectRow(second, 0);
    selectRow(first, 0);
    // A is replaced: its successor may well get A's memory and, from the free list, A's key.
    part<QLineEdit>(first, "textEdit")->setText(QStringLiteral("A, changed"));
    click(first, "saveButton");
    QCOMPARE(storedTexts(), (textList({"09:00 AM - A, changed", "10:00 AM - B"})));

    // The second editor's form still stands for the old A. Recognising the event by its address or
    // key alone could take the successor for it and overwrite the first editor's change.
    part<QLineEdit>(second, "textEdit")->setText(QStringLiteral("A, mine"));
    click(second, "saveButton");
    QCOMPARE(storedTexts(), (textList({"09:00 AM - A, changed", "10:00 AM - B"})));
    // The one withdrawal is that of the first editor's save; the refused one has not touched the
    // reminders.
    QCOMPARE(scheduler.log.filter(QStringLiteral("removeDue")).size(), 1);
    QCOMPARE(warnings, QStringList{ChangedElsewhere});
    QCOMPARE(rows(second), (textList({"09:00 AM - A, changed", "10:00 AM - B"})));
    QCOMPARE(part<QLineEdit>(second, "textEdit")->text(), QStringLiteral("A, mine"));
}

void TestEventEdit::outsideWriterIsNotOverwritten_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("idReused");

    // Two buttons with two kinds of outside change give four rows. In one kind the id now belongs
    // to another event, in the other the same event has new contents.
    for (const char *button : {"saveButton", "deleteButton"}) {
        // Another copy deletes X and saves Y, which gets X's id from the free list.
        QTest::addRow("%s after X deleted and its id reused", button) << QString::fromLatin1(button) << true;
        QTest::addRow("%s after X changed", button) << QString::fromLatin1(button) << false;
    }
}

// The editor lists X (id 1, on the 30th); another writer changes the file under it.
void TestEventEdit::outsideWriterIsNotOverwritten()
{
    QFETCH(QString, button);
    QFETCH(bool, idReused);

    const int x = store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("X")));
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    selectRow(editor, 0);

    const std::unique_ptr<Event> asRead = loadEvent(x);
    dbClose(EventClass);
    // Writes the file through a plain record with X's id, past the month index, so the editor and
    // the calendar learn nothing of the change.
    RawRecord outside(x, asRead->encode());
    if (idReused) {
        QCOMPARE(dbDelete(outside), 0);
        // The comparison with x makes sure that Y really got the freed id; otherwise the row would
        // not test a reused one.
        QCOMPARE(store(Event(1997, 9, 12, QStringLiteral("Y"), 9, 0)), x);
    } else {
        outside.setBytes(eventOn30Sep1997(Event::Individual, 9, 30, QStringLiteral("X, changed")).encode());
        QCOMPARE(outside.save(), 0);
    }
    // Taken after the outside change: this is what the file has to hold still when the button has
    // been pressed.
    const QStringList before = storedTexts();

    DiagnosticCapture capture;
    part<QLineEdit>(editor, "textEdit")->setText(QStringLiteral("X, mine"));
    click(editor, button.toLatin1().constData());

    QCOMPARE(storedTexts(), before);
    QCOMPARE(warnings, QStringList{ChangedElsewhere});
    // The month and the reminders follow what the file holds now.
    const QString now = idReused ? QStringLiteral("09:00 AM - Y") : QStringLiteral("09:30 AM - X, changed");
    // Y falls on the 12th, not on the editor's day, so the whole month has to be brought up to
    // date and not just the 30th.
    QCOMPARE(shown.linesOn(idReused ? 12 : 30), QStringList{now});
    QCOMPARE(rows(editor), idReused ? QStringList() : QStringList{now});
    QVERIFY2(scheduler.log.contains(QStringLiteral("schedule %1 stored now").arg(x)),
             qPrintable(scheduler.log.join(u',')));
    // Checked after Save alone, where what was typed must not be lost.
    if (button == QLatin1String("saveButton"))
        QCOMPARE(part<QLineEdit>(editor, "textEdit")->text(), QStringLiteral("X, mine"));
}

void TestEventEdit::staleRowFollowsItsEvent()
{
    store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("A")));
    const int b = store(eventOn30Sep1997(Event::Individual, 10, 0, QStringLiteral("B")));
    Month shown(9, 1997);
    EventEdit first(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    EventEdit second(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);

    selectRow(second, 1);
    // An earlier event moves A to position 1 of the day's list, where the second editor has B.
    timeEntry(first, "timeEntry")->setTime(7, 0, 0);
    part<QLineEdit>(first, "textEdit")->setText(QStringLiteral("N"));
    click(first, "saveButton");
    QCOMPARE(rows(first), (textList({"07:00 AM - N", "09:00 AM - A", "10:00 AM - B"})));

    click(second, "deleteButton");
    // Looks for one line rather than comparing the whole log, which also has the first editor's
    // schedule line.
    QVERIFY(scheduler.log.contains(QStringLiteral("removeDue %1 stored").arg(b)));
    QCOMPARE(storedTexts(), (textList({"07:00 AM - N", "09:00 AM - A"})));
    QCOMPARE(rows(second), (textList({"07:00 AM - N", "09:00 AM - A"})));
}

void TestEventEdit::failedSaveWarns_data()
{
    QTest::addColumn<bool>("directoryReplaced");
    QTest::newRow("event file is not a GDBM file") << false;
    QTest::newRow("data directory replaced by a file") << true;
}

void TestEventEdit::failedSaveWarns()
{
    QFETCH(bool, directoryReplaced);

    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);

    if (directoryReplaced) {
        QVERIFY(QDir(dataDir).removeRecursively());
    }
    // With the directory removed, a plain file takes its name, so no event file can be made below
    // it. Otherwise the event file itself is overwritten with text that is not GDBM data.
    QFile blocker(directoryReplaced ? dataDir : dataDir + QStringLiteral("/Event.gdbm"));
    QVERIFY(blocker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    blocker.write("not an event file\n");
    blocker.close();

    DiagnosticCapture capture;
    part<QLineEdit>(editor, "textEdit")->setText(QStringLiteral("Unstorable"));
    click(editor, "saveButton");

    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.constFirst().startsWith(QStringLiteral("Event not stored: The event could not be written")),
             qPrintable(warnings.constFirst()));
    QVERIFY(!capture.text().isEmpty()); // the store has said why
    // The event stays for this run: listed, shown in the calendar, scheduled.
    QCOMPARE(rows(editor), textList({"08:00 AM - Unstorable"}));
    QCOMPARE(shown.linesOn(30), textList({"08:00 AM - Unstorable"}));
    // The unstored event is handed to the scheduler all the same, with its 10 minutes, so it is
    // still announced during this run.
    QCOMPARE(scheduler.notices, QList<QList<qint32>>{{10}});
}

void TestEventEdit::failedDeleteWarns_data()
{
    QTest::addColumn<bool>("directoryReplaced");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("captions");

    const QString notDeleted = QStringLiteral("Event not deleted");
    QTest::newRow("delete, event file not a GDBM file") << false << "deleteButton" << QStringList{notDeleted};
    QTest::newRow("delete, data directory replaced by a file") << true << "deleteButton" << QStringList{notDeleted};
}

void TestEventEdit::failedDeleteWarns()
{
    QFETCH(bool, directoryReplaced);
    QFETCH(QString, button);
    QFETCH(QStringList, captions);

    const int key = store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("Kept")));
    store(Event(1997, 9, 12, QStringLiteral("Elsewhere"), 9, 0));
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    selectRow(editor, 0);

    // The sound file is put aside for the moment of the action, as if another copy held it.
    const QString blocked = directoryReplaced ? dataDir : dataDir + QStringLiteral("/Event.gdbm");
    // Renaming keeps the sound file with its records, which lets the end of the test put it back
    // and look for the event. failedSaveWarns() needs no such copy and overwrites or removes it.
    const QString aside = blocked + QStringLiteral("-aside");
    QVERIFY(QDir().rename(blocked, aside));
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("not an event file\n");
    blocker.close();

    DiagnosticCapture capture;
    part<QLineEdit>(editor, "textEdit")->setText(QStringLiteral("Changed"));
    click(editor, button.toLatin1().constData());
    QVERIFY(!capture.text().isEmpty()); // the store has said why

    QStringList shownCaptions;
    // Takes what stands before the first ": ", the caption, from the form in which init() records
    // a warning.
    for (const QString &warning : std::as_const(warnings))
        shownCaptions << warning.section(QStringLiteral(": "), 0, 0);
    QCOMPARE(shownCaptions, captions);
    QVERIFY2(warnings.constFirst().contains(QStringLiteral("could not be removed from the event file")) &&
                 warnings.constFirst().contains(QStringLiteral("back after the next start")),
             qPrintable(warnings.constFirst()));
    // Gone for this run: from the list, the calendar and the pending reminders.
    QVERIFY(!rows(editor).contains(QStringLiteral("09:00 AM - Kept")));
    QVERIFY(!shown.linesOn(30).contains(QStringLiteral("09:00 AM - Kept")));
    // The space after the key belongs to the pattern: without it "removeDue 1" would also match
    // the line of event 10.
    QCOMPARE(scheduler.log.filter(QStringLiteral("removeDue %1 ").arg(key)).size(), 1);

    // With the file back, as at the next start, the record is still there: the warning was due.
    QVERIFY(QFile::remove(blocked));
    QVERIFY(QDir().rename(aside, blocked));
    QVERIFY(storedIds().contains(key));
}

void TestEventEdit::tabOrderFollowsTheScreen_data()
{
    QTest::addColumn<bool>("showWeeklyAtTwoPm");
    QTest::addColumn<QStringList>("stops");

    const QStringList notices =
        textList({"noticeBox", "noticeEntry/hourSpin", "noticeEntry/minuteSpin", "dayBox", "weekBox"});
    // Delete and Deselect are disabled while nothing is chosen, so Tab passes them by. An event is
    // listed in both rows of this test; they differ in whether it is chosen.
    QTest::newRow("a new event") << false
                                 << textList({"timeEntry/hourSpin", "timeEntry/minuteSpin", "amButton"}) + notices +
                                        textList({"individualButton", "textEdit", "saveButton", "dismissButton",
                                                  "eventList"});
    // Each button group is entered at its checked button; Delete and Deselect now take part.
    QTest::newRow("a weekly event at 2 PM shown")
        << true
        << textList({"timeEntry/hourSpin", "timeEntry/minuteSpin", "pmButton"}) + notices +
               textList({"weekdayButton", "textEdit", "saveButton", "dismissButton", "deleteButton", "deselectButton",
                         "eventList"});
}

void TestEventEdit::tabOrderFollowsTheScreen()
{
    QFETCH(bool, showWeeklyAtTwoPm);
    QFETCH(QStringList, stops);

    store(eventOn30Sep1997(Event::Weekday, 14, 0, QStringLiteral("Choir")));
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QVERIFY(activate(editor));
    if (showWeeklyAtTwoPm)
        selectRow(editor, 0);
    // tabRound() starts where the focus is, so it is put on the first stop of the expected lists.
    // This comes after the row is chosen, since that changes which buttons take part.
    timeEntry(editor, "timeEntry")->findChild<QWidget *>(QStringLiteral("hourSpin"))->setFocus(Qt::TabFocusReason);
    QCOMPARE(tabRound(), stops);
}

void TestEventEdit::listIsChosenOnlyOnPurpose_data()
{
    QTest::addColumn<int>("key"); // 0: none, the focus only enters the list
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("afterSave");

    const QStringList both = textList({"02:00 PM - B", "09:00 AM - A"});
    // With nothing chosen the Save adds a third event at the default 08:00. In string order it
    // stands between 02:00 PM and 09:00 AM.
    QTest::newRow("focus alone keeps the form")
        << 0 << -1 << "typed" << textList({"02:00 PM - B", "08:00 AM - typed", "09:00 AM - A"});
    QTest::newRow("Space chooses the first row") << int(Qt::Key_Space) << 0 << "A" << both;
    QTest::newRow("Enter chooses the first row") << int(Qt::Key_Return) << 0 << "A" << both;
    // Reaching the list by Tab chooses nothing, but Down moves on from the first row, so it is the
    // second that gets chosen.
    QTest::newRow("Down chooses the second row") << int(Qt::Key_Down) << 1 << "B" << both;
}

void TestEventEdit::listIsChosenOnlyOnPurpose()
{
    QFETCH(int, key);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QStringList, afterSave);

    store(eventOn30Sep1997(Event::Individual, 9, 0, QStringLiteral("A")));
    store(eventOn30Sep1997(Event::Individual, 14, 0, QStringLiteral("B")));
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QVERIFY(activate(editor));
    QTest::keyClicks(part<QLineEdit>(editor, "textEdit"), QStringLiteral("typed"));

    QVERIFY(tabIntoList(editor));
    if (key)
        QTest::keyClick(part<QListWidget>(editor, "eventList"), Qt::Key(key));
    QCOMPARE(editor.selected(), row);
    QCOMPARE(part<QLineEdit>(editor, "textEdit")->text(), text);
    // Delete follows the choice, not the focus: it stays disabled while the list merely has the
    // keyboard.
    QCOMPARE(part<QPushButton>(editor, "deleteButton")->isEnabled(), row >= 0);

    // Saving a chosen row replaces its event; saving the untouched form adds one.
    click(editor, "saveButton");
    // Replacing A or B with its unchanged form gives the same two texts, so a third one would show
    // that the row had not been taken as chosen.
    QCOMPARE(storedTexts(), afterSave);
}

void TestEventEdit::keysFillAndSaveTheForm()
{
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QVERIFY(activate(editor));
    auto *minutes = timeEntry(editor, "timeEntry")->findChild<QWidget *>(QStringLiteral("minuteSpin"));
    minutes->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(minutes, QStringLiteral("45"));
    QTest::keyClick(minutes, Qt::Key_Tab);
    // The Tab before it left the minutes for the AM button, the checked one and so the single stop
    // of its group. 08:00 AM has become 08:45 PM.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // AM to PM, as the arrows move in a group
    QCOMPARE(focusName(QApplication::focusWidget()), QStringLiteral("pmButton"));

    auto *text = part<QLineEdit>(editor, "textEdit");
    QTest::keyClicks(text, QStringLiteral("Lunch"));
    // Return in the text field acts as Save: the event is stored and the form is back at its
    // defaults.
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(storedTexts(), textList({"08:45 PM - Lunch"}));
    QCOMPARE(rows(editor), textList({"08:45 PM - Lunch"}));
    QCOMPARE(formState(editor), DefaultForm);
}

void TestEventEdit::escapeDismisses_data()
{
    QTest::addColumn<QString>("focused");
    QTest::newRow("from the text field") << "textEdit";
    QTest::newRow("from the list") << "eventList";
}

void TestEventEdit::escapeDismisses()
{
    QFETCH(QString, focused);

    Month shown(9, 1997);
    // Made with new, as in closingStoresNothing(), because Escape closes the editor and that
    // deletes it.
    QPointer<EventEdit> editor = new EventEdit(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QVERIFY(activate(*editor));
    QTest::keyClicks(part<QLineEdit>(*editor, "textEdit"), QStringLiteral("Not kept"));
    auto *widget = editor->findChild<QWidget *>(focused);
    widget->setFocus(Qt::TabFocusReason);
    // The list and the text field handle keys of their own, so both rows check that Escape still
    // gets through to the editor from there.
    QTest::keyClick(widget, Qt::Key_Escape);
    QTRY_VERIFY(editor.isNull());
    QCOMPARE(storedIds(), QList<int>());
}

void TestEventEdit::rowTooltipsShowTheWholeText()
{
    // Has tags, a double space and an ampersand. Shown as rich text without escaping, the tags
    // would vanish and the two spaces become one.
    const QString comment = QStringLiteral("<b>Call</b>  back about https://example.org/a/very/long/path?q=1&r=2");
    store(eventOn30Sep1997(Event::Individual, 9, 0, comment));
    Month shown(9, 1997);
    EventEdit editor(shown.index, shown.cell(30), shown.cellIndex(30), &scheduler);
    QTextDocument tip;
    // The tooltip is read as the HTML that Qt would show and turned back into plain text, so the
    // test checks what the user sees and not how it was escaped.
    tip.setHtml(part<QListWidget>(editor, "eventList")->item(0)->toolTip());
    QCOMPARE(tip.toPlainText(), QStringLiteral("09:00 AM - ") + comment);
}

// Makes the QApplication that the widgets need and runs the slots of the class. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestEventEdit)
#include "tst_eventedit.moc"
