// Export and import through the event file: a round trip gives the same records byte for byte,
// a second import stores nothing, a bad file stores nothing and leaves the file as it was, and a
// disk that fills up stops the import with every stored event whole; nothing but a regular file
// is read or replaced, and an export is made with mode 0600.
#include "icalendar/eventtransfer.h"

#include "events/event.h"
#include "events/storedevents.h"
#include "eventtext.h"
#include "localzone.h"
#include "store/diagnostics.h"
#include "support/freshstore.h"
#include "support/limitedchild.h"
#include "support/rawstore.h"

#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

namespace {

// The one time stamp given to every export, so that two exports of the same events can be compared
// byte for byte.
const QDateTime Stamp(QDate(2026, 12, 24), QTime(18, 30), Qt::UTC);

// Every stored record's bytes, sorted; the event file is closed afterwards.
QList<QByteArray> storedRecords()
{
    QList<QByteArray> records;
    // A record that cannot be fetched is listed as "missing" instead of being passed over, so the
    // list keeps its length and the comparison fails visibly.
    for (const int id : storedIds())
        records << dbFetch(QStringLiteral("Event"), id).value_or(QByteArray("missing"));
    dbClose();
    // Sorting makes the result independent of the order in which storedIds() gives the ids, so two
    // stores can be compared by content alone.
    std::sort(records.begin(), records.end());
    return records;
}

QString eventFile()
{
    return dbFileName(QStringLiteral("Event"));
}

// Works on a copy and returns it, so an event can be built and given its notices within one
// initializer list.
Event noticed(Event event, std::initializer_list<int> notices)
{
    for (const int n : notices)
        event.addNotify(n);
    return event;
}

// The line folded at 74 bytes, as RFC 5545 asks.
QByteArray folded(const QByteArray &line)
{
    QByteArray out;
    // Each later piece is 74 bytes plus the leading blank, 75 in all. A line of 70,008 bytes gives
    // 946 full pieces and a last one of 4 bytes. The cut is made at bytes, not characters, which
    // is harmless for the ASCII lines passed in here.
    for (qsizetype at = 0; at < line.size(); at += 74)
        out += (at ? "\r\n " : "") + line.mid(at, 74);
    return out;
}

// The opening lines of a calendar file, and of its event number n (at 2024-01-01 09:00).
const QByteArray CalendarHead = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\n";

QByteArray eventHead(int n)
{
    // The component is left open: the caller adds the SUMMARY, any alarm and END:VEVENT. The
    // number serves as UID, so events of one file differ in it. DTSTART has neither a Z nor a TZID
    // and is therefore a local wall time.
    return "BEGIN:VEVENT\r\nUID:" + QByteArray::number(n) +
           "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240101T090000\r\n";
}

// Stores the one event a failed transfer must leave alone, "kept", and closes the event file.
bool storeKeptEvent()
{
    Event kept(2024, 1, 1, QStringLiteral("kept"), 9, 0);
    // save() gives 0 for success. The file is closed either way, so that a snapshot taken next
    // sees what is on disk and not a file still open for writing.
    const bool saved = kept.save() == 0;
    dbClose();
    return saved;
}

// An empty result means that the write failed. The name within the directory is fixed, so a second
// call with the same directory would name the same file.
QByteArray writeTemporary(QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("in.ics"));
    return writeFileBytes(path, bytes) ? path.toUtf8() : QByteArray();
}

} // namespace

// The tests share one pattern: a FreshStore is opened, a transfer runs, and its TransferReport is
// compared along with the bytes on disk. Where a transfer must fail, the event file is snapshotted
// before and after, usually with one kept event in it, so that a partial write shows up even if
// the report looks right.
class TestEventTransfer : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each data row, also when a check
    // failed midway, so database state left by one row does not reach the next.
    void cleanup() { dbResetForTests(); }
    void roundTripKeepsEveryRecord_data();
    void roundTripKeepsEveryRecord();
    void badFilesStoreNothing_data();
    void badFilesStoreNothing();
    void fullDiskStopsTheImport();
    void manyChunksLandAsOne();
    void foreignEventFileIsLeftAlone();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void exportModeAndLinks();
    void eventsLeftOutAreCountedInTheSummary();
};

void TestEventTransfer::roundTripKeepsEveryRecord_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("America/New_York") << QByteArray("America/New_York");
    // A POSIX rule string in place of a zone name: it gives the offsets and the changeover days
    // itself. The row covers a local zone that has no name to write into the file.
    QTest::newRow("floating times") << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3");
}

void TestEventTransfer::roundTripKeepsEveryRecord()
{
    QFETCH(QByteArray, zone);
    // Declared ahead of both stores and so destroyed after them: the zone outlives every save,
    // export and import of the row.
    const LocalZone local(zone);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("events.ics"));

    FreshStore source;
    QVERIFY(source.open());
    // The list mixes the forms of event: full dates, weekdays, days of the month, weekdays with a
    // number, and yearly dates. Five of the eleven carry no notice, which is the 5 in the import
    // summary below. The texts hold characters that iCalendar escapes (comma, semicolon,
    // backslash, line break) and one long enough to be folded.
    const std::vector<Event> events = {
        noticed(Event(2024, 2, 29, QStringLiteral("Leap day, with a comma; and a semicolon"), 7, 5), {0, 15}),
        noticed(Event(DayName(0), QStringLiteral("Back\\slash \\n is no break"), 0, 0), {1440}),
        Event(DayName(6), QString(), 23, 59),
        noticed(Event(31, QStringLiteral("Grüße – ünïcödé 日本語 🎂"), 12, 0), {10080, 5}),
        noticed(Event(DayName(5), 5, QStringLiteral("Line\nbreak, as the editor keeps a pasted one"), 18, 30), {60}),
        Event(DayName(1), 1, QStringLiteral("colon: \"quotes\" and a tab\there"), 9, 0),
        noticed(Event(2, 29, QString(500, QLatin1Char('x')).replace(7, 3, QStringLiteral(",;\\")), 8, 0),
                {0, 1440, 10080}),
        // (Blanks at the very start and end are not kept: libical's reader drops them.)
        noticed(Event(12, 31, QStringLiteral("two  blanks  inside"), 23, 45), {30}),
        Event(1999, 12, 31, QStringLiteral("before the anchor"), 23, 30),
        // A wall time that summer time skips or repeats in some of the zones.
        Event(2027, 3, 28, QStringLiteral("skipped hour"), 2, 30),
        Event(2027, 10, 31, QStringLiteral("repeated hour"), 2, 30),
    };
    // Taken by value because the list is const and save() is called on the copy.
    for (Event event : events)
        QCOMPARE(event.save(), 0);
    // Read while the source is still the open store; once the target is opened below, the same
    // call reads the target.
    const QList<QByteArray> original = storedRecords();
    const TransferReport exported = exportEventFile(path, {}, Stamp);
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.summary, QStringLiteral("exported 11 events"));
    QCOMPARE(exported.details, QStringList());

    // The source object still exists at this point. That the import reports 11 imported and 0
    // unchanged shows that it wrote to the empty target and did not meet the source's records.
    FreshStore target;
    QVERIFY(target.open());
    const TransferReport imported = importEventFile(path);
    QCOMPARE(imported.details, QStringList());
    QCOMPARE(
        imported.summary,
        QStringLiteral("imported 11 events, skipped 0, unchanged 0; 5 of them have no notice and will never remind"));
    QCOMPARE(imported.status, 0);
    // Equality of the raw records is stricter than equality of the events, as it also catches a
    // field that was stored in another form.
    QCOMPARE(storedRecords(), original);

    // The same file again stores nothing, and leaves the file byte for byte as it was.
    const QByteArray before = snapshot(eventFile());
    const TransferReport again = importEventFile(path);
    // The clause about missing notices is gone, although the same five events lack them: it speaks
    // of newly imported events, and there are none.
    QCOMPARE(again.summary, QStringLiteral("imported 0 events, skipped 0, unchanged 11"));
    QCOMPARE(again.status, 0);
    QCOMPARE(snapshot(eventFile()), before);

    // The import gave the events the same ids in the same order, so its export is the same file.
    const QString second = files.filePath(QStringLiteral("again.ics"));
    QCOMPARE(exportEventFile(second, {}, Stamp).status, 0);
    QCOMPARE(fileBytes(second), fileBytes(path));
}

void TestEventTransfer::badFilesStoreNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const QByteArray valid = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
                             "DTSTAMP:20240101T000000Z\r\nDTSTART:20240101T090000\r\nSUMMARY:New\r\nEND:VEVENT\r\n"
                             "END:VCALENDAR\r\n";
    QTest::newRow("empty") << QByteArray() << QStringLiteral("the file is empty");
    QTest::newRow("only blank lines") << QByteArray("\r\n\n  \n") << QStringLiteral("the file is empty");
    QTest::newRow("a web page") << QByteArray("<!DOCTYPE html>\n<html><body>Calendar</body></html>\n")
                                << QStringLiteral(
                                       "it is not an iCalendar file (it does not begin with BEGIN:VCALENDAR)");
    QTest::newRow("a vCard") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n")
                             << QStringLiteral("it is not an iCalendar file (it does not begin with BEGIN:VCALENDAR)");
    // The cut falls at the start of a line, so every remaining line is whole and only the lacking
    // end of the calendar gives the fault away.
    QTest::newRow("cut short") << valid.left(valid.indexOf("SUMMARY"))
                               << QStringLiteral("it is cut short (it does not end with END:VCALENDAR)");
    // Here a single physical line breaks the limit, being 2 MiB long against 65536 bytes.
    QTest::newRow("a line of two megabytes")
        << QByteArray(valid).replace("SUMMARY:New", "SUMMARY:" + QByteArray(2 * 1024 * 1024, 'y'))
        << QStringLiteral("line 8 is longer than 65536 bytes");
    // No physical line is over 75 bytes here; only the joined line of 70,008 bytes exceeds 65536.
    // The reported number is that of the first of the folded lines.
    QTest::newRow("a line of 70,000 bytes in folded lines")
        << QByteArray(valid).replace("SUMMARY:New", folded("SUMMARY:" + QByteArray(70000, 'y')))
        << QStringLiteral("line 8 is longer than 65536 bytes with its folded lines joined");
    // The length is passed because a QByteArray built from a plain literal would end at the zero
    // byte and hold just "N".
    QTest::newRow("a zero byte") << QByteArray(valid).replace("New", QByteArray("N\0w", 3))
                                 << QStringLiteral("the file holds binary data, not iCalendar text");
    // The byte e9 opens a three-byte sequence in UTF-8, and the "w" after it cannot continue one.
    QTest::newRow("not UTF-8") << QByteArray(valid).replace("New", "N\xe9w")
                               << QStringLiteral("the file holds binary data, not iCalendar text");
    QByteArray noise(4096, '\0');
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (char &c : noise)
        c = static_cast<char>(random.bounded(256));
    QTest::newRow("random bytes") << noise << QStringLiteral("the file holds binary data, not iCalendar text");
    QTest::newRow("a broken line inside")
        << QByteArray(valid).replace("VERSION:2.0\r\n", "VERSION:2.0\r\nthis is no property\r\n")
        << QStringLiteral("libical could not read it: Got a data line, but could not find a property name or "
                          "component begin tag: this is no property");
    // The events of the first calendar are read and written in chunks before the second one's
    // fault is found; none of them may land.
    QByteArray many = CalendarHead;
    for (int i = 0; i < 9000; ++i)
        many += eventHead(i) + "SUMMARY:Event " + QByteArray::number(i) + "\r\nEND:VEVENT\r\n";
    // A second, complete calendar follows the first, with the faulty line among its properties.
    many +=
        "END:VCALENDAR\r\n" + QByteArray(valid).replace("VERSION:2.0\r\n", "VERSION:2.0\r\nthis is no property\r\n");
    QTest::newRow("a broken line after thousands of events")
        << many
        << QStringLiteral("libical could not read it: Got a data line, but could not find a property name or "
                          "component begin tag: this is no property");
}

void TestEventTransfer::badFilesStoreNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    FreshStore store;
    QVERIFY(store.open());
    QVERIFY(storeKeptEvent());
    // Taken after storeKeptEvent() has closed the file, so the comparison at the end is between
    // two settled states.
    const QByteArray before = snapshot(eventFile());

    QTemporaryDir files;
    const QString path = QString::fromUtf8(writeTemporary(files, bytes));
    QVERIFY(!path.isEmpty());
    const TransferReport report = importEventFile(path);
    // Both arguments go into one arg() call, which replaces them in a single pass; a percent sign
    // in the path or the reason is not taken for a place marker.
    QCOMPARE(report.summary, QStringLiteral("cannot import %1: %2").arg(path, reason));
    QCOMPARE(report.status, 1);
    QCOMPARE(report.details, QStringList());
    QCOMPARE(snapshot(eventFile()), before);
}

void TestEventTransfer::fullDiskStopsTheImport()
{
    FreshStore store;
    QVERIFY(store.open());
    QVERIFY(storeKeptEvent());
    QByteArray file = CalendarHead;
    for (int i = 0; i < 200; ++i) {
        file += eventHead(i);
        // Large records, so that the limit is met after a few of them.
        file += folded("SUMMARY:big " + QByteArray::number(i) + ' ' + QByteArray(3000, 'x')) + "\r\nEND:VEVENT\r\n";
    }
    file += "END:VCALENDAR\r\n";
    QTemporaryDir files;
    const QString path = QString::fromUtf8(writeTemporary(files, file));
    // The limit leaves 64 KiB above the present size, while 200 records of over 3000 bytes need
    // some 600,000. The import must therefore run out of room, but only after some records have
    // been written.
    const qint64 limit = QFileInfo(eventFile()).size() + 64 * 1024;
    const QByteArray before = snapshot(eventFile());

    // The limit applies to a child process, so the test itself can go on writing. The lambda ends
    // with 0 even though the import fails: the exit code only tells that the child ran through,
    // and the import's own status travels as the first word of the message.
    const ChildOutcome importing = runSizeLimitedChild(limit, [&](const TellParent &tell) {
        const TransferReport report = importEventFile(path);
        tell(QByteArray::number(report.status) + ' ' + report.summary.toUtf8());
        return 0;
    });
    QVERIFY2(importing.exited && importing.exitCode == 0, "the importing copy failed");
    const QByteArray &text = importing.said;

    // The batch stops at the event that does not fit, and none of it is stored.
    static const QRegularExpression stopped(
        QStringLiteral("^1 import stopped: no event stored, \"big (\\d+) x+\" \\(line \\d+\\) could not be "
                       "stored; the event file is as it was$"));
    const QRegularExpressionMatch match = stopped.match(QString::fromUtf8(text));
    // A summary can quote an event text of 3000 characters, so only its beginning is shown on
    // failure.
    QVERIFY2(match.hasMatch(), text.left(200).constData());
    // A number above 0 proves that at least event 0 was written before the failure. Without this
    // the test would also pass if the very first write failed, and would say nothing about undoing
    // earlier ones.
    QVERIFY(match.captured(1).toInt() > 0);
    QCOMPARE(snapshot(eventFile()), before);
    // No half-written new event file may stay behind in the data directory.
    QCOMPARE(QDir(store.dataDirectory()).entryList({QStringLiteral("Event.gdbm.new-*")}), QStringList());

    // The kept event alone, whole.
    QStringList texts;
    // Loading every event checks that the records can still be read through the normal path, which
    // equal bytes alone do not show.
    for (const int id : storedIds()) {
        const std::unique_ptr<Event> event = loadEvent(id);
        QVERIFY(event);
        texts << event->comment();
    }
    dbClose();
    QStringList expected{QStringLiteral("kept")};
    std::sort(texts.begin(), texts.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(texts, expected);
}

void TestEventTransfer::manyChunksLandAsOne()
{
    FreshStore store;
    QVERIFY(store.open());
    QByteArray many = CalendarHead;
    // Each event has an alarm, so the expected summary carries no clause about events without a
    // notice.
    for (int i = 0; i < 9000; ++i)
        many += eventHead(i) + "SUMMARY:Event " + QByteArray::number(i) +
                "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n" +
                "TRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    many += "END:VCALENDAR\r\n";
    QTemporaryDir files;
    const QString path = QString::fromUtf8(writeTemporary(files, many));
    QCOMPARE(importEventFile(path).summary, QStringLiteral("imported 9000 events, skipped 0, unchanged 0"));
    // The count is read from the store itself, so it does not rest on the number that the report
    // claims.
    QCOMPARE(storedIds().size(), 9000);
    dbClose();
    // The doubles are found across chunks too.
    QCOMPARE(importEventFile(path).summary, QStringLiteral("imported 0 events, skipped 0, unchanged 9000"));
    QCOMPARE(storedIds().size(), 9000);
}

void TestEventTransfer::foreignEventFileIsLeftAlone()
{
    FreshStore store;
    QVERIFY(store.open());
    dbClose();
    // The store is closed first, and its event file is then overwritten, so the transfers below
    // have to open a file that is not a database.
    QVERIFY(writeFileBytes(eventFile(), QByteArray("not a GDBM file, but the user's own bytes\n")));
    const QByteArray before = snapshot(eventFile());
    QTemporaryDir files;
    const QString path = QString::fromUtf8(writeTemporary(
        files,
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
        "DTSTAMP:20240101T000000Z\r\nDTSTART:20240101T090000\r\nSUMMARY:New\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    const DiagnosticCapture diagnostics;
    const TransferReport imported = importEventFile(path);
    QCOMPARE(imported.status, 1);
    QCOMPARE(imported.summary, QStringLiteral("cannot import: the event file %1 cannot be read").arg(eventFile()));
    const TransferReport exported = exportEventFile(files.filePath(QStringLiteral("out.ics")), {}, Stamp);
    QCOMPARE(exported.status, 1);
    QCOMPARE(exported.summary, QStringLiteral("cannot export: the event file %1 cannot be read").arg(eventFile()));
    // The export must fail before it creates its target; an empty calendar left here could pass
    // for a real export.
    QVERIFY(!QFileInfo::exists(files.filePath(QStringLiteral("out.ics"))));
    QCOMPARE(snapshot(eventFile()), before);
}

void TestEventTransfer::onlyRegularFiles_data()
{
    // The node column picks what is created at the path, import picks the direction, and reason is
    // the end of the expected summary.
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("import");
    QTest::addColumn<QString>("reason");
    // A FIFO without a writer would block an open for reading for ever.
    QTest::newRow("import of a FIFO") << QStringLiteral("fifo") << true
                                      << QStringLiteral("it is a FIFO, not a regular file");
    QTest::newRow("import of a directory")
        << QStringLiteral("dir") << true << QStringLiteral("it is a directory, not a regular file");
    QTest::newRow("export to a FIFO") << QStringLiteral("fifo") << false
                                      << QStringLiteral("it is a FIFO, not a regular file");
    QTest::newRow("export to a device") << QStringLiteral("device") << false
                                        << QStringLiteral("it is a device, not a regular file");
    QTest::newRow("export to a directory")
        << QStringLiteral("dir") << false << QStringLiteral("it is a directory, not a regular file");
    QTest::newRow("export to a link to nothing")
        << QStringLiteral("dangling") << false << QStringLiteral("it is a symbolic link to nothing");
}

void TestEventTransfer::onlyRegularFiles()
{
    QFETCH(QString, node);
    QFETCH(bool, import);
    QFETCH(QString, reason);
    FreshStore store;
    QVERIFY(store.open());
    QVERIFY(storeKeptEvent());
    // An export should not alter the store either, so the snapshot is compared in both directions
    // of transfer.
    const QByteArray before = snapshot(eventFile());

    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("calendar.ics"));
    const QByteArray name = QFile::encodeName(path);
    // Each kind of node is made under the same name, calendar.ics, so a name ending cannot
    // influence the outcome. Making a device node needs privileges, so that row is skipped, not
    // failed, where the call is refused.
    if (node == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (node == QLatin1String("dir"))
        QCOMPARE(::mkdir(name.constData(), 0700), 0);
    else if (node == QLatin1String("dangling"))
        QCOMPARE(::symlink("nowhere", name.constData()), 0);
    else if (::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        QSKIP("no device node can be made here (not root)");
    struct stat made;
    // lstat looks at the node itself; stat would follow the dangling link and fail.
    QCOMPARE(::lstat(name.constData(), &made), 0);

    const TransferReport report = import ? importEventFile(path) : exportEventFile(path, {}, Stamp);
    QCOMPARE(report.status, 1);
    QCOMPARE(report.summary, QStringLiteral("cannot %1 %2: %3")
                                 .arg(import ? QStringLiteral("import") : QStringLiteral("export to"), path, reason));
    struct stat after;
    QCOMPARE(::lstat(name.constData(), &after), 0);
    QCOMPARE(after.st_mode, made.st_mode);
    // The same mode and inode show that the node was not removed and replaced by a regular file of
    // the same name.
    QCOMPARE(after.st_ino, made.st_ino);
    // QDir::System is needed because Qt leaves FIFOs, device files and broken links out of a
    // listing otherwise. The list also proves that no temporary file stayed beside the node.
    QCOMPARE(QDir(files.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("calendar.ics")});
    QCOMPARE(snapshot(eventFile()), before);
}

void TestEventTransfer::exportModeAndLinks()
{
    FreshStore store;
    QVERIFY(store.open());
    QVERIFY(storeKeptEvent());
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("out.ics"));
    // Gives the permission bits without the file type, or -1 if the file is not there, a value
    // that no real mode can equal.
    const auto modeOf = [](const QString &file) {
        struct stat info;
        return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };

    // Made with the store's own mode, whatever the umask; an existing file is replaced whole.
    const mode_t umaskBefore = ::umask(0);
    const TransferReport made = exportEventFile(path, {}, Stamp);
    QVERIFY(writeFileBytes(files.filePath(QStringLiteral("old.ics")), "old\n"));
    // In Qt's flags this is read and write for owner, user, group and others, mode 0666. The
    // export thus has to narrow the mode and cannot just keep that of the file it replaces.
    QVERIFY(QFile::setPermissions(files.filePath(QStringLiteral("old.ics")), QFileDevice::Permissions(0x6666)));
    const TransferReport replaced = exportEventFile(files.filePath(QStringLiteral("old.ics")), {}, Stamp);
    ::umask(umaskBefore);
    QCOMPARE(made.status, 0);
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(replaced.status, 0);
    QCOMPARE(modeOf(files.filePath(QStringLiteral("old.ics"))), 0600);
    // Equal to a fresh export of the same store and stamp, so nothing of the old content remains.
    QCOMPARE(fileBytes(files.filePath(QStringLiteral("old.ics"))), fileBytes(path));

    // A link the user points at an export file stays a link; the file it names is replaced.
    const QString link = files.filePath(QStringLiteral("link.ics"));
    // The old content is put back first; otherwise the file would already equal the export and the
    // comparison below would hold even if nothing were written through the link.
    QVERIFY(writeFileBytes(files.filePath(QStringLiteral("old.ics")), "old\n"));
    QVERIFY(QFile::link(files.filePath(QStringLiteral("old.ics")), link));
    QCOMPARE(exportEventFile(link, {}, Stamp).status, 0);
    // Replacing the link itself by a regular file would also give readable content under this
    // name, so the link is checked separately from the bytes.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(fileBytes(files.filePath(QStringLiteral("old.ics"))), fileBytes(path));
}

void TestEventTransfer::eventsLeftOutAreCountedInTheSummary()
{
    QTemporaryDir files;
    FreshStore store;
    QVERIFY(store.open());
    // The two events differ only in text and year: 2030 is exported, while 4000 lies beyond the
    // limit of 3000 that the detail line names.
    for (Event event :
         {Event(2030, 3, 5, QStringLiteral("near"), 9, 0), Event(4000, 3, 5, QStringLiteral("far"), 9, 0)})
        QCOMPARE(event.save(), 0);
    const TransferReport exported = exportEventFile(files.filePath(QStringLiteral("out.ics")), {}, Stamp);
    // Leaving an event out does not count as a failure: the status stays 0, and only the summary
    // and the details tell of it.
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.summary, QStringLiteral("exported 1 event, 1 left out"));
    // Checked first because constFirst() below needs a list that is not empty.
    QCOMPARE(exported.details.size(), 1);
    QVERIFY2(exported.details.constFirst().contains(QStringLiteral("after the year 3000")),
             qPrintable(exported.details.constFirst()));
}

// Runs the tests under a QCoreApplication, without a display. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEventTransfer)
#include "tst_eventtransfer.moc"
