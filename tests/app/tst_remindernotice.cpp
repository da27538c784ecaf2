// The reminder notice: its text, and the real message box that shows it.
#include "app/remindernotice.h"
#include "events/event.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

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
    void realBoxesGatherIntoTheNewest();
};

namespace {
QString numbered(int n)
{
    return QStringLiteral("notice %1").arg(n);
}
} // namespace

void TestReminderNotice::initTestCase()
{
    qputenv("TZ", "UTC");
}

void TestReminderNotice::text_data()
{
    QTest::addColumn<int>("advance");        // the notice's minutes before the event
    QTest::addColumn<qint64>("secondsLate"); // from the notice's moment to its showing
    QTest::addColumn<QString>("firstLine");
    const auto minutes = [](qint64 n) { return n * 60; };
    const auto line = [](const char *text) { return QString::fromLatin1(text) + QLatin1Char('\n'); };
    QTest::newRow("at the event's time") << 0 << qint64(0) << QString();
    QTest::newRow("1 minute, singular") << 1 << qint64(0) << line("1 minute advanced notification");
    QTest::newRow("15 minutes") << 15 << qint64(0) << line("15 minutes advanced notification");
    QTest::newRow("15 minutes, raised a second late") << 15 << qint64(1) << line("15 minutes advanced notification");
    QTest::newRow("1439 minutes") << 1439 << qint64(0) << line("1439 minutes advanced notification");
    QTest::newRow("1440 minutes is a day") << 1440 << qint64(0) << line("1 day advanced notification");
    QTest::newRow("2000 minutes drops the rest") << 2000 << qint64(0) << line("1 day advanced notification");
    QTest::newRow("a week") << 10080 << qint64(0) << line("7 days advanced notification");

    // Within two minutes of its moment a notice names its own advance.
    QTest::newRow("a day, a minute late") << 1440 << minutes(1) << line("1 day advanced notification");
    QTest::newRow("a week, a minute late") << 10080 << minutes(1) << line("7 days advanced notification");
    QTest::newRow("15 minutes, two minutes late") << 15 << minutes(2) << line("15 minutes advanced notification");
    // Later it counts the time actually left.
    QTest::newRow("a day, three minutes late") << 1440 << minutes(3) << line("1437 minutes advanced notification");
    QTest::newRow("a week, a day late") << 10080 << minutes(1440) << line("6 days advanced notification");
    QTest::newRow("1 minute, 31 seconds late: no time left") << 1 << qint64(31) << QString();

    // Once the event has begun: how long ago, rounded to the minute.
    QTest::newRow("29 seconds after the event") << 0 << qint64(29) << QString();
    QTest::newRow("at the event's time, a minute late") << 0 << minutes(1) << QString();
    QTest::newRow("at the event's time, two minutes late") << 0 << minutes(2) << QString();
    QTest::newRow("1 minute, two minutes late") << 1 << minutes(2) << line("1 minute ago");
    QTest::newRow("10 minutes, 11 minutes late") << 10 << minutes(11) << line("1 minute ago");
    QTest::newRow("3 minutes after") << 0 << minutes(3) << line("3 minutes ago");
    QTest::newRow("10 minutes after") << 0 << minutes(10) << line("10 minutes ago");
    QTest::newRow("10 minutes 40 seconds rounds up") << 0 << minutes(10) + 40 << line("11 minutes ago");
    QTest::newRow("59 minutes after") << 0 << minutes(59) << line("59 minutes ago");
    QTest::newRow("1439 minutes after") << 0 << minutes(1439) << line("1439 minutes ago");
    QTest::newRow("1440 minutes after is a day") << 0 << minutes(1440) << line("1 day ago");
    QTest::newRow("4000 minutes after") << 0 << minutes(4000) << line("2 days ago");
    QTest::newRow("a 15-minute notice 20 minutes late") << 15 << minutes(20) << line("5 minutes ago");
}

void TestReminderNotice::text()
{
    QFETCH(int, advance);
    QFETCH(qint64, secondsLate);
    QFETCH(QString, firstLine);
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    const QDateTime due = event.dateTime().addSecs(-60 * advance);
    QCOMPARE(noticeText(event, due, due.addSecs(secondsLate)), firstLine + QStringLiteral("March, 5th 02:07 PM - Tea"));
}

void TestReminderNotice::dateOfTheOccurrence()
{
    // A weekly event shows the date its occurrence recorded, so a notice a day ahead names
    // the next day.
    Event event(DayName(4), QStringLiteral("Choir"), 19, 30);
    QVERIFY(event.occursOn(1998, 3, 5, 4));
    const QDateTime now(QDate(1998, 3, 4), QTime(19, 30, 0, 5));
    QCOMPARE(noticeText(event, now, now), QStringLiteral("1 day advanced notification\nMarch, 5th 07:30 PM - Choir"));
}

void TestReminderNotice::boxShowsPlainText()
{
    const Event event(1998, 3, 5, QStringLiteral("<b>x</b> <img src=\"/tmp/a.png\">"), 14, 7);
    const QString text = noticeText(event, event.dateTime(), event.dateTime());
    QString title;
    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = -1;
    // Dismisses the box once it is up; the box's nested event loop runs this timer.
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        closer.stop();
        title = box->windowTitle();
        shownText = box->text();
        format = box->textFormat();
        buttons = static_cast<int>(box->buttons().size());
        QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
    });
    closer.start(10);

    setReminderPresenter({});
    presentReminder(event, text);

    QCOMPARE(title, QStringLiteral("Reminder"));
    QCOMPARE(shownText, QStringLiteral("March, 5th 02:07 PM - <b>x</b> <img src=\"/tmp/a.png\">"));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(buttons, 1);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestReminderNotice::presenterReplacesTheBox()
{
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    QStringList seen;
    setReminderPresenter([&](const Event &shown, const QString &text) { seen << shown.comment() << text; });
    presentReminder(event, QStringLiteral("hello"));
    setReminderPresenter({});
    QCOMPARE(seen, QStringList({QStringLiteral("Tea"), QStringLiteral("hello")}));
}

void TestReminderNotice::noticesBeyondTheWaitingBoxesAreGathered_data()
{
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("summaryTail");
    QTest::newRow("as many as may wait") << maxWaitingBoxes << QString();
    QTest::newRow("one more, singular") << maxWaitingBoxes + 1 << QStringLiteral("\n\nand 1 more reminder:");
    QTest::newRow("seven more") << maxWaitingBoxes + 7 << QStringLiteral("\n\nand 7 more reminders:");
}

void TestReminderNotice::noticesBeyondTheWaitingBoxesAreGathered()
{
    QFETCH(int, notices);
    QFETCH(QString, summaryTail);
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    QStringList boxes;
    QString summary;
    QString gathered;
    int next = 0;
    // Leaves each box open while the next notice comes, as a tick inside a box's event loop
    // does, until every notice has come.
    setReminderPresenter([&](const Event &, const QString &text) {
        boxes << text;
        showGatheredIn([&](const QString &newSummary, const QString &newGathered) {
            summary = newSummary;
            gathered = newGathered;
        });
        while (next < notices)
            presentReminder(event, numbered(next++));
    });
    presentReminder(event, numbered(next++));

    QStringList expectedBoxes;
    for (int n = 0; n < maxWaitingBoxes; ++n)
        expectedBoxes << numbered(n);
    QCOMPARE(boxes, expectedBoxes);
    QStringList expectedGathered;
    for (int n = maxWaitingBoxes; n < notices; ++n)
        expectedGathered << numbered(n);
    QCOMPARE(gathered, expectedGathered.join(QStringLiteral("\n\n")));
    QCOMPARE(summary, summaryTail.isEmpty() ? QString() : numbered(maxWaitingBoxes - 1) + summaryTail);

    // Once the boxes are dismissed, the next notice opens a box of its own again.
    boxes.clear();
    presentReminder(event, QStringLiteral("later"));
    setReminderPresenter({});
    QCOMPARE(boxes, QStringList{QStringLiteral("later")});
}

void TestReminderNotice::realBoxesGatherIntoTheNewest()
{
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    const auto openBoxes = [] {
        QList<QMessageBox *> boxes;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                boxes << box;
        return boxes;
    };
    int next = 0;
    int mostOpen = 0;
    QString newestText;
    QString newestDetails;
    // Runs inside the newest box's event loop: the next notice until two have been gathered,
    // then dismisses the boxes newest first.
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *newest = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!newest)
            return;
        mostOpen = qMax(mostOpen, static_cast<int>(openBoxes().size()));
        if (next < maxWaitingBoxes + 2) {
            // A timer stays silent while its own timeout is handled; a fresh start fires
            // inside the box that this opens.
            driver.start(1);
            presentReminder(event, numbered(next++));
            return;
        }
        if (newestText.isEmpty()) {
            newestText = newest->text();
            newestDetails = newest->detailedText();
        }
        newest->button(QMessageBox::Ok)->click();
    });
    driver.start(1);

    setReminderPresenter({});
    presentReminder(event, numbered(next++));
    driver.stop();

    QCOMPARE(mostOpen, maxWaitingBoxes);
    QCOMPARE(newestText, numbered(maxWaitingBoxes - 1) + QStringLiteral("\n\nand 2 more reminders:"));
    QCOMPARE(newestDetails, numbered(maxWaitingBoxes) + QStringLiteral("\n\n") + numbered(maxWaitingBoxes + 1));
    QVERIFY(openBoxes().isEmpty());
}

QTEST_MAIN(TestReminderNotice)
#include "tst_remindernotice.moc"
