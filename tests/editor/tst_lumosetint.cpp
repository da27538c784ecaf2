// Tests of the integer spin control: display forms, bounds, geometry, arrow bitmaps, press and hold.
#include "editor/lumosetint.h"

#include "editor/bitmaps.h"

#include <QFrame>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// Drives an integer spin control through its calls, its child widgets and simulated mouse and key
// input, and checks the value, text, geometry and arrow pixels that result. Qt Test runs the
// private slots as cases; one with a _data partner runs once per row of that table and reads the
// row back with QFETCH by column name and type. Child widgets and timers are looked up by object
// name, so those names are part of what is pinned down. The cases share no state, since a case
// that needs a control builds its own. Layout is checked in two stages: the pure geometry function
// with made-up font numbers, then a real widget against that function.
class TestLumoSetInt : public QObject
{
    Q_OBJECT

private slots:
    void metaObject();
    void displayText_data();
    void displayText();
    void collapsedBounds();
    void setValueClamps_data();
    void setValueClamps();
    void geometryFunction_data();
    void geometryFunction();
    void widgetGeometry();
    void arrowBits_data();
    void arrowBits();
    void pressAndHold_data();
    void pressAndHold();
    void pressAtBound_data();
    void pressAtBound();
    void timersAreReused();
    void keys_data();
    void keys();
};

namespace {

// Searches the whole tree below the control by object name, whereas timer() looks only at direct
// children.
QPushButton *button(LumoSetInt &spin, const char *name)
{
    return spin.findChild<QPushButton *>(QLatin1String(name));
}

QTimer *timer(LumoSetInt &spin, const char *name)
{
    // Only direct children count, so a timer inside a nested widget is not mistaken for a repeat
    // timer. The result is null until the control has made that timer, which happens at a press
    // and not at construction.
    return spin.findChild<QTimer *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

// The arrows' rule: row r of the up arrow covers the columns within r / 2 of column 4; the down
// arrow is the up arrow upside down.
bool arrowPixel(bool up, int row, int column)
{
    // Integer halving widens the arrow every second row: up rows 0 and 1 cover column 4 alone,
    // rows 2 and 3 cover columns 3 to 5, and row 8 covers 0 to 8. For the down arrow, row 0 maps
    // to r = 8 and is the widest.
    const int r = up ? row : 8 - row;
    return qAbs(column - 4) <= r / 2;
}

} // namespace

void TestLumoSetInt::metaObject()
{
    const QMetaObject &meta = LumoSetInt::staticMetaObject;
    QCOMPARE(meta.className(), "LumoSetInt");
    QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);

    QList<QByteArray> slotNames;
    // Starting at methodOffset() skips what QWidget and QObject declare, so only the control's own
    // methods are listed.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QVERIFY2(method.methodType() == QMetaMethod::Slot, method.methodSignature().constData());
        slotNames << method.methodSignature();
    }
    // The list comparison is ordered, so it pins the order of declaration as well as the names. A
    // new slot, or a reordering, has to be entered here too.
    const QList<QByteArray> expected = {"upPressed()",  "upReleased()", "dnPressed()",
                                        "dnReleased()", "upRepeat()",   "dnRepeat()"};
    QCOMPARE(slotNames, expected);
}

void TestLumoSetInt::displayText_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("format");
    // The width expected from the bounds: the longer of the two written out, with a minus sign
    // counted as a character. -5..100 gives 3 because of "100", and -100..5 gives 4 because of
    // "-100".
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");

    // The rows show the three formats: 0 pads with zeros, 1 does not pad, 2 pads with spaces.
    QTest::newRow("minutes zero-padded") << 0 << 59 << 5 << 0 << 2 << "05";
    QTest::newRow("hours space-padded") << 1 << 12 << 8 << 2 << 2 << " 8";
    QTest::newRow("hours plain") << 1 << 12 << 8 << 1 << 2 << "8";
    QTest::newRow("two digits fill the width") << 1 << 12 << 12 << 2 << 2 << "12";
    QTest::newRow("minus counts as a digit") << -5 << 10 << -3 << 0 << 2 << "-3";
    // The zeros go between the sign and the digits: -3 in a width of 3 is "-03", not "0-3".
    QTest::newRow("minus then zeros") << -5 << 100 << -3 << 0 << 3 << "-03";
    QTest::newRow("negative bound is the longer") << -100 << 5 << 4 << 2 << 4 << "   4";
    QTest::newRow("three digits zero-padded") << 0 << 999 << 7 << 0 << 3 << "007";
    QTest::newRow("value below the range clamped") << 0 << 59 << -4 << 0 << 2 << "00";
    QTest::newRow("value above the range clamped") << 1 << 12 << 40 << 2 << 2 << "12";
}

void TestLumoSetInt::displayText()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, format);
    QFETCH(int, digits);
    QFETCH(QString, text);

    LumoSetInt spin(minimum, maximum, value, format);
    QCOMPARE(spin.digits(), digits);
    QCOMPARE(spin.displayText(), text);
    // The row holds the value as passed in, possibly outside the range, so the expected value is
    // clamped here: -4 in 0..59 becomes 0.
    QCOMPARE(spin.value(), qBound(minimum, value, maximum));
}

void TestLumoSetInt::collapsedBounds()
{
    // A maximum below the minimum is raised to it, so 10 and 5 leave the range 10..10. The start
    // value 3 and the later 7 both end up as 10, and the width is 2 from "10".
    LumoSetInt spin(10, 5, 3, 1);
    spin.show();
    QCOMPARE(spin.minimum(), 10);
    QCOMPARE(spin.maximum(), 10);
    QCOMPARE(spin.digits(), 2);
    QCOMPARE(spin.value(), 10);
    spin.setValue(7);
    QCOMPARE(spin.value(), 10);

    // With one value in the range, both arrows are at their bound, so neither click may move it.
    QTest::mouseClick(button(spin, "upButton"), Qt::LeftButton);
    QTest::mouseClick(button(spin, "downButton"), Qt::LeftButton);
    QCOMPARE(spin.value(), 10);
    QCOMPARE(spin.displayText(), QStringLiteral("10"));
}

void TestLumoSetInt::setValueClamps_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("above the maximum") << 99 << 59 << "59";
    QTest::newRow("below the minimum") << -1 << 0 << "00";
    QTest::newRow("the maximum itself") << 59 << 59 << "59";
    QTest::newRow("the minimum itself") << 0 << 0 << "00";
    QTest::newRow("inside") << 30 << 30 << "30";
    // The extreme int guards against a clamp that works by subtraction: INT_MIN minus a positive
    // number would overflow.
    QTest::newRow("far below") << INT_MIN << 0 << "00";
}

void TestLumoSetInt::setValueClamps()
{
    QFETCH(int, set);
    QFETCH(int, value);
    QFETCH(QString, text);

    // The start value 20 is not the expected result of any row, so a setValue that did nothing
    // would fail in each of them.
    LumoSetInt spin(0, 59, 20, 0);
    spin.setValue(set);
    QCOMPARE(spin.value(), value);
    QCOMPARE(spin.displayText(), text);
}

void TestLumoSetInt::geometryFunction_data()
{
    QTest::addColumn<int>("charWidth");
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<int>("frameWidth");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("displayWidth");
    // The up arrow ends at the middle of the display, so its left edge is displayWidth / 2 - 13:
    // 31 / 2 - 13 = 2 and 40 / 2 - 13 = 7.
    QTest::addColumn<int>("upLeft");

    // 8 x 2 + 4 = 20, raised to the width of the two arrows.
    QTest::newRow("widest 8, frame 2, 2 digits") << 8 << 15 << 2 << 2 << 26 << 0;
    // 11 x 2 + 4 = 26, which equals the minimum of two 13-pixel arrows, so nothing is raised and
    // the up arrow starts at 0.
    QTest::newRow("exactly two arrows wide") << 11 << 15 << 2 << 2 << 26 << 0;
    // 9 x 3 + 4 = 31. The odd width shows the rounding: the middle is 15, leaving 2 pixels to the
    // left of the arrows and 3 to the right.
    QTest::newRow("one pixel wider than the arrows") << 9 << 15 << 2 << 3 << 31 << 2;
    QTest::newRow("wide font, 3 digits") << 12 << 20 << 2 << 3 << 40 << 7;
    QTest::newRow("no frame") << 14 << 12 << 0 << 2 << 28 << 1;
}

void TestLumoSetInt::geometryFunction()
{
    QFETCH(int, charWidth);
    QFETCH(int, fontHeight);
    QFETCH(int, frameWidth);
    QFETCH(int, digits);
    QFETCH(int, displayWidth);
    QFETCH(int, upLeft);

    const LumoSetIntGeometry geometry = lumoSetIntGeometry(charWidth, fontHeight, frameWidth, digits);
    const int displayHeight = fontHeight + 2 * frameWidth;
    QCOMPARE(geometry.display, QRect(0, 0, displayWidth, displayHeight));
    QCOMPARE(geometry.upButton, QRect(upLeft, displayHeight, 13, 13));
    // The down arrow starts at the middle of the display, right after the up arrow.
    QCOMPARE(geometry.downButton, QRect(displayWidth / 2, displayHeight, 13, 13));
    // QRect::right() is left + width - 1, the last column inside, hence the + 1. For a display 31
    // wide, the up arrow covers 2 to 14 and the down arrow begins at 15.
    QCOMPARE(geometry.upButton.right() + 1, geometry.downButton.left());
    QCOMPARE(geometry.size, QSize(displayWidth, displayHeight + 13));
}

void TestLumoSetInt::widgetGeometry()
{
    QWidget parent;
    QFont font = parent.font();
    font.setPixelSize(30); // wide enough that three digits exceed the two arrows
    parent.setFont(font);
    // The control is built after the parent has its font, so it inherits the 30-pixel font from
    // the start and sizes itself by it.
    LumoSetInt spin(0, 999, 5, 0, &parent);

    const QFontMetrics metrics(spin.font());
    const auto *display = spin.findChild<QLabel *>(QStringLiteral("display"));
    QVERIFY(display);
    QCOMPARE(display->frameShape(), QFrame::Panel);
    QCOMPARE(display->frameShadow(), QFrame::Sunken);
    QCOMPARE(display->frameWidth(), 2);
    QCOMPARE(display->alignment(), Qt::AlignCenter);

    const LumoSetIntGeometry geometry = lumoSetIntGeometry(metrics.maxWidth(), metrics.height(), 2, 3);
    // Makes sure the font is wide enough for the digits to decide the width. At the 26-pixel
    // minimum, a wrong digit count could go unnoticed.
    QVERIFY(geometry.display.width() > 26);
    QCOMPARE(display->geometry(), geometry.display);
    QCOMPARE(button(spin, "upButton")->geometry(), geometry.upButton);
    QCOMPARE(button(spin, "downButton")->geometry(), geometry.downButton);
    QCOMPARE(spin.size(), geometry.size);
    // Equal minimum and maximum sizes mean that the control has a fixed size, which a layout
    // cannot stretch or shrink.
    QCOMPARE(spin.minimumSize(), geometry.size);
    QCOMPARE(spin.maximumSize(), geometry.size);
}

void TestLumoSetInt::arrowBits_data()
{
    QTest::addColumn<bool>("up");
    QTest::newRow("up arrow") << true;
    QTest::newRow("down arrow") << false;
}

void TestLumoSetInt::arrowBits()
{
    QFETCH(bool, up);
    const unsigned char *bits = up ? upArrowBits.data() : downArrowBits.data();
    for (int row = 0; row < 9; ++row) {
        // Each row is two bytes, low byte first, with the lowest bit as the leftmost column. The
        // tip of the up arrow, column 4 alone, is therefore 0x10 followed by 0x00.
        const unsigned rowBits = bits[2 * row] | (unsigned(bits[2 * row + 1]) << 8);
        for (int column = 0; column < 16; ++column) {
            const bool set = (rowBits >> column) & 1U;
            // Columns 9 to 15 only fill up the second byte and must be clear.
            const bool expected = column < 9 && arrowPixel(up, row, column);
            QVERIFY2(set == expected, qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
        }
    }

    // The button shows the same picture: set bits opaque, the rest transparent.
    LumoSetInt spin(0, 9, 0, 0);
    const QPushButton *arrow = button(spin, up ? "upButton" : "downButton");
    QCOMPARE(arrow->iconSize(), QSize(9, 9));
    // A device pixel ratio of 1.0 keeps the image at 9 x 9 on a high-density screen too, so that
    // image pixels match bitmap columns and rows.
    const QImage image = arrow->icon().pixmap(QSize(9, 9), 1.0).toImage();
    QCOMPARE(image.size(), QSize(9, 9));
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 9; ++column)
            QVERIFY2((qAlpha(image.pixel(column, row)) != 0) == arrowPixel(up, row, column),
                     qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
}

void TestLumoSetInt::pressAndHold_data()
{
    QTest::addColumn<QByteArray>("arrow");
    QTest::addColumn<QByteArray>("timerName");
    QTest::addColumn<int>("start");
    // values[0] after the press, values[i] after the i-th timeout; intervals likewise, 0 = stopped.
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<int>>("intervals");

    // The press steps 57 to 58 and starts the 250 ms delay; the first timeout steps to 59, the
    // maximum, and stops the timer.
    QTest::newRow("up from 57 stops at the maximum")
        << QByteArray("upButton") << QByteArray("upTimer") << 57 << QList<int>{58, 59} << QList<int>{250, 0};
    QTest::newRow("up repeats every 33 ms after the first delay")
        << QByteArray("upButton") << QByteArray("upTimer") << 10 << QList<int>{11, 12, 13, 14}
        << QList<int>{250, 33, 33, 33};
    QTest::newRow("up released before the first repeat")
        << QByteArray("upButton") << QByteArray("upTimer") << 57 << QList<int>{58} << QList<int>{250};
    // Here the press itself reaches 59, so no repeat may be left running after it.
    QTest::newRow("up from one below the maximum")
        << QByteArray("upButton") << QByteArray("upTimer") << 58 << QList<int>{59} << QList<int>{0};
    QTest::newRow("down from 2 stops at the minimum")
        << QByteArray("downButton") << QByteArray("downTimer") << 2 << QList<int>{1, 0} << QList<int>{250, 0};
    QTest::newRow("down repeats every 33 ms after the first delay")
        << QByteArray("downButton") << QByteArray("downTimer") << 40 << QList<int>{39, 38, 37}
        << QList<int>{250, 33, 33};
}

void TestLumoSetInt::pressAndHold()
{
    QFETCH(QByteArray, arrow);
    QFETCH(QByteArray, timerName);
    QFETCH(int, start);
    QFETCH(QList<int>, values);
    QFETCH(QList<int>, intervals);

    LumoSetInt spin(0, 59, start, 0);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    QPushButton *arrowButton = button(spin, arrow.constData());

    QTest::mousePress(arrowButton, Qt::LeftButton);
    // Looked up only after the press, because the control makes the timer then.
    QTimer *repeat = timer(spin, timerName.constData());
    QVERIFY(repeat);
    for (int i = 0; i < values.size(); ++i) {
        // Index 0 is the state after the press. For later ones the timeout signal is emitted by
        // name through the meta-object, so the test need not wait out the real delays.
        if (i > 0)
            QMetaObject::invokeMethod(repeat, "timeout");
        QCOMPARE(spin.value(), values.at(i));
        QCOMPARE(spin.displayText(), QString::asprintf("%02d", values.at(i)));
        QCOMPARE(repeat->isActive(), intervals.at(i) != 0);
        // A stopped QTimer keeps its last interval, so the interval means something only while the
        // timer is active.
        if (intervals.at(i) != 0) {
            QCOMPARE(repeat->interval(), intervals.at(i));
            QVERIFY(!repeat->isSingleShot());
        }
    }

    // The release has to stop a timer that may still be running and must not add a step of its
    // own.
    QTest::mouseRelease(arrowButton, Qt::LeftButton);
    QVERIFY(!repeat->isActive());
    QCOMPARE(spin.value(), values.last());
}

void TestLumoSetInt::pressAtBound_data()
{
    QTest::addColumn<QByteArray>("arrow");
    QTest::addColumn<QByteArray>("timerName");
    QTest::addColumn<int>("start");

    QTest::newRow("up at the maximum") << QByteArray("upButton") << QByteArray("upTimer") << 59;
    QTest::newRow("down at the minimum") << QByteArray("downButton") << QByteArray("downTimer") << 0;
}

void TestLumoSetInt::pressAtBound()
{
    QFETCH(QByteArray, arrow);
    QFETCH(QByteArray, timerName);
    QFETCH(int, start);

    LumoSetInt spin(0, 59, start, 0);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    const QString before = spin.displayText();

    QTest::mousePress(button(spin, arrow.constData()), Qt::LeftButton);
    QCOMPARE(spin.value(), start);
    QCOMPARE(spin.displayText(), before);
    const QTimer *repeat = timer(spin, timerName.constData());
    // At a bound the control is free not to create the timer at all, so a null pointer passes as
    // well as an idle timer.
    QVERIFY(!repeat || !repeat->isActive());
    QTest::mouseRelease(button(spin, arrow.constData()), Qt::LeftButton);
    QCOMPARE(spin.value(), start);
}

void TestLumoSetInt::timersAreReused()
{
    LumoSetInt spin(0, 59, 30, 0);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    // No timer exists before the first press.
    QVERIFY(spin.findChildren<QTimer *>(Qt::FindDirectChildrenOnly).isEmpty());

    // Each round goes 30, 31, 30, away from both bounds, so each press has room to repeat and
    // needs its timer.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(button(spin, "upButton"), Qt::LeftButton);
        QTest::mouseClick(button(spin, "downButton"), Qt::LeftButton);
    }
    QCOMPARE(spin.value(), 30);

    const QList<QTimer *> timers = spin.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
    // Three rounds leave one timer per direction. A new timer for each press would give six.
    QCOMPARE(timers.size(), 2);
    QVERIFY(timer(spin, "upTimer"));
    QVERIFY(timer(spin, "downTimer"));
    for (const QTimer *repeat : timers)
        QVERIFY(!repeat->isActive());
}

void TestLumoSetInt::keys_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("keys"); // digits as typed, U/D arrows, P/N Page Up/Down, x a letter
    QTest::addColumn<int>("value");

    QTest::newRow("arrows step") << 0 << 59 << 10 << "UUD" << 11;
    QTest::newRow("arrows clamp at both ends") << 0 << 59 << 58 << "UUU" << 59;
    QTest::newRow("down stops at the minimum") << 1 << 12 << 2 << "DDD" << 1;
    // 10, 20, 30, then back to 20.
    QTest::newRow("pages step by ten") << 0 << 59 << 10 << "PPN" << 20;
    QTest::newRow("page up clamps") << 0 << 59 << 55 << "P" << 59;
    QTest::newRow("page down clamps") << 1 << 12 << 8 << "N" << 1;
    QTest::newRow("two digits make a number") << 0 << 59 << 10 << "45" << 45;
    // The first 7 is within the range; the second makes 77, which is clamped to 59.
    QTest::newRow("a typed value is clamped") << 0 << 59 << 10 << "77" << 59;
    QTest::newRow("zero hours clamps to one") << 1 << 12 << 8 << "0" << 1;
    // The width is two digits, so after 45 the number is full and the 3 begins a new one.
    QTest::newRow("a third digit starts anew") << 0 << 59 << 10 << "453" << 3;
    QTest::newRow("an arrow starts anew") << 0 << 59 << 10 << "4U5" << 5;
    // Without the reset by the letter, 4 and 5 would join to 45.
    QTest::newRow("another key starts anew") << 0 << 59 << 10 << "4x5" << 5;
}

void TestLumoSetInt::keys()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, start);
    QFETCH(QString, keys);
    QFETCH(int, value);

    QWidget window;
    // The control sits inside a window, which owns it, so that Tab has somewhere to move the focus
    // from.
    auto *spin = new LumoSetInt(minimum, maximum, start, 0, &window);
    window.show();
    // Keyboard focus needs an active window; being exposed, which is enough for the mouse cases,
    // is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Tab reaches the control itself; its arrows are for the mouse.
    QTest::keyClick(&window, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), spin);

    for (const QChar key : keys) {
        switch (key.toLatin1()) {
        case 'U':
            QTest::keyClick(spin, Qt::Key_Up);
            break;
        case 'D':
            QTest::keyClick(spin, Qt::Key_Down);
            break;
        case 'P':
            QTest::keyClick(spin, Qt::Key_PageUp);
            break;
        case 'N':
            QTest::keyClick(spin, Qt::Key_PageDown);
            break;
        default:
            QTest::keyClick(spin, key.toLatin1());
        }
    }
    QCOMPARE(spin->value(), value);
    // The expected text comes from the formatter with the control's own width, so this checks that
    // the display followed the value; displayText() pins the padding itself with literal strings.
    QCOMPARE(spin->displayText(), lumoSetIntText(value, 0, spin->digits()));
}

// The cases use widgets, so the main function has to create a QApplication, which QTEST_MAIN does
// when Qt Widgets is in use.
QTEST_MAIN(TestLumoSetInt)
#include "tst_lumosetint.moc"
