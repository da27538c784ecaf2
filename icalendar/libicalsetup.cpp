// The process-wide settings libical needs before this program calls it.
#include "icalendar/libicalsetup.h"

#include <libical/ical.h>

void prepareLibical()
{
    // A foreign file must never end the program, whatever libical thinks of it.
    icalerror_set_errors_are_fatal(0);
}
