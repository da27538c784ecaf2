// Tests of the time entry: both forms, setting and reading the time, the AM/PM pair, the layout.
#include "editor/lumosetint.h"
#include "editor/timeentry.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

// Checks a time entry made of an hour spin, a colon, a minute spin and, in the 12-hour form, a
// pair of AM/PM radio buttons. The constructor takes hour, minute, a PM flag and a form flag,
// where 0 selects the 12-hour form and 1 the 24-hour form. The cases set a time through the
// constructor, setTime or clicks, then compare the entry's readings with the child widgets, which
// part() finds by name. hourValue() is the hour as displayed, while hour24() combines it with the
// AM/PM pair when there is one. Each case builds its own entry.
class TestTimeEntry : public QObject
{
    Q_OBJECT

private slots:
    void defaultsOfTheEditor();
    void setTimeAndRead_data();
    void setTimeAndRead();
    void ampmPairIsExclusive();
    void layout12Hour();
    void form24Hour();
};

namespace {

template <typename T> T *part(TimeEntry &entry, const char *name)
{
    // Both the type and the object name must match, otherwise the result is null; form24Hour()
    // relies on that to show that the AM/PM group is absent.
    return entry.findChild<T *>(QLatin1String(name));
}

} // namespace

void TestTimeEntry::defaultsOfTheEditor()
{
    // The event editor builds its time entry with an hour of 0, which the 1..12 range lifts to 1.
    TimeEntry entry(0, 0, 0, 0);
    QCOMPARE(part<LumoSetInt>(entry, "hourSpin")->displayText(), QStringLiteral(" 1"));
    QCOMPARE(part<LumoSetInt>(entry, "minuteSpin")->displayText(), QStringLiteral("00"));
    QVERIFY(part<QRadioButton>(entry, "amButton")->isChecked());
    QVERIFY(!part<QRadioButton>(entry, "pmButton")->isChecked());
    QCOMPARE(entry.hourValue(), 1);
    QCOMPARE(entry.minuteValue(), 0);
    QVERIFY(!entry.isPM());

    TimeEntry evening(7, 45, 1, 0);
    QVERIFY(evening.isPM());
    // 7 in the evening is 7 + 12 = 19.
    QCOMPARE(evening.hour24(), 19);
    QCOMPARE(part<LumoSetInt>(evening, "minuteSpin")->displayText(), QStringLiteral("45"));
}

void TestTimeEntry::setTimeAndRead_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("pm");
    QTest::addColumn<int>("hourValue");
    QTest::addColumn<int>("minuteValue");
    QTest::addColumn<bool>("isPM");
    QTest::addColumn<int>("hour24");
    QTest::addColumn<QString>("hourText");

    // Twelve is the special hour: it counts as 0 before the twelve hours of PM are added, so 12 AM
    // reads 0 and 12 PM reads 12.
    QTest::newRow("12 AM is midnight") << 12 << 0 << 0 << 12 << 0 << false << 0 << "12";
    QTest::newRow("12 PM is noon") << 12 << 30 << 1 << 12 << 30 << true << 12 << "12";
    QTest::newRow("1 PM") << 1 << 5 << 1 << 1 << 5 << true << 13 << " 1";
    QTest::newRow("11 AM") << 11 << 59 << 0 << 11 << 59 << false << 11 << "11";
    QTest::newRow("11 PM") << 11 << 59 << 1 << 11 << 59 << true << 23 << "11";
    QTest::newRow("any non-zero pm is PM") << 8 << 0 << 7 << 8 << 0 << true << 20 << " 8";
    // Clamping comes before the conversion: 13 becomes 12, and 12 AM is hour 0. The 13 is not
    // taken as 1 PM.
    QTest::newRow("hour and minute above the ranges") << 13 << 75 << 0 << 12 << 59 << false << 0 << "12";
    // The hour 0 is raised to 1, the lowest on a 12-hour dial, so with PM it reads 13; the minute
    // -5 becomes 0.
    QTest::newRow("hour and minute below the ranges") << 0 << -5 << 1 << 1 << 0 << true << 13 << " 1";
}

void TestTimeEntry::setTimeAndRead()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, pm);
    QFETCH(int, hourValue);
    QFETCH(int, minuteValue);
    QFETCH(bool, isPM);
    QFETCH(int, hour24);
    QFETCH(QString, hourText);

    // Start from the opposite half of the day so that setTime has to move the pair.
    TimeEntry entry(6, 15, pm ? 0 : 1, 0);
    entry.setTime(hour, minute, pm);
    QCOMPARE(entry.hourValue(), hourValue);
    QCOMPARE(entry.minuteValue(), minuteValue);
    QCOMPARE(entry.isPM(), isPM);
    QCOMPARE(entry.hour24(), hour24);
    QCOMPARE(part<LumoSetInt>(entry, "hourSpin")->displayText(), hourText);
    // Both buttons are checked besides isPM(), so a pair that shows the wrong half, or both
    // halves, cannot pass.
    QCOMPARE(part<QRadioButton>(entry, "pmButton")->isChecked(), isPM);
    QCOMPARE(part<QRadioButton>(entry, "amButton")->isChecked(), !isPM);
}

void TestTimeEntry::ampmPairIsExclusive()
{
    TimeEntry entry(9, 0, 0, 0);
    entry.show();
    QVERIFY(QTest::qWaitForWindowExposed(&entry));
    auto *group = part<QWidget>(entry, "ampmGroup");
    auto *am = part<QRadioButton>(entry, "amButton");
    auto *pm = part<QRadioButton>(entry, "pmButton");
    QVERIFY(group && am && pm);
    QCOMPARE(am->parentWidget(), group);
    QCOMPARE(pm->parentWidget(), group);
    // Comparing the groups alone would also pass if both were null, so the first is tested for
    // existence.
    QVERIFY(am->group() && am->group() == pm->group());
    QVERIFY(am->group()->exclusive());

    QTest::mouseClick(pm, Qt::LeftButton);
    QVERIFY(pm->isChecked());
    QVERIFY(!am->isChecked());
    QCOMPARE(entry.hour24(), 21);
    // A second click on the button that is on leaves it on.
    QTest::mouseClick(pm, Qt::LeftButton);
    QVERIFY(pm->isChecked());
    QTest::mouseClick(am, Qt::LeftButton);
    QVERIFY(am->isChecked());
    QVERIFY(!pm->isChecked());
    // The clicks changed only the half of the day: the hour is still 9, read as 21 under PM and as
    // 9 again under AM.
    QCOMPARE(entry.hour24(), 9);
}

void TestTimeEntry::layout12Hour()
{
    TimeEntry entry(8, 0, 0, 0);
    const QFontMetrics metrics(entry.font());
    auto *hour = part<LumoSetInt>(entry, "hourSpin");
    auto *colon = part<QLabel>(entry, "colon");
    auto *minute = part<LumoSetInt>(entry, "minuteSpin");
    auto *group = part<QWidget>(entry, "ampmGroup");
    auto *am = part<QRadioButton>(entry, "amButton");
    auto *pm = part<QRadioButton>(entry, "pmButton");

    QCOMPARE(hour->minimum(), 1);
    QCOMPARE(hour->maximum(), 12);
    QCOMPARE(hour->format(), 2);
    QCOMPARE(minute->minimum(), 0);
    QCOMPARE(minute->maximum(), 59);
    QCOMPARE(minute->format(), 0);
    QCOMPARE(hour->digits(), 2);
    QCOMPARE(minute->digits(), 2);
    QCOMPARE(colon->text(), QStringLiteral(":"));
    QCOMPARE(colon->alignment(), Qt::AlignCenter);

    const int colonWidth = metrics.horizontalAdvance(QLatin1Char(':'));
    QCOMPARE(hour->geometry(), QRect(QPoint(0, 0), hour->size()));
    // The colon is only as tall as the font and sits at the top, beside the number displays and
    // not the arrows below them.
    QCOMPARE(colon->geometry(), QRect(hour->width(), 0, colonWidth, metrics.height()));
    QCOMPARE(minute->geometry(), QRect(QPoint(hour->width() + colonWidth, 0), minute->size()));

    // right() is the last column inside the minute spin, so + 1 gives the first free one, and 5
    // more pixels separate the pair from it.
    const int pairLeft = minute->geometry().right() + 1 + 5;
    // The width hint of the AM button serves for both buttons and the group.
    const int pairWidth = am->sizeHint().width();
    const int mh = minute->height();
    QCOMPARE(group->geometry(), QRect(pairLeft, 0, pairWidth, mh));
    // Halves are rounded down: with a height of 33 each button gets 16, and the last row of the
    // group stays empty.
    QCOMPARE(am->geometry(), QRect(0, 0, pairWidth, mh / 2));
    QCOMPARE(pm->geometry(), QRect(0, mh / 2, pairWidth, mh / 2));
    QCOMPARE(entry.size(), QSize(pairLeft + pairWidth + 5, mh));
    QCOMPARE(entry.minimumSize(), entry.maximumSize());
}

void TestTimeEntry::form24Hour()
{
    // The PM flag is set on purpose: the 24-hour form has no pair, so isPM() must stay false and
    // 23 must not be shifted.
    TimeEntry entry(23, 59, 1, 1);
    auto *hour = part<LumoSetInt>(entry, "hourSpin");
    auto *minute = part<LumoSetInt>(entry, "minuteSpin");
    QCOMPARE(hour->minimum(), 0);
    QCOMPARE(hour->maximum(), 23);
    QVERIFY(entry.findChildren<QRadioButton *>().isEmpty());
    QVERIFY(!part<QWidget>(entry, "ampmGroup"));
    QVERIFY(entry.findChildren<QButtonGroup *>().isEmpty());

    QCOMPARE(entry.hourValue(), 23);
    QCOMPARE(entry.hour24(), 23);
    QVERIFY(!entry.isPM());

    // Hour 0 is valid in this form and is not raised to 1; the PM flag is ignored again.
    entry.setTime(0, 10, 1);
    QCOMPARE(entry.hourValue(), 0);
    QCOMPARE(entry.minuteValue(), 10);
    QCOMPARE(hour->displayText(), QStringLiteral(" 0"));
    QVERIFY(!entry.isPM());
    // Just past the ends, 24 and 60 are clamped to 23 and 59; they do not wrap to midnight.
    entry.setTime(24, 60, 0);
    QCOMPARE(entry.hourValue(), 23);
    QCOMPARE(entry.minuteValue(), 59);

    const int colonWidth = QFontMetrics(entry.font()).horizontalAdvance(QLatin1Char(':'));
    // Without the pair, the 5-pixel gaps around it go too, so the width is just the two spins and
    // the colon.
    QCOMPARE(entry.size(), QSize(hour->width() + colonWidth + minute->width(), minute->height()));
}

QTEST_MAIN(TestTimeEntry)
#include "tst_timeentry.moc"
