// Test helper: a forked child of the test whose files cannot grow past a limit, as on a full disk.
#pragma once

#include "store/diagnostics.h"

#include <QByteArray>

#include <functional>

#include <csignal>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// How the child ended and what it told the parent.
struct ChildOutcome
{
    bool exited = false; // false when it was killed or crashed
    int exitCode = -1;
    QByteArray said;
};

// What the child's body is given to tell the parent something.
using TellParent = std::function<void(const QByteArray &)>;

// Forks a child whose files may grow to limit bytes at most (no limit when limit is negative);
// SIGXFSZ is ignored there, so that a write past the limit fails as on a full disk instead of
// ending the child. The child runs body with its diagnostics captured and exits with what body
// returns. whileRunning, when given, gets the child's pid before the parent waits for it (to
// kill it at some point, say).
inline ChildOutcome runSizeLimitedChild(qint64 limit, const std::function<int(const TellParent &tell)> &body,
                                        const std::function<void(pid_t)> &whileRunning = {})
{
    ChildOutcome outcome;
    int channel[2];
    if (::pipe(channel) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        if (limit >= 0) {
            const rlimit fileSize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                ::_exit(120);
        }
        const DiagnosticCapture quiet;
        const TellParent tell = [&](const QByteArray &text) {
            if (::write(channel[1], text.constData(), static_cast<size_t>(text.size())) != text.size())
                ::_exit(121);
        };
        ::_exit(body(tell));
    }
    ::close(channel[1]);
    if (whileRunning)
        whileRunning(child);
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.said.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    }
    return outcome;
}
