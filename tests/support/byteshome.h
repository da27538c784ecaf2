// Test helper: starting a program with a HOME whose bytes need not be UTF-8.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

#include <ftw.h>
#include <sys/stat.h>

// A name of a home directory in Latin-1, "café" with its é as the one byte 0xE9: not UTF-8, so
// every conversion of it to text and back loses that byte.
inline const QByteArray Latin1HomeName = QByteArrayLiteral("caf\xe9");

// Starts program with arguments and with HOME set to home, as the file system's bytes. A
// QProcess environment is text and cannot carry such bytes, so a shell sets HOME from octal
// escapes and then becomes the program (the process id stays the program's). The rest of the
// environment is process's own.
inline void startWithHome(QProcess &process, const QByteArray &home, const QString &program,
                          const QStringList &arguments)
{
    QString escaped;
    for (const char byte : home)
        escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"),
                              QStringLiteral("HOME=$(printf \"$1\"); export HOME; shift; exec \"$@\""),
                              QStringLiteral("sh"), escaped, program} +
                      arguments);
}

// Removes path and everything below it, by the file system's bytes, without following links.
inline void removeTree(const QByteArray &path)
{
    ::nftw(
        path.constData(), [](const char *entry, const struct stat *, int, struct FTW *) { return std::remove(entry); },
        16, FTW_DEPTH | FTW_PHYS);
}

// A fresh temporary directory, and in it a home directory of the given name (the file system's
// bytes; none for the temporary directory itself). Removed with all it holds at the end, by its
// bytes, which Qt's own removal cannot do for names that are not UTF-8.
class TemporaryHome
{
public:
    explicit TemporaryHome(const QByteArray &name = QByteArray())
        : path_(QFile::encodeName(root_.path()) + (name.isEmpty() ? QByteArray() : '/' + name))
    {
        if (!name.isEmpty() && ::mkdir(path_.constData(), 0700) != 0)
            path_.clear();
    }
    ~TemporaryHome()
    {
        if (path_ != QFile::encodeName(root_.path()))
            removeTree(path_);
    }
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    // The home directory; empty when it could not be made.
    const QByteArray &path() const { return path_; }
    // A file of name in the temporary directory, beside the home directory.
    QString besideHome(const QString &name) const { return root_.filePath(name); }

private:
    QTemporaryDir root_;
    QByteArray path_;
};
