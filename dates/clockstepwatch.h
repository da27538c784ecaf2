// ClockStepWatch: tells at once when the system's wall clock is set, forward or back.
#pragma once

#include <QObject>

class QSocketNotifier;

// A minute tick runs on a timer of the steady clock: when network time or the user sets the wall
// clock, the timer keeps its old phase against it until the next tick. This watch lets the tick
// re-arm at once. It costs no wake-up while the clock runs on: the kernel reports a setting of the
// clock on a timer file that is armed far ahead (a timerfd with TFD_TIMER_CANCEL_ON_SET).
class ClockStepWatch : public QObject
{
    Q_OBJECT
public:
    // Starts watching; without the kernel's support it watches nothing (isWatching() false).
    explicit ClockStepWatch(QObject *parent = nullptr);
    ~ClockStepWatch() override;
    ClockStepWatch(const ClockStepWatch &) = delete;
    ClockStepWatch &operator=(const ClockStepWatch &) = delete;

    bool isWatching() const { return fd_ >= 0; }

signals:
    // The wall clock has been set since the watch started or last said so.
    void stepped();

private:
    bool arm();
    void readTimer();

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
};
