// The data directory: where the store keeps the event file, derived from HOME.
#pragma once

#include <QByteArray>

// The data directory for the value of HOME: home followed directly by "/.velmorin",
// nothing added or removed ("" gives "/.velmorin", "/home/ann/" gives "/home/ann//.velmorin"),
// as file-system bytes, which need not be UTF-8; empty when HOME is unset (home null), so the
// store works in the current directory.
QByteArray dataDirectory(const char *home);
