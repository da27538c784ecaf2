// What the command line's actions write for the user.
#include "cli/output.h"

#include "store/diagnostics.h"

#include <cstdio>

void writeLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void writeReportLine(const QString &line, bool failed)
{
    if (failed)
        writeDiagnosticLine(line);
    else
        writeLine(QString::fromLatin1(DiagnosticPrefix) + line);
}
