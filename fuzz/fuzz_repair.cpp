// libFuzzer entry point: arbitrary bytes as the event file, repaired in the run's directory.
#include "fuzz/fuzzcases.h"
#include "fuzz/fuzzmain.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    prepareStoreChecks(runDirectory().path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    failOn(checkRepair(fuzzInput(data, size)));
    return 0;
}
