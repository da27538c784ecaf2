// The program's one channel to standard error, and the capture that tests put in its place.
#include "store/diagnostics.h"

#include <cstdio>
#include <utility>

namespace {

// Empty while nothing captures: then every line goes to standard error.
std::function<void(const QByteArray &)> &diagnosticSink()
{
    static std::function<void(const QByteArray &)> sink;
    return sink;
}

} // namespace

void writeDiagnostic(const QByteArray &text)
{
    if (diagnosticSink()) {
        diagnosticSink()(text);
        return;
    }
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    // A line must be visible at once, also when standard error is redirected to a file.
    std::fflush(stderr);
}

void writeDiagnosticLine(const QByteArray &line)
{
    // One write: a line never reaches standard error in pieces.
    writeDiagnostic(DiagnosticPrefix + line + '\n');
}

void writeDiagnosticLine(const QString &line)
{
    writeDiagnosticLine(line.toLocal8Bit());
}

DiagnosticCapture::DiagnosticCapture()
    : previous_(std::exchange(diagnosticSink(), [this](const QByteArray &text) { text_.append(text); }))
{
}

DiagnosticCapture::~DiagnosticCapture()
{
    // Captures nest: the outer one gets the channel back.
    diagnosticSink() = std::move(previous_);
}
