// The data directory that the program derives from HOME.
#include "store/datadirectory.h"

#include <QTest>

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
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain home") << QByteArray("/home/ann") << QStringLiteral("/home/ann/.velmorin");
    QTest::newRow("empty home is the root") << QByteArray("") << QStringLiteral("/.velmorin");
    QTest::newRow("trailing slash kept") << QByteArray("/home/ann/") << QStringLiteral("/home/ann//.velmorin");
    QTest::newRow("relative home kept") << QByteArray("ann") << QStringLiteral("ann/.velmorin");
    QTest::newRow("UTF-8 name") << QByteArray("/home/zo\xc3\xab") << QStringLiteral("/home/zo\u00eb/.velmorin");
}

void TestDataDirectory::dataDirectoryFromHome()
{
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    QCOMPARE(dataDirectory(home.constData()), expected);
}

void TestDataDirectory::unsetHomeGivesNoDirectory()
{
    QVERIFY(dataDirectory(nullptr).isEmpty());
}

QTEST_GUILESS_MAIN(TestDataDirectory)
#include "tst_datadirectory.moc"
