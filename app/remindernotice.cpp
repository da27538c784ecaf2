// The reminder notice: its text from the event and the moments, and the presenter that shows it.
#include "app/remindernotice.h"

#include "app/reminderbox.h"

#include "dates/calendarmath.h"
#include "events/event.h"

#include <QApplication>
#include <QMessageBox>

#include <vector>

namespace {
ReminderPresenter &installedPresenter()
{
    static ReminderPresenter presenter;
    return presenter;
}

QString plural(qint64 count)
{
    return count > 1 ? QStringLiteral("s") : QString();
}

// Seconds rounded to the nearest minute, half a minute away from zero.
qint64 roundedMinutes(qint64 seconds)
{
    return seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 30) / 60);
}

// "15 minutes" or, from a day on, "2 days" (the minutes left over are dropped).
QString span(qint64 minutes)
{
    const qint64 days = minutes / 1440;
    if (days > 0)
        return QStringLiteral("%1 day%2").arg(days).arg(plural(days));
    return QStringLiteral("%1 minute%2").arg(minutes).arg(plural(minutes));
}

// How late a notice may be raised and still name its own advance: a tick that comes while
// another box is open shows it a minute after its moment.
constexpr qint64 ownAdvanceMinutes = 2;

// A notice's box from the moment it is handed to the presenter until the user dismisses it.
struct WaitingBox
{
    QString text;
    QStringList gathered;
    GatheredView view;
};

// Innermost last: each box's event loop runs inside the one of the box before it, so they
// are dismissed newest first.
std::vector<WaitingBox> &waitingBoxes()
{
    static std::vector<WaitingBox> boxes;
    return boxes;
}

void showGathered(const WaitingBox &box)
{
    if (!box.view || box.gathered.isEmpty())
        return;
    const qsizetype count = box.gathered.size();
    const QString summary = box.text + QStringLiteral("\n\nand %1 more reminder%2:").arg(count).arg(plural(count));
    box.view(summary, box.gathered.join(QStringLiteral("\n\n")));
}

void gather(WaitingBox &box, const QString &text)
{
    box.gathered.append(text);
    showGathered(box);
}

} // namespace

QString noticeText(const Event &event, const QDateTime &due, const QDateTime &now)
{
    const qint64 when = static_cast<qint64>(toTimeT(event.dateTime()));
    qint64 minutes = roundedMinutes(when - static_cast<qint64>(toTimeT(now)));
    // Counting what is left would round a notice a minute late down to "1439 minutes", and call
    // a notice at the event's own time, shown during the next tick, a minute late.
    const qint64 ownAdvance = roundedMinutes(when - due.toSecsSinceEpoch());
    if (roundedMinutes(due.secsTo(now)) <= ownAdvanceMinutes && (ownAdvance == 0 || minutes > 0))
        minutes = ownAdvance;
    QString text;
    if (minutes > 0)
        text = span(minutes) + QStringLiteral(" advanced notification\n");
    else if (minutes < 0)
        text = span(-minutes) + QStringLiteral(" ago\n");
    return text + event.text(true);
}

void showReminderBox(const QString &text)
{
    QApplication::beep();
    ReminderBox box(text);
    // The gathered notices go into the details, which scroll, so the box stays on the screen
    // however many there are.
    box.setEscapeButton(QMessageBox::Ok);
    showGatheredIn([&box](const QString &summary, const QString &gathered) {
        box.setNoticeText(summary);
        box.setDetailedText(gathered);
    });
    box.exec();
}

void setReminderPresenter(ReminderPresenter presenter)
{
    installedPresenter() = std::move(presenter);
}

void presentReminder(const Event &event, const QString &text)
{
    std::vector<WaitingBox> &boxes = waitingBoxes();
    if (boxes.size() >= static_cast<size_t>(maxWaitingBoxes)) {
        gather(boxes.back(), text);
        return;
    }
    boxes.push_back({text, {}, {}});
    const ReminderPresenter &presenter = installedPresenter();
    if (presenter)
        presenter(event, text);
    else
        showReminderBox(text);
    boxes.pop_back();
}

void showGatheredIn(GatheredView view)
{
    if (waitingBoxes().empty())
        return;
    WaitingBox &box = waitingBoxes().back();
    box.view = std::move(view);
    showGathered(box);
}
