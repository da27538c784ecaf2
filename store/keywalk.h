// KeyWalk: what one walk over the keys of a GDBM file has met, so that every walk ends.
#pragma once

#include <QtGlobal>

#include <set>
#include <vector>

// The most keys a walk over the GDBM file open as fd can meet before it must have gone round.
// Every record takes a bucket element of 24 bytes in the file besides its key and value, so a
// walk of more than one key per 16 bytes (half as much again, and 16 for a file too short to
// tell) comes back to keys it has met.
qint64 keyWalkBound(int fd);

// A damaged file in which a key stands twice leads the walk back to it, and could lead it round
// in a circle for ever. A walk stops at an id it has given already, or after more keys than the
// file has room for (keyWalkBound()), and the file is then reported as damaged.
class KeyWalk
{
public:
    // A walk from the first key of the GDBM file open as fd.
    explicit KeyWalk(int fd) : bound_(keyWalkBound(fd)) {}

    // Counts a step to the next key; false once there have been more than the file can hold.
    bool step() { return ++steps_ <= bound_; }
    // Notes that the walk gives id; false when it gave it before.
    bool firstVisit(qint32 id);

private:
    std::vector<bool> near_;
    std::set<qint32> far_;
    qint64 steps_ = 0;
    qint64 bound_ = 0;
};
