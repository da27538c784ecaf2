// DesktopNotices: the choice between a notification and a box, and the snoozes' timer.
#include "app/desktopnotices.h"

#include "app/remindernotice.h"
#include "dates/clock.h"
#include "events/event.h"
#include "settings/settings.h"
#include "store/diagnostics.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

namespace {
// A snooze is looked at once a minute at least, so that a clock set forward brings it on time.
constexpr qint64 LongestWaitMs = 60 * 1000;

// The event as deliver() encoded it into the notice, not read again from the store.
Event eventOf(const DesktopNotice &notice)
{
    return Event(notice.key, notice.record);
}
} // namespace

QString snoozedText(const DesktopNotice &notice, int minutes, const QDateTime &now)
{
    // Only whole hours are said as hours: 60 gives "1 hour", 120 "2 hours", but 90 stays "90
    // minutes".
    const QString first = minutes % 60 == 0 ? QStringLiteral("Snoozed for %1 hour%2")
                                                  .arg(minutes / 60)
                                                  .arg(minutes > 60 ? QStringLiteral("s") : QString())
                                            : QStringLiteral("Snoozed for %1 minutes").arg(minutes);
    // Worded anew for now from the record, so a notice snoozed repeatedly does not gather one
    // "Snoozed" line after another.
    const QString again = notice.record.isEmpty()
                              ? notice.text
                              : noticeText(eventOf(notice), QDateTime::fromMSecsSinceEpoch(notice.due), now);
    return first + QLatin1Char('\n') + again;
}

DesktopNotices::DesktopNotices(const QByteArray &storeFile, QObject *parent)
    : QObject(parent), settingsPath_(settingsPath(storeFile)), snoozes_(snoozeFilePath(storeFile)),
      timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { showDueSnoozes(); });
    snoozes_.load();
    armTimer();
}

DesktopNotices::~DesktopNotices() = default;

bool DesktopNotices::notificationsOn()
{
    // Read at every notice: the command line may have changed it meanwhile, and the file is small.
    const SettingsRead read = readSettings(settingsPath_);
    // Said once, not at every notice, until the file is sound again.
    if (!read.problem.isEmpty() && !settingsReported_)
        writeDiagnosticLine(settingsPath_ + ": " + read.problem + "; the default settings are used");
    // A sound read clears the flag, so a later problem is reported again.
    settingsReported_ = !read.problem.isEmpty();
    return read.settings.notifications;
}

bool DesktopNotices::deliver(const Event &event, const QDateTime &due, const QString &text)
{
    if (!notificationsOn())
        return false;
    return send({event.key(), event.encode(), due.toMSecsSinceEpoch(), text});
}

bool DesktopNotices::send(const DesktopNotice &notice)
{
    // Made and connected once. Without a session bus nothing is kept, so the next notice tries the
    // bus again.
    if (!notifier_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        notifier_ = std::make_unique<DesktopNotifier>(bus);
        connect(notifier_.get(), &DesktopNotifier::snoozeRequested, this,
                [this](const DesktopNotice &notice, int minutes) { snooze(notice, minutes); });
        connect(notifier_.get(), &DesktopNotifier::unseen, this,
                [this](const DesktopNotice &notice) { presentAsBox(notice); });
        connect(notifier_.get(), &DesktopNotifier::openRequested, this,
                [this](const DesktopNotice &notice) { emit openDayRequested(eventOf(notice).dateTime().date()); });
        connect(notifier_.get(), &DesktopNotifier::dismissed, this, [this](const DesktopNotice &notice) {
            emit dismissed(eventOf(notice), QDateTime::fromMSecsSinceEpoch(notice.due));
        });
    }
    // The beep belongs to a notification that was sent; after false the notice goes to a box
    // instead.
    if (!notifier_->send(notice))
        return false;
    QApplication::beep();
    return true;
}

void DesktopNotices::snooze(const DesktopNotice &notice, int minutes)
{
    // Counted from the current time, not from when the notice was due.
    const qint64 moment = currentDateTime().toMSecsSinceEpoch() + qint64(minutes) * 60 * 1000;
    snoozes_.add({moment, minutes, notice});
    // The new snooze may come before the one the timer was waiting for.
    armTimer();
}

void DesktopNotices::showDueSnoozes()
{
    const QDateTime now = currentDateTime();
    // What takeDue() hands over is shown in this pass, by notification or, failing that, in a box.
    for (const Snooze &snooze : snoozes_.takeDue(now.toMSecsSinceEpoch())) {
        DesktopNotice again = snooze.notice;
        again.text = snoozedText(snooze.notice, snooze.minutes, now);
        if (!notificationsOn() || !send(again))
            presentAsBox(again);
    }
    // Needed even when nothing was due: the timer is single-shot and often fires only to look at
    // the clock again.
    armTimer();
}

void DesktopNotices::armTimer()
{
    // A negative moment means that no snooze is waiting.
    const qint64 next = snoozes_.nextMoment();
    if (next < 0) {
        timer_->stop();
        return;
    }
    const qint64 wait = next - currentDateTime().toMSecsSinceEpoch();
    // A snooze ten minutes away (600000 ms) waits 60000 and is then measured again; an overdue one
    // waits 0 and is shown from the event loop. The bound also keeps the value within int.
    timer_->start(static_cast<int>(qBound<qint64>(0, wait, LongestWaitMs)));
}

void DesktopNotices::presentAsBox(const DesktopNotice &notice)
{
    // The box may outlast this object, so the callback holds a guarded pointer and its own copy of
    // the notice; once the object is gone, dismissing the box emits nothing.
    presentReminder(eventOf(notice), notice.text, [context = QPointer<DesktopNotices>(this), notice] {
        if (context)
            emit context->dismissed(eventOf(notice), QDateTime::fromMSecsSinceEpoch(notice.due));
    });
}
