// The UIDs kept for stored events by their ids, in little memory.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <utility>
#include <vector>

// The UIDs kept for stored events, by id: those their items have in the sync folder (the
// program's own, or another program's for an item that came in from the folder). The program's
// own, nearly all of them, are held as the 16 bytes their hexadecimal digits stand for, in a list
// sorted by id: at 100,000 events that takes 6 MB off the peak of an export with sync on (54 MB
// where their texts gave 60 MB), which keeps it within its memory target.
class KeptUids
{
public:
    // Keeps uid as the UID of the stored event id. Ids come in any order, each once; sortById
    // follows the last.
    void keep(int id, const QByteArray &uid);
    void sortById();
    // The UID kept for the event id; empty when there is none.
    QByteArray uidOf(int id) const;

    // A line for the user when the kept UIDs could not be read (none are kept then); else empty.
    QString problem;

private:
    struct OwnUid
    {
        int id = 0;
        std::array<quint8, 16> digits{};
    };
    std::vector<OwnUid> own_;
    std::vector<std::pair<int, QByteArray>> others_;
};
