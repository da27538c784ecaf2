// What the command line's actions write for the user.
#pragma once

#include <QString>

// Writes text and a line end to standard output in the local encoding, at once. What goes to
// standard error goes through writeDiagnosticLine() (store/diagnostics.h).
void writeLine(const QString &text);

// Writes one line of a report after the program's "velmorin: ": to standard error when the report
// tells of a failure, else to standard output.
void writeReportLine(const QString &line, bool failed);
