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
};

void TestReminderNotice::initTestCase()
{
    qputenv("TZ", "UTC");
}

void TestReminderNotice::text_data()
{
    QTest::addColumn<qint64>("secondsAhead");
    QTest::addColumn<QString>("firstLine");
    const auto minutes = [](qint64 n) { return n * 60; };
    QTest::newRow("at the event's time") << minutes(0) << QString();
    QTest::newRow("1 minute, singular") << minutes(1) << QStringLiteral("1 minute advanced notification\n");
    QTest::newRow("15 minutes") << minutes(15) << QStringLiteral("15 minutes advanced notification\n");
    QTest::newRow("15 minutes, raised a second late")
        << minutes(15) - 1 << QStringLiteral("15 minutes advanced notification\n");
    QTest::newRow("14:31 rounds up") << minutes(14) + 31 << QStringLiteral("15 minutes advanced notification\n");
    QTest::newRow("29 seconds is no advance") << qint64(29) << QString();
    QTest::newRow("1439 minutes") << minutes(1439) << QStringLiteral("1439 minutes advanced notification\n");
    QTest::newRow("1440 minutes is a day") << minutes(1440) << QStringLiteral("1 day advanced notification\n");
    QTest::newRow("2000 minutes drops the rest") << minutes(2000) << QStringLiteral("1 day advanced notification\n");
    QTest::newRow("a week") << minutes(10080) << QStringLiteral("7 days advanced notification\n");
    QTest::newRow("ten minutes late") << -minutes(10) << QStringLiteral("-9 minute advanced notification\n");
}

void TestReminderNotice::text()
{
    QFETCH(qint64, secondsAhead);
    QFETCH(QString, firstLine);
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    const QDateTime now = event.dateTime().addSecs(-secondsAhead);
    QCOMPARE(noticeText(event, now), firstLine + QStringLiteral("March, 5th 02:07 PM - Tea"));
}

void TestReminderNotice::dateOfTheOccurrence()
{
    // A weekly event shows the date its occurrence recorded, so a notice a day ahead names
    // the next day.
    Event event(DayName(4), QStringLiteral("Choir"), 19, 30);
    QVERIFY(event.occursOn(1998, 3, 5, 4));
    const QDateTime now(QDate(1998, 3, 4), QTime(19, 30, 0, 5));
    QCOMPARE(noticeText(event, now), QStringLiteral("1 day advanced notification\nMarch, 5th 07:30 PM - Choir"));
}

void TestReminderNotice::boxShowsPlainText()
{
    const Event event(1998, 3, 5, QStringLiteral("<b>x</b> <img src=\"/tmp/a.png\">"), 14, 7);
    const QString text = noticeText(event, event.dateTime());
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

QTEST_MAIN(TestReminderNotice)
#include "tst_remindernotice.moc"
