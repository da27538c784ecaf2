// Test helper: the process's local time zone set to a chosen one for a while.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Sets TZ to zone (unset for a null zone) until the object goes, then puts the old one back.
class LocalZone
{
public:
    explicit LocalZone(const QByteArray &zone) : previous_(qgetenv("TZ")), hadOne_(qEnvironmentVariableIsSet("TZ"))
    {
        set(zone, !zone.isNull());
    }
    ~LocalZone() { set(previous_, hadOne_); }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    static void set(const QByteArray &zone, bool present)
    {
        if (present)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    }

    QByteArray previous_;
    bool hadOne_;
};
