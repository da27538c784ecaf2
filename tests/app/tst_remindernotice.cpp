// The reminder notice: its text, and the real message box that shows it.
#include "app/reminderbox.h"
#include "app/remindernotice.h"
#include "events/event.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

// Checks the text that noticeText builds from an event, the notice's moment and the present, and
// then how presentReminder shows such texts. With no presenter set, each notice opens its own box
// until MaxWaitingBoxes are waiting; later ones are gathered in the newest box. A presenter set by
// a test takes the place of the boxes altogether. The presenter and the list of waiting boxes are
// shared by the whole program, so cleanup() puts both back after each test, and tests that need
// real boxes reset the presenter first.
class TestReminderNotice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void text_data();
    void text();
    void dateOfTheOccurrence();
    void boxShowsPlainText();
    void presenterReplacesTheBox();
    void noticesBeyondTheWaitingBoxesAreGathered_data();
    void noticesBeyondTheWaitingBoxesAreGathered();
    void anyBoxCanBeDismissedFirst();
    void cleanup();
};

namespace {
// Gives each notice a text of its own, so the tests can tell which box holds which notice and in
// what order.
QString numbered(int n)
{
    return QStringLiteral("notice %1").arg(n);
}
} // namespace

void TestReminderNotice::initTestCase()
{
    // UTC has no daylight saving changes, so adding seconds to an event's time moves the clock by
    // exactly that much on any machine.
    qputenv("TZ", "UTC");
}

// Runs after a failed test too, so boxes left open by an early return do not count against the
// next test's limit.
void TestReminderNotice::cleanup()
{
    for (QWidget *box : waitingReminderBoxes())
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    // Dismissed boxes are destroyed by a deferred delete; sending it here finishes them before the
    // next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setReminderPresenter({});
}

void TestReminderNotice::text_data()
{
    QTest::addColumn<int>("advance");        // the notice's minutes before the event
    // Values must be streamed with exactly the column's type, which is why plain numbers below are
    // wrapped in qint64().
    QTest::addColumn<qint64>("secondsLate"); // from the notice's moment to its showing
    QTest::addColumn<QString>("firstLine");
    const auto minutes = [](qint64 n) { return n * 60; };
    // The line brings its own newline because text() puts it straight before the date. An empty
    // QString therefore means no first line at all, not a blank one.
    const auto line = [](const char *text) { return QString::fromLatin1(text) + QLatin1Char('\n'); };
    QTest::newRow("at the event's time") << 0 << qint64(0) << QString();
    QTest::newRow("1 minute, singular") << 1 << qint64(0) << line("1 minute advanced notification");
    QTest::newRow("15 minutes") << 15 << qint64(0) << line("15 minutes advanced notification");
    // 899 seconds are left, a little under 15 minutes, yet the notice must still say 15.
    QTest::newRow("15 minutes, raised a second late") << 15 << qint64(1) << line("15 minutes advanced notification");
    QTest::newRow("1439 minutes") << 1439 << qint64(0) << line("1439 minutes advanced notification");
    QTest::newRow("1440 minutes is a day") << 1440 << qint64(0) << line("1 day advanced notification");
    // Time ahead is cut to whole days: 2000 is 1440 plus 560, and the 560 are dropped. Time past,
    // further down, is rounded to the nearest unit instead.
    QTest::newRow("2000 minutes drops the rest") << 2000 << qint64(0) << line("1 day advanced notification");
    QTest::newRow("a week") << 10080 << qint64(0) << line("7 days advanced notification");

    // Within two minutes of its moment a notice names its own advance.
    QTest::newRow("a day, a minute late") << 1440 << minutes(1) << line("1 day advanced notification");
    // 10079 minutes are left, which cut to whole days would read 6 days; naming the notice's own
    // advance keeps it at 7.
    QTest::newRow("a week, a minute late") << 10080 << minutes(1) << line("7 days advanced notification");
    // The limit is inclusive: exactly 120 seconds late still names 15, not the 13 minutes left.
    QTest::newRow("15 minutes, two minutes late") << 15 << minutes(2) << line("15 minutes advanced notification");
    // Later it counts the time actually left.
    QTest::newRow("a day, three minutes late") << 1440 << minutes(3) << line("1437 minutes advanced notification");
    // 10080 less 1440 leaves 8640 minutes, which is exactly 6 days.
    QTest::newRow("a week, a day late") << 10080 << minutes(1440) << line("6 days advanced notification");
    // 29 seconds are left and round to no minute, so the line is dropped although the notice is
    // less than two minutes late.
    QTest::newRow("1 minute, 31 seconds late: no time left") << 1 << qint64(31) << QString();

    // Once the event has begun: how long ago, rounded to the minute.
    QTest::newRow("29 seconds after the event") << 0 << qint64(29) << QString();
    QTest::newRow("at the event's time, a minute late") << 0 << minutes(1) << QString();
    // A notice for the event's own time stays without a first line up to and including two
    // minutes; at three minutes it says how long ago.
    QTest::newRow("at the event's time, two minutes late") << 0 << minutes(2) << QString();
    // The count runs from the event, not from the notice's moment: two minutes late less one
    // minute of advance is one minute ago.
    QTest::newRow("1 minute, two minutes late") << 1 << minutes(2) << line("1 minute ago");
    QTest::newRow("10 minutes, 11 minutes late") << 10 << minutes(11) << line("1 minute ago");
    QTest::newRow("3 minutes after") << 0 << minutes(3) << line("3 minutes ago");
    QTest::newRow("10 minutes after") << 0 << minutes(10) << line("10 minutes ago");
    // 640 seconds are 10.67 minutes, which round to 11.
    QTest::newRow("10 minutes 40 seconds rounds up") << 0 << minutes(10) + 40 << line("11 minutes ago");
    QTest::newRow("59 minutes after") << 0 << minutes(59) << line("59 minutes ago");
    // From an hour on, hours to the nearest one; from a day on, days to the nearest one.
    QTest::newRow("60 minutes after is an hour") << 0 << minutes(60) << line("1 hour ago");
    // 89 minutes are 1.48 hours and round to 1; the 90 of the next row are 1.5 and round up to 2.
    QTest::newRow("89 minutes after") << 0 << minutes(89) << line("1 hour ago");
    QTest::newRow("90 minutes after rounds up") << 0 << minutes(90) << line("2 hours ago");
    QTest::newRow("22 hours after") << 0 << minutes(1320) << line("22 hours ago");
    // 1439 minutes round to 24 hours, which must read as a day and not as "24 hours".
    QTest::newRow("1439 minutes after rounds to a day") << 0 << minutes(1439) << line("1 day ago");
    QTest::newRow("1440 minutes after is a day") << 0 << minutes(1440) << line("1 day ago");
    // 2100 minutes are 1.46 days, giving 1. The next two rows are 1.99 and 2.78 days, giving 2 and
    // 3.
    QTest::newRow("35 hours after") << 0 << minutes(2100) << line("1 day ago");
    QTest::newRow("nearly two days after") << 0 << minutes(2870) << line("2 days ago");
    QTest::newRow("4000 minutes after") << 0 << minutes(4000) << line("3 days ago");
    QTest::newRow("a 15-minute notice 20 minutes late") << 15 << minutes(20) << line("5 minutes ago");
}

void TestReminderNotice::text()
{
    QFETCH(int, advance);
    QFETCH(qint64, secondsLate);
    QFETCH(QString, firstLine);
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    // Works back from the event to the notice's moment, then forward by the delay. For 10 minutes
    // of advance shown 11 minutes late, due is 13:57 and the present is 14:08, one minute after
    // the event at 14:07.
    const QDateTime due = event.dateTime().addSecs(-60 * advance);
    QCOMPARE(noticeText(event, due, due.addSecs(secondsLate)), firstLine + QStringLiteral("March, 5th 02:07 PM - Tea"));
}

void TestReminderNotice::dateOfTheOccurrence()
{
    // A weekly event shows the date its occurrence recorded, so a notice a day ahead names
    // the next day.
    Event event(DayName(4), QStringLiteral("Choir"), 19, 30);
    // Not just a check: the call records the date in the event, which is why the event is not
    // const and why this must come before noticeText().
    QVERIFY(event.occursOn(1998, 3, 5, 4));
    // Five milliseconds past the half hour, so slightly less than a full day is left; the text
    // must still say 1 day.
    const QDateTime now(QDate(1998, 3, 4), QTime(19, 30, 0, 5));
    QCOMPARE(noticeText(event, now, now), QStringLiteral("1 day advanced notification\nMarch, 5th 07:30 PM - Choir"));
}

void TestReminderNotice::boxShowsPlainText()
{
    // The comment holds markup that a rich text box would render, losing the tags and trying to
    // load the image. The text must come back letter for letter.
    const Event event(1998, 3, 5, QStringLiteral("<b>x</b> <img src=\"/tmp/a.png\">"), 14, 7);
    setReminderPresenter({});
    presentReminder(event, noticeText(event, event.dateTime(), event.dateTime()));

    // The box is up and the call has returned.
    QCOMPARE(waitingReminderBoxes().size(), 1);
    auto *box = qobject_cast<QMessageBox *>(waitingReminderBoxes().constFirst());
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Reminder"));
    QCOMPARE(box->text(), QStringLiteral("March, 5th 02:07 PM - <b>x</b> <img src=\"/tmp/a.png\">"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // Only Ok: with nothing gathered there is no details button.
    QCOMPARE(box->buttons().size(), 1);
    // Becomes null when the box is destroyed. The box must leave the waiting list at the click
    // itself, while its deletion may follow later and is polled for.
    const QPointer<QMessageBox> watched(box);
    QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
    QVERIFY(waitingReminderBoxes().isEmpty());
    QTRY_VERIFY(!watched);
}

void TestReminderNotice::presenterReplacesTheBox()
{
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    QStringList seen;
    setReminderPresenter([&](const Event &shown, const QString &text) { seen << shown.comment() << text; });
    presentReminder(event, QStringLiteral("hello"));
    // The presenter refers to the local list seen, so it is taken out before that list goes out of
    // scope.
    setReminderPresenter({});
    QCOMPARE(seen, QStringList({QStringLiteral("Tea"), QStringLiteral("hello")}));
    QVERIFY(waitingReminderBoxes().isEmpty());
}

void TestReminderNotice::noticesBeyondTheWaitingBoxesAreGathered_data()
{
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("summaryTail");
    QTest::addColumn<QString>("detailsHead");
    // Exactly at the limit nothing is gathered, so the newest box has neither a summary nor
    // details.
    QTest::newRow("as many as may wait") << MaxWaitingBoxes << QString() << QString();
    QTest::newRow("one more, singular") << MaxWaitingBoxes + 1 << QStringLiteral("\n\nand 1 more reminder:")
                                        << QString();
    QTest::newRow("seven more") << MaxWaitingBoxes + 7 << QStringLiteral("\n\nand 7 more reminders:") << QString();
    // The details keep the newest and count the rest, so that thousands cost no more than these.
    QTest::newRow("one past the listed") << MaxWaitingBoxes + ReminderBox::MaxListedGathered + 1
                                         << QStringLiteral("\n\nand 501 more reminders:")
                                         << QStringLiteral("(1 earlier reminder not listed)\n\n");
    // Of 5000 gathered notices the newest 500 are listed and 4500 only counted. The literal
    // numbers here and in the row above hold only while MaxListedGathered is 500.
    QTest::newRow("a week of notices") << MaxWaitingBoxes + 5000 << QStringLiteral("\n\nand 5000 more reminders:")
                                       << QStringLiteral("(4500 earlier reminders not listed)\n\n");
}

void TestReminderNotice::noticesBeyondTheWaitingBoxesAreGathered()
{
    QFETCH(int, notices);
    QFETCH(QString, summaryTail);
    QFETCH(QString, detailsHead);
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    setReminderPresenter({});
    // All at one tick: each call returns with its box up.
    for (int n = 0; n < notices; ++n)
        presentReminder(event, numbered(n));
    QCoreApplication::processEvents();

    const QList<QWidget *> boxes = waitingReminderBoxes();
    QStringList texts;
    for (QWidget *widget : boxes)
        texts << static_cast<QMessageBox *>(widget)->text();
    QStringList expectedTexts;
    // Boxes come oldest first, and all but the last must show their own notice unchanged;
    // gathering touches only the newest box.
    for (int n = 0; n < MaxWaitingBoxes - 1; ++n)
        expectedTexts << numbered(n);
    expectedTexts << numbered(MaxWaitingBoxes - 1) + summaryTail;
    QCOMPARE(texts, expectedTexts);
    QStringList expectedGathered;
    // The first notice listed in the details. With seven gathered it is number MaxWaitingBoxes,
    // the first without a box; with 501 it is one later, and the one skipped is counted in
    // detailsHead. With none gathered the loop does not run.
    for (int n = qMax(MaxWaitingBoxes, notices - ReminderBox::MaxListedGathered); n < notices; ++n)
        expectedGathered << numbered(n);
    const auto *newest = static_cast<QMessageBox *>(boxes.constLast());
    QCOMPARE(newest->detailedText(),
             expectedGathered.isEmpty() ? QString() : detailsHead + expectedGathered.join(QStringLiteral("\n\n")));

    // Once the boxes are dismissed, the next notice opens a box of its own again.
    for (QWidget *box : boxes)
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    QVERIFY(waitingReminderBoxes().isEmpty());
    // Nothing of the earlier summary or details may carry over into this box.
    presentReminder(event, QStringLiteral("later"));
    QCOMPARE(waitingReminderBoxes().size(), 1);
    QCOMPARE(static_cast<QMessageBox *>(waitingReminderBoxes().constFirst())->text(), QStringLiteral("later"));
}

void TestReminderNotice::anyBoxCanBeDismissedFirst()
{
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    setReminderPresenter({});
    for (int n = 0; n < MaxWaitingBoxes; ++n)
        presentReminder(event, numbered(n));
    const auto textsOf = [](const QList<QWidget *> &boxes) {
        QStringList texts;
        for (QWidget *box : boxes)
            texts << static_cast<QMessageBox *>(box)->text();
        return texts;
    };
    // The oldest, then one in the middle, answered by the mouse while the newer ones stay up.
    const QList<QWidget *> boxes = waitingReminderBoxes();
    // Positions in the copy taken above, which does not shift when box 0 goes, so position 7 is
    // still notice 7. MaxWaitingBoxes has to be greater than 7 for this.
    for (const int n : {0, 7}) {
        auto *box = static_cast<QMessageBox *>(boxes.at(n));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY2(!box->isVisible(), qPrintable(numbered(n)));
    }
    QCOMPARE(waitingReminderBoxes().size(), MaxWaitingBoxes - 2);
    QVERIFY(!textsOf(waitingReminderBoxes()).contains(numbered(0)));
    QVERIFY(!textsOf(waitingReminderBoxes()).contains(numbered(7)));
    // Below the bound again: the next two open boxes of their own, the third is gathered.
    for (int n = MaxWaitingBoxes; n < MaxWaitingBoxes + 3; ++n)
        presentReminder(event, numbered(n));
    QCoreApplication::processEvents();
    QCOMPARE(waitingReminderBoxes().size(), MaxWaitingBoxes);
    // The two free places go to notices MaxWaitingBoxes and MaxWaitingBoxes + 1. The latter is
    // then the newest box, so the third notice is counted there.
    QCOMPARE(textsOf(waitingReminderBoxes()).constLast(),
             numbered(MaxWaitingBoxes + 1) + QStringLiteral("\n\nand 1 more reminder:"));
}

QTEST_MAIN(TestReminderNotice)
#include "tst_remindernotice.moc"
