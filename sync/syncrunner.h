// SyncRunner: when the running program makes its sync passes, and the acknowledgements they bring.
#pragma once

#include "sync/syncmap.h"
#include "sync/vdirfolder.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <vector>

// Passes happen at start, within a second after each change the program makes to the store, and
// at a minute tick when the sync folder's own stamp changed (an item added, removed or replaced,
// as vdirsyncer does) or the setting did: a quiet minute costs two stat calls. A change a pass
// brings into the event file reaches the reminders through the file's watch at the next tick.
class SyncRunner : public QObject
{
    Q_OBJECT
public:
    explicit SyncRunner(QObject *parent = nullptr);
    // Makes the pass still owed (a change or a dismissal of the last second).
    ~SyncRunner() override;

    // A pass now when sync is on.
    void passNow();
    // The program changed the event file: a pass within a second.
    void storeChanged();
    // The minute tick: a pass when the setting or the folder changed since the last one.
    void minuteTick();
    // The notice of minutes before the stored event id was dismissed at moment: the next pass
    // (within a second) writes it into the event's item as ACKNOWLEDGED.
    void dismissed(int id, int minutes, const QDateTime &moment);
    // Whether the folder says that the notice of minutes before the stored event id, due at due,
    // was dismissed already (on any machine).
    bool acknowledged(int id, int minutes, const QDateTime &due) const;

private:
    void runPass();
    // Reads the setting again when its file changed; true when the folder it names changed.
    bool readSetting();

    QTimer soon_;
    QByteArray folder_;
    FileStamp settingsStamp_;
    bool settingsRead_ = false;
    FileStamp folderStamp_;
    std::vector<Acknowledgement> dismissals_;
    std::vector<Acknowledgement> acknowledgements_;
};
