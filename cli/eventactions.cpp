// The command line's actions on the user's events: --export, --import and --agenda.
#include "cli/eventactions.h"

#include "agenda/agenda.h"
#include "cli/output.h"
#include "dates/clock.h"
#include "events/scheduler.h"
#include "icalendar/eventtransfer.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "sync/syncmapuids.h"

namespace {

// The summary of a success goes to standard output unless the events themselves went there.
int report(const TransferReport &report, bool eventsOnStandardOutput)
{
    // The details go to standard error whatever the status, so they never mix with a summary or a
    // calendar on standard output.
    for (const QString &line : report.details)
        writeDiagnosticLine(line);
    if (report.status == 0 && !eventsOnStandardOutput)
        writeLine(report.summary);
    else
        writeDiagnosticLine(report.summary);
    return report.status;
}

} // namespace

int runExportAction(const QString &path)
{
    useProgramStore();
    // For "-" the calendar itself is on standard output, so the summary is sent to standard error
    // and a redirected calendar holds nothing but events.
    return report(exportEventFile(path, syncMapUids()), path == QLatin1String("-"));
}

int runImportAction(const QString &path)
{
    useProgramStore();
    return report(importEventFile(path), false);
}

int runAgendaAction(const QString &days)
{
    bool number = false;
    const int count = days.toInt(&number);
    // toInt() clears number for text such as "abc", "3.5" or an empty string. The range is checked
    // before the store is set up, so a bad value ends the action without reading any event.
    if (!number || count < 1 || count > LongestAgenda) {
        writeDiagnosticLine(
            QStringLiteral("--agenda takes a number of days from 1 to %1, not '%2'.").arg(LongestAgenda).arg(days));
        return 2;
    }
    useProgramStore();
    // Starts as an empty list, not as nullopt, so that a missing event file means nothing is due
    // and gives status 0. Only storedAgenda() can make it nullopt, and end then tells the reason.
    std::optional<std::vector<AgendaEntry>> agenda = std::vector<AgendaEntry>();
    ScanEnd end = ScanEnd::Whole;
    if (eventFileExists())
        agenda = storedAgenda(currentDateTime(), count, &end);
    if (!agenda) {
        writeDiagnosticLine(scanProblem(end));
        return 1;
    }
    // An empty agenda still prints one line; the loop below then has nothing to add.
    if (agenda->empty())
        writeLine(nothingDueLine(count));
    for (const AgendaEntry &entry : *agenda)
        writeLine(agendaLine(entry));
    return 0;
}
