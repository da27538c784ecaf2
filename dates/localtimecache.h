// Local time by whole days: moments to and from local date-times without a zone lookup each.
//
// Every conversion of local time through the C library or Qt looks at the zone again (glibc
// stats /etc/localtime each time when TZ is unset), which costs more than everything else a
// pass over thousands of events does. These functions ask mktime twice per local day and
// then work with that day's offset; a day on which the offset changes is converted moment by
// moment as before, so the changes of daylight saving time still give the right moments.
// What they have learnt is forgotten when TZ changes and within a second of when it was learnt, so
// a change of the system's zone shows within a second. GUI thread only (one cache a thread).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// The local date and time in seconds since the epoch, as toTimeT() gives it (mktime decides
// about daylight saving time); whole seconds only. -1 where mktime fails.
qint64 localTimeT(const QDate &date, const QTime &time);

// The moment of dateTime in milliseconds since the epoch, as toMSecsSinceEpoch() gives it.
qint64 epochMSecs(const QDateTime &dateTime);

// The moment secs seconds after the epoch, as a date-time whose date and time are what the
// local clock shows then: fixed to the local offset of that moment, or a local-time value on
// a day on which the offset changes.
QDateTime localDateTime(qint64 secs);

// Forgets what the functions above have learnt, for a caller that has seen the system's zone
// change (see localZoneIdentity()): else, for the rest of that second, they would go on in the
// old zone while Qt and the C library have the new one.
void forgetLocalDays();
