// libFuzzer entry point: arbitrary free list and highest id in a sound event file, followed by
// saves and deletes.
#include "fuzz/fuzzcases.h"
#include "fuzz/fuzzmain.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    prepareStoreChecks(runDirectory().path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    failOn(checkBookkeeping(fuzzInput(data, size)));
    return 0;
}
