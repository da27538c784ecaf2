// The UIDs the sync map keeps for stored events, for the export.
#include "sync/syncmapuids.h"

#include "store/eventfile.h"
#include "sync/syncmap.h"

#include <QFile>

namespace {

// Keeps the UID of each entry of a map and nothing else of it.
class EntryUids final : public SyncMapWalker
{
public:
    explicit EntryUids(KeptUids *uids) : uids_(uids) {}

    void folder(const QByteArray &, const FileStamp &) override {}
    void entry(SyncEntry &&entry) override { uids_->keep(entry.id, entry.uid); }
    void apart(ApartItem &&) override {}
    void held(const HeldEvent &) override {}
    void acknowledged(const Acknowledgement &) override {}

private:
    KeptUids *uids_;
};

} // namespace

KeptUids syncMapUids()
{
    const QByteArray path = syncMapPath(eventFilePath());
    KeptUids uids;
    EntryUids entries(&uids);
    const QString problem = walkSyncMap(path, entries);
    if (!problem.isEmpty()) {
        KeptUids none;
        none.problem = QStringLiteral("the sync map %1 is not used (%2): events are exported with UIDs that may "
                                      "differ from those of their items in the sync folder")
                           .arg(QFile::decodeName(path), problem);
        return none;
    }
    uids.sortById();
    return uids;
}
