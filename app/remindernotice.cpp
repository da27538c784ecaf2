// The reminder notice: its text from the event and the moments, and the presenter that shows it.
#include "app/remindernotice.h"

#include "app/reminderbox.h"

#include "dates/calendarmath.h"
#include "events/counted.h"
#include "events/event.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {
ReminderPresenter &installedPresenter()
{
    static ReminderPresenter presenter;
    return presenter;
}

// Seconds rounded to the nearest minute, half a minute away from zero.
qint64 roundedMinutes(qint64 seconds)
{
    return seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 30) / 60);
}

// count divided by unit, rounded to the nearest whole one, a half up.
qint64 roundedTo(qint64 count, qint64 unit)
{
    return (count + unit / 2) / unit;
}

// An advance as the design writes it: "15 minutes" or, from a day on, "2 days" (the minutes
// left over are dropped, so a 1-day notice reads "1 day" however the seconds fall).
QString advanceSpan(qint64 minutes)
{
    const qint64 days = minutes / 1440;
    if (days > 0)
        return counted(days, "day");
    return counted(minutes, "minute");
}

// How long ago, to the nearest unit: minutes under an hour, hours under a day, then days
// ("22 hours", "2 days" for 47 hours).
QString lateSpan(qint64 minutes)
{
    if (minutes < 60)
        return counted(minutes, "minute");
    const qint64 hours = roundedTo(minutes, 60);
    if (hours < 24)
        return counted(hours, "hour");
    return counted(roundedTo(minutes, 1440), "day");
}

// How late a notice may be raised and still name its own advance: a tick comes a moment after
// its minute, and the notices missed before a start wait for the window.
constexpr qint64 OwnAdvanceMinutes = 2;

// The boxes showReminderBox() opened that the user has not dismissed yet, oldest first.
std::vector<ReminderBox *> &waitingBoxes()
{
    static std::vector<ReminderBox *> boxes;
    return boxes;
}

// What each waiting box does once dismissed: one action for every notice it shows.
std::unordered_map<const ReminderBox *, std::vector<std::function<void()>>> &dismissActions()
{
    static std::unordered_map<const ReminderBox *, std::vector<std::function<void()>>> actions;
    return actions;
}

} // namespace

QString noticeText(const Event &event, const QDateTime &due, const QDateTime &now)
{
    const qint64 when = static_cast<qint64>(toTimeT(event.dateTime()));
    qint64 minutes = roundedMinutes(when - static_cast<qint64>(toTimeT(now)));
    // Counting what is left would round a notice a minute late down to "1439 minutes", and call
    // a notice at the event's own time, shown during the next tick, a minute late.
    const qint64 ownAdvance = roundedMinutes(when - due.toSecsSinceEpoch());
    if (roundedMinutes(due.secsTo(now)) <= OwnAdvanceMinutes && (ownAdvance == 0 || minutes > 0))
        minutes = ownAdvance;
    QString text;
    if (minutes > 0)
        text = advanceSpan(minutes) + QStringLiteral(" advanced notification\n");
    else if (minutes < 0)
        text = lateSpan(-minutes) + QStringLiteral(" ago\n");
    return text + event.text(true);
}

void showReminderBox(const QString &text, const std::function<void()> &dismissed)
{
    std::vector<ReminderBox *> &boxes = waitingBoxes();
    if (boxes.size() >= static_cast<size_t>(MaxWaitingBoxes)) {
        boxes.back()->gather(text);
        if (dismissed)
            dismissActions()[boxes.back()].push_back(dismissed);
        return;
    }
    QApplication::beep();
    auto *box = new ReminderBox(text);
    box->setEscapeButton(QMessageBox::Ok);
    // Not modal: a modal box would keep every box opened before it from being dismissed.
    box->setWindowModality(Qt::NonModal);
    boxes.push_back(box);
    // Dismissed: no longer waiting, so the next notice opens a box of its own; gone once the
    // dismissal has returned.
    if (dismissed)
        dismissActions()[box].push_back(dismissed);
    QObject::connect(box, &QDialog::finished, box, [box] {
        auto &waiting = waitingBoxes();
        waiting.erase(std::remove(waiting.begin(), waiting.end(), box), waiting.end());
        const auto actions = dismissActions().find(box);
        if (actions != dismissActions().end()) {
            const std::vector<std::function<void()>> toRun = std::move(actions->second);
            dismissActions().erase(actions);
            for (const std::function<void()> &action : toRun)
                action();
        }
        box->deleteLater();
    });
    box->show();
}

QList<QWidget *> waitingReminderBoxes()
{
    QList<QWidget *> boxes;
    for (ReminderBox *box : waitingBoxes())
        boxes << box;
    return boxes;
}

void setReminderPresenter(ReminderPresenter presenter)
{
    installedPresenter() = std::move(presenter);
}

void presentReminder(const Event &event, const QString &text, const std::function<void()> &dismissed)
{
    const ReminderPresenter &presenter = installedPresenter();
    if (presenter)
        presenter(event, text);
    else
        showReminderBox(text, dismissed);
}
