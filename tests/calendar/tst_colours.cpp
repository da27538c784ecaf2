// Colours from the palette: event lines readable on dark colour schemes, arrows and day numbers
// in the button text colour, a palette change drawn at once; and bitmaps sharp on scaled screens.
#include "calendar/bitmaps.h"
#include "calendar/contrast.h"
#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "widgets/xbmpixmap.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

namespace {

const QColor DesignedLineColour = QColor(Qt::darkBlue);

// A dark palette as a user's colour scheme gives one: Fusion's roles filled with dark greys.
QPalette darkPalette(const QColor &base)
{
    QPalette p;
    p.setColor(QPalette::Window, base);
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, base.darker(120));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, base);
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

// How often each colour occurs in the rows from top to bottom (exclusive) of image.
QHash<QRgb, int> coloursIn(const QImage &image, int top, int bottom)
{
    QHash<QRgb, int> counts;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    return counts;
}

// The picture of a 140 x 60 cell showing day 8 with one event line, painted with palette.
QImage paintedCell(const QPalette &palette)
{
    DayCell cell;
    cell.setPalette(palette);
    cell.resize(140, 60);
    cell.setDay(8);
    cell.setEvents(QList<QString>{QStringLiteral("07:00 AM - Swimming WWW")}, DesignedLineColour);
    return cell.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestColours : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void contrastRatio_data();
    void contrastRatio();
    void lineColourOn_data();
    void lineColourOn();
    void cellDrawsLinesReadably();
    void arrowsFollowThePalette();
    void bitmapsAreSharpAtWholeScales_data();
    void bitmapsAreSharpAtWholeScales();

private:
    QPalette defaultPalette;
};

void TestColours::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    defaultPalette = QApplication::palette();
}

void TestColours::cleanup()
{
    QApplication::setPalette(defaultPalette);
}

void TestColours::contrastRatio_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black, either order") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("a colour on itself") << QColor(0x35, 0x35, 0x35) << QColor(0x35, 0x35, 0x35) << 1.0;
    // WCAG's own example figures: #777 on white just fails AA, #767676 just passes.
    QTest::newRow("#777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    QTest::newRow("dark blue on white") << DesignedLineColour << QColor(Qt::white) << 16.01;
}

void TestColours::contrastRatio()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(::contrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(::contrastRatio(a, b))));
}

void TestColours::lineColourOn_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<int>("direction"); // 0 the designed colour kept, 1 lighter, -1 darker
    QTest::newRow("Fusion's light button") << QColor(0xef, 0xef, 0xef) << 0;
    QTest::newRow("white") << QColor(Qt::white) << 0;
    QTest::newRow("a light grey") << QColor(0xa0, 0xa0, 0xa0) << 0;
    QTest::newRow("Fusion dark") << QColor(0x35, 0x35, 0x35) << 1;
    QTest::newRow("a dark slate") << QColor(0x31, 0x36, 0x3b) << 1;
    QTest::newRow("black") << QColor(Qt::black) << 1;
    QTest::newRow("dark blue itself") << QColor(0x00, 0x00, 0x60) << 1;
    // A light palette keeps the design's colour, even where a mid grey makes it hard to read.
    QTest::newRow("mid grey, light side") << QColor(0x80, 0x80, 0x80) << 0;
    // On the dark side of the middle not even white reaches 4.5; a darker blue does.
    QTest::newRow("mid grey, dark side") << QColor(0x7e, 0x7e, 0x7e) << -1;
}

void TestColours::lineColourOn()
{
    QFETCH(QColor, background);
    QFETCH(int, direction);
    const QColor ink = readableOn(DesignedLineColour, background);
    if (direction == 0) {
        QCOMPARE(ink, DesignedLineColour);
        return;
    }
    QVERIFY2(::contrastRatio(ink, background) >= 4.5, qPrintable(ink.name()));
    const int designedLightness = DesignedLineColour.toHsl().lightness();
    const int lightness = ink.toHsl().lightness();
    switch (direction) {
    case 1:
        QVERIFY(lightness > designedLightness);
        break;
    default:
        QVERIFY(lightness < designedLightness);
        break;
    }
    if (lightness > 0 && lightness < 255)
        QCOMPARE(ink.toHsl().hslHue(), DesignedLineColour.toHsl().hslHue());
    // No further from the designed colour than it needs to be.
    const QColor nearer = QColor::fromHsl(240, 255, lightness - 4 * direction);
    QVERIFY(::contrastRatio(nearer, background) < 4.5);
}

void TestColours::cellDrawsLinesReadably()
{
    const QFontMetrics metrics(QApplication::font());
    const int lineTop = 15 + metrics.height() - metrics.ascent();
    const int lineBottom = 15 + metrics.height() + metrics.descent();

    // Light: the line is drawn in the designed dark blue, the day number in the button text.
    const QImage light = paintedCell(defaultPalette);
    QVERIFY(coloursIn(light, lineTop, lineBottom).contains(DesignedLineColour.rgb()));
    QVERIFY(coloursIn(light, 0, 15).contains(defaultPalette.color(QPalette::ButtonText).rgb()));

    // Dark: the lighter blue, which reads well on the cell; no pixel of the dark one is left.
    const QPalette dark = darkPalette(QColor(0x35, 0x35, 0x35));
    const QColor ink = readableOn(DesignedLineColour, dark.color(QPalette::Button));
    QVERIFY(::contrastRatio(ink, dark.color(QPalette::Button)) >= 4.5);
    const QImage darkCell = paintedCell(dark);
    const QHash<QRgb, int> lineColours = coloursIn(darkCell, lineTop, lineBottom);
    QVERIFY(lineColours.contains(ink.rgb()));
    QVERIFY(!lineColours.contains(DesignedLineColour.rgb()));
    QVERIFY(coloursIn(darkCell, 0, 15).contains(dark.color(QPalette::ButtonText).rgb()));
    // What the cell reports keeps the designed colour; only the drawing adapts.
    DayCell cell;
    cell.setEvents(QList<QString>{QStringLiteral("x")}, DesignedLineColour);
    cell.setPalette(dark);
    QCOMPARE(cell.lineColours(), QList<QColor>{DesignedLineColour});
}

void TestColours::arrowsFollowThePalette()
{
    LumoCalendar calendar(12, 2026);
    calendar.resize(700, 520);
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    auto arrowInk = [&calendar] {
        const QPushButton *button = calendar.findChild<QPushButton *>(QStringLiteral("nextMonthButton"));
        const QImage image = button->icon().pixmap(QSize(16, 16)).toImage();
        // Row 8 of the right arrow is set from its 5th to its 12th pixel.
        return image.pixelColor(6, 8);
    };
    QCOMPARE(arrowInk(), calendar.palette().color(QPalette::ButtonText));

    const QPalette dark = darkPalette(QColor(0x35, 0x35, 0x35));
    QApplication::setPalette(dark);
    // The toolkit hands a new application palette on to the widgets from its event loop.
    QTRY_COMPARE(arrowInk(), dark.color(QPalette::ButtonText));

    // The day cells are painted anew with the new palette: the 8th's number in the new ink.
    DayCell *eighth = calendar.cellForDay(8);
    QCOMPARE(eighth->palette().color(QPalette::Button), dark.color(QPalette::Button));
    const QImage picture = eighth->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(coloursIn(picture, 0, 15).contains(dark.color(QPalette::ButtonText).rgb()));
    QVERIFY(!coloursIn(picture, 0, 15).contains(defaultPalette.color(QPalette::ButtonText).rgb()));
}

void TestColours::bitmapsAreSharpAtWholeScales_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("1") << qreal(1);
    QTest::newRow("2") << qreal(2);
    QTest::newRow("3") << qreal(3);
}

void TestColours::bitmapsAreSharpAtWholeScales()
{
    QFETCH(qreal, scale);
    const QColor ink(0x20, 0x40, 0x80);
    const QIcon icon = xbmIcon(nextYearBits.data(), 16, ink);
    const QImage image = icon.pixmap(QSize(16, 16), scale).toImage().convertToFormat(QImage::Format_ARGB32);
    const int factor = int(scale);
    QCOMPARE(image.size(), QSize(16 * factor, 16 * factor));
    // Every device pixel is the ink or transparent, and it is the ink exactly where its bit is set.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int bx = x / factor;
            const int by = y / factor;
            const bool set = nextYearBits[std::size_t(by * 2 + bx / 8)] & (1 << (bx % 8));
            const QRgb pixel = image.pixel(x, y);
            if (set)
                QCOMPARE(pixel, ink.rgba());
            else
                QCOMPARE(qAlpha(pixel), 0);
        }
    }
}

QTEST_MAIN(TestColours)
#include "tst_colours.moc"
