// ReminderBox: the modal "Reminder" message box, readable whatever its text and however many wait.
#include "app/reminderbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr QChar ZeroWidthSpace(0x200B);

// The boxes that are open now, oldest first.
std::vector<const ReminderBox *> &openBoxes()
{
    static std::vector<const ReminderBox *> boxes;
    return boxes;
}

bool isKeyEvent(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

QString breakAnywhere(const QString &word)
{
    QString broken;
    broken.reserve(2 * word.size());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (start > 0)
            broken += ZeroWidthSpace;
        broken += QStringView(word).mid(start, end - start);
        start = end;
    }
    return broken;
}

} // namespace

QString breakLongWords(const QString &text, const QFontMetrics &metrics, int width)
{
    QString result;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString word = text.mid(i, end - i);
        result += metrics.horizontalAdvance(word) > width ? breakAnywhere(word) : word;
        // The white space after the word, as it was.
        i = end;
        while (end < text.size() && text.at(end).isSpace())
            ++end;
        result += QStringView(text).mid(i, end - i);
        i = end;
    }
    return result;
}

ReminderBox::ReminderBox(const QString &text, QWidget *parent)
    : QMessageBox(QMessageBox::NoIcon, QStringLiteral("Reminder"), QString(), QMessageBox::Ok, parent)
{
    // The comment is the user's own text: "<b>" must show as typed, not as markup.
    setTextFormat(Qt::PlainText);
    ownText_ = text;
    setNoticeText(text);
}

ReminderBox::~ReminderBox()
{
    auto &boxes = openBoxes();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
}

void ReminderBox::setNoticeText(const QString &text)
{
    // The toolkit makes a box as wide as its longest word, up to the width of the screen and
    // past its edge; a word wider than three quarters of the width it gives a long text wraps.
    const int screenWidth = screen()->availableGeometry().width();
    setText(breakLongWords(text, fontMetrics(), std::min(screenWidth / 2, 500) * 3 / 4));
}

void ReminderBox::gather(const QString &text)
{
    gathered_.push_back(text);
    if (gathered_.size() > static_cast<size_t>(MaxListedGathered))
        gathered_.pop_front();
    ++gatheredCount_;
    if (!gatheredShown_)
        return;
    gatheredShown_ = false;
    // After the tick that brings them: a catch-up of thousands lays the text out once.
    QMetaObject::invokeMethod(this, &ReminderBox::showGathered, Qt::QueuedConnection);
}

void ReminderBox::showGathered()
{
    gatheredShown_ = true;
    const auto plural = [](qint64 count) { return count > 1 ? QStringLiteral("s") : QString(); };
    const qint64 count = gatheredCount_;
    setNoticeText(ownText_ + QStringLiteral("\n\nand %1 more reminder%2:").arg(count).arg(plural(count)));
    QString details;
    const qint64 unlisted = count - static_cast<qint64>(gathered_.size());
    if (unlisted > 0)
        details = QStringLiteral("(%1 earlier reminder%2 not listed)\n\n").arg(unlisted).arg(plural(unlisted));
    bool first = true;
    for (const QString &text : gathered_) {
        if (!first)
            details += QStringLiteral("\n\n");
        details += text;
        first = false;
    }
    setDetailedText(details);
}

void ReminderBox::endKeyQuiet()
{
    if (!quiet)
        return;
    quiet = false;
    qApp->removeEventFilter(this);
}

void ReminderBox::showEvent(QShowEvent *event)
{
    // The toolkit sizes and centres the box here; the cascade moves it on from there.
    QMessageBox::showEvent(event);
    if (event->spontaneous())
        return;
    placeInCascade();
    keepOnScreen();
    openBoxes().push_back(this);
    startKeyQuiet();
}

void ReminderBox::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous()) {
        auto &boxes = openBoxes();
        boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
        endKeyQuiet();
    }
    QMessageBox::hideEvent(event);
}

void ReminderBox::resizeEvent(QResizeEvent *event)
{
    QMessageBox::resizeEvent(event);
    if (isVisible())
        keepOnScreen();
}

void ReminderBox::keepOnScreen()
{
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint at = pos();
    if (frame.right() > area.right())
        at.rx() -= std::min(frame.right() - area.right(), frame.left() - area.left());
    if (frame.bottom() > area.bottom())
        at.ry() -= std::min(frame.bottom() - area.bottom(), frame.top() - area.top());
    if (frame.left() < area.left())
        at.rx() += area.left() - frame.left();
    if (frame.top() < area.top())
        at.ry() += area.top() - frame.top();
    if (at != pos())
        move(at);
}

void ReminderBox::placeInCascade()
{
    const auto &boxes = openBoxes();
    if (boxes.empty())
        return;
    const QRect screenArea = screen()->availableGeometry();
    // pos() is where the frame begins; the frame is only known once the window system has one.
    QPoint at = boxes.back()->pos() + QPoint(CascadeStep, CascadeStep);
    const QSize frame = frameGeometry().size();
    // Past the screen's right or lower edge the cascade starts again at that side's beginning.
    if (at.x() + frame.width() > screenArea.right() + 1)
        at.setX(screenArea.left());
    if (at.y() + frame.height() > screenArea.bottom() + 1)
        at.setY(screenArea.top());
    move(at);
}

void ReminderBox::startKeyQuiet()
{
    if (!quietTimer) {
        quietTimer = new QTimer(this);
        quietTimer->setSingleShot(true);
        connect(quietTimer, &QTimer::timeout, this, [this] { endKeyQuiet(); });
    }
    // Keys go to the focused button, not to the box: they are caught on their way there.
    if (!quiet)
        qApp->installEventFilter(this);
    quiet = true;
    quietTimer->start(KeyQuietMs);
}

bool ReminderBox::eventFilter(QObject *watched, QEvent *event)
{
    if (quiet && isKeyEvent(event) && watched->isWidgetType()) {
        const auto *widget = static_cast<QWidget *>(watched);
        if (widget == this || isAncestorOf(widget))
            return true;
    }
    return QMessageBox::eventFilter(watched, event);
}
