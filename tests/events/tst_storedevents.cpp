// Events in a real store: save, loadEvent and the reload pass offerStoredEvents.
#include "events/duelist.h"
#include "events/event.h"
#include "events/scheduler.h"
#include "events/storedevents.h"

#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "store/store.h"
#include "support/freshstore.h"
#include "support/rawstore.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Notes what it is offered and, like the main window, fills a week of due entries.
class RecordingScheduler final : public Scheduler
{
public:
    // Key and text are copied out while schedule() runs, so the checks made after the pass need
    // nothing from the offered event itself.
    struct Offer
    {
        int key;
        QString comment;
        bool fromNow;
    };

    // Records the offer first, even if nothing is queued, then walks the eight dates from 10 to 17
    // June 2024 and queues the notices of each date the event falls on. Returns true only if at
    // least one notice landed in the window.
    bool schedule(Event *event, bool fromNow) override
    {
        offers.append({event->key(), event->comment(), fromNow});
        const QDateTime start(QDate(2024, 6, 10), QTime(10, 0));
        const QDateTime horizon(QDate(2024, 6, 17), QTime(23, 59));
        bool queued = false;
        for (QDate d = start.date(); d <= horizon.date(); d = d.addDays(1)) {
            // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the
            // other days as they are.
            if (!event->occursOn(d.year(), d.month(), d.day(), d.dayOfWeek() % 7))
                continue;
            event->text(true);
            for (const QDateTime &t : event->noticeTimes(d)) {
                // The window is half open: a notice at 10:00 on 10 June is queued, one at 23:59 on
                // 17 June is not. The date loop alone can't ensure this, since a notice may fall
                // on another day than its event.
                if (t >= start && t < horizon) {
                    due.add(std::make_unique<DueEntry>(t, *event));
                    queued = true;
                }
            }
        }
        return queued;
    }
    void removeDue(int key) override { due.removeEvent(key); }
    void removeDue(const Event &event) override
    {
        // Unstored events share key 0, so the key can't tell them apart and the serial has to.
        if (event.key() != 0)
            due.removeEvent(event.key());
        else
            due.removeSerial(event.serial());
    }

    QList<Offer> offers;
    DueList due;
};

} // namespace

// Qt Test runs init() and cleanup() around every test function, and around each row of those with
// a _data slot, so keys and records don't carry over from one case to the next.
class TestStoredEvents : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveAndLoad_data();
    void saveAndLoad();
    void loadedEventIsNotWrittenAgain();
    void loadEventWithoutRecord();
    void saveFailureIsReported();
    // The slot hides the free function of the same name inside this class, which is why the calls
    // to the reload pass need the leading "::".
    void offerStoredEvents();
    void offerFromAStoreThatCannotBeOpened_data();
    void offerFromAStoreThatCannotBeOpened();
    void garbageRecordsAreHarmless();

private:
    std::unique_ptr<FreshStore> eventStore;
};

void TestStoredEvents::init()
{
    eventStore = std::make_unique<FreshStore>();
    QVERIFY(eventStore->open());
}

void TestStoredEvents::cleanup()
{
    // The store's global state is reset while the FreshStore it was opened on still exists.
    dbResetForTests();
    eventStore.reset();
}

void TestStoredEvents::saveAndLoad_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QList<qint32>>("notices");

    QTest::newRow("plain") << QStringLiteral("Hi") << QList<qint32>{15};
    QTest::newRow("empty text, no notices") << QString() << QList<qint32>{};
    QTest::newRow("markup, format signs, non-ASCII")
        << QStringLiteral("<i>50%</i> > %s Grüße 漢字 €") << QList<qint32>{0, 1440, 10080};
}

void TestStoredEvents::saveAndLoad()
{
    QFETCH(QString, comment);
    QFETCH(QList<qint32>, notices);

    // Weekday 2 and week 3 differ, as do hour and minute, so fields swapped on the way to or from
    // the file would show up below.
    Event first(DayName(2), 3, comment, 18, 45);
    for (qint32 n : notices)
        first.addNotify(n);
    QCOMPARE(first.save(), 0);
    QVERIFY(first.key() > 0);
    // With a second record in the file, loading by key has to pick the right one.
    Event second(2000, 1, 1, QStringLiteral("other"), 9, 30);
    QCOMPARE(second.save(), 0);
    QVERIFY(second.key() != first.key());

    // A missing record turns into empty bytes here and fails the comparison, instead of an empty
    // optional being read.
    QCOMPARE(dbFetch(EventClass, first.key()).value_or(QByteArray()), first.encode());
    // Closing makes loadEvent() open the file again, so what it reads has been through the file.
    dbClose();

    const std::unique_ptr<Event> loaded = loadEvent(first.key());
    dbClose();
    QVERIFY(loaded);
    QCOMPARE(loaded->key(), first.key());
    QVERIFY(!loaded->isModified());
    QCOMPARE(loaded->type(), int(Event::MonthWkday));
    QCOMPARE(loaded->dayName(), 2);
    QCOMPARE(loaded->weekNum(), 3);
    QCOMPARE(loaded->hour(), 18);
    QCOMPARE(loaded->minute(), 45);
    QCOMPARE(loaded->comment(), comment);
    QCOMPARE(loaded->notifyList(), notices);
}

void TestStoredEvents::loadedEventIsNotWrittenAgain()
{
    Event event(7, QStringLiteral("x"), 8, 0);
    QCOMPARE(event.save(), 0);
    const int maxUsed = dbReadMaxUsed(EventClass);
    dbClose();

    const std::unique_ptr<Event> loaded = loadEvent(event.key());
    dbClose();
    QVERIFY(loaded);
    // Changed in memory only: not marked modified, so nothing reaches the file.
    loaded->addNotify(30);
    QCOMPARE(loaded->save(), 0);
    // The original event lacks the 30-minute notice, so a record rewritten from the loaded copy
    // would differ from its encoding. The unchanged highest key shows that no new record was
    // started either.
    QCOMPARE(dbFetch(EventClass, event.key()).value_or(QByteArray()), event.encode());
    QCOMPARE(dbReadMaxUsed(EventClass), maxUsed);
    dbClose();
}

void TestStoredEvents::loadEventWithoutRecord()
{
    Event event(7, QStringLiteral("x"), 8, 0);
    QCOMPARE(event.save(), 0);

    DiagnosticCapture capture;
    // The fresh store holds a single event, so the next key is free; 0 is the key of an event not
    // yet stored. Each of the two loads must report its miss.
    QVERIFY(!loadEvent(event.key() + 1));
    QVERIFY(!loadEvent(0));
    dbClose();
    QCOMPARE(capture.text().count("Could not find record\n"), 2);
}

void TestStoredEvents::saveFailureIsReported()
{
    // A plain file where the store's directory should be.
    const QString blocker = eventStore->root() + QStringLiteral("/not-a-directory");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    dbResetForTests();
    // Setting the directory succeeds even though the path is a plain file; the failure only
    // appears when save() needs the store.
    QCOMPARE(dbSetDirectory(blocker), 0);

    DiagnosticCapture capture;
    Event event(7, QStringLiteral("x"), 8, 0);
    QCOMPARE(event.save(), -1);
    QVERIFY(!capture.text().isEmpty());
}

void TestStoredEvents::offerStoredEvents()
{
    Event weekly(DayName(3), QStringLiteral("weekly"), 9, 0);
    weekly.addNotify(10);
    // It has no notices and would leave no due entry anyway, so only the recorded offers can show
    // whether the deleted record was skipped.
    Event gone(12, QStringLiteral("deleted"), 9, 0);
    Event once(2024, 6, 14, QStringLiteral("once"), 12, 0);
    once.addNotify(60);
    once.addNotify(0);
    QCOMPARE(weekly.save(), 0);
    QCOMPARE(gone.save(), 0);
    QCOMPARE(once.save(), 0);
    const int goneKey = gone.key();
    QCOMPARE(dbDelete(gone), 0);

    RecordingScheduler scheduler;
    ::offerStoredEvents(scheduler);

    QCOMPARE(scheduler.offers.size(), 2);
    QList<int> keys;
    for (const RecordingScheduler::Offer &offer : scheduler.offers) {
        QVERIFY(!offer.fromNow);
        QVERIFY(offer.key != goneKey);
        keys << offer.key;
        QCOMPARE(offer.comment, offer.key == weekly.key() ? QStringLiteral("weekly") : QStringLiteral("once"));
    }
    // The test doesn't depend on the order in which the pass visits the records.
    std::sort(keys.begin(), keys.end());
    QCOMPARE(keys, (QList<int>{qMin(weekly.key(), once.key()), qMax(weekly.key(), once.key())}));
    // Wednesday 12 June 08:50, Friday 14 June 11:00 and 12:00.
    QCOMPARE(scheduler.due.size(), 3);

    // The pass has closed the file: a write opens it afresh, for writing.
    Event later(5, QStringLiteral("later"), 7, 0);
    QCOMPARE(later.save(), 0);
}

void TestStoredEvents::offerFromAStoreThatCannotBeOpened_data()
{
    QTest::addColumn<QByteArray>("fileContent");
    QTest::addColumn<bool>("fileExists");

    QTest::newRow("no event file") << QByteArray() << false;
    QTest::newRow("not a GDBM file") << QByteArray("these are not the records you are looking for\n") << true;
}

void TestStoredEvents::offerFromAStoreThatCannotBeOpened()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(bool, fileExists);

    // init() has already created the event file, so removal must succeed before either case is set
    // up.
    QVERIFY(QFile::remove(dbFileName(EventClass)));
    if (fileExists) {
        // The file object goes out of scope with this block, which writes the content out and
        // closes it before the pass opens the same path.
        QFile file(dbFileName(EventClass));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileContent);
    }
    DiagnosticCapture capture;
    RecordingScheduler scheduler;
    ::offerStoredEvents(scheduler);
    QVERIFY(scheduler.offers.isEmpty());
    QVERIFY(!capture.text().isEmpty());
}

void TestStoredEvents::garbageRecordsAreHarmless()
{
    // Twelve bytes hold the type (4), year (2), month, day, weekday, week, hour and minute, so the
    // cut comes right before the text length.
    const QByteArray head = Event(2024, 6, 12, QString(), 9, 0).encode().left(12);
    // Everything after the type: 2024, month 13, day 0, weekday 3, week 5, 25:00, the text "x"
    // and the end marker; once behind a type that does not exist and once behind Weekday's.
    const QByteArray impossibleDate = QByteArray::fromHex("07e8"
                                                          "0d"
                                                          "00"
                                                          "03"
                                                          "05"
                                                          "19"
                                                          "00"
                                                          "00000002"
                                                          "7800"
                                                          "ffffffff");
    // In order: an empty record, a bare type 0, the impossible date behind types 9 and 2, a valid
    // Wednesday 09:00 event with notices of -5 and plus and minus 2,000,000,000 minutes, a text
    // length of -1, and a record that ends three bytes into the four-byte value after its text.
    QList<QByteArray> records = {
        QByteArray(),
        QByteArray::fromHex("00000000"),
        QByteArray::fromHex("00000009") + impossibleDate,
        QByteArray::fromHex("00000002") + impossibleDate,
        QByteArray::fromHex("00000002"
                            "07e8"
                            "06"
                            "0c"
                            "03"
                            "05"
                            "09"
                            "00"
                            "00000002"
                            "7800"
                            "fffffffb"
                            "77359400"
                            "88ca6c00"
                            "ffffffff"),
        head + QByteArray::fromHex("ffffffff"
                                   "4142"),
        head + QByteArray::fromHex("00000001"
                                   "00"
                                   "000000"),
    };
    // The fixed seed gives the same 40 records in every run, so a failure can be repeated. Lengths
    // run from 0 to 79 bytes.
    QRandomGenerator random(1752);
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes(random.bounded(80), '\0');
        for (char &c : bytes)
            c = static_cast<char>(random.bounded(256));
        records << bytes;
    }
    for (const QByteArray &bytes : records) {
        RawRecord raw(bytes);
        QCOMPARE(raw.save(), 0);
    }

    RecordingScheduler scheduler;
    {
        DiagnosticCapture quiet;
        ::offerStoredEvents(scheduler);
    }
    // All 47 records are offered, the empty one included: bad content may keep an event from being
    // queued, but not from reaching the scheduler.
    QCOMPARE(scheduler.offers.size(), records.size());
    // At most one entry per notice and visited day of the week, whatever the records hold.
    QVERIFY(scheduler.due.size() <= records.size() * 8 * 20);

    // The Wednesday event with the far notices keeps only its in-window ones (-5 minutes).
    int inWindow = 0;
    // The cutoff in 2030 lies beyond the window's end in June 2024, so the loop drains the list
    // until takeDue() returns null.
    while (std::unique_ptr<DueEntry> e = scheduler.due.takeDue(QDateTime(QDate(2030, 1, 1), QTime(0, 0)))) {
        QVERIFY(e->due().isValid());
        ++inWindow;
    }
    // Only a lower bound, since random bytes might happen to form an event with a notice in the
    // window. The sure one is due at 09:05 on 12 June.
    QVERIFY(inWindow >= 1);
}

QTEST_GUILESS_MAIN(TestStoredEvents)
#include "tst_storedevents.moc"
