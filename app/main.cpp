// The program's entry point: the command line's actions run here without any window toolkit;
// a window comes from the module that holds the rest of the program, loaded only then, so that
// an action does not pay for loading the toolkit's widget and graphics libraries.
#include "cli/commandline.h"
#include "store/diagnostics.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

using WindowMain = int (*)(int argc, char *argv[]);

// The window module: beside the program in the build tree, in the library directory once
// installed, both found from where the program itself is.
QByteArrayList windowModuleCandidates()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    QByteArray directory(self, length);
    directory.truncate(directory.lastIndexOf('/') + 1);
    return {directory + "velmorin-window.so", directory + VELMORIN_WINDOW_MODULE_FROM_BINDIR "/velmorin-window.so"};
}

int runWindow(int argc, char *argv[])
{
    QByteArray failure;
    for (const QByteArray &path : windowModuleCandidates()) {
        if (::access(path.constData(), F_OK) != 0)
            continue;
        // Never closed: the window's code runs until the program ends.
        void *module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            failure = ::dlerror();
            break;
        }
        if (auto entry = reinterpret_cast<WindowMain>(::dlsym(module, "velmorinWindowMain")))
            return entry(argc, argv);
        failure = ::dlerror();
        break;
    }
    if (failure.isEmpty())
        failure = "velmorin-window.so is missing";
    writeDiagnosticLine("the window cannot be opened: " + failure);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Help, version, bad arguments and the actions end here, before any window toolkit starts.
    if (const std::optional<int> status = runCommandLine(argc, argv))
        return *status;
    return runWindow(argc, argv);
}
