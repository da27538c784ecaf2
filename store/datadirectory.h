// The data directory: where the store keeps the event file, derived from HOME.
#pragma once

#include <QString>

// The data directory for the value of HOME: home followed directly by "/.velmorin",
// nothing added or removed ("" gives "/.velmorin", "/home/ann/" gives "/home/ann//.velmorin");
// an empty string when HOME is unset (home null), so the store works in the current directory.
QString dataDirectory(const char *home);
