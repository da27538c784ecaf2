// libFuzzer entry point: arbitrary bytes decoded as one stored event.
#include "fuzz/fuzzcases.h"
#include "fuzz/fuzzmain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    failOn(checkEventRecord(fuzzInput(data, size)));
    return 0;
}
