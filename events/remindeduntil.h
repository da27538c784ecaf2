// RemindedUntil: the small file beside the event store that says up to which moment every notice
// has been shown, so that a restart shows the notices missed meanwhile, and none twice.
#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The mark is a moment and the store keys of the notices due at exactly that moment that have been
// shown, a key once for each of its notices: every notice due before the moment, and every listed
// one due at it, counts as shown. Moments are milliseconds since the epoch, so neither daylight saving time nor the
// time zone moves them.
//
// A notice is written down before its box appears (see markShown()). A process killed between the
// two loses that one notice; the other order would show it twice after the restart, and no order
// can avoid both, since the box and the file are two separate effects.
//
// A change of the time zone to the west moves the mark later, to the same local time, so that the
// clock shows the notices already shown once more without showing them again: the mark then lies
// ahead of the clock, by the difference of the two zones' offsets from UTC (see moveTo()).
//
// The mark keeps the local offset from UTC at its moment, as the zone had it when the mark moved
// there, so that a start in another zone (a laptop shut in one and opened in another) can tell a
// change of the zone while the program was closed from a clock set back.
//
// The file holds four lines: "velmorin reminded-until 1", the moment in UTC as ISO 8601 with
// milliseconds, the keys separated by spaces (the line may be empty), and "zone offset +01:00",
// the offset at the mark as ISO 8601 gives it (seconds too, ":ss", where it has them). While a move
// west has the mark where it put it, the fourth line says so instead: "zone moved from +01:00 to
// +00:00", the offsets at the mark before and after the move. A file of three lines, written
// before the offset was kept, is read as reached in the zone of now. It is replaced as a whole: a
// temporary file beside it, fsync, rename, fsync of the directory; mode 0600.
class RemindedUntil
{
public:
    // Local offsets from UTC at the mark, in seconds, before and after changes of the time zone.
    struct ZoneMove
    {
        int fromOffsetSecs;
        int toOffsetSecs;

        bool operator==(const ZoneMove &other) const
        {
            return fromOffsetSecs == other.fromOffsetSecs && toOffsetSecs == other.toOffsetSecs;
        }
    };

    // The mark kept in path, the file system's bytes (a HOME that is not UTF-8 stays as it is);
    // nothing is read or written until load().
    explicit RemindedUntil(QByteArray path);

    // Reads the file. True when it held a mark, which is then known(); false when there is no
    // file, and false as well for contents that are damaged or foreign, which are reported on
    // standard error and left to be replaced by the next write. Never changes the file, but
    // removes the temporaries that writes cut short by a kill left beside it (not in a directory
    // the store does not write to); only for the running copy that holds the event file's guard.
    bool load();
    // True once a mark has been loaded, reached or shown.
    bool known() const { return known_; }
    // The moment of the mark; meaningful only when known().
    qint64 moment() const { return moment_; }
    // True when the notice of the stored event key due at due has been shown by this mark. One
    // event can have two notices due at one moment (a weekly event's notice a week ahead and the
    // one at the time of the occurrence before): alike says how many notices of key due at due the
    // caller has met before this one, and the mark must list key more often than that.
    bool covers(qint64 due, int key, int alike = 0) const;

    // Writes the notice of key due at due down as shown, before the caller shows it; true when
    // the file now says so. A notice covers() already leaves the mark as it is. A failed write is
    // reported on standard error (once until a write succeeds again) and the mark moves on in
    // memory, so the running program still shows nothing twice. alike as for covers().
    bool markShown(qint64 due, int key, int alike = 0);
    // Moves the mark in memory to moment, when that lies after it: every notice due before moment
    // has been handled. Writes nothing; save() does.
    void reach(qint64 moment);
    // Moves the mark in memory back to moment, listing no keys: for a mark that a clock far ahead
    // left, which would otherwise keep every notice up to it from ever being shown. Writes nothing.
    void setBack(qint64 moment);
    // Moves the mark in memory to moment, keeping the keys listed at it: the same notices, whose
    // moments a change of the time zone from the local offset fromOffsetSecs at the mark to
    // toOffsetSecs moved. A move west is kept as zoneMove() until the mark moves on; a move that
    // follows it counts from where the first one started, so that zoneMove() spans them all.
    // Writes nothing.
    void moveTo(qint64 moment, int fromOffsetSecs, int toOffsetSecs);
    // The changes of the time zone that moved the mark west to where it is; empty when none did.
    // Its toOffsetSecs is offsetSecs().
    const std::optional<ZoneMove> &zoneMove() const { return zoneMove_; }
    // The local offset from UTC at the mark, in seconds, as the time zone had it when the mark
    // moved there (by reach(), markShown(), setBack() or moveTo()); meaningful only when known().
    int offsetSecs() const { return offsetSecs_; }
    // Writes the mark when it differs from what the file was last known to hold; true when the
    // file holds the mark afterwards. Reports a failed write as markShown() does.
    bool save();

    // The path of the file.
    QByteArray path() const { return path_; }

private:
    bool write();

    QByteArray path_;
    bool known_ = false;
    qint64 moment_ = 0;
    QList<int> keysAtMoment_;
    int offsetSecs_ = 0;
    std::optional<ZoneMove> zoneMove_;
    // What the file holds, as far as this object knows: nothing before the first write or load.
    bool savedKnown_ = false;
    qint64 savedMoment_ = 0;
    QList<int> savedKeys_;
    int savedOffsetSecs_ = 0;
    std::optional<ZoneMove> savedZoneMove_;
    bool failureReported_ = false;
};

// The mark's file beside the event file storeFile: "reminded-until" in the same directory.
QByteArray remindedUntilPath(const QByteArray &storeFile);
