// The program's one source of the current time, which tests set to chosen moments.
#pragma once

#include <QDateTime>

#include <functional>

// The current local date and time: the system clock unless a test has set a source.
QDateTime currentDateTime();

// Makes currentDateTime() return what source gives; an empty source restores the system clock.
void setClockSource(std::function<QDateTime()> source);
