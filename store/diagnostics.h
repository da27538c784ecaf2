// The program's one channel to standard error, with a hook so tests can read it.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Every line the program writes to standard error goes through writeDiagnostic(), and every one
// begins with DiagnosticPrefix (writeDiagnosticLine() puts it there) except the texts that have
// always read exactly as they do: the store's error line (dbError), "Could not find record", the
// "Free List = " and "Max Used = " lines, the editor's selection complaint and Event::show()'s dump.
inline constexpr char DiagnosticPrefix[] = "velmorin: ";

// Writes text to standard error as it stands (the caller supplies any line break).
void writeDiagnostic(const QByteArray &text);

// Writes DiagnosticPrefix, line and a line break; a QString in the local encoding.
void writeDiagnosticLine(const QByteArray &line);
void writeDiagnosticLine(const QString &line);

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
