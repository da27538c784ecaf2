// What every fuzz entry point shares: failing loudly on a check that did not hold, and a
// temporary store directory for the whole run.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The input as a byte array that does not copy it; valid while libFuzzer's buffer is.
inline QByteArray fuzzInput(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Stops the run with the failed check's text, so that libFuzzer keeps the input.
inline void failOn(const QString &failure)
{
    if (failure.isEmpty())
        return;
    std::fprintf(stderr, "check failed: %s\n", failure.toLocal8Bit().constData());
    std::abort();
}

// The store directory of the run, removed when the process ends normally.
inline QTemporaryDir &runDirectory()
{
    static QTemporaryDir directory;
    if (!directory.isValid())
        failOn(QStringLiteral("no temporary directory"));
    return directory;
}
