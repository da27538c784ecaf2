// The current time: the system clock, or the source a test has set.
#include "dates/clock.h"

namespace {
std::function<QDateTime()> &clockSource()
{
    static std::function<QDateTime()> source;
    return source;
}
} // namespace

QDateTime currentDateTime()
{
    const auto &source = clockSource();
    return source ? source() : QDateTime::currentDateTime();
}

void setClockSource(std::function<QDateTime()> source)
{
    clockSource() = std::move(source);
}
