// Limits and paths shared by the end-to-end tests.
#pragma once

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QTest>

// Bounds of every wait; generous, since a loaded CI machine may start Qt slowly.
constexpr int WindowTimeoutMs = 20000;
constexpr int ExitTimeoutMs = 10000;

// Where a test puts a screenshot: the build tree's artefacts folder (the working directory when
// the build gives none).
inline QString artefactPath(const QString &fileName)
{
#ifdef VELMORIN_E2E_ARTEFACTS
    return QDir(QStringLiteral(VELMORIN_E2E_ARTEFACTS)).filePath(fileName);
#else
    return QDir::current().filePath(fileName);
#endif
}

// The current data row's tag as a part of a file name: runs of other characters become one '-'.
inline QString dataTagInFileName()
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]+"));
    return QString::fromLatin1(QTest::currentDataTag()).replace(unsafe, QStringLiteral("-"));
}
