// libFuzzer entry point: arbitrary bytes read as an iCalendar file to import.
#include "fuzz/fuzzcases.h"
#include "fuzz/fuzzmain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    failOn(checkCalendarImport(fuzzInput(data, size)));
    return 0;
}
