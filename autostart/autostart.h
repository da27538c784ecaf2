// Start at login: the user's autostart entry, made from the program's desktop entry.
//
// An entry org.velmorin.Velmorin.desktop in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart) makes the desktop start the program at login. Nothing is written there
// unless enableAutostart() is called.
#pragma once

#include <QByteArray>
#include <QString>

// The path of the user's autostart entry. XDG_CONFIG_HOME counts when it is an absolute path;
// else $HOME/.config. Empty when neither gives an absolute directory.
QString autostartEntryPath();

// true when the user's autostart entry exists (a regular file, read through a link the user made
// and never waited on) and does not switch itself off (Hidden=true or
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group).
bool autostartEnabled();

// Writes the user's autostart entry, made from desktopEntryForAutostart(), atomically and with
// mode 0644 whatever the umask, making the missing folders with mode 0700. Whatever stands in the
// entry's place (a symbolic link too) is replaced, never written through. true on success; false with the reason in
// error.
bool enableAutostart(QString *error);

// Removes the user's autostart entry. true when it is gone afterwards (also when there was
// none); false with the reason in error.
bool disableAutostart(QString *error);

// The installed desktop entry the autostart entry is made from: the one beside the running
// program's installation (<prefix>/share/applications), else the first in $XDG_DATA_DIRS
// (default /usr/local/share:/usr/share). Empty when none is found.
QString installedDesktopEntryPath();

// The text of the autostart entry: the installed desktop entry with
// X-GNOME-Autostart-enabled=true (and no Hidden key) in its [Desktop Entry] group; where none
// is installed, the entry built into the program, starting the running program by its path.
QByteArray desktopEntryForAutostart();

// desktopEntry with X-GNOME-Autostart-enabled=true and without a Hidden key in its [Desktop
// Entry] group, and with Exec=exec there when exec is not empty. The other lines stay as they are.
QByteArray autostartEntryFrom(const QByteArray &desktopEntry, const QString &exec = QString());

// program as one argument of a desktop entry's Exec key: as it is when it needs no quoting,
// else in double quotes with ", `, $ and \ escaped; % doubled, and then \ doubled for the key's value.
QString execArgument(const QString &program);
