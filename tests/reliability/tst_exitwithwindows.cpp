// Ending the program with the calendar and two editors open, as main() does it: the event loop
// ends with status 0, and afterwards no window, month index or event is left behind (the
// sanitizer build's leak check sees every allocation that would be).
#include "reliabilityfixture.h"

#include "app/remind.h"
#include "calendar/lumocalendar.h"
#include "dates/calendarmath.h"
#include "editor/eventedit.h"
#include "monthview/monthindex.h"
#include "store/diagnostics.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {

QList<QWidget *> openWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            windows.append(widget);
    }
    return windows;
}

int editorCount()
{
    const QList<QWidget *> windows = openWindows();
    return static_cast<int>(
        std::count_if(windows.cbegin(), windows.cend(), [](QWidget *w) { return qobject_cast<EventEdit *>(w); }));
}

} // namespace

class TestExitWithWindows : public QObject
{
    Q_OBJECT

private slots:
    void exitWithCalendarAndTwoEditors();
};

void TestExitWithWindows::exitWithCalendarAndTwoEditors()
{
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    Event stored(2024, 10, 16, QStringLiteral("Dentist"), 9, 0);
    stored.addNotify(30);
    QCOMPARE(stored.save(), 0);
    run.now = QDateTime(QDate(2024, 10, 15), QTime(10, 0));

    MonthGrid grid{};
    fillMonthGrid(10, 2024, grid);
    const auto cellOf = [&grid](int day) {
        return static_cast<int>(std::find(grid.cbegin(), grid.cend(), day) - grid.cbegin());
    };

    int status = -1;
    {
        Remind remind;
        remind.show();
        remind.mainClicked();
        remind.dayClicked(cellOf(16));
        remind.dayClicked(cellOf(17));
        QCOMPARE(editorCount(), 2);
        QCOMPARE(openWindows().size(), 4); // main window, calendar, two editors
        QVERIFY(!MonthIndex::monthIndexes().isEmpty());

        auto *exitButton = remind.findChild<QPushButton *>(QStringLiteral("exitButton"));
        QVERIFY(exitButton);
        QTimer::singleShot(0, exitButton, &QPushButton::click);
        status = QApplication::exec();
        closeRemainingWindows();
    }
    QCOMPARE(status, 0);
    QCOMPARE(openWindows().size(), 0);
    QVERIFY(MonthIndex::monthIndexes().isEmpty());
    // Nothing that was not saved was written on the way out.
    QCOMPARE(bookkeepingOf(rawRecords(run.eventFile())).liveIds.size(), 1);
}

QTEST_MAIN(TestExitWithWindows)
#include "tst_exitwithwindows.moc"
