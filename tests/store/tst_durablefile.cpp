// The durable-file helpers: a file replaced whole with its mode, temporaries that are always
// fresh, and the removal of what a run cut short left.
#include "store/durablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that can't be opened gives the same empty array as an empty file, so a comparison with
// empty bytes does not prove that the file exists.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly empties an existing file first, and a short write counts as failure. The
// file is closed when the function returns, before the caller looks at it.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden names and broken links are listed too, so nothing left in the directory escapes the
// checks. The names come sorted, ready for comparison with a list.
QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each test works in its own QTemporaryDir and looks at the outcome through plain file calls, so
// the helpers are not checked by means of themselves.
class TestDurableFile : public QObject
{
    Q_OBJECT
private slots:
    void directoryOfAPath_data();
    void directoryOfAPath();
    void replacesWholeWithItsMode_data();
    void replacesWholeWithItsMode();
    void aTemporaryNotCommittedLeavesNothing();
    void copiesEveryByte();
    void leftoversAreRemovedAndNothingElse();
};

void TestDurableFile::directoryOfAPath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("directory");
    QTest::newRow("bare name") << QByteArray("Event.gdbm") << QByteArray(".");
    QTest::newRow("in the root") << QByteArray("/Event.gdbm") << QByteArray("/");
    QTest::newRow("nested") << QByteArray("/home/u/.velmorin/Event.gdbm") << QByteArray("/home/u/.velmorin");
    QTest::newRow("relative") << QByteArray("data/Event.gdbm") << QByteArray("data");
}

void TestDurableFile::directoryOfAPath()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, directory);
    QCOMPARE(directoryOf(path), directory);
}

void TestDurableFile::replacesWholeWithItsMode_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("before"); // "none", "file", "link"
    QTest::newRow("data, new") << 0600u << QStringLiteral("none");
    QTest::newRow("data over an old file") << 0600u << QStringLiteral("file");
    QTest::newRow("readable by all over a link") << 0644u << QStringLiteral("link");
}

void TestDurableFile::replacesWholeWithItsMode()
{
    QFETCH(uint, mode);
    QFETCH(QString, before);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("mark"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    // The old contents are longer than "new": writing over them in place without cutting the file
    // would leave a tail.
    if (before == QLatin1String("file"))
        QVERIFY(write(target, "old contents, longer than the new"));
    // With a link at the target, a write that followed it would change elsewhere instead of
    // replacing the link.
    if (before == QLatin1String("link")) {
        QVERIFY(write(elsewhere, "not ours"));
        QVERIFY(QFile::link(elsewhere, target));
    }
    // Whatever the umask, the mode is the one asked for.
    const mode_t umaskBefore = ::umask(0);
    // The text set here makes the check below fail if the call leaves the pointer alone on
    // success. Null and "" both pass as an empty QByteArray.
    const char *failed = "not set";
    const bool done = replaceFileDurably(QFile::encodeName(target), "new", mode, &failed);
    ::umask(umaskBefore);
    // Checked only after the umask is back, because a failing QVERIFY returns at once and would
    // leave the mask at 0.
    QVERIFY(done);
    QCOMPARE(QByteArray(failed), QByteArray());
    QCOMPARE(bytesOf(target), QByteArray("new"));
    struct stat info;
    // With lstat a link still standing at target is seen as a link, and S_ISREG fails.
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(uint(info.st_mode & 07777), mode);
    if (before == QLatin1String("link"))
        QCOMPARE(bytesOf(elsewhere), QByteArray("not ours"));
    // Only the target may remain, plus elsewhere in the link row; a forgotten temporary would
    // raise the count.
    QCOMPARE(entries(dir).size(), before == QLatin1String("link") ? 2 : 1);
}

void TestDurableFile::aTemporaryNotCommittedLeavesNothing()
{
    QTemporaryDir dir;
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("Event.gdbm")));
    QVERIFY(write(QFile::decodeName(target), "stored"));
    QByteArray first;
    {
        // Two temporaries for one target live at the same time, so their names must differ.
        // Neither is committed, and the end of the block destroys both.
        FreshTemporary one(target);
        FreshTemporary two(target);
        QVERIFY(one.isOpen() && two.isOpen());
        QVERIFY(one.path() != two.path());
        QVERIFY(one.path().startsWith(target + ".new-"));
        first = one.path();
        QVERIFY(writeAll(one.fd(), QByteArray(100000, 'x')));
        QVERIFY(QFileInfo::exists(QFile::decodeName(first)));
    }
    QVERIFY(!QFileInfo::exists(QFile::decodeName(first)));
    QCOMPARE(entries(dir), QStringList{QStringLiteral("Event.gdbm")});
    QCOMPARE(bytesOf(QFile::decodeName(target)), QByteArray("stored"));
}

void TestDurableFile::copiesEveryByte()
{
    QTemporaryDir dir;
    QByteArray bytes;
    // The numbers 0 to 49999, each with a space, make 288890 bytes. As the text keeps changing, a
    // lost, repeated or swapped piece shows in the comparison.
    for (int n = 0; n < 50000; ++n)
        bytes += QByteArray::number(n) + ' ';
    QVERIFY(write(dir.filePath(QStringLiteral("from")), bytes));
    const int in = ::open(QFile::encodeName(dir.filePath(QStringLiteral("from"))).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(dir.filePath(QStringLiteral("to"))).constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(in >= 0 && out >= 0);
    QVERIFY(copyAll(in, out));
    ::close(in);
    ::close(out);
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("to"))), bytes);
}

void TestDurableFile::leftoversAreRemovedAndNothingElse()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Event.gdbm"));
    // Each name misses in one point: .backup has no .new- part, link01 has the right form but is a
    // symbolic link, toolong has seven characters after the dash instead of six, and Other.gdbm is
    // another target.
    const QStringList kept{QStringLiteral("Event.gdbm"),
                           QStringLiteral("Event.gdbm.backup"),
                           QStringLiteral("Event.gdbm.new-link01"),
                           QStringLiteral("Event.gdbm.new-toolong"),
                           QStringLiteral("Other.gdbm.new-Ab12Cd"),
                           QStringLiteral("elsewhere")};
    for (const QString &name : kept)
        if (name != QLatin1String("Event.gdbm.new-link01"))
            QVERIFY(write(dir.filePath(name), "keep"));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("Event.gdbm.new-link01"))));
    QVERIFY(write(dir.filePath(QStringLiteral("Event.gdbm.new-Ab12Cd")), QByteArray(1000, 'x')));
    QVERIFY(write(dir.filePath(QStringLiteral("Event.gdbm.new-000000")), QByteArray()));

    // The two removed are Ab12Cd with 1000 bytes and 000000 with none, so the size plays no part.
    QCOMPARE(removeLeftoverTemporaries(QFile::encodeName(target)), 2);
    QStringList expected = kept;
    // entries gives sorted names, so the expected list has to be sorted as well.
    expected.sort();
    QCOMPARE(entries(dir), expected);
    // The link was kept, and what it points to was not touched either.
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("elsewhere"))), QByteArray("keep"));
}

QTEST_GUILESS_MAIN(TestDurableFile)
#include "tst_durablefile.moc"
