// End to end: the program makes its event file, shows its fixed-size window and ends with status 0.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

int permissions(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void makesStoreAndShowsWindow();
    void ending_data();
    void ending();

private:
    XServer server_;
};

void TestStartup::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestStartup::makesStoreAndShowsWindow()
{
    ProgramRun run(server_.display());
    const ShownWindow window = startAndWaitForWindow(server_, run);
    QVERIFY2(window, window.failure.constData());

    QVERIFY2(QFileInfo(run.dataDirectory()).isDir(), qPrintable(run.dataDirectory()));
    QCOMPARE(permissions(run.dataDirectory()), 0755);
    QVERIFY2(QFileInfo(run.storeFile()).isFile(), qPrintable(run.storeFile()));
    QCOMPARE(permissions(run.storeFile()), 0600);
    QList<QByteArray> keys;
    QString error;
    QVERIFY2(readStoreKeys(run.storeFile(), &keys, &error), qPrintable(error));
    // Starting reads the store only: the new file holds no records, not even bookkeeping.
    QCOMPARE(keys, QList<QByteArray>());

    // Equal minimum and maximum sizes are what keeps a window manager from resizing it.
    const XServer::SizeHints hints = server_.sizeHints(window);
    QVERIFY2(hints.minimum.isValid(), "the window gives no minimum size");
    QCOMPARE(hints.maximum, hints.minimum);
    const QRect geometry = server_.geometry(window);
    QCOMPARE(geometry.size(), hints.minimum);

    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("startup.png"))), qPrintable(server_.errorString()));

    QVERIFY2(server_.closeWindow(window), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

void TestStartup::ending_data()
{
    QTest::addColumn<bool>("pressExit");
    QTest::newRow("window closed by the window manager") << false;
    QTest::newRow("Exit pressed") << true;
}

void TestStartup::ending()
{
    QFETCH(bool, pressExit);
    ProgramRun run(server_.display());
    const ShownWindow window = startAndWaitForWindow(server_, run);
    QVERIFY2(window, window.failure.constData());

    if (pressExit) {
        const QRect geometry = server_.geometry(window);
        QVERIFY(geometry.isValid());
        // "Exit" is the right-hand button and fills the window's height.
        QVERIFY2(server_.click(window, QPoint(geometry.width() - 10, geometry.height() / 2)),
                 qPrintable(server_.errorString()));
    } else {
        QVERIFY2(server_.closeWindow(window), qPrintable(server_.errorString()));
    }
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
