// Owning handles for libical's objects, so that every early return frees them.
#pragma once

#include <libical/ical.h>

#include <cstdlib>
#include <memory>

struct IcalComponentFree
{
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
// A component that belongs to nobody else (not added to a parent).
using IcalComponentPtr = std::unique_ptr<icalcomponent, IcalComponentFree>;

struct IcalStringFree
{
    void operator()(char *text) const { std::free(text); }
};
// A string that libical handed out with the "_r" functions, which the caller frees.
using IcalStringPtr = std::unique_ptr<char, IcalStringFree>;
