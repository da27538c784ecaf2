// What names the local time zone: a change of it (the system's zone set anew, TZ changed) shows here.
#pragma once

#include <QByteArray>

// The TZ variable and the system's zone file (the target of /etc/localtime and the file's
// identity), as bytes that differ whenever either changes: a zone set anew, or a bind mount over
// the file, gives other bytes. Equal bytes mean the same zone rules.
QByteArray localZoneIdentity();
