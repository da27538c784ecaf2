// RepairWork: the private directory beside the event file in which a repair does its work, the
// removal of what a repair cut short left behind, and the names of the files it puts aside.
#pragma once

#include <QByteArray>

class QDate;

// "<event file>.repair-" and six random characters, mode 0700, made fresh. Everything a repair
// writes before its result takes the event file's place lives in it (the copy that GDBM recovers,
// GDBM's own temporary file, the copy aside before it gets its name), so that whatever the repair
// meets (a full disk, a kill) leaves nothing beside the event file but this directory, which the
// destructor, or the next repair, removes.
class RepairWork
{
public:
    explicit RepairWork(const QByteArray &eventFile);
    ~RepairWork();
    RepairWork(const RepairWork &) = delete;
    RepairWork &operator=(const RepairWork &) = delete;

    // False when the directory could not be made (errno says why).
    bool isOpen() const { return !path_.isEmpty(); }
    // The path of name inside the directory.
    QByteArray file(const char *name) const { return path_ + '/' + name; }

private:
    QByteArray path_;
};

// Removes what earlier repairs of eventFile left when a full disk or a kill cut them short, and
// what earlier versions left: work directories, "<event file>.new" and fresh temporaries of the
// event file, and GDBM's recovery files ("<event file>." and six random characters). Only
// regular files of the user's, never through a link, and never a safety copy. Only under the
// running program's guard, which keeps out every other writer of these names.
void removeRepairLeftovers(const QByteArray &eventFile);

// "<event file>.<label>-<today, yyyy-MM-dd>", or that name with "-2", "-3", ... after it: the first
// that does not exist, so that a file put aside beside the event file never takes another's place.
QByteArray unusedNameBeside(const QByteArray &eventFile, const char *label, const QDate &today);
