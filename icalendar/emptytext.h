// Empty values of text properties, which libical reads as errors.
#pragma once

#include <libical/ical.h>

// Whether error, an X-LIC-ERROR that libical's reader put in place of a property, stands for an
// empty value of a text property (a DESCRIPTION, LOCATION or X- line with nothing after the colon).
// Such a value is an empty text, not damage: libical drops the property and reports "No value
// for DESCRIPTION property", and the component reads as one without it. Every other error (a
// bad date, a malformed line, an empty value of a date, a rule or an identifier) is damage.
bool isEmptyTextError(icalproperty *error);

// Removes from component and the components in it the X-LIC-ERROR properties that stand for
// empty texts, so that a component written back holds none of them.
void removeEmptyTextErrors(icalcomponent *component);
