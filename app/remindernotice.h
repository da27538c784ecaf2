// The reminder notice: its text, and the beep and message box that show it.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class Event;

// The notice for event raised at now: an advance line when the event lies a minute or more
// away ("15 minutes advanced notification", "1 day advanced notification", singular for any
// count not above 1, whole days only from 1440 minutes on), then event.text(true).
QString noticeText(const Event &event, const QDateTime &now);

// Shows a notice to the user. The event and the text are the caller's and are only read.
using ReminderPresenter = std::function<void(const Event &event, const QString &text)>;

// Beeps and shows the modal "Reminder" box with text as plain text; returns once the user
// has dismissed it. The box runs a nested event loop, so timers keep firing meanwhile.
void showReminderBox(const QString &text);

// Routes every notice to presenter (a test records them); an empty one restores
// showReminderBox.
void setReminderPresenter(ReminderPresenter presenter);

// Hands the notice to the installed presenter, showReminderBox when none is installed.
void presentReminder(const Event &event, const QString &text);
