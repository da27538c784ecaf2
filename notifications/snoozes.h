// Snoozes: the notices the user asked to see again later, kept in a file beside the event file
// so that a snooze outlives the program.
#pragma once

#include "notifications/desktopnotifier.h"

#include <QByteArray>
#include <QList>

// One snoozed notice: when it comes again, and for how long it was snoozed.
struct Snooze
{
    qint64 moment = 0;
    int minutes = 0;
    DesktopNotice notice;
};

// The file follows the rule of the reminded-until mark: a snooze is taken out of the file before
// it is shown, so that it is shown once, also across a restart; a process killed between the two
// loses that one notice rather than showing it twice. The file holds "velmorin snoozed 1" and a
// line per snooze: its moment and the notice's due moment in UTC (ISO 8601 with milliseconds),
// the minutes, the event's key, its stored form and the notice's text (both base64). It is
// replaced as a whole, atomically, with mode 0600, and removed when no snooze is left.
class SnoozeFile
{
public:
    // The file at path, the file system's bytes; nothing is read before load().
    explicit SnoozeFile(QByteArray path);

    // Reads the file. Damaged or foreign content is reported on standard error and left until
    // the next write replaces it; true when the file held snoozes or there was none.
    bool load();
    // Writes snooze down; false (reported on standard error) when the file cannot be written,
    // and the snooze is then kept only while the program runs.
    bool add(const Snooze &snooze);
    // Takes every snooze whose moment is at or before now out of the file and hands back, in
    // their order, those within ReminderSchedule::CatchUpDays of now: a snooze missed while the
    // program was closed is caught up as far back as a missed notice; older ones are counted on
    // standard error.
    QList<Snooze> takeDue(qint64 now);
    // The earliest moment of a snooze, or -1 when there is none.
    qint64 nextMoment() const;

    const QList<Snooze> &snoozes() const { return snoozes_; }

private:
    bool write();

    QByteArray path_;
    QList<Snooze> snoozes_;
    bool failureReported_ = false;
};

// The snooze file beside the event file storeFile: "snoozed" in the same directory.
QByteArray snoozeFilePath(const QByteArray &storeFile);
