// The fuzz targets' checks on every input they once failed on (fuzz/regressions/<target>) and
// on their seeds (fuzz/corpus/<target>), so that a fixed fault stays fixed in every build.
#include "fuzz/fuzzcases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

class TestFuzzRegressions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keptInputs_data();
    void keptInputs();

private:
    QTemporaryDir storeDirectory;
};

using Check = std::function<QString(const QByteArray &)>;
Q_DECLARE_METATYPE(Check)

void TestFuzzRegressions::initTestCase()
{
    QVERIFY(storeDirectory.isValid());
    prepareStoreChecks(storeDirectory.path());
}

void TestFuzzRegressions::keptInputs_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QString>("input");
    // Each target with the folder of its seeds (the repair starts from the store file's).
    struct Target
    {
        QString name;
        QString seeds;
        Check check;
    };
    const QList<Target> targets = {
        {QStringLiteral("eventrecord"), QStringLiteral("eventrecord"), checkEventRecord},
        {QStringLiteral("storefile"), QStringLiteral("storefile"), checkStoreFile},
        {QStringLiteral("bookkeeping"), QStringLiteral("bookkeeping"), checkBookkeeping},
        {QStringLiteral("calendarimport"), QStringLiteral("calendarimport"), checkCalendarImport},
        {QStringLiteral("repair"), QStringLiteral("storefile"), checkRepair},
        {QStringLiteral("syncitem"), QStringLiteral("syncitem"), checkSyncItem},
        {QStringLiteral("syncmap"), QStringLiteral("syncmap"), checkSyncMap},
    };
    int rows = 0;
    for (const auto &[target, seeds, check] : targets) {
        for (const QString &kind : {QStringLiteral("regressions"), QStringLiteral("corpus")}) {
            const QDir directory(
                QStringLiteral(VELMORIN_FUZZ_DIR "/%1/%2").arg(kind, kind == QLatin1String("corpus") ? seeds : target));
            for (const QString &name : directory.entryList(QDir::Files, QDir::Name)) {
                const QString row = kind + QLatin1Char('/') + target + QLatin1Char('/') + name;
                QTest::newRow(qPrintable(row)) << check << directory.filePath(name);
                ++rows;
            }
        }
    }
    // A wrong path would otherwise pass with nothing tested.
    QVERIFY(rows > 0);
}

void TestFuzzRegressions::keptInputs()
{
    QFETCH(Check, check);
    QFETCH(QString, input);
    QFile file(input);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(input));
    const QString failure = check(file.readAll());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
