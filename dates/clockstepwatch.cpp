// ClockStepWatch: a timer file the kernel cancels when the wall clock is set.
#include "dates/clockstepwatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace {
// How far ahead the timer is armed: it exists only to be cancelled, and re-arms if it ever runs out.
constexpr time_t ArmedAheadSecs = 10 * 365 * 24 * 3600;
} // namespace

ClockStepWatch::ClockStepWatch(QObject *parent) : QObject(parent)
{
    fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        return;
    if (!arm()) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ClockStepWatch::readTimer);
}

ClockStepWatch::~ClockStepWatch()
{
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

bool ClockStepWatch::arm()
{
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    itimerspec ahead{};
    ahead.it_value.tv_sec = now.tv_sec + ArmedAheadSecs;
    return ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &ahead, nullptr) == 0;
}

void ClockStepWatch::readTimer()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(fd_, &expirations, sizeof expirations);
    if (got < 0 && errno != ECANCELED)
        return; // EAGAIN: nothing happened after all
    // Cancelled (the clock was set) or run out: either way it must be armed again to go on watching.
    arm();
    if (got < 0)
        emit stepped();
}
