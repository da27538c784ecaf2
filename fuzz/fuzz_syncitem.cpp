// libFuzzer entry point: arbitrary bytes as the one item of a sync folder, synced with an empty
// event file, edited here and synced again.
#include "fuzz/fuzzcases.h"
#include "fuzz/fuzzmain.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    prepareStoreChecks(runDirectory().path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    failOn(checkSyncItem(fuzzInput(data, size)));
    return 0;
}
