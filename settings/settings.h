// Settings: the program's own settings file beside the event file, and the values it holds.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The file is text, one setting a line as "key = value"; blank lines and lines that open with
// "#" are comments. The value runs to the end of its line (blanks around it dropped) and is kept
// as the file system's bytes, so a path that is not UTF-8 stays as it is. Keys this version does
// not know are kept as they stand, so an older copy does not drop what a newer one wrote.
struct Settings
{
    // "notifications = on|off": notices also go to the desktop's notification server.
    bool notifications = false;
    // "sync-folder = PATH": the folder kept in step with the event file; empty while sync is off.
    QByteArray syncFolder;
    // The other keys and values in the order the file held them.
    QList<QPair<QByteArray, QByteArray>> otherKeys;

    bool operator==(const Settings &other) const;
    bool operator!=(const Settings &other) const { return !(*this == other); }
};

// What reading the settings file found.
struct SettingsRead
{
    // The file's settings; the defaults when there is no file or it is not sound.
    Settings settings;
    // Empty when the file is sound or missing; else why it is not read, as a line to follow the
    // file's path ("line 3 is no setting"). The file is then left byte for byte as it is.
    QByteArray problem;
    bool exists = false;
};

// The settings file beside the event file storeFile: "settings" in the same directory.
QByteArray settingsPath(const QByteArray &storeFile);

// The settings file of the program: settingsPath() of eventFilePath(), so the store's directory
// must be set first (useProgramStore()).
QByteArray programSettingsPath();

// Reads the settings file at path (the file system's bytes). Never blocks on a FIFO, never
// follows a symbolic link, never reads more than a settings file can hold. Writes nothing.
SettingsRead readSettings(const QByteArray &path);

// readSettings(), with a line on standard error when the file is not sound ("... is not read;
// the defaults are used"); the defaults then.
Settings loadSettings(const QByteArray &path);

// The text a settings file holds for settings, a comment line first.
QByteArray settingsText(const Settings &settings);

// Changes the settings at path by change and writes them: the file is read again under a lock
// of its directory (so that two copies changing different settings at once both count), change
// is applied, and the file is replaced atomically with mode 0600. Nothing is written, and false
// comes back with the reason in error (a sentence naming the file), when the directory is one
// the program does not write to, the file there is not sound (it is left as it is for the user
// to correct or remove), a value cannot be kept in the file (a line break, a NUL, blanks at
// either end), or writing fails. A missing directory is made with mode 0700. true also when
// nothing changed (then nothing is written).
bool updateSettings(const QByteArray &path, const std::function<void(Settings &)> &change, QString *error);
