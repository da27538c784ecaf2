// The reminder notice: its text, and the beep and message box that show it.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class Event;
class QWidget;

// The notice for event that came due at due, raised at now: a first line, then
// event.text(true). While the event lies ahead the first line is the advance ("15 minutes
// advanced notification", "1 day advanced notification": singular for a count of 1, whole days
// from 1440 minutes on); once it has begun, how long ago, to the nearest unit ("10 minutes ago",
// from an hour on "22 hours ago", from a day on "2 days ago"); within half a minute of the
// event's time there is none. Counts of minutes are rounded to the nearest minute. Raised at most two minutes after
// due, a notice reads as it would on time, its own advance (a 1-day notice a minute late still reads "1 day"; one at
// the event's time has no first line) unless the event has begun meanwhile; later, it counts the actual time.
QString noticeText(const Event &event, const QDateTime &due, const QDateTime &now);

// Shows a notice to the user and returns at once; the notice stays up until the user dismisses
// it. The event and the text are the caller's and are only read.
using ReminderPresenter = std::function<void(const Event &event, const QString &text)>;

// The most reminder boxes that wait for the user at once. Each box costs about 150 KB; a user
// away for days would otherwise collect thousands.
constexpr int MaxWaitingBoxes = 20;

// Beeps and opens a "Reminder" box with text as plain text, and returns at once: the box stays
// up, below and to the right of the newest other one, until the user dismisses it, which any
// open box allows in any order. While MaxWaitingBoxes boxes wait, the notice opens no box: it is
// gathered into the newest one (see ReminderBox::gather), so every notice reaches the user once.
// dismissed, when given, runs once the user has dismissed the box that shows the notice.
void showReminderBox(const QString &text, const std::function<void()> &dismissed = {});

// The boxes showReminderBox() opened that wait for the user, oldest first.
QList<QWidget *> waitingReminderBoxes();

// Routes every notice to presenter (a test records them); an empty one restores
// showReminderBox.
void setReminderPresenter(ReminderPresenter presenter);

// Hands the notice to the installed presenter, showReminderBox when none is installed (with
// dismissed, which a presenter of a test does not get).
void presentReminder(const Event &event, const QString &text, const std::function<void()> &dismissed = {});
