// The agenda and the month calendar's index agree on every day: the same events, in the same
// order, at the same times.
#include "agenda/agenda.h"
#include "events/scheduler.h"
#include "events/storedevents.h"
#include "monthview/monthindex.h"

#include "calendar/lumocalendar.h"
#include "support/freshstore.h"
#include "support/monthindexes.h"

#include <QRandomGenerator>
#include <QTest>

// Builds one list of lines from agendaOf and another by paging month indexes through the same
// days, then requires both to be equal, order included. Both start from the same 300 saved random
// events.
class TestAgendaMonthIndex : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { releaseEveryMonthIndex(); }
    void agendaListsWhatTheMonthsShow();
};

void TestAgendaMonthIndex::agendaListsWhatTheMonthsShow()
{
    FreshStore fresh;
    QVERIFY(fresh.open());
    // Every kind, many at the same minutes, over a span that crosses two month ends and
    // 29 February 2028.
    QRandomGenerator random(14);
    for (int i = 0; i < 300; ++i) {
        const QString text = QStringLiteral("event %1").arg(i);
        // Hours 0, 6 or 12 with minutes 0 or 30 give only six times of day, so ties in time are
        // plentiful.
        const int hour = int(random.bounded(3)) * 6;
        const int minute = int(random.bounded(2)) * 30;
        // Each kind picks another Event constructor. Month and day are drawn independently, so
        // dates such as 30 February can be saved too.
        const int kind = int(random.bounded(5));
        std::optional<Event> event;
        if (kind == 0)
            event.emplace(2028, 1 + int(random.bounded(4)), 1 + int(random.bounded(31)), text, hour, minute);
        else if (kind == 1)
            event.emplace(DayName(int(random.bounded(7))), text, hour, minute);
        else if (kind == 2)
            event.emplace(1 + int(random.bounded(31)), text, hour, minute);
        else if (kind == 3)
            event.emplace(DayName(int(random.bounded(7))), 1 + int(random.bounded(5)), text, hour, minute);
        else
            event.emplace(1 + int(random.bounded(4)), 1 + int(random.bounded(31)), text, hour, minute);
        // The month side builds its moments from day, hour and minute alone, so the notice must
        // not shift the agenda's moments.
        event->addNotify(int(random.bounded(1440)));
        QCOMPARE(event->save(), 0);
    }

    const QDateTime now(QDate(2028, 1, 20), QTime(12, 0));
    const int days = 45;
    const std::optional<std::vector<Event>> events = loadStoredEvents();
    QVERIFY(events);
    QStringList fromAgenda;
    for (const AgendaEntry &entry : agendaOf(*events, now, days))
        fromAgenda << entry.moment.toString(Qt::ISODate) + QLatin1Char(' ') + entry.event.comment();

    QStringList fromMonths;
    const QDateTime until = now.addDays(days);
    // The window ends at noon on 5 March 2028, so January, February and March are visited and 1
    // April ends the loop.
    for (QDate month(2028, 1, 1); month <= until.date(); month = month.addMonths(1)) {
        LumoCalendar calendar(month.month(), month.year());
        MonthIndex *index = MonthIndex::forCalendar(&calendar);
        for (int day = 1; day <= month.daysInMonth(); ++day) {
            const DayList *list = index->eventsOn(day);
            for (const Event *event : list ? *list : DayList()) {
                const QDateTime moment(QDate(month.year(), month.month(), day), QTime(event->hour(), event->minute()));
                // The start is included and the end is not: an event at 12:00 counts on 20 January
                // but not on 5 March.
                if (moment >= now && moment < until)
                    fromMonths << moment.toString(Qt::ISODate) + QLatin1Char(' ') + event->comment();
            }
        }
        // Unlinks the index before the calendar it points to is destroyed at the end of this pass.
        index->setCalendar(nullptr);
    }
    // Keeps two empty or nearly empty lists from passing as agreement.
    QVERIFY(fromAgenda.size() > 500);
    QCOMPARE(fromAgenda, fromMonths);
}

QTEST_MAIN(TestAgendaMonthIndex)
#include "tst_agendamonthindex.moc"
