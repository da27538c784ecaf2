// The sync map: its file beside the event file, read strictly and written whole.
#include "sync/syncmap.h"

#include "store/durablefile.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray firstLine = "velmorin sync map 1";
// No map of a folder of a few hundred thousand items is larger.
constexpr qint64 largestMap = 256 * 1024 * 1024;

QByteArray stampText(const FileStamp &stamp)
{
    return QByteArray::number(stamp.modifiedNs) + ' ' + QByteArray::number(stamp.inode) + ' ' +
           QByteArray::number(stamp.size);
}

// Reads the fields of one line in order; every read fails once one did.
class Fields
{
public:
    explicit Fields(const QByteArray &line) : fields_(line.split(' ')) {}

    QByteArray text()
    {
        if (next_ >= fields_.size()) {
            ok_ = false;
            return {};
        }
        return fields_.at(next_++);
    }
    qint64 number()
    {
        bool ok = false;
        const qint64 value = text().toLongLong(&ok);
        ok_ = ok_ && ok;
        return value;
    }
    quint64 unsignedNumber(int base = 10)
    {
        bool ok = false;
        const quint64 value = text().toULongLong(&ok, base);
        ok_ = ok_ && ok;
        return value;
    }
    QByteArray name()
    {
        const QByteArray encoded = text();
        const QByteArray name = QByteArray::fromPercentEncoding(encoded);
        ok_ = ok_ && !name.isEmpty() && !name.contains('/') && name.toPercentEncoding() == encoded;
        return name;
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
    bool done() const { return ok_ && next_ == fields_.size(); }

private:
    QList<QByteArray> fields_;
    qsizetype next_ = 0;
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
    QString error;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largestMap) {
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

    QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.constFirst() != firstLine || !bytes.endsWith('\n')) {
        read.problem = QStringLiteral("it is not a sync map of this program");
        return read;
    }
    lines.removeLast(); // after the last line break
    SyncMap map;
    QSet<int> ids;
    QSet<QByteArray> names;
    bool folderSeen = false;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        Fields fields(lines.at(n));
        const QByteArray kind = fields.text();
        bool sound = false;
        if (kind == "folder" && !folderSeen) {
            map.folder = QByteArray::fromPercentEncoding(fields.text());
            map.folderStamp = fields.stamp();
            folderSeen = sound = fields.done() && !map.folder.isEmpty();
        } else if (kind == "event") {
            SyncEntry entry;
            entry.id = int(fields.number());
            entry.uid = fields.name();
            entry.fileName = fields.name();
            entry.recordPrint = fields.unsignedNumber(16);
            entry.stamp = fields.stamp();
            const QByteArray flag = fields.text();
            entry.apart = flag == "apart";
            sound = fields.done() && entry.id > 0 && (flag == "apart" || flag == "-") && !ids.contains(entry.id) &&
                    !names.contains(entry.fileName);
            ids.insert(entry.id);
            names.insert(entry.fileName);
            map.entries.push_back(entry);
        } else if (kind == "apart") {
            ApartItem item;
            item.fileName = fields.name();
            item.stamp = fields.stamp();
            sound = fields.done();
            map.apart.push_back(item);
        } else if (kind == "acknowledged") {
            Acknowledgement ack;
            ack.id = int(fields.number());
            ack.minutes = int(fields.number());
            ack.until = QDateTime::fromSecsSinceEpoch(fields.number(), Qt::UTC);
            sound = fields.done() && ack.id > 0;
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
    QByteArray text = firstLine + '\n';
    text += "folder " + map.folder.toPercentEncoding() + ' ' + stampText(map.folderStamp) + '\n';
    for (const SyncEntry &entry : map.entries) {
        text += "event " + QByteArray::number(entry.id) + ' ' + entry.uid.toPercentEncoding() + ' ' +
                entry.fileName.toPercentEncoding() + ' ' + QByteArray::number(entry.recordPrint, 16) + ' ' +
                stampText(entry.stamp) + (entry.apart ? " apart" : " -") + '\n';
    }
    for (const ApartItem &item : map.apart)
        text += "apart " + item.fileName.toPercentEncoding() + ' ' + stampText(item.stamp) + '\n';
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
