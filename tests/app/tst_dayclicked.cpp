// The main window opens an event editor for a clicked calendar day; what the editor saves reaches
// the store, the calendar and the due list.
#include "app/remind.h"
#include "app/remindernotice.h"
#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "dates/clock.h"
#include "editor/eventedit.h"
#include "monthview/monthindex.h"
#include "store/store.h"
#include "support/freshstore.h"
#include "support/textlist.h"
#include "support/toplevelwindows.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

namespace {

LumoCalendar *openCalendar()
{
    const QList<LumoCalendar *> calendars = topLevelWindows<LumoCalendar>();
    return calendars.size() == 1 ? calendars.constFirst() : nullptr;
}

} // namespace

class TestDayClicked : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickedDayOpensAnEditor();
    void savedEventIsRemindedOf();
    void noEditorForNoDay_data();
    void noEditorForNoDay();
    void editorOutlivesTheCalendar();
    void deletingAnUnstoredEventKeepsTheOthersReminders();

private:
    // Opens remind's calendar and clicks day in it: the one editor that opened, with the calendar
    // in *calendar when that is given; null when either did not open as it should (the test has
    // failed then).
    EventEdit *openEditorFor(Remind &remind, int day, LumoCalendar **calendar = nullptr);

    QDateTime now_;
    QStringList shown_;
    std::unique_ptr<FreshStore> store_;
};

void TestDayClicked::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
}

void TestDayClicked::init()
{
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open());
    // Wednesday 15 May 2024, 10:00; May 2024 begins on a Wednesday.
    now_ = QDateTime(QDate(2024, 5, 15), QTime(10, 0));
    setClockSource([this] { return now_; });
    shown_.clear();
    setReminderPresenter([this](const Event &event, const QString &) { shown_ << event.text(true); });
}

void TestDayClicked::cleanup()
{
    // Editors delete themselves when closed; a calendar left open is the test's to delete.
    for (EventEdit *editor : topLevelWindows<EventEdit>())
        editor->close();
    for (LumoCalendar *calendar : topLevelWindows<LumoCalendar>())
        calendar->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(MonthIndex::monthIndexes().isEmpty());
    setStoreWarning({});
    setReminderPresenter({});
    setClockSource({});
    dbResetForTests();
    store_.reset();
}

EventEdit *TestDayClicked::openEditorFor(Remind &remind, int day, LumoCalendar **calendar)
{
    remind.mainClicked();
    LumoCalendar *opened = openCalendar();
    if (calendar)
        *calendar = opened;
    if (!QTest::qVerify(opened != nullptr, "openCalendar()", "no calendar opened", __FILE__, __LINE__))
        return nullptr;
    QTest::mouseClick(opened->cellForDay(day), Qt::LeftButton);
    const QList<EventEdit *> editors = topLevelWindows<EventEdit>();
    if (!QTest::qCompare(editors.size(), qsizetype(1), "topLevelWindows<EventEdit>().size()", "1", __FILE__, __LINE__))
        return nullptr;
    return editors.constFirst();
}

void TestDayClicked::clickedDayOpensAnEditor()
{
    Remind remind;
    remind.mainClicked();
    LumoCalendar *calendar = openCalendar();
    QVERIFY(calendar);

    QTest::mouseClick(calendar->cellForDay(20), Qt::LeftButton);
    QList<EventEdit *> editors = topLevelWindows<EventEdit>();
    QCOMPARE(editors.size(), 1);
    QCOMPARE(editors.constFirst()->windowTitle(), QStringLiteral("Monday May, 20th 2024"));
    QVERIFY(editors.constFirst()->isVisible());
    QCOMPARE(editors.constFirst()->parentWidget(), nullptr);

    // Another click, on the same day, opens another editor; the first stays.
    QTest::mouseClick(calendar->cellForDay(20), Qt::LeftButton);
    editors = topLevelWindows<EventEdit>();
    QCOMPARE(editors.size(), 2);
    QCOMPARE(MonthIndex::monthIndexes().size(), 1);
    QCOMPARE(MonthIndex::monthIndexes().constFirst()->userCount(), 2);
}

void TestDayClicked::savedEventIsRemindedOf()
{
    Remind remind;
    LumoCalendar *calendar = nullptr;
    EventEdit *editor = openEditorFor(remind, 16, &calendar);
    QVERIFY(editor);
    QCOMPARE(remind.dueList().size(), 0);

    // The defaults: 08:00 on the 16th with a notice 10 minutes ahead.
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    QCOMPARE(storedIds().size(), 1);
    QCOMPARE(calendar->cellForDay(16)->lineTexts(), textList({"08:00 AM - "}));
    QCOMPARE(remind.dueList().size(), 1);

    now_ = QDateTime(QDate(2024, 5, 16), QTime(7, 50, 1));
    remind.heartBeat();
    QCOMPARE(shown_, textList({"May, 16th 08:00 AM - "}));
}

void TestDayClicked::noEditorForNoDay_data()
{
    QTest::addColumn<bool>("calendarOpen");
    QTest::addColumn<int>("cellIndex");

    QTest::newRow("empty cell before the 1st") << true << 0;
    QTest::newRow("empty cell after the 31st") << true << 41;
    QTest::newRow("before the grid") << true << -1;
    QTest::newRow("after the grid") << true << 42;
    QTest::newRow("no calendar open") << false << 10;
}

void TestDayClicked::noEditorForNoDay()
{
    QFETCH(bool, calendarOpen);
    QFETCH(int, cellIndex);

    Remind remind;
    if (calendarOpen)
        remind.mainClicked();
    remind.dayClicked(cellIndex);
    QCOMPARE(topLevelWindows<EventEdit>().size(), 0);
}

void TestDayClicked::editorOutlivesTheCalendar()
{
    Remind remind;
    EventEdit *editor = openEditorFor(remind, 22);
    QVERIFY(editor);

    remind.calClose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!openCalendar());
    // The editor still holds the month.
    QCOMPARE(MonthIndex::monthIndexes().size(), 1);

    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    QCOMPARE(storedIds().size(), 1);
    QCOMPARE(remind.dueList().size(), 1);

    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("dismissButton")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(topLevelWindows<EventEdit>().size(), 0);
    QVERIFY(MonthIndex::monthIndexes().isEmpty());
}

// Events whose saves failed all have key 0; withdrawing one of them must not take the others'
// reminders with it.
void TestDayClicked::deletingAnUnstoredEventKeepsTheOthersReminders()
{
    QStringList warnings;
    setStoreWarning([&warnings](QWidget *, const QString &caption, const QString &) { warnings << caption; });
    Remind remind;
    EventEdit *editor = openEditorFor(remind, 20);
    QVERIFY(editor);

    QFile blocker(store_->dataDirectory() + QStringLiteral("/Event.gdbm"));
    QVERIFY(blocker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    blocker.write("not an event file\n");
    blocker.close();

    auto *text = editor->findChild<QLineEdit *>(QStringLiteral("textEdit"));
    auto *save = editor->findChild<QPushButton *>(QStringLiteral("saveButton"));
    for (const QString &comment : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}) {
        text->setText(comment);
        QTest::mouseClick(save, Qt::LeftButton);
    }
    QCOMPARE(warnings, QStringList(3, QStringLiteral("Event not stored")));
    QCOMPARE(remind.dueList().size(), 3);

    // The defaults put all three at 08:00 on the 20th; which row is which is the index's choice.
    auto *list = editor->findChild<QListWidget *>(QStringLiteral("eventList"));
    const QList<QListWidgetItem *> rows = list->findItems(QStringLiteral("08:00 AM - second"), Qt::MatchExactly);
    QCOMPARE(rows.size(), 1);
    list->setCurrentItem(rows.constFirst());
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    QCOMPARE(list->count(), 2);
    QCOMPARE(remind.dueList().size(), 2);
    // Nothing was stored, so nothing stays behind in the file: no further warning.
    QCOMPARE(warnings.size(), 3);

    now_ = QDateTime(QDate(2024, 5, 20), QTime(7, 50, 1));
    remind.heartBeat();
    shown_.sort();
    QCOMPARE(shown_, (textList({"May, 20th 08:00 AM - first", "May, 20th 08:00 AM - third"})));
}

QTEST_MAIN(TestDayClicked)
#include "tst_dayclicked.moc"
