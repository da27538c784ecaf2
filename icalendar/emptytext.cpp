// Empty values of text properties: telling libical's reports of them from damage.
#include "icalendar/emptytext.h"

#include <QByteArray>

#include <vector>

namespace {

// The name in libical's report of a property without a value; empty for any other report.
QByteArray emptyPropertyName(const QByteArray &text)
{
    static const QByteArray Before = "No value for ";
    static const QByteArray After = " property. Removing entire property:";
    if (!text.startsWith(Before) || !text.endsWith(After) || text.size() <= Before.size() + After.size())
        return {};
    return text.sliced(Before.size(), text.size() - Before.size() - After.size());
}

} // namespace

bool isEmptyTextError(icalproperty *error)
{
    icalparameter *type = icalproperty_get_first_parameter(error, ICAL_XLICERRORTYPE_PARAMETER);
    if (!type || icalparameter_get_xlicerrortype(type) != ICAL_XLICERRORTYPE_VALUEPARSEERROR)
        return false;
    const char *text = icalproperty_get_xlicerror(error);
    const QByteArray name = emptyPropertyName(QByteArray(text ? text : ""));
    if (name.isEmpty())
        return false;
    const icalproperty_kind kind = icalproperty_string_to_kind(name.constData());
    switch (kind) {
    case ICAL_X_PROPERTY:
        // libical names every X- property "X" here, and keeps the value of one as the text it
        // is written as (an empty X-WR-CALDESC on a calendar of the web).
        return true;
    case ICAL_UID_PROPERTY:
    case ICAL_TZID_PROPERTY:
    case ICAL_RELATEDTO_PROPERTY:
        // Texts by their kind, but they name something: without a value they name nothing.
        return false;
    default:
        return kind != ICAL_NO_PROPERTY && icalproperty_kind_to_value_kind(kind) == ICAL_TEXT_VALUE;
    }
}

void removeEmptyTextErrors(icalcomponent *component)
{
    std::vector<icalproperty *> empty;
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        if (isEmptyTextError(p))
            empty.push_back(p);
    }
    for (icalproperty *p : empty) {
        icalcomponent_remove_property(component, p);
        icalproperty_free(p);
    }
    for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        removeEmptyTextErrors(c);
}
