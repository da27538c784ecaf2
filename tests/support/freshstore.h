// Test helper: an empty event store of its own in a temporary directory, for one test, and the ids it holds.
#pragma once

#include "store/eventfile.h"
#include "store/store.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// A temporary directory that the store is pointed at, holding a new, empty event file. The
// directory goes with the object; the store's state is the test's to reset.
class FreshStore
{
public:
    // Resets the store and sets its directory to the temporary directory or, when subdirectory
    // is given, to that directory below it, made by the store; then creates the event file.
    // false when any step fails, each failure reported to the running test.
    [[nodiscard]] bool open(const QString &subdirectory = QString())
    {
        if (!QTest::qVerify(dir_.isValid(), "dir.isValid()", "", __FILE__, __LINE__))
            return false;
        dataDirectory_ = subdirectory.isEmpty() ? dir_.path() : dir_.filePath(subdirectory);
        dbResetForTests();
        if (!QTest::qCompare(dbSetDirectory(dataDirectory_), 0, "dbSetDirectory(dataDirectory)", "0", __FILE__,
                             __LINE__))
            return false;
        if (!subdirectory.isEmpty() &&
            !QTest::qCompare(dbMakeDirectory(), 0, "dbMakeDirectory()", "0", __FILE__, __LINE__))
            return false;
        return QTest::qCompare(dbCreate(EventClass), 1, "dbCreate(EventClass)", "1", __FILE__, __LINE__);
    }

    // The temporary directory itself.
    QString root() const { return dir_.path(); }
    // The store's directory, which holds the event file.
    QString dataDirectory() const { return dataDirectory_; }

private:
    QTemporaryDir dir_;
    QString dataDirectory_;
};

// The ids of the stored events in the file's order, as the store's own scan gives them; the
// event file is closed afterwards.
inline QList<int> storedIds()
{
    QList<int> ids;
    for (int id = dbNextKey(EventClass, 0); id != 0; id = dbNextKey(EventClass, id))
        ids << id;
    dbClose(EventClass);
    return ids;
}
