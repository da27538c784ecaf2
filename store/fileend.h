// A check on an event file before GDBM is let write to it.
#pragma once

// Whether the GDBM file open as fd is shorter than its header says. GDBM opens such a file for
// writing by filling it with zeros up to that end, which a damaged header can put gigabytes
// or exabytes away. A file GDBM has closed ends exactly where its header says. False for a
// file whose header is not one GDBM writes on this machine: GDBM judges those itself.
bool endsBeforeItsHeaderSays(int fd);

// Whether the file open as fd starts as a GDBM file of any format or byte order does (or is
// empty): a file that does not is no damaged event file but someone else's.
bool startsAsGdbmFile(int fd);
