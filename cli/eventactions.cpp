// The command line's actions on the user's events: --export, --import and --agenda.
#include "cli/eventactions.h"

#include "agenda/agenda.h"
#include "cli/output.h"
#include "dates/clock.h"
#include "events/scheduler.h"
#include "icalendar/eventtransfer.h"
#include "store/eventfile.h"

#include <cstdio>

namespace {

int report(const TransferReport &report, FILE *summary)
{
    for (const QString &line : report.details)
        writeLine(stderr, QStringLiteral("velmorin: ") + line);
    writeLine(report.status == 0 ? summary : stderr,
              report.status == 0 ? report.summary : QStringLiteral("velmorin: ") + report.summary);
    return report.status;
}

} // namespace

int runExportAction(const QString &path)
{
    useProgramStore();
    const bool toStandardOutput = path == QLatin1String("-");
    return report(exportEventFile(path), toStandardOutput ? stderr : stdout);
}

int runImportAction(const QString &path)
{
    useProgramStore();
    return report(importEventFile(path), stdout);
}

int runAgendaAction(const QString &days)
{
    bool number = false;
    const int count = days.toInt(&number);
    if (!number || count < 1 || count > LongestAgenda) {
        writeLine(stderr, QStringLiteral("velmorin: --agenda takes a number of days from 1 to %1, not '%2'.")
                              .arg(LongestAgenda)
                              .arg(days));
        return 2;
    }
    useProgramStore();
    std::optional<std::vector<AgendaEntry>> agenda = std::vector<AgendaEntry>();
    ScanEnd end = ScanEnd::Whole;
    if (eventFileExists())
        agenda = storedAgenda(currentDateTime(), count, &end);
    if (!agenda) {
        writeLine(stderr, QStringLiteral("velmorin: ") + scanProblem(end));
        return 1;
    }
    if (agenda->empty())
        writeLine(stdout, nothingDueLine(count));
    for (const AgendaEntry &entry : *agenda)
        writeLine(stdout, agendaLine(entry));
    return 0;
}
