// CalDavServer: Radicale started for one test run with its own configuration, users and storage, and curl for the
// requests a phone would make.
#include "caldavserver.h"

#include "stopprocess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Debian's own interpreter runs Radicale (a python3 earlier on PATH may lack its modules).
const QString Radicale = QStringLiteral("/usr/bin/radicale");

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port of 127.0.0.1 that nothing listens on now, as the kernel hands one out.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

CalDavServer::~CalDavServer()
{
    stop();
}

void CalDavServer::stop()
{
    stopProcess(process_);
}

bool CalDavServer::start()
{
    if (!QFile::exists(Radicale)) {
        errorString_ = QStringLiteral("%1 is missing (Debian package radicale)").arg(Radicale);
        return false;
    }
    QProcess htpasswd;
    htpasswd.start(QStringLiteral("htpasswd"), {QStringLiteral("-c"), QStringLiteral("-b"), QStringLiteral("-B"),
                                                dir_.filePath(QStringLiteral("users")), user(), password()});
    if (!htpasswd.waitForFinished(20000) || htpasswd.exitCode() != 0) {
        errorString_ = QStringLiteral("htpasswd (Debian package apache2-utils) failed: %1")
                           .arg(QString::fromLocal8Bit(htpasswd.readAllStandardError()));
        return false;
    }
    port_ = freePort();
    const QString config = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                          "[auth]\ntype = htpasswd\nhtpasswd_filename = %2\n"
                                          "htpasswd_encryption = bcrypt\n"
                                          "[storage]\nfilesystem_folder = %3\n"
                                          "[rights]\ntype = owner_only\n"
                                          "[logging]\nlevel = warning\n")
                               .arg(port_)
                               .arg(dir_.filePath(QStringLiteral("users")), dir_.filePath(QStringLiteral("storage")));
    QFile file(dir_.filePath(QStringLiteral("config")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        errorString_ = file.errorString();
        return false;
    }
    file.close();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(Radicale, {QStringLiteral("--config"), file.fileName()});
    if (!process_.waitForStarted(10000)) {
        errorString_ = process_.errorString();
        return false;
    }
    // Waits for the port to take connections, not for a fixed time.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (answers(port_))
            return true;
        if (process_.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    errorString_ = QStringLiteral("Radicale does not answer on port %1").arg(port_);
    return false;
}

QString CalDavServer::calendarUrl(const QString &name) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2/%3/").arg(port_).arg(user(), name);
}

bool CalDavServer::makeCalendar(const QString &name)
{
    const int status = request(QStringLiteral("MKCALENDAR"), calendarUrl(name));
    if (status == 201)
        return true;
    errorString_ = QStringLiteral("MKCALENDAR %1 answered %2").arg(name).arg(status);
    return false;
}

int CalDavServer::request(const QString &method, const QString &url, QByteArray *body, const QByteArray &upload)
{
    QStringList arguments = {QStringLiteral("-s"),
                             QStringLiteral("-u"),
                             user() + QLatin1Char(':') + password(),
                             QStringLiteral("-X"),
                             method,
                             QStringLiteral("-w"),
                             QStringLiteral("\n%{http_code}")};
    if (!upload.isEmpty())
        arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: text/calendar; charset=utf-8")
                  << QStringLiteral("--data-binary") << QStringLiteral("@-");
    if (method == QLatin1String("PROPFIND"))
        arguments << QStringLiteral("-H") << QStringLiteral("Depth: 1");
    arguments << url;
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    curl.write(upload);
    curl.closeWriteChannel();
    if (!curl.waitForFinished(20000))
        return -1;
    QByteArray out = curl.readAllStandardOutput();
    const qsizetype lastLine = out.lastIndexOf('\n');
    const int status = out.mid(lastLine + 1).toInt();
    if (body)
        *body = out.left(lastLine);
    return status;
}

QStringList CalDavServer::itemNames(const QString &name)
{
    QByteArray body;
    request(QStringLiteral("PROPFIND"), calendarUrl(name), &body);
    QStringList names;
    static const QRegularExpression href(QStringLiteral("<[A-Za-z]*:?href>[^<]*/([^/<]+\\.ics)</"));
    for (auto match = href.globalMatch(QString::fromUtf8(body)); match.hasNext();)
        names << QUrl::fromPercentEncoding(match.next().captured(1).toUtf8());
    names.sort();
    return names;
}
