// The sync map: its file beside the event file, read strictly line by line and written whole.
#include "sync/syncmap.h"

#include "store/durablefile.h"

#include <QFile>

#include <algorithm>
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

namespace {

// A map's file is read a page or more at a time.
constexpr qsizetype ReadSize = 4096;

// The lines of an open file one at a time, each a view into a buffer that holds the line being
// read and the rest of the last read: a map of 100,000 entries is 15 MB.
class LineReader
{
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line that ends in '\n', without it, valid until the next call; false at the end of
    // the file or on a read error.
    bool next(QByteArrayView *line)
    {
        for (;;) {
            const char *begin = buffer_.constData();
            if (const void *newline = std::memchr(begin + scanned_, '\n', std::size_t(end_ - scanned_))) {
                const qsizetype at = static_cast<const char *>(newline) - begin;
                *line = QByteArrayView(begin + start_, at - start_);
                start_ = scanned_ = at + 1;
                return true;
            }
            scanned_ = end_;
            if (ended_ || !readMore())
                return false;
        }
    }
    // At the end: bytes followed the last '\n'.
    bool cutShort() const { return start_ < end_; }
    // The errno of a read that failed, else 0.
    int error() const { return error_; }

private:
    bool readMore()
    {
        // Room for a read behind the bytes not yet handed on: the start of a line read so far
        // moves to the buffer's front, and a line longer than the buffer makes it twice as long.
        if (buffer_.size() - end_ < ReadSize && start_ > 0) {
            std::memmove(buffer_.data(), buffer_.constData() + start_, std::size_t(end_ - start_));
            end_ -= start_;
            scanned_ -= start_;
            start_ = 0;
        }
        if (buffer_.size() - end_ < ReadSize)
            buffer_.resize(std::max(2 * buffer_.size(), end_ + ReadSize));
        ssize_t got = 0;
        do
            got = ::read(fd_, buffer_.data() + end_, std::size_t(buffer_.size() - end_));
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            ended_ = true;
            error_ = got < 0 ? errno : 0;
            return false;
        }
        end_ += got;
        return true;
    }

    int fd_;
    QByteArray buffer_;
    qsizetype start_ = 0;
    qsizetype scanned_ = 0;
    qsizetype end_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

// Hands on the lines of the map open at fd; the problem as walkSyncMap says it.
QString walkLines(int fd, SyncMapWalker &walker)
{
    const QString foreign = QStringLiteral("it is not a sync map of this program");
    LineReader lines(fd);
    QByteArrayView line;
    if (!lines.next(&line) || line != FirstLine)
        return lines.error() != 0 ? QString::fromLocal8Bit(std::strerror(lines.error())) : foreign;
    std::unordered_set<int> ids;
    std::unordered_set<QByteArray> names;
    bool folderSeen = false;
    QString damage;
    for (qsizetype n = 2; lines.next(&line); ++n) {
        // After a damaged line the rest is only read through: a file cut short is no map at all.
        if (!damage.isEmpty())
            continue;
        Fields fields(line);
        const QByteArrayView kind = fields.text();
        bool sound = false;
        if (kind == "folder" && !folderSeen) {
            const QByteArray folder = QByteArray::fromPercentEncoding(fields.text().toByteArray());
            const FileStamp stamp = fields.stamp();
            folderSeen = sound = fields.finished() && !folder.isEmpty();
            if (sound)
                walker.folder(folder, stamp);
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
            if (sound)
                walker.entry(std::move(entry));
        } else if (kind == "apart") {
            ApartItem item;
            item.fileName = fields.itemName();
            item.stamp = fields.stamp();
            sound = fields.finished();
            if (sound)
                walker.apart(std::move(item));
        } else if (kind == "held") {
            HeldEvent held;
            held.id = fields.integer();
            held.recordPrint = fields.unsignedNumber(16);
            sound = fields.finished() && held.id > 0;
            if (sound)
                walker.held(held);
        } else if (kind == "acknowledged") {
            Acknowledgement ack;
            ack.id = fields.integer();
            ack.minutes = fields.integer();
            ack.until = QDateTime::fromSecsSinceEpoch(fields.number(), Qt::UTC);
            sound = fields.finished() && ack.id > 0;
            if (sound)
                walker.acknowledged(ack);
        }
        if (!sound)
            damage = QStringLiteral("line %1 is damaged").arg(n);
    }
    if (lines.error() != 0)
        return QString::fromLocal8Bit(std::strerror(lines.error()));
    if (lines.cutShort())
        return foreign;
    if (!damage.isEmpty())
        return damage;
    return folderSeen ? QString() : QStringLiteral("it names no folder");
}

// Every line of a map, for the pass.
class WholeMap final : public SyncMapWalker
{
public:
    void folder(const QByteArray &folder, const FileStamp &stamp) override
    {
        map.folder = folder;
        map.folderStamp = stamp;
    }
    void entry(SyncEntry &&entry) override { map.entries.push_back(std::move(entry)); }
    void apart(ApartItem &&item) override { map.apart.push_back(std::move(item)); }
    void held(const HeldEvent &held) override { map.held.push_back(held); }
    void acknowledged(const Acknowledgement &ack) override { map.acknowledgements.push_back(ack); }

    SyncMap map;
};

} // namespace

QString walkSyncMap(const QByteArray &path, SyncMapWalker &walker)
{
    if (::access(path.constData(), F_OK) != 0 && errno == ENOENT)
        return QString();
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > LargestMap) {
        const QString problem =
            fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("it is no map file");
        if (fd >= 0)
            ::close(fd);
        return problem;
    }
    const QString problem = walkLines(fd, walker);
    ::close(fd);
    return problem;
}

SyncMapRead readSyncMap(const QByteArray &path)
{
    WholeMap whole;
    SyncMapRead read;
    read.problem = walkSyncMap(path, whole);
    if (read.problem.isEmpty())
        read.map = std::move(whole.map);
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
