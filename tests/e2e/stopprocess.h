// Stopping a server a test started: SIGTERM, then SIGKILL if it does not end in time.
#pragma once

#include <QProcess>

// Ends process, if it runs, and waits up to five seconds for each signal.
void stopProcess(QProcess &process);
