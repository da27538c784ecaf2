// The sync map: its file beside the event file, read strictly and written whole.
#include "sync/syncmap.h"

#include "store/durablefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray FirstLine = "velmorin sync map 1";
// No map of a folder of a few hundred thousand items is larger.
constexpr qint64 LargestMap = 256 * 1024 * 1024;

QByteArray stampText(const FileStamp &stamp)
{
    return QByteArray::number(stamp.modifiedNs) + ' ' + QByteArray::number(stamp.inode) + ' ' +
           QByteArray::number(stamp.size);
}

// Reads the fields of one line in order; every read fails once one did. A map of 10,000 events is
// read at every pass, so the fields are views into the line, not copies.
class Fields
{
public:
    explicit Fields(QByteArrayView line) : rest_(line) {}

    QByteArrayView text()
    {
        if (done_) {
            ok_ = false;
            return {};
        }
        const qsizetype blank = rest_.indexOf(' ');
        const QByteArrayView field = blank < 0 ? rest_ : rest_.first(blank);
        done_ = blank < 0;
        rest_ = blank < 0 ? QByteArrayView() : rest_.sliced(blank + 1);
        return field;
    }
    qint64 number()
    {
        bool ok = false;
        const qint64 value = text().toLongLong(&ok);
        ok_ = ok_ && ok;
        return value;
    }
    // An id or a count of minutes: a number beyond an int is damage, not another id.
    int integer()
    {
        const qint64 value = number();
        ok_ = ok_ && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
        return int(value);
    }
    quint64 unsignedNumber(int base = 10)
    {
        bool ok = false;
        const quint64 value = text().toULongLong(&ok, base);
        ok_ = ok_ && ok;
        return value;
    }
    // A UID: any text but an empty one. Another program's may hold a slash ("https://...").
    QByteArray uid()
    {
        const QByteArray uid = decoded();
        ok_ = ok_ && !uid.isEmpty() && !uid.contains('\0');
        return uid;
    }
    // The name of an item of the folder, as the folder's listing gives them: the pass opens,
    // replaces and removes the file of that name, so a damaged map must not name another file.
    QByteArray itemName()
    {
        const QByteArray name = decoded();
        ok_ = ok_ && name.endsWith(".ics") && !name.startsWith('.') && !name.contains('/') && !name.contains('\0');
        return name;
    }
    // Texts are written percent-encoded, so a sound field holds no blank or control.
    QByteArray decoded()
    {
        const QByteArrayView encoded = text();
        return encoded.contains('%') ? QByteArray::fromPercentEncoding(encoded.toByteArray()) : encoded.toByteArray();
    }
    FileStamp stamp()
    {
        FileStamp stamp;
        stamp.modifiedNs = number();
        stamp.inode = unsignedNumber();
        stamp.size = number();
        return stamp;
    }
    // True when every field was read and none is left over.
    bool finished() const { return ok_ && done_; }

private:
    QByteArrayView rest_;
    bool done_ = false;
    bool ok_ = true;
};

} // namespace

QByteArray syncMapPath(const QByteArray &storeFile)
{
    const qsizetype slash = storeFile.lastIndexOf('/');
    return (slash >= 0 ? storeFile.left(slash + 1) : QByteArray()) + "sync-map";
}

SyncMapRead readSyncMap(const QByteArray &path)
{
    SyncMapRead read;
    if (::access(path.constData(), F_OK) != 0 && errno == ENOENT)
        return read;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > LargestMap) {
        read.problem = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("it is no map file");
        if (fd >= 0)
            ::close(fd);
        return read;
    }
    QFile file;
    QByteArray bytes;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = file.readAll();
    else
        ::close(fd);

    if (!bytes.startsWith(FirstLine + '\n') || !bytes.endsWith('\n')) {
        read.problem = QStringLiteral("it is not a sync map of this program");
        return read;
    }
    SyncMap map;
    std::unordered_set<int> ids;
    std::unordered_set<QByteArray> names;
    bool folderSeen = false;
    qsizetype start = FirstLine.size() + 1;
    for (qsizetype n = 1; start < bytes.size(); ++n) {
        const qsizetype end = bytes.indexOf('\n', start);
        Fields fields(QByteArrayView(bytes).sliced(start, end - start));
        start = end + 1;
        const QByteArrayView kind = fields.text();
        bool sound = false;
        if (kind == "folder" && !folderSeen) {
            map.folder = QByteArray::fromPercentEncoding(fields.text().toByteArray());
            map.folderStamp = fields.stamp();
            folderSeen = sound = fields.finished() && !map.folder.isEmpty();
        } else if (kind == "event") {
            SyncEntry entry;
            entry.id = fields.integer();
            entry.uid = fields.uid();
            entry.fileName = fields.itemName();
            entry.recordPrint = fields.unsignedNumber(16);
            entry.stamp = fields.stamp();
            const QByteArrayView flag = fields.text();
            entry.apart = flag == "apart";
            sound = fields.finished() && entry.id > 0 && (flag == "apart" || flag == "-") &&
                    ids.insert(entry.id).second && names.insert(entry.fileName).second;
            map.entries.push_back(entry);
        } else if (kind == "apart") {
            ApartItem item;
            item.fileName = fields.itemName();
            item.stamp = fields.stamp();
            sound = fields.finished();
            map.apart.push_back(item);
        } else if (kind == "held") {
            HeldEvent held;
            held.id = fields.integer();
            held.recordPrint = fields.unsignedNumber(16);
            sound = fields.finished() && held.id > 0;
            map.held.push_back(held);
        } else if (kind == "acknowledged") {
            Acknowledgement ack;
            ack.id = fields.integer();
            ack.minutes = fields.integer();
            ack.until = QDateTime::fromSecsSinceEpoch(fields.number(), Qt::UTC);
            sound = fields.finished() && ack.id > 0;
            map.acknowledgements.push_back(ack);
        }
        if (!sound) {
            read.problem = QStringLiteral("line %1 is damaged").arg(n + 1);
            return read;
        }
    }
    if (!folderSeen) {
        read.problem = QStringLiteral("it names no folder");
        return read;
    }
    read.map = std::move(map);
    return read;
}

QByteArray syncMapText(const SyncMap &map)
{
    QByteArray text = FirstLine + '\n';
    text += "folder " + map.folder.toPercentEncoding() + ' ' + stampText(map.folderStamp) + '\n';
    for (const SyncEntry &entry : map.entries) {
        text += "event " + QByteArray::number(entry.id) + ' ' + entry.uid.toPercentEncoding() + ' ' +
                entry.fileName.toPercentEncoding() + ' ' + QByteArray::number(entry.recordPrint, 16) + ' ' +
                stampText(entry.stamp) + (entry.apart ? " apart" : " -") + '\n';
    }
    for (const ApartItem &item : map.apart)
        text += "apart " + item.fileName.toPercentEncoding() + ' ' + stampText(item.stamp) + '\n';
    for (const HeldEvent &held : map.held)
        text += "held " + QByteArray::number(held.id) + ' ' + QByteArray::number(held.recordPrint, 16) + '\n';
    for (const Acknowledgement &ack : map.acknowledgements) {
        text += "acknowledged " + QByteArray::number(ack.id) + ' ' + QByteArray::number(ack.minutes) + ' ' +
                QByteArray::number(ack.until.toSecsSinceEpoch()) + '\n';
    }
    return text;
}

bool writeSyncMap(const QByteArray &path, const SyncMap &map, QString *error)
{
    const char *step = "";
    if (replaceFileDurably(path, syncMapText(map), 0600, &step))
        return true;
    *error = QStringLiteral("cannot %1 %2: %3")
                 .arg(QLatin1String(step), QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}
