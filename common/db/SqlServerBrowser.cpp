#include "SqlServerBrowser.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <cerrno>
#include <memory>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Message types of the browser protocol.
constexpr unsigned char kUnicastInstance = 0x04;
constexpr unsigned char kServerResponse = 0x05;

int fail(QString* error, const QString& text) {
    if (error) *error = text;
    return 0;
}

struct TSocket {
    int fd = -1;
    ~TSocket() {
        if (fd >= 0) ::close(fd);
    }
};

// The "tcp" value of the record of Instance in a response:
// "ServerName;H;InstanceName;I;IsClustered;No;Version;V;tcp;1433;;".
QString tcpPort(const QByteArray& response, const QString& instance) {
    const QStringList fields = QString::fromLatin1(response).split(u';');
    bool ours = false;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString& key = fields.at(i);
        if (key.isEmpty()) {  // ";;" ends a record
            ours = false;
            --i;
            continue;
        }
        if (key.compare(QLatin1String("InstanceName"), Qt::CaseInsensitive) == 0)
            ours = fields.at(i + 1).compare(instance, Qt::CaseInsensitive) == 0;
        else if (ours && key.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0)
            return fields.at(i + 1);
    }
    return {};
}

// Sends Request to one address of the service and waits for its answer until
// Deadline: 0 with the answer, else the error (ETIMEDOUT when none came).
// Connected, so that only that address's answer arrives and one without the
// service says so at once.
int ask(const addrinfo& address, const QByteArray& request, const QDeadlineTimer& deadline, QByteArray& answer) {
    TSocket s;
    s.fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (s.fd < 0 || ::connect(s.fd, address.ai_addr, address.ai_addrlen) != 0 ||
        ::send(s.fd, request.constData(), size_t(request.size()), 0) != request.size())
        return errno;
    for (;;) {
        pollfd p{s.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return ETIMEDOUT;
        if (ready < 0) return errno;
        char buffer[65536];
        const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n < 3 || uchar(buffer[0]) != kServerResponse) continue;  // not an answer
        answer = QByteArray(buffer + 3, qsizetype(n - 3));
        return 0;
    }
}

} // namespace

namespace {

// Asks the service on Host (every address it resolves to, until one answers)
// with Request: 0 with the answer, else the error.
int askHost(const QString& Host, int Port, const QByteArray& Request, const QDeadlineTimer& Deadline,
            QByteArray& Answer, QString* Error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray port = QByteArray::number(Port);
    if (::getaddrinfo(Host.toUtf8().constData(), port.constData(), &hints, &found) != 0 || !found) {
        fail(Error, QStringLiteral("The server %1 is not known.").arg(Host));
        return EHOSTUNREACH;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    int why = EHOSTUNREACH;
    // "localhost" may name ::1 before 127.0.0.1: an address without the
    // service refuses at once and the next one is asked.
    for (const addrinfo* a = found; a && why != 0 && why != ETIMEDOUT; a = a->ai_next)
        why = ask(*a, Request, Deadline, Answer);
    return why;
}

// Message type of the request for every instance of one host.
constexpr unsigned char kUnicastAll = 0x03;

} // namespace

int SqlServerInstancePort(const QString& Host, const QString& Instance, int TimeoutSeconds, QString* Error) {
    const int seconds = TimeoutSeconds > 0 ? TimeoutSeconds : 15;
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    QByteArray request(1, char(kUnicastInstance));
    request += Instance.toLocal8Bit() + '\0';
    QByteArray answer;
    QString unknown;
    const int why = askHost(Host, SqlServerBrowserPort, request, deadline, answer, &unknown);
    if (!unknown.isEmpty()) return fail(Error, unknown);
    if (why == ETIMEDOUT)
        return fail(Error, QStringLiteral("The browser service of %1 (UDP %2) gave no port for the instance %3 "
                                          "within the login timeout of %4 s.")
                               .arg(Host)
                               .arg(SqlServerBrowserPort)
                               .arg(Instance)
                               .arg(seconds));
    if (why != 0)
        return fail(Error, QStringLiteral("The browser service of %1 (UDP %2) does not answer: %3")
                               .arg(Host)
                               .arg(SqlServerBrowserPort)
                               .arg(qt_error_string(why)));
    bool ok = false;
    const int tcp = tcpPort(answer, Instance).toInt(&ok);
    if (ok && tcp > 0 && tcp <= 65535) return tcp;
    return fail(Error, QStringLiteral("The instance %1\\%2 takes no TCP connections.").arg(Host, Instance));
}

QStringList SqlServerInstances(const QString& Host, int Port, int TimeoutMs, QString* Error) {
    const QDeadlineTimer deadline(qMax(TimeoutMs, 1));
    QByteArray answer;
    QString unknown;
    const int why = askHost(Host, Port, QByteArray(1, char(kUnicastAll)), deadline, answer, &unknown);
    if (why != 0) {
        fail(Error, !unknown.isEmpty() ? unknown
                    : why == ETIMEDOUT
                        ? QStringLiteral("The browser service of %1 (UDP %2) did not answer in time.").arg(Host).arg(Port)
                        : QStringLiteral("The browser service of %1 (UDP %2) does not answer: %3")
                              .arg(Host)
                              .arg(Port)
                              .arg(qt_error_string(why)));
        return {};
    }
    // Records "ServerName;H;InstanceName;I;...;;": the default instance is
    // reached by the server's name alone.
    QStringList names;
    QString server, instance;
    const QStringList fields = QString::fromLatin1(answer).split(u';');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& key = fields.at(i);
        if (key.isEmpty()) {
            if (!server.isEmpty())
                names << (instance.isEmpty() || instance.compare(QLatin1String("MSSQLSERVER"), Qt::CaseInsensitive) == 0
                              ? server
                              : server + u'\\' + instance);
            server.clear();
            instance.clear();
            continue;
        }
        const QString value = fields.value(++i);
        if (key.compare(QLatin1String("ServerName"), Qt::CaseInsensitive) == 0) server = value;
        else if (key.compare(QLatin1String("InstanceName"), Qt::CaseInsensitive) == 0) instance = value;
    }
    return names;
}
