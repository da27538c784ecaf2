// The reminder notice: its text, and the beep and message box that show it.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class Event;

// The notice for event that came due at due, raised at now: a first line, then
// event.text(true). While the event lies ahead the first line is the advance ("15 minutes
// advanced notification", "1 day advanced notification": singular for a count of 1, whole days
// from 1440 minutes on); once it has begun, how long ago ("10 minutes ago", "3 days ago");
// within half a minute of the event's time there is none. Counts are rounded to the nearest
// minute. Raised at most two minutes after due, a notice reads as it would on time, its own
// advance (a 1-day notice a minute late still reads "1 day"; one at the event's time has no
// first line) unless the event has begun meanwhile; later, it counts the actual time.
QString noticeText(const Event &event, const QDateTime &due, const QDateTime &now);

// Shows a notice to the user and returns once the user has dismissed it. The event and the
// text are the caller's and are only read.
using ReminderPresenter = std::function<void(const Event &event, const QString &text)>;

// Beeps and shows the modal "Reminder" box with text as plain text; returns once the user
// has dismissed it. The box runs a nested event loop, so timers keep firing meanwhile.
void showReminderBox(const QString &text);

// Routes every notice to presenter (a test records them); an empty one restores
// showReminderBox.
void setReminderPresenter(ReminderPresenter presenter);

// The most reminder boxes that wait for the user at once. Each box costs about 150 KB and
// nests an event loop; a user away for days would otherwise collect thousands.
constexpr int maxWaitingBoxes = 20;

// Hands the notice to the installed presenter, showReminderBox when none is installed. While
// maxWaitingBoxes boxes wait, the notice opens no box: it is gathered into the newest one
// (see showGatheredIn), so every notice reaches the user once.
void presentReminder(const Event &event, const QString &text);

// Receives the newest waiting box's texts whenever a notice is gathered into it: summary is
// the box's own notice followed by "and N more reminders:", gathered the N notices' texts in
// the order they came, a blank line between two.
using GatheredView = std::function<void(const QString &summary, const QString &gathered)>;

// Called by a presenter while its box is up: notices gathered into that box go to view until
// the presenter returns. Nothing outside a presenter call.
void showGatheredIn(GatheredView view);
