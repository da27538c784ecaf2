// libFuzzer entry point: arbitrary bytes as the sync map beside the event file, read and written
// again.
#include "fuzz/fuzzcases.h"
#include "fuzz/fuzzmain.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    prepareStoreChecks(runDirectory().path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    failOn(checkSyncMap(fuzzInput(data, size)));
    return 0;
}
