// The program's one channel to standard error, with a hook so tests can read it.
#pragma once

#include <QByteArray>

#include <functional>

// Writes text to standard error as it stands (the caller supplies any line break).
void writeDiagnostic(const QByteArray &text);

// Sends every diagnostic to sink instead of standard error while the object lives.
class DiagnosticCapture
{
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture &) = delete;
    DiagnosticCapture &operator=(const DiagnosticCapture &) = delete;

    // Everything written since construction.
    const QByteArray &text() const { return text_; }

private:
    QByteArray text_;
    std::function<void(const QByteArray &)> previous_;
};
