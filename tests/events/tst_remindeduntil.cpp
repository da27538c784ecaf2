// The reminded-until file: what it remembers, when it is written, and damaged or foreign contents.
#include "events/remindeduntil.h"
#include "store/diagnostics.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

#include <sys/stat.h>

namespace {
// Fixed in UTC, so the tests that switch TZ do not shift it.
const qint64 Nine = QDateTime(QDate(2024, 5, 15), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
constexpr qint64 Minute = 60 * 1000;

// An unreadable file and an empty one both come back as an empty array.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure, so a test never goes on with half of its prepared contents.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// Returns 0 when stat() fails. A caller comparing two results must first rule out 0, or two
// failures would look like an unchanged file.
ino_t inodeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

constexpr int HourSecs = 3600;

// The zones used here are POSIX strings, whose sign runs opposite to the usual one: "WAT-1" is
// UTC+1 and "EET-2" is UTC+2. They carry no summer time rule, so the offset is the same on every
// date.
void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}
} // namespace

// What happens to a mark after a change of the time zone moved it.
enum class AfterMove {
    Nothing,
    ShownAtTheMark,
    ShownLater,
    ReachedPast,
    // setBack() may take the mark to an earlier moment, which reach() refuses to do.
    SetBack,
    MovedAgain,
};
// Lets the enum be a column type for addColumn() and QFETCH.
Q_DECLARE_METATYPE(AfterMove)

class TestRemindedUntil : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a zone set by one test
    // does not carry over, even when that test failed halfway.
    void init() { setZone("UTC0"); }
    void remembersAcrossObjects();
    void writesOnlyWhatChanged();
    void zoneMoveKept_data();
    void zoneMoveKept();
    void offsetOfTheZoneThatMovedIt();
    void zoneLineRead_data();
    void zoneLineRead();
    void damagedContents_data();
    void damagedContents();
    void failedWriteReportedOnce();
    void notWrittenWhereItMayNotBe_data();
    void notWrittenWhereItMayNotBe();
    void leftoverTemporaryRemovedAtLoad_data();
    void leftoverTemporaryRemovedAtLoad();
};

void TestRemindedUntil::remembersAcrossObjects()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reminded-until"));
    {
        RemindedUntil mark(QFile::encodeName(path));
        // With no file yet, load() returns false and the mark stays unknown.
        QVERIFY(!mark.load());
        QVERIFY(!mark.known());
        // markShown() writes the file itself: no save() is called before the contents are compared
        // below.
        QVERIFY(mark.markShown(Nine, 7));
        QVERIFY(mark.markShown(Nine, 3));
    }
    // Four lines: header with version, moment in UTC, keys shown at that moment in the order they
    // came, and the zone offset. The second key joined the list because its moment was the same.
    QCOMPARE(contentsOf(path),
             QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n7 3\nzone offset +00:00\n"));
    QFileInfo info(path);
    // Qt reports the owner's rights twice, as Owner and as User, so mode 0600 appears as these
    // four flags and nothing for group or others.
    QCOMPARE(info.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    RemindedUntil again(QFile::encodeName(path));
    QVERIFY(again.load());
    QCOMPARE(again.moment(), Nine);
    QVERIFY(!again.zoneMove());
    QVERIFY(again.covers(Nine - 1, 99)); // before the moment: every notice
    QVERIFY(again.covers(Nine, 3));      // at it: the listed ones
    QVERIFY(!again.covers(Nine, 4));
    // One millisecond past the moment is already uncovered, even for a key in the list.
    QVERIFY(!again.covers(Nine + 1, 7));

    // A later notice starts a new list; reaching a moment empties it.
    QVERIFY(again.markShown(Nine + Minute, 4));
    // Key 4 was not covered at Nine before; now that the moment lies a minute later, Nine is in
    // the past and any key there counts as shown.
    QVERIFY(again.covers(Nine, 4));
    // Key 7 was listed for the old moment only, so at the new one it is still due.
    QVERIFY(!again.covers(Nine + Minute, 7));
    again.reach(Nine + 2 * Minute);
    QVERIFY(again.covers(Nine + Minute, 7));
    QVERIFY(!again.covers(Nine + 2 * Minute, 4));
    // Reaching back moves nothing.
    again.reach(Nine);
    QCOMPARE(again.moment(), Nine + 2 * Minute);
    QVERIFY(again.save());
    // An empty key list still keeps its line, which is why a blank line stands before the zone
    // offset.
    QCOMPARE(contentsOf(path),
             QByteArray("velmorin reminded-until 1\n2024-05-15T09:02:00.000Z\n\nzone offset +00:00\n"));
    // No temporary is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("reminded-until")});
}

void TestRemindedUntil::writesOnlyWhatChanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reminded-until"));
    RemindedUntil mark(QFile::encodeName(path));
    // reach() only moves the mark in memory; save() is what brings it to disk.
    mark.reach(Nine);
    QVERIFY(mark.save());
    // Every write is a new file renamed into place, so an unchanged inode means no write.
    const ino_t written = inodeOf(path);
    // Guards the comparisons below, which would also hold if both stat() calls had failed and
    // returned 0.
    QVERIFY(written != 0);
    QVERIFY(mark.save());
    mark.reach(Nine - Minute);
    QVERIFY(mark.save());
    // Returns true although nothing is written: the notice lies before the mark, so there is
    // nothing new to remember.
    QVERIFY(mark.markShown(Nine - Minute, 5)); // covered already
    QCOMPARE(inodeOf(path), written);

    RemindedUntil loaded(QFile::encodeName(path));
    QVERIFY(loaded.load());
    QVERIFY(loaded.save());
    QCOMPARE(inodeOf(path), written);
    loaded.reach(Nine + Minute);
    QVERIFY(loaded.save());
    // The new file exists beside the old one until the rename, so the two cannot share an inode
    // number.
    QVERIFY(inodeOf(path) != written);
}

void TestRemindedUntil::zoneMoveKept_data()
{
    // Offsets are seconds east of UTC, so a move west has fromOffset greater than toOffset.
    QTest::addColumn<int>("fromOffset");
    QTest::addColumn<int>("toOffset");
    QTest::addColumn<AfterMove>("after");
    QTest::addColumn<int>("againTo");          // the offset of a second move, from toOffset
    QTest::addColumn<QByteArray>("lastLines"); // the file's lines after the moment
    // Going west turns the local clock back, and the mark moves an hour later in UTC to keep its
    // local reading. Only this direction is recorded as a zone move.
    QTest::newRow("an HourSecs west") << HourSecs << 0 << AfterMove::Nothing << 0
                                      << QByteArray("7\nzone moved from +01:00 to +00:00\n");
    // Going east moves the mark to an earlier UTC moment; only the new offset is kept, with no
    // record of a move.
    QTest::newRow("an HourSecs east") << 0 << HourSecs << AfterMove::Nothing << 0
                                      << QByteArray("7\nzone offset +01:00\n");
    // A notice at the moved mark itself joins the list, 7 and then 4, and the record of the move
    // stays.
    QTest::newRow("west, then a notice at the mark")
        << HourSecs << 0 << AfterMove::ShownAtTheMark << 0 << QByteArray("7 4\nzone moved from +01:00 to +00:00\n");
    // Once the mark advances, the move is forgotten and the offset is that of the current zone,
    // UTC here.
    QTest::newRow("west, then a later notice")
        << HourSecs << 0 << AfterMove::ShownLater << 0 << QByteArray("4\nzone offset +00:00\n");
    QTest::newRow("west, then the clock past the mark")
        << HourSecs << 0 << AfterMove::ReachedPast << 0 << QByteArray("\nzone offset +00:00\n");
    QTest::newRow("west, then set back") << HourSecs << 0 << AfterMove::SetBack << 0
                                         << QByteArray("\nzone offset +00:00\n");
    // Two moves west merge into one, from the first offset to the last: +12:00 by way of +00:00 to
    // -10:00.
    QTest::newRow("west, and on west across the date line")
        << 12 * HourSecs << 0 << AfterMove::MovedAgain << -10 * HourSecs
        << QByteArray("7\nzone moved from +12:00 to -10:00\n");
    // The second move ends at the offset where the first began, so no move remains, but the key
    // list survives.
    QTest::newRow("west, and back east") << HourSecs << 0 << AfterMove::MovedAgain << HourSecs
                                         << QByteArray("7\nzone offset +01:00\n");
    // Measured from the first offset, +01:00 is still west of +02:00, so the move stays on record
    // with a new end.
    QTest::newRow("west, and half the way back") << 2 * HourSecs << 0 << AfterMove::MovedAgain << HourSecs
                                                 << QByteArray("7\nzone moved from +02:00 to +01:00\n");
    // 5 * 3600 + 45 * 60 is written as +05:45. The other offset is -1050 seconds, 17 minutes 30,
    // and only there do seconds appear in the text.
    QTest::newRow("offsets of minutes and seconds") << (5 * HourSecs + 45 * 60) << -(17 * 60 + 30) << AfterMove::Nothing
                                                    << 0 << QByteArray("7\nzone moved from +05:45 to -00:17:30\n");
}

void TestRemindedUntil::zoneMoveKept()
{
    // A move west is written down while the mark stays where it put it, and read back the same.
    QFETCH(int, fromOffset);
    QFETCH(int, toOffset);
    QFETCH(AfterMove, after);
    QFETCH(int, againTo);
    QFETCH(QByteArray, lastLines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reminded-until"));
    RemindedUntil mark(QFile::encodeName(path));
    QVERIFY(mark.markShown(Nine, 7));
    // Keeps the local clock reading: at +01:00 Nine reads 10:00, and 10:00 at +00:00 is one hour
    // later in UTC, so (3600 - 0) * 1000 milliseconds are added.
    const qint64 moved = Nine + qint64(fromOffset - toOffset) * 1000;
    mark.moveTo(moved, fromOffset, toOffset);
    switch (after) {
    case AfterMove::Nothing:
        break;
    case AfterMove::ShownAtTheMark:
        QVERIFY(mark.markShown(moved, 4));
        break;
    case AfterMove::ShownLater:
        QVERIFY(mark.markShown(moved + Minute, 4));
        break;
    case AfterMove::ReachedPast:
        mark.reach(moved + Minute);
        break;
    case AfterMove::SetBack:
        mark.setBack(Nine);
        break;
    case AfterMove::MovedAgain:
        // Starts from the mark already moved. For +12:00, +00:00, -10:00 the first step adds 12
        // hours and this one another 10.
        mark.moveTo(moved + qint64(toOffset - againTo) * 1000, toOffset, againTo);
        break;
    }
    QVERIFY(mark.save());
    const QByteArray contents = contentsOf(path);
    // The moment itself is not compared here; its closing Z anchors the lines after it. Expected
    // lines that begin with a line break stand for an empty key list.
    QVERIFY2(contents.startsWith("velmorin reminded-until 1\n") && contents.endsWith("Z\n" + lastLines),
             contents.constData());

    RemindedUntil loaded(QFile::encodeName(path));
    QVERIFY(loaded.load());
    QCOMPARE(loaded.moment(), mark.moment());
    QCOMPARE(loaded.offsetSecs(), mark.offsetSecs());
    // Presence is compared first, so that the loaded move is dereferenced below only when both
    // sides have one.
    QCOMPARE(loaded.zoneMove().has_value(), mark.zoneMove().has_value());
    if (mark.zoneMove())
        QVERIFY(*loaded.zoneMove() == *mark.zoneMove());
    // What was loaded is what the file holds: nothing to write.
    const ino_t written = inodeOf(path);
    QVERIFY(loaded.save());
    QCOMPARE(inodeOf(path), written);
}

void TestRemindedUntil::offsetOfTheZoneThatMovedIt()
{
    // A zone changed after the mark last moved, and not seen yet, is not the mark's: a start in
    // it must still find the change.
    setZone("WAT-1");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reminded-until"));
    RemindedUntil mark(QFile::encodeName(path));
    // The offset of the mark is taken now, while the zone is UTC+1.
    mark.reach(Nine);
    setZone("UTC0");
    QVERIFY(mark.save());
    // save() writes the offset held since reach(), not that of the zone at the time of writing.
    QVERIFY(contentsOf(path).endsWith("\n\nzone offset +01:00\n"));
    RemindedUntil loaded(QFile::encodeName(path));
    QVERIFY(loaded.load());
    // The process is in UTC, so the hour can only have come from the file.
    QCOMPARE(loaded.offsetSecs(), HourSecs);
    // The next notice is reached in the zone of now.
    QVERIFY(loaded.markShown(Nine + Minute, 5));
    QVERIFY(contentsOf(path).endsWith("\n5\nzone offset +00:00\n"));
}

void TestRemindedUntil::zoneLineRead_data()
{
    QTest::addColumn<QByteArray>("zoneLine"); // with its line break; empty for none
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("moved");
    // Without the line (an older build's file), the mark is taken as reached in the zone of now:
    // UTC+2 here.
    QTest::newRow("no zone line") << QByteArray() << 2 * HourSecs << false;
    QTest::newRow("an offset east") << QByteArray("zone offset +01:00\n") << HourSecs << false;
    // The sign covers the minutes too: -09:30 is -(32400 + 1800) = -34200 seconds.
    QTest::newRow("an offset west, with minutes")
        << QByteArray("zone offset -09:30\n") << -(9 * HourSecs + 30 * 60) << false;
    // After a recorded move the mark's offset is the one moved to, here 0.
    QTest::newRow("a zone move") << QByteArray("zone moved from +01:00 to +00:00\n") << 0 << true;
}

void TestRemindedUntil::zoneLineRead()
{
    QFETCH(QByteArray, zoneLine);
    QFETCH(int, offset);
    QFETCH(bool, moved);
    // UTC+2 differs from every offset given in a zone line, so a row with such a line cannot pass
    // by falling back to the current zone.
    setZone("EET-2");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reminded-until"));
    QVERIFY(writeFile(path, "velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n7\n" + zoneLine));
    RemindedUntil mark(QFile::encodeName(path));
    QVERIFY(mark.load());
    QCOMPARE(mark.offsetSecs(), offset);
    QCOMPARE(mark.zoneMove().has_value(), moved);
    // Read as it stands, the file is not written again, with the line or without it.
    const ino_t written = inodeOf(path);
    QVERIFY(mark.save());
    QCOMPARE(inodeOf(path), written);
}

// Each row breaks the format in one way, and load() must refuse the file whole instead of keeping
// the part it could read.
void TestRemindedUntil::damagedContents_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("foreign text") << QByteArray("[Desktop Entry]\nName=x\n");
    // The key line is required even when it is empty, so a file that ends right after the moment
    // is not complete.
    QTest::newRow("no last line break") << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n");
    // A fourth line is allowed only as a zone line; an empty one is refused.
    QTest::newRow("a line more") << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\n\n");
    QTest::newRow("another version") << QByteArray("velmorin reminded-until 2\n2024-05-15T09:00:00.000Z\n\n");
    QTest::newRow("no moment") << QByteArray("velmorin reminded-until 1\nyesterday\n\n");
    // Without the Z the moment would depend on the zone of the reader.
    QTest::newRow("local time") << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000\n\n");
    QTest::newRow("32 February") << QByteArray("velmorin reminded-until 1\n2024-02-32T09:00:00.000Z\n\n");
    QTest::newRow("key 0") << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n0\n");
    QTest::newRow("key of letters") << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n3 x\n");
    // Keys are separated by exactly one space.
    QTest::newRow("two spaces") << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n3  4\n");
    // Only moves west are ever recorded, so an eastward one marks the file as damaged.
    QTest::newRow("zone move east") << QByteArray(
        "velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone moved from +00:00 to +01:00\n");
    QTest::newRow("zone move by one offset")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone moved from +01:00\n");
    QTest::newRow("offset of one digit") << QByteArray(
        "velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone moved from +1:00 to +00:00\n");
    // Minutes stop at 59; +00:60 is not taken as one hour.
    QTest::newRow("offset of 60 minutes")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone moved from +00:60 to +00:00\n");
    QTest::newRow("offset without a sign")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone moved from 01:00 to 00:00\n");
    QTest::newRow("a line after the zone move")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone moved from +01:00 to +00:00\n\n");
    QTest::newRow("zone offset without a sign")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone offset 01:00\n");
    QTest::newRow("zone offset of one digit")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone offset +1:00\n");
    QTest::newRow("zone offset of 24 hours")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone offset +24:00\n");
    QTest::newRow("zone offset and more")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone offset +01:00 to +00:00\n");
    QTest::newRow("no zone offset") << QByteArray(
        "velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone offset \n");
    QTest::newRow("a line after the zone offset")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone offset +01:00\n\n");
    QTest::newRow("a fourth line of another kind")
        << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n\nzone +01:00\n");
    // The length is given because the first byte is zero, and a C string would end there.
    QTest::newRow("binary") << QByteArray("\x00\xff\x13\x37", 4);
    QTest::newRow("too large") << QByteArray("velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n") +
                                      QByteArray(70000, '7') + '\n';
}

void TestRemindedUntil::damagedContents()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reminded-until"));
    QVERIFY(writeFile(path, contents));
    RemindedUntil mark(QFile::encodeName(path));
    // Has to exist before load(), so that the message is caught.
    const DiagnosticCapture error;
    QVERIFY(!mark.load());
    const QByteArray said = error.text();
    // The message must name the file and tell the user what the damage costs.
    QVERIFY2(said.contains(QFile::encodeName(path)) && said.contains("no notices missed meanwhile are shown"),
             said.constData());
    QCOMPARE(said.count('\n'), 1);
    QVERIFY(!mark.known());
    // Loading leaves the damaged file untouched; only a later save() replaces it.
    QCOMPARE(contentsOf(path), contents);

    // The caller then writes a sound mark over it.
    mark.reach(Nine);
    QVERIFY(mark.save());
    RemindedUntil sound(QFile::encodeName(path));
    QVERIFY(sound.load());
    QCOMPARE(sound.moment(), Nine);
}

void TestRemindedUntil::failedWriteReportedOnce()
{
    QTemporaryDir dir;
    // The directory "gone" is never created, so each write fails.
    RemindedUntil mark(QFile::encodeName(dir.filePath(QStringLiteral("gone/reminded-until"))));
    const DiagnosticCapture error;
    QVERIFY(!mark.markShown(Nine, 1));
    QVERIFY(!mark.markShown(Nine + Minute, 1));
    const QByteArray said = error.text();
    // Both calls return false, but only the first prints a line: a lasting failure must not repeat
    // its message with every notice.
    QCOMPARE(said.count('\n'), 1);
    QVERIFY2(said.contains("cannot be written"), said.constData());
    // The mark still moves on in memory: nothing is shown twice in this run.
    QVERIFY(mark.covers(Nine + Minute, 1));
}

void TestRemindedUntil::notWrittenWhereItMayNotBe_data()
{
    // What another user could have planted, and a directory where the store writes nothing.
    QTest::addColumn<QString>("fifo");
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<bool>("written");
    QTest::newRow("FIFO at the old temporary's name") << QStringLiteral("reminded-until.new") << 0700 << true;
    // The rename puts a regular file in the FIFO's place, so the write succeeds.
    QTest::newRow("FIFO in the file's place") << QStringLiteral("reminded-until") << 0700 << true;
    // Write permission for others, or for the group as in the next row, is enough for the mark to
    // refuse the directory.
    QTest::newRow("directory others may write") << QString() << 0777 << false;
    QTest::newRow("directory its group may write") << QString() << 0770 << false;
}

void TestRemindedUntil::notWrittenWhereItMayNotBe()
{
    QFETCH(QString, fifo);
    QFETCH(int, directoryMode);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reminded-until"));
    if (!fifo.isEmpty())
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(fifo)).constData(), 0666), 0);
    // chmod() ignores the umask, so the directory gets exactly the mode of the row.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(directoryMode)), 0);
    // On Unix, QDir lists a FIFO only with the System filter.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    // Neither the load nor the write waits on a FIFO; the mode is the file's own under any umask.
    RemindedUntil mark(QFile::encodeName(path));
    const DiagnosticCapture error;
    QVERIFY(!mark.load());
    // With umask 0 nothing is masked away, so the 0600 checked below must be requested by the
    // writer itself. The old umask returns before the next check, since a failing check would
    // leave the function.
    const mode_t umaskBefore = ::umask(0);
    const bool shown = mark.markShown(Nine, 1);
    ::umask(umaskBefore);
    QCOMPARE(shown, written);
    const QStringList after = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    if (written) {
        // A successful load shows that a regular file now stands there, also in the row where the
        // FIFO had its name.
        RemindedUntil again(QFile::encodeName(path));
        QVERIFY(again.load());
        QVERIFY(again.covers(Nine, 1));
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file type bits and keeps the permissions along with setuid, setgid
        // and sticky.
        QCOMPARE(int(status.st_mode & 07777), 0600);
        QVERIFY(after.contains(QStringLiteral("reminded-until")));
    } else {
        // A refused write leaves no temporary behind either.
        QCOMPARE(after, before);
        QVERIFY2(error.text().contains("cannot be written (its directory is not written to)"),
                 error.text().constData());
    }
}

void TestRemindedUntil::leftoverTemporaryRemovedAtLoad_data()
{
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<bool>("removed");
    QTest::newRow("the user's directory") << 0700 << true;
    // In a directory that others may write to, load() still reads the mark but removes nothing.
    QTest::newRow("directory others may write") << 0777 << false;
}

void TestRemindedUntil::leftoverTemporaryRemovedAtLoad()
{
    QFETCH(int, directoryMode);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reminded-until"));
    QVERIFY(writeFile(path, "velmorin reminded-until 1\n2024-05-15T09:00:00.000Z\n7\n"));
    // What a kill in the middle of a write leaves.
    const QString leftover = path + QStringLiteral(".new-Xy12Zq");
    QVERIFY(writeFile(leftover, "velmorin reminded-until 1\n"));
    // The mode changes only after both files are in place, so preparing them does not depend on
    // it.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(directoryMode)), 0);
    RemindedUntil mark(QFile::encodeName(path));
    // The leftover holds just a header line. It must neither be read in place of the real file nor
    // keep that file from loading.
    QVERIFY(mark.load());
    QVERIFY(mark.covers(Nine, 7));
    QCOMPARE(QFileInfo::exists(leftover), !removed);
}

QTEST_GUILESS_MAIN(TestRemindedUntil)
#include "tst_remindeduntil.moc"
