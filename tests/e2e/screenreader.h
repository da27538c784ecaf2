// A screen reader's view of the running program: the AT-SPI client atspiclient.py, run against
// a private session bus, reads the program's accessibility tree and presses its objects.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class SessionBus;

// One object of the program's accessibility tree as the client reports it.
struct AccessibleNode
{
    int depth = 0;
    QString role; // AT-SPI's role name: "push button", "spin button", "dialog"
    QString name;
    QString description;
    QString value; // the value interface's current value, empty without one
    QStringList actions;
    bool focused = false;
};

class ScreenReader
{
public:
    // A client of bus, which must outlive it.
    explicit ScreenReader(const SessionBus &bus);

    // Every object of the program's tree, depth first; empty, with the reason in
    // errorString(), when the program cannot be read.
    QList<AccessibleNode> tree();
    // Does the "Press" action of the first object named name, waiting at most timeoutMs for it
    // to appear. false, with the reason in errorString(), when it does not.
    bool press(const QString &name, int timeoutMs = 15000);
    // Waits at most timeoutMs for an object named name to appear in the tree.
    bool waitFor(const QString &name, int timeoutMs = 15000);
    QString errorString() const { return errorString_; }

private:
    // Runs the client with arguments; its standard output, or a null array when it failed.
    QByteArray run(const QStringList &arguments, int timeoutMs);

    const SessionBus &bus_;
    QString errorString_;
};

// The first node of nodes named name, or null.
const AccessibleNode *findNode(const QList<AccessibleNode> &nodes, const QString &name);
