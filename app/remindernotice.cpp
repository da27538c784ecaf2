#include "app/remindernotice.h"

#include "dates/calendarmath.h"
#include "events/event.h"

#include <QApplication>
#include <QMessageBox>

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
} // namespace

QString noticeText(const Event &event, const QDateTime &now)
{
    const qint64 diff = static_cast<qint64>(toTimeT(event.dateTime())) - static_cast<qint64>(toTimeT(now));
    // The 30 seconds round an advance to the nearest minute; the divisions truncate toward zero,
    // so a notice raised late shows a small negative count.
    const qint64 minutes = (diff + 30) / 60;
    const qint64 days = minutes / 1440;
    QString text;
    if (days != 0)
        text = QStringLiteral("%1 day%2 advanced notification\n").arg(days).arg(plural(days));
    else if (minutes != 0)
        text = QStringLiteral("%1 minute%2 advanced notification\n").arg(minutes).arg(plural(minutes));
    return text + event.text(true);
}

void showReminderBox(const QString &text)
{
    QApplication::beep();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Reminder"), text, QMessageBox::Ok);
    // The comment is the user's own text: "<b>" must show as typed, not as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void setReminderPresenter(ReminderPresenter presenter)
{
    installedPresenter() = std::move(presenter);
}

void presentReminder(const Event &event, const QString &text)
{
    const ReminderPresenter &presenter = installedPresenter();
    if (presenter)
        presenter(event, text);
    else
        showReminderBox(text);
}
