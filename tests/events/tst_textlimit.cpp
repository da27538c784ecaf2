// The bound on an event's text: where the cut falls for each kind of character at the bound,
// and that the kind constructors keep to it while a stored record keeps its own text.
#include "events/event.h"
#include "events/textlimit.h"

#include <QtTest>

class TestTextLimit : public QObject
{
    Q_OBJECT
private slots:
    void cutFallsOnACharacterBoundary_data();
    void cutFallsOnACharacterBoundary();
    void newEventsKeepToTheBoundStoredOnesKeepTheirText();
};

void TestTextLimit::cutFallsOnACharacterBoundary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");

    const QString a4094(4094, QLatin1Char('a'));
    const QString a4095(4095, QLatin1Char('a'));
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("exactly the bound") << a4095 + QLatin1Char('b') << a4095 + QLatin1Char('b');
    QTest::newRow("one byte over") << a4095 + QStringLiteral("bc") << a4095 + QLatin1Char('b');
    QTest::newRow("a two-byte character across the bound") << a4095 + QStringLiteral("é") << a4095;
    QTest::newRow("a two-byte character ending at the bound")
        << a4094 + QStringLiteral("éx") << a4094 + QStringLiteral("é");
    QTest::newRow("a four-byte character (a surrogate pair) across the bound") << a4094 + QStringLiteral("🎂") << a4094;
    QTest::newRow("a combining accent across the bound stays with its letter")
        << a4094 + QStringLiteral("e\u0301") << a4094;
    QTest::newRow("three-byte characters only") << QString(2000, QChar(0x65e5)) << QString(1365, QChar(0x65e5));
}

void TestTextLimit::cutFallsOnACharacterBoundary()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(boundedEventText(text), kept);
    QCOMPARE(exceedsEventText(text), kept != text);
    QVERIFY(kept.toUtf8().size() <= LongestEventText);
}

void TestTextLimit::newEventsKeepToTheBoundStoredOnesKeepTheirText()
{
    const QString text = QString(5000, QLatin1Char('x'));
    const Event typed(2024, 6, 1, text, 9, 0);
    QCOMPARE(typed.comment(), text.left(LongestEventText));
    // A record written before the bound, or by another program, is read and written back whole:
    // a repair that re-encodes it must find the same bytes.
    Event longer(2024, 6, 1, QString(), 9, 0);
    QByteArray record = longer.encode();
    const int lengthAt = 12;
    record.replace(lengthAt, 5, QByteArray::fromHex("00001389") + text.toUtf8() + '\0');
    const Event stored(7, record);
    QCOMPARE(stored.comment(), text);
    QCOMPARE(stored.encode(), record);
}

QTEST_GUILESS_MAIN(TestTextLimit)
#include "tst_textlimit.moc"
