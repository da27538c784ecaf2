// The data directory that the program derives from HOME.
#include "store/datadirectory.h"

#include <QTest>

// Both tests hand dataDirectory the raw bytes that HOME could hold and compare bytes with bytes,
// so a detour through text would show up as a changed path.
class TestDataDirectory : public QObject
{
    Q_OBJECT
private slots:
    void dataDirectoryFromHome_data();
    void dataDirectoryFromHome();
    void unsetHomeGivesNoDirectory();
};

void TestDataDirectory::dataDirectoryFromHome_data()
{
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain home") << QByteArray("/home/ann") << QByteArray("/home/ann/.velmorin");
    // A HOME that is set but empty still gets the suffix; only the null pointer in the last test
    // gives no directory.
    QTest::newRow("empty home is the root") << QByteArray("") << QByteArray("/.velmorin");
    // The suffix is added without a look at the end of home, hence the double slash.
    QTest::newRow("trailing slash kept") << QByteArray("/home/ann/") << QByteArray("/home/ann//.velmorin");
    QTest::newRow("relative home kept") << QByteArray("ann") << QByteArray("ann/.velmorin");
    QTest::newRow("UTF-8 name") << QByteArray("/home/zo\xc3\xab") << QByteArray("/home/zo\xc3\xab/.velmorin");
    // Not UTF-8 (Latin-1): the bytes as they are, not a replacement character.
    QTest::newRow("Latin-1 name") << QByteArray("/home/caf\xe9") << QByteArray("/home/caf\xe9/.velmorin");
}

void TestDataDirectory::dataDirectoryFromHome()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, expected);
    QCOMPARE(dataDirectory(home.constData()), expected);
}

void TestDataDirectory::unsetHomeGivesNoDirectory()
{
    // The null pointer stands for an unset HOME.
    QVERIFY(dataDirectory(nullptr).isEmpty());
}

QTEST_GUILESS_MAIN(TestDataDirectory)
#include "tst_datadirectory.moc"
