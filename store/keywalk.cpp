// The walk over the keys of the open file: its bound, the walk of dbNextKey() and the walk for ids.
#include "store/keywalk.h"

#include "store/diagnostics.h"
#include "store/storestate.h"

#include <algorithm>

#include <sys/stat.h>

using namespace storestate;

qint64 keyWalkBound(int fd)
{
    struct stat info;
    const qint64 size = ::fstat(fd, &info) == 0 ? info.st_size : 0;
    return size / 16 + 16;
}

bool KeyWalk::firstVisit(qint32 id)
{
    // Ids are small numbers as a rule: a bit each; damaged ones far out go in a set.
    if (id >= 0 && id < (1 << 22)) {
        const auto index = static_cast<std::size_t>(id);
        if (index >= near_.size())
            near_.resize(std::max(index + 1, near_.size() * 2), false);
        if (near_[index])
            return false;
        near_[index] = true;
        return true;
    }
    return far_.insert(id).second;
}

namespace {

// Says that the walk over the keys of className's file came back to a key, or went on past
// what the file can hold.
void reportCircle(const QString &className)
{
    writeDiagnosticLine(dbFilePath(className) + " is damaged: a walk over its keys comes back to a key it has met; " +
                        "the walk stops there" + RepairHint);
}

} // namespace

std::vector<qint32> storestate::walkedIds(const QString &className, bool &complete)
{
    GDBM_FILE file = state.file.get();
    std::vector<qint32> ids;
    KeyWalk walk(gdbm_fdesc(file));
    datum key = gdbm_firstkey(file);
    for (FetchedData data(key.dptr); data; data.reset(key.dptr)) {
        if (!walk.step() || (key.dsize == 4 && !walk.firstVisit(qFromLittleEndian<qint32>(data.get())))) {
            reportCircle(className);
            complete = false;
            return ids;
        }
        if (key.dsize == 4)
            ids.push_back(qFromLittleEndian<qint32>(data.get()));
        key = gdbm_nextkey(file, key);
    }
    complete = gdbm_errno == GDBM_ITEM_NOT_FOUND || gdbm_errno == GDBM_NO_ERROR;
    std::sort(ids.begin(), ids.end());
    return ids;
}

int dbNextKey(const QString &className, int previous)
{
    if (!dbOpen(className, DbReader)) {
        state.walkEnd = DbWalkEnd::Unreadable;
        return 0;
    }
    GDBM_FILE file = state.file.get();
    if (previous == 0 || !state.walk)
        state.walk.emplace(gdbm_fdesc(file));
    KeyWalk &walk = *state.walk;
    IdKey previousKey(previous);
    datum key = previous == 0 ? gdbm_firstkey(file) : gdbm_nextkey(file, previousKey.toDatum());
    FetchedData data(key.dptr);
    // The bookkeeping records are the only keys that are not 4 bytes long.
    bool circles = !walk.step();
    while (data && key.dsize != 4 && !circles) {
        key = gdbm_nextkey(file, key);
        data.reset(key.dptr);
        circles = !walk.step();
    }
    if (data && !circles)
        circles = !walk.firstVisit(qFromLittleEndian<qint32>(data.get()));
    if (circles) {
        reportCircle(className);
        state.walkEnd = DbWalkEnd::Broken;
        return 0;
    }
    if (!data) {
        // The end of the keys is GDBM's "not found"; anything else is a file that cannot be
        // read on, which must not pass for an empty or finished one without a word.
        state.walkEnd = DbWalkEnd::Done;
        if (gdbm_errno != GDBM_ITEM_NOT_FOUND && gdbm_errno != GDBM_NO_ERROR) {
            state.walkEnd = DbWalkEnd::Unreadable;
            dbError(QByteArrayLiteral("dbNextKey"), looksDamaged(gdbm_errno) ? RepairHint : "");
        }
        return 0;
    }
    return qFromLittleEndian<qint32>(data.get());
}

DbWalkEnd dbWalkEnd()
{
    return state.walkEnd;
}
