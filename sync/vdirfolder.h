// The sync folder on disk: its items, their stamps, and writes that land whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

// What a file's stat says of its content: a change of the content changes one of them (a write
// in place the modification time and mostly the size, a replacement the inode).
struct FileStamp
{
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    qint64 size = -1;

    bool operator==(const FileStamp &other) const
    {
        return modifiedNs == other.modifiedNs && inode == other.inode && size == other.size;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// name cut to at most most bytes, never inside a UTF-8 character: a name derived from an item's
// name (another program's may take all of NAME_MAX) must fit NAME_MAX itself.
QByteArray cutName(const QByteArray &name, qsizetype most);

// The largest item the program reads, in bytes; a bigger one is no single event.
constexpr qint64 LargestItem = 1024 * 1024;

// The stamp of the folder itself (a file added, removed or renamed into it changes it); none
// when it cannot be read.
std::optional<FileStamp> folderStamp(const QByteArray &folder);

// The items of the folder by file name: the regular files whose names end in ".ics" and do not
// begin with a dot. Temporary files (".tmp") and everything else are left out. None, with errno
// set, when the folder cannot be read.
std::optional<std::unordered_map<QByteArray, FileStamp>> listItems(const QByteArray &folder);

// The bytes of the item, read without following a symbolic link or waiting on a FIFO; none when
// it cannot be read or is larger than LargestItem (why, in error).
std::optional<QByteArray> readItem(const QByteArray &path, QString *error);

// Files written into one folder as a batch: each first to a temporary "<name>.XXXXXX.tmp"
// made fresh in the folder with mode 0600, then all of them flushed to disk at once, renamed into
// place and the folder flushed. Every file is then either its old self or wholly new.
class FolderWrites
{
public:
    explicit FolderWrites(QByteArray folder) : folder_(std::move(folder)) {}
    FolderWrites(const FolderWrites &) = delete;
    FolderWrites &operator=(const FolderWrites &) = delete;
    // Removes the temporaries of a batch not committed.
    ~FolderWrites();

    // Writes bytes to a temporary for name. False, with error set, when it could not be written.
    bool add(const QByteArray &name, const QByteArray &bytes, QString *error);
    // Flushes, renames every temporary into place and flushes the folder. The stamps of the
    // files written, by name; none, with error set, on a failure (files renamed before it stay).
    std::optional<std::map<QByteArray, FileStamp>> commit(QString *error);
    bool empty() const { return pending_.empty(); }

private:
    struct Pending
    {
        QByteArray name;
        QByteArray temporary;
        FileStamp stamp;
    };
    // Puts every temporary on disk; false, with error set, when that failed.
    bool flushTemporaries(int dirFd, QString *error) const;

    QByteArray folder_;
    std::vector<Pending> pending_;
};

// Makes dir and its missing parents with mode 0700. False, with error set, when it cannot.
bool makePrivateDirectory(const QByteArray &dir, QString *error);
