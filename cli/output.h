// What the command line's actions write for the user.
#pragma once

#include <QString>

#include <cstdio>

// Writes text and a line end to stream (stdout or stderr) in the local encoding, at once.
void writeLine(FILE *stream, const QString &text);
