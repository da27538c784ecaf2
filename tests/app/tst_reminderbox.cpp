// Tests of the "Reminder" box: long words wrap, boxes cascade, keys wait a moment, Enter and Escape dismiss.
#include "app/reminderbox.h"
#include "app/remindernotice.h"
#include "events/event.h"
#include "support/textlist.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Drives real, shown ReminderBox windows and checks their text, place, keyboard handling and
// dismissal. Some tests construct a box directly; others call presentReminder with the presenter
// reset and read the open boxes back from waitingReminderBoxes. That list outlives a single test,
// so a test that fills it dismisses its boxes and flushes the deferred deletes before it ends. A
// text read from a box may hold zero-width spaces, which are removed before it is compared with
// what went in.
const QChar ZeroWidthSpace(0x200B);

// word with a zero-width space between every two of its characters.
QString brokenEverywhere(const QString &word)
{
    // The separator goes before each character but the first, so "www" becomes three letters with
    // two separators and none at either end. The loop steps by QChar, so it suits plain letters
    // only; the accented row below builds its expected text by hand.
    QString broken;
    for (const QChar c : word) {
        if (!broken.isEmpty())
            broken += ZeroWidthSpace;
        broken += c;
    }
    return broken;
}

// 320 characters without a space, so wrapping at spaces alone could not bring it within a screen's
// width.
const QString LongLink = QStringLiteral("https://example.org/") + QString(300, QLatin1Char('a'));

} // namespace

class TestReminderBox : public QObject
{
    Q_OBJECT

private slots:
    void breakLongWords_data();
    void breakLongWords();
    void longWordsStayOnTheScreen();
    void boxesCascadeWithinTheScreen();
    void keysWaitAMoment_data();
    void keysWaitAMoment();
    void noticesShowInTheBox();
    void aMinuteOfBoxesStaysOnTheScreen();
};

void TestReminderBox::breakLongWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Twice the limit of twenty w's that breakLongWords() measures, so this word is too wide
    // whatever the font.
    const QString word = QString(40, QLatin1Char('w'));
    QTest::newRow("short words stay") << "Call Anna at 5"
                                      << "Call Anna at 5";
    // The double space, newline, tab and trailing space would be lost if the text were split into
    // words and joined again with single spaces.
    QTest::newRow("spaces and lines as they were") << "a  b\n\tc "
                                                   << "a  b\n\tc ";
    QTest::newRow("a word too wide breaks anywhere") << word << brokenEverywhere(word);
    QTest::newRow("only the wide word") << QLatin1String("see ") + word + QLatin1String("\nnow")
                                        << QLatin1String("see ") + brokenEverywhere(word) + QLatin1String("\nnow");
    // An accent drawn over its letter stays with it.
    const QString accented = QString(30, QLatin1Char('e')).replace(QLatin1String("e"), QStringLiteral("e\u0301"));
    QString brokenAccented;
    // Thirty pairs of a letter and U+0301 get 29 separators, none inside a pair. The row counts on
    // thirty e's being wider than twenty w's in the application's font.
    for (int i = 0; i < 30; ++i)
        brokenAccented += (i ? QString(ZeroWidthSpace) : QString()) + QStringLiteral("e\u0301");
    QTest::newRow("a letter and its accent stay together") << accented << brokenAccented;
}

void TestReminderBox::breakLongWords()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The limit is measured in the same font as the text, so the rows need no pixel widths. The
    // leading :: below is needed because the slot of the same name hides the free function.
    const QFontMetrics metrics(QApplication::font());
    QCOMPARE(::breakLongWords(text, metrics, metrics.horizontalAdvance(QString(20, QLatin1Char('w')))), expected);
}

void TestReminderBox::longWordsStayOnTheScreen()
{
    const QString text = QStringLiteral("10 minutes advanced notification\nMarch, 5th 02:07 PM - ") + LongLink;
    ReminderBox box(text);
    box.show();
    // The frame's size and place are settled only once the window system shows the box, so
    // geometry is read after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect screenArea = box.screen()->availableGeometry();
    // As wide as a box with a long text of ordinary words, not as the link.
    QVERIFY2(box.frameGeometry().width() <= screenArea.width() * 3 / 4, qPrintable(QString::number(box.width())));
    QVERIFY(screenArea.contains(box.frameGeometry()));
    // Wrapping may add zero-width spaces but change nothing else: with them removed, the text must
    // equal the original, newline included.
    QCOMPARE(box.text().remove(ZeroWidthSpace), text);
    QCOMPARE(box.textFormat(), Qt::PlainText);
}

void TestReminderBox::boxesCascadeWithinTheScreen()
{
    // Owns the boxes until the test ends. The vector holds pointers, so its growth does not move a
    // box and the raw pointers that open() returns stay valid.
    std::vector<std::unique_ptr<ReminderBox>> boxes;
    const auto open = [&boxes] {
        boxes.push_back(std::make_unique<ReminderBox>(QStringLiteral("March, 5th 02:07 PM - Tea")));
        boxes.back()->show();
        return boxes.back().get();
    };
    const QPoint step(ReminderBox::CascadeStep, ReminderBox::CascadeStep);

    const ReminderBox *first = open();
    const ReminderBox *second = open();
    ReminderBox *third = open();
    QCOMPARE(second->pos(), first->pos() + step);
    QCOMPARE(third->pos(), second->pos() + step);
    // Each box follows the newest one still open.
    third->hide();
    // The hidden third box still exists but no longer counts, so the new box takes the place the
    // third one had, one step from the second.
    QCOMPARE(open()->pos(), second->pos() + step);

    // Near the screen's lower right corner the cascade starts again at the top left.
    const QRect screenArea = third->screen()->availableGeometry();
    // Leaves about half a step between the newest box and the corner, so one more full step would
    // cross the screen's edge.
    boxes.back()->move(screenArea.bottomRight() - QPoint(boxes.back()->width(), boxes.back()->height()) - step / 2);
    const ReminderBox *wrapped = open();
    QCOMPARE(wrapped->pos(), screenArea.topLeft());
    QVERIFY(screenArea.contains(wrapped->frameGeometry()));
}

void TestReminderBox::keysWaitAMoment_data()
{
    QTest::addColumn<int>("key");
    // Key and modifiers travel as ints and are cast back to their Qt types in the test.
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void TestReminderBox::keysWaitAMoment()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    ReminderBox box(QStringLiteral("March, 5th 02:07 PM - Tea"));
    box.show();
    box.activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the key clicks below would
    // have no target.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    // A key typed into another window just as the box appears does not answer it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(box.isVisible());
    const auto *quiet = box.findChild<QTimer *>();
    QVERIFY(quiet && quiet->isActive());
    QCOMPARE(quiet->interval(), ReminderBox::KeyQuietMs);

    // Ends the wait at once, so the test need not sleep for KeyQuietMs. The same key that was
    // ignored above must now close the box, which shows that only the wait held it back.
    box.endKeyQuiet();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(!box.isVisible());
}

void TestReminderBox::noticesShowInTheBox()
{
    // The box of a real notice, answered by Enter once its quiet moment is over.
    const Event event(1998, 3, 5, LongLink, 14, 7);
    // An empty presenter brings back the real box, whatever was set before.
    setReminderPresenter({});
    // The notice's moment and the present are both the event's own time, so the text has no line
    // about minutes ahead or ago.
    presentReminder(event, noticeText(event, event.dateTime(), event.dateTime()));
    QCOMPARE(waitingReminderBoxes().size(), 1);
    auto *box = qobject_cast<ReminderBox *>(waitingReminderBoxes().constFirst());
    QVERIFY(box);
    // A copy, because remove() changes the string it is called on.
    QString shown = box->text();
    QCOMPARE(shown.remove(ZeroWidthSpace), QStringLiteral("March, 5th 02:07 PM - ") + LongLink);
    box->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(box));
    box->endKeyQuiet();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(waitingReminderBoxes().isEmpty());
    // Deferred deletes are sent by type here, since processEvents() would leave them pending at
    // this level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestReminderBox::aMinuteOfBoxesStaysOnTheScreen()
{
    // The most boxes that wait, the newest with gathered notices and its details open: every
    // one lies within the screen's free area.
    const Event event(1998, 3, 5, QStringLiteral("Tea"), 14, 7);
    setReminderPresenter({});
    // The last 30 notices find the list full and are gathered in the newest box, which thereby
    // gets its details button.
    for (int n = 0; n < MaxWaitingBoxes + 30; ++n)
        presentReminder(event, QStringLiteral("notice %1").arg(n));
    QCoreApplication::processEvents();
    // A copy of the list, so the loop at the end can dismiss boxes while it walks through them.
    const QList<QWidget *> boxes = waitingReminderBoxes();
    QCOMPARE(boxes.size(), MaxWaitingBoxes);
    const QRect area = boxes.constFirst()->screen()->availableGeometry();
    for (QWidget *box : boxes)
        QVERIFY2(area.contains(box->frameGeometry()), qPrintable(static_cast<ReminderBox *>(box)->text()));

    // The newest, moved to the screen's lower edge, opens its details there.
    auto *newest = static_cast<ReminderBox *>(boxes.constLast());
    // bottom() is the last row inside the area, hence the 1. With rows 0 to 1079 and a frame 200
    // high, y is 880 and the frame ends exactly on row 1079.
    newest->move(newest->x(), area.bottom() + 1 - newest->frameGeometry().height());
    QAbstractButton *details = nullptr;
    // QMessageBox has no accessor for its details button, so it is found by its role; the box has
    // no other button with ActionRole.
    for (QAbstractButton *button : newest->buttons())
        if (newest->buttonRole(button) == QMessageBox::ActionRole)
            details = button;
    QVERIFY(details);
    const int closedHeight = newest->height();
    details->click();
    QCoreApplication::processEvents();
    // The box may grow only after further passes of the event loop, so the height is polled. Only
    // then does the check below mean anything, as the closed box already fitted.
    QTRY_VERIFY(newest->height() > closedHeight);
    QVERIFY2(area.contains(newest->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                    .arg(newest->frameGeometry().x())
                                                                    .arg(newest->frameGeometry().y())
                                                                    .arg(newest->frameGeometry().width())
                                                                    .arg(newest->frameGeometry().height())));

    for (QWidget *box : boxes)
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The class is declared in this source file, so its moc output has to be included here as well.
QTEST_MAIN(TestReminderBox)
#include "tst_reminderbox.moc"
