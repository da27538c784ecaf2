// The store check of the main window: the warning box that tells the user, once a run, that the events are not safe: a
// damaged or unreadable event file, a data directory the program will not or cannot write to.
#pragma once

#include "events/storedevents.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What stands between the user and the events, said as the warning box says it.
struct StoreProblem
{
    QString title;  // the box's title: "Event file damaged", ...
    QString text;   // what is wrong, naming the file or directory
    QString cause;  // why, as the system or GDBM put it (errno's text, GDBM's text)
    QString advice; // what to do
};

// The problem the store has now, judged from how the last scan of the event file ended (scan)
// and from the data directory: one the program refuses to write to (another user's, or one that
// others may write to), one that is missing and cannot be made, or one it may not write to (a
// read-only file system, its permissions), then an event file that cannot be opened or whose walk
// broke off. None without one, and none when the store works in the working directory (no HOME).
// Writes nothing but a missing data directory, which it makes as the store would when it can; the
// event file is opened, for reading, only when scan was not Whole.
std::optional<StoreProblem> storeProblem(ScanEnd scan);

// Shows problem to the user and returns at once. A test records it instead.
using StoreProblemPresenter = std::function<void(const StoreProblem &problem)>;

// Routes every store warning to presenter; an empty one restores the warning box.
void setStoreProblemPresenter(StoreProblemPresenter presenter);

// The one store warning of a run, for the main window: the first problem check() finds is shown
// as a warning box over the window (after the window has come up, and without holding up the
// ticks), and after that nothing more.
class StoreCheck : public QObject
{
    Q_OBJECT
public:
    explicit StoreCheck(QWidget *window);

    // Looks for a problem (see storeProblem()) unless one has been shown in this run.
    void check(ScanEnd scan);
    // Whether a problem has been shown in this run.
    bool told() const { return told_; }

private:
    QWidget *window_;
    bool told_ = false;
};
