// The due-reminder list: sorted by due moment, taken from the head, withdrawn by event.
#include "events/duelist.h"
#include "support/textlist.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <vector>

namespace {

const QDateTime Base(QDate(2024, 6, 12), QTime(14, 30), Qt::UTC);

// A stored event (key > 0) whose text tells the entries apart.
Event storedEvent(int key, const QString &comment)
{
    return Event(key, Event(DayName(3), comment, 9, 0).encode());
}

std::unique_ptr<DueEntry> entry(int key, const QString &comment, int minutesAfterBase)
{
    return std::make_unique<DueEntry>(Base.addSecs(60 * minutesAfterBase), storedEvent(key, comment));
}

// The texts of the entries in the order in which they come due; empties the list.
QStringList drain(DueList &list)
{
    QStringList texts;
    const QDateTime later = Base.addYears(1);
    while (std::unique_ptr<DueEntry> e = list.takeDue(later))
        texts << e->event().comment();
    return texts;
}

} // namespace

class TestDueList : public QObject
{
    Q_OBJECT

private slots:
    void emptyList();
    void takesOnlyStrictlyEarlier();
    void dueOrder_data();
    void dueOrder();
    void entryIsACopy();
    void compareDue();
    void removeEvent_data();
    void removeEvent();
    void serialsOfCopies();
    void removeSerial();
    void destructionLeavesTakenEntries();
    void addsTakesAndRemovalsInterleaved();
    void bulkAdds_data();
    void bulkAdds();
};

void TestDueList::emptyList()
{
    DueList list;
    QVERIFY(list.isEmpty());
    QVERIFY(!list.takeDue(Base.addYears(100)));
    list.removeEvent(1);
    list.add(nullptr);
    QVERIFY(list.isEmpty());
}

void TestDueList::takesOnlyStrictlyEarlier()
{
    DueList list;
    list.add(entry(1, QStringLiteral("at 14:30"), 0));
    list.add(entry(2, QStringLiteral("at 14:29"), -1));
    list.add(entry(3, QStringLiteral("at 14:31"), 1));

    QVERIFY(!list.takeDue(Base.addSecs(-60)));
    // One tick with one fixed now: the 14:29 entry goes, the one due at now stays.
    std::unique_ptr<DueEntry> first = list.takeDue(Base);
    QVERIFY(first);
    QCOMPARE(first->event().comment(), QStringLiteral("at 14:29"));
    QVERIFY(!list.takeDue(Base));
    QCOMPARE(list.size(), 2);

    // A few milliseconds later it is due.
    std::unique_ptr<DueEntry> second = list.takeDue(Base.addMSecs(3));
    QVERIFY(second);
    QCOMPARE(second->due(), Base);
    QVERIFY(!list.takeDue(Base.addMSecs(3)));
    QCOMPARE(list.size(), 1);
}

void TestDueList::dueOrder_data()
{
    QTest::addColumn<QList<int>>("minutes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("added in order") << QList<int>{1, 2, 3}
                                    << QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    QTest::newRow("added in reverse") << QList<int>{3, 2, 1}
                                      << QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    QTest::newRow("added mixed, days apart")
        << QList<int>{2880, -1440, 0, 10080, 1}
        << QStringList({QStringLiteral("-1440"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2880"),
                        QStringLiteral("10080")});
    // Equal moments come due in the order in which they were added.
    QTest::newRow("equal moments") << QList<int>{5, 0, 5, 5}
                                   << QStringList({QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("5#2"),
                                                   QStringLiteral("5#3")});
}

void TestDueList::dueOrder()
{
    QFETCH(QList<int>, minutes);
    QFETCH(QStringList, expected);

    DueList list;
    QHash<int, int> seen;
    for (int m : minutes) {
        const int n = ++seen[m];
        const QString name = QString::number(m) + (n > 1 ? QStringLiteral("#") + QString::number(n) : QString());
        list.add(entry(n, name, m));
    }
    QCOMPARE(list.size(), minutes.size());
    QCOMPARE(drain(list), expected);
    QVERIFY(list.isEmpty());
}

void TestDueList::entryIsACopy()
{
    Event source = storedEvent(7, QStringLiteral("before"));
    source.addNotify(10);
    DueList list;
    list.add(std::make_unique<DueEntry>(Base, source));
    source.clearNotify();
    source.occursOn(2030, 1, 1, 3);

    std::unique_ptr<DueEntry> taken = list.takeDue(Base.addSecs(1));
    QVERIFY(taken);
    QCOMPARE(taken->event().key(), 7);
    QCOMPARE(taken->event().notifyList(), QList<qint32>{10});
    QVERIFY(taken->event().dateTime().date() != QDate(2030, 1, 1));
}

void TestDueList::compareDue()
{
    const DueEntry early(Base, storedEvent(1, QStringLiteral("a")));
    const DueEntry same(Base, storedEvent(2, QStringLiteral("b")));
    const DueEntry late(Base.addMSecs(1), storedEvent(1, QStringLiteral("a")));
    QCOMPARE(::compareDue(early, late), -1);
    QCOMPARE(::compareDue(early, same), 0);
    QCOMPARE(::compareDue(late, early), 1);
}

void TestDueList::removeEvent_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("left");

    // The list holds event 1 three times (two notices of one day, one of the next) and
    // events 2 and 3 around and between them, event 2 at the same moment as one of 1's.
    QTest::newRow("absent key") << 9
                                << QStringList({QStringLiteral("3 early"), QStringLiteral("1 a"),
                                                QStringLiteral("2 with 1 a"), QStringLiteral("1 b"),
                                                QStringLiteral("3 between"), QStringLiteral("1 c"),
                                                QStringLiteral("2 last")});
    QTest::newRow("key held three times") << 1
                                          << QStringList({QStringLiteral("3 early"), QStringLiteral("2 with 1 a"),
                                                          QStringLiteral("3 between"), QStringLiteral("2 last")});
    QTest::newRow("key held twice") << 3
                                    << QStringList({QStringLiteral("1 a"), QStringLiteral("2 with 1 a"),
                                                    QStringLiteral("1 b"), QStringLiteral("1 c"),
                                                    QStringLiteral("2 last")});
    QTest::newRow("key 0 of unstored events")
        << 0
        << QStringList({QStringLiteral("3 early"), QStringLiteral("1 a"), QStringLiteral("2 with 1 a"),
                        QStringLiteral("1 b"), QStringLiteral("3 between"), QStringLiteral("1 c"),
                        QStringLiteral("2 last")});
}

void TestDueList::removeEvent()
{
    QFETCH(int, key);
    QFETCH(QStringList, left);

    DueList list;
    list.add(entry(2, QStringLiteral("2 last"), 3000));
    list.add(entry(1, QStringLiteral("1 c"), 1440));
    list.add(entry(3, QStringLiteral("3 early"), -30));
    list.add(entry(1, QStringLiteral("1 a"), 0));
    list.add(entry(2, QStringLiteral("2 with 1 a"), 0));
    list.add(entry(3, QStringLiteral("3 between"), 100));
    list.add(entry(1, QStringLiteral("1 b"), 10));

    list.removeEvent(key);
    QCOMPARE(list.size(), left.size());
    QCOMPARE(drain(list), left);
}

void TestDueList::serialsOfCopies()
{
    const Event a(DayName(1), QStringLiteral("a"), 9, 0);
    const Event b(DayName(1), QStringLiteral("a"), 9, 0);
    QVERIFY(a.serial() != 0);
    QVERIFY(a.serial() != b.serial()); // equal fields, another event

    const Event copy(a);
    QCOMPARE(copy.serial(), a.serial());
    Event assigned = b;
    assigned = a;
    QCOMPARE(assigned.serial(), a.serial());
    QCOMPARE(DueEntry(Base, a).event().serial(), a.serial());

    // Another load of a stored record is an event of its own; its key is what it shares.
    const Event loaded(7, a.encode());
    const Event loadedAgain(7, a.encode());
    QVERIFY(loaded.serial() != a.serial() && loaded.serial() != loadedAgain.serial());
}

void TestDueList::removeSerial()
{
    // Unstored events all have key 0: only the serial tells them apart.
    const Event a(DayName(3), QStringLiteral("a"), 9, 0);
    const Event b(DayName(3), QStringLiteral("b"), 9, 0);
    const Event stored = storedEvent(1, QStringLiteral("stored"));

    DueList list;
    list.add(std::make_unique<DueEntry>(Base.addSecs(600), a));
    list.add(std::make_unique<DueEntry>(Base, b));
    list.add(std::make_unique<DueEntry>(Base, a));
    list.add(std::make_unique<DueEntry>(Base.addSecs(-60), stored));
    list.add(std::make_unique<DueEntry>(Base.addSecs(300), b));
    list.add(std::make_unique<DueEntry>(Base.addSecs(1200), DueEntry(Base, a).event()));

    // A serial no entry carries changes nothing; a's takes every copy of a, a copy's copy too.
    list.removeSerial(Event(DayName(3), QStringLiteral("a"), 9, 0).serial());
    QCOMPARE(list.size(), 6);
    list.removeSerial(a.serial());
    QCOMPARE(list.size(), 3);
    QCOMPARE(drain(list), (textList({"stored", "b", "b"})));
}

void TestDueList::destructionLeavesTakenEntries()
{
    std::unique_ptr<DueEntry> taken;
    {
        DueList list;
        for (int i = 0; i < 50; ++i)
            list.add(entry(i % 5 + 1, QStringLiteral("kept %1").arg(i), i));
        taken = list.takeDue(Base.addSecs(30));
        QCOMPARE(list.size(), 49);
        // The list goes with 49 entries still in it; the sanitizer build checks they are freed.
    }
    QVERIFY(taken);
    QCOMPARE(taken->event().comment(), QStringLiteral("kept 0"));
    QCOMPARE(taken->due(), Base);
}

// Ticks, passes that add in bulk and withdrawals, mixed as a long run of the program mixes
// them, against a plain list sorted the way the entries must come due.
void TestDueList::addsTakesAndRemovalsInterleaved()
{
    struct Expected
    {
        int minutes;
        int serial;
        int key;
    };
    std::vector<Expected> expected;
    DueList list;
    std::mt19937 random(1752);
    int serial = 0;
    int now = 0; // minutes after Base
    for (int round = 0; round < 400; ++round) {
        const int action = std::uniform_int_distribution<int>(0, 9)(random);
        if (action < 5) {
            // A pass or a save: a few entries, some before now, many at the same moments.
            const int count = std::uniform_int_distribution<int>(1, 12)(random);
            for (int i = 0; i < count; ++i) {
                const int minutes = now + std::uniform_int_distribution<int>(-5, 60)(random) / 5 * 5;
                const int key = std::uniform_int_distribution<int>(1, 8)(random);
                ++serial;
                list.add(entry(key, QString::number(serial), minutes));
                // After every entry due no later: equal moments keep the order of adding.
                const auto place = std::upper_bound(expected.begin(), expected.end(), minutes,
                                                    [](int m, const Expected &e) { return m < e.minutes; });
                expected.insert(place, {minutes, serial, key});
            }
        } else if (action < 9) {
            // A tick some minutes on takes every entry due strictly before it.
            now += std::uniform_int_distribution<int>(0, 15)(random);
            const QDateTime tick = Base.addSecs(60 * now);
            while (std::unique_ptr<DueEntry> taken = list.takeDue(tick)) {
                QVERIFY(!expected.empty());
                QCOMPARE(taken->event().comment(), QString::number(expected.front().serial));
                QVERIFY(expected.front().minutes < now);
                expected.erase(expected.begin());
            }
            QVERIFY(expected.empty() || expected.front().minutes >= now);
        } else {
            const int key = std::uniform_int_distribution<int>(1, 8)(random);
            list.removeEvent(key);
            expected.erase(
                std::remove_if(expected.begin(), expected.end(), [key](const Expected &e) { return e.key == key; }),
                expected.end());
        }
        QCOMPARE(list.size(), static_cast<int>(expected.size()));
    }
    QStringList rest;
    for (const Expected &e : expected)
        rest << QString::number(e.serial);
    QCOMPARE(drain(list), rest);
}

void TestDueList::bulkAdds_data()
{
    QTest::addColumn<qint64>("step"); // milliseconds between possible moments
    QTest::addColumn<int>("moments"); // how many different moments there are
    QTest::addColumn<int>("count");

    // A reload pass: thousands of entries over two weeks of whole minutes.
    QTest::newRow("whole minutes") << qint64(60 * 1000) << 20160 << 5000;
    // Moments a few milliseconds apart, and many entries at each of a few moments.
    QTest::newRow("milliseconds") << qint64(1) << 100000 << 3000;
    QTest::newRow("few moments") << qint64(60 * 1000) << 3 << 2000;
    // Far apart: a span of centuries.
    QTest::newRow("years apart") << qint64(365) * 24 * 3600 * 1000 << 300 << 1000;
}

// Thousands of entries added at once come due in order of moment, and equal moments in the
// order of adding, as a stable sort of the same moments gives them.
void TestDueList::bulkAdds()
{
    QFETCH(qint64, step);
    QFETCH(int, moments);
    QFETCH(int, count);

    std::mt19937 random(step + moments);
    std::vector<std::pair<qint64, int>> expected;
    DueList list;
    const QDateTime start(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const qint64 at = std::uniform_int_distribution<int>(0, moments - 1)(random) * step;
        list.add(std::make_unique<DueEntry>(start.addMSecs(at), storedEvent(i + 1, QString::number(i))));
        expected.emplace_back(at, i);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList order;
    for (const auto &e : expected)
        order << QString::number(e.second);
    const QDateTime later = start.addMSecs(qint64(moments) * step);
    QStringList taken;
    while (std::unique_ptr<DueEntry> e = list.takeDue(later))
        taken << e->event().comment();
    QCOMPARE(taken, order);
}

QTEST_GUILESS_MAIN(TestDueList)
#include "tst_duelist.moc"
