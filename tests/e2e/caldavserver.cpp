// CalDavServer: Radicale started for one test run with its own configuration, users and storage, and curl for the
// requests a phone would make.
#include "caldavserver.h"

#include "stopprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Debian's own interpreter runs Radicale (a python3 earlier on PATH may lack its modules).
const QString Radicale = QStringLiteral("/usr/bin/radicale");

// Generous: a loaded machine may start Python slowly.
constexpr int StartTimeoutMs = 20000;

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
    // Port 0: the kernel gives the server a free port as it binds, and the log says which. (A
    // port looked up beforehand may be taken by anyone before the server binds it.)
    const QString config = QStringLiteral("[server]\nhosts = 127.0.0.1:0\n"
                                          "[auth]\ntype = htpasswd\nhtpasswd_filename = %1\n"
                                          "htpasswd_encryption = bcrypt\n"
                                          "[storage]\nfilesystem_folder = %2\n"
                                          "[rights]\ntype = owner_only\n"
                                          "[logging]\nlevel = info\n")
                               .arg(dir_.filePath(QStringLiteral("users")), dir_.filePath(QStringLiteral("storage")));
    QFile file(dir_.filePath(QStringLiteral("config")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        errorString_ = file.errorString();
        return false;
    }
    file.close();
    // Its log holds its requests and, once it has bound its socket, the address it took.
    const QString log = dir_.filePath(QStringLiteral("radicale.log"));
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(log);
    process_.start(Radicale, {QStringLiteral("--config"), file.fileName()});
    if (!process_.waitForStarted(10000)) {
        errorString_ = process_.errorString();
        return false;
    }
    // "ready" comes once it listens on every address it bound, each named before.
    static const QRegularExpression listening(QStringLiteral("Listening on '\\[127\\.0\\.0\\.1\\]:(\\d+)'"));
    const QDeadlineTimer deadline(StartTimeoutMs);
    for (;;) {
        QFile logFile(log);
        const QString said = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
        if (said.contains(QLatin1String("Radicale server ready"))) {
            const QRegularExpressionMatch match = listening.match(said);
            port_ = match.hasMatch() ? match.captured(1).toInt() : 0;
            if (port_ > 0)
                return true;
            errorString_ = QStringLiteral("Radicale named no port of 127.0.0.1; its log:\n%1").arg(said);
            return false;
        }
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            errorString_ = QStringLiteral("Radicale did not get ready; its log:\n%1").arg(said);
            return false;
        }
        process_.waitForFinished(50);
    }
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
