// End to end: without HOME the program still starts and keeps its event file in the working directory.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include <QtTest>

class TestNoHome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storeInWorkingDirectory();

private:
    XServer server_;
};

void TestNoHome::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestNoHome::storeInWorkingDirectory()
{
    ProgramRun run(server_.display());
    run.unsetHome();
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    const quint64 window = server_.waitForWindow(run.pid(), QString(), WindowTimeoutMs);
    QVERIFY2(window, qPrintable(server_.errorString() + QStringLiteral("; stderr: ") +
                                QString::fromLocal8Bit(run.standardError())));

    const QString storeFile = run.workingDirectory() + QStringLiteral("/Event.gdbm");
    QVERIFY2(QFileInfo(storeFile).isFile(), qPrintable(QString::fromLocal8Bit(run.standardError())));
    QList<QByteArray> keys;
    QString error;
    QVERIFY2(readStoreKeys(storeFile, &keys, &error), qPrintable(error));
    // No data directory is made anywhere: not in the temporary home, not in the working directory.
    QVERIFY(!QFileInfo::exists(run.dataDirectory()));
    QVERIFY(!QFileInfo::exists(run.workingDirectory() + QStringLiteral("/.velmorin")));

    QVERIFY2(server_.closeWindow(window), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForExit(ExitTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(run.exitedWithZero(), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestNoHome)
#include "tst_nohome.moc"
