// libFuzzer entry point: arbitrary bytes as the whole event file, read by the month index and
// by a main window's scheduling, then saved into.
#include "fuzz/fuzzcases.h"
#include "fuzz/fuzzmain.h"

#include <QApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Held for the whole run and never destroyed: the calendars and main windows need it, and
    // the fuzzer ends the process from wherever it stands.
    static QApplication *application = new QApplication(*argc, *argv);
    Q_UNUSED(application);
    prepareStoreChecks(runDirectory().path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    failOn(checkStoreFile(fuzzInput(data, size)));
    return 0;
}
