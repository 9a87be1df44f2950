/*
 * Finds the servers a user can pick: each host entry is parsed for an optional port and asked for
 * its SQL Server instances, and every instance name is added once. When nothing answers, this
 * computer's name is used instead. The configured ODBC data sources are then appended. The
 * anonymous helpers turn "(local)" into the host name and keep the list free of duplicates.
 */
#include "ServerSearch.h"

#include "SqlServerBrowser.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <sql.h>
#include <sqlext.h>

namespace {

const QString kLocal = QStringLiteral("(local)");

QString localName(const QString& Name) {
    // On host PC1, "(local)" becomes PC1 and "(LOCAL)\SQL1" becomes PC1\SQL1; the prefix is
    // matched without regard to case.
    if (Name.compare(kLocal, Qt::CaseInsensitive) == 0) return QSysInfo::machineHostName();
    if (Name.startsWith(kLocal + u'\\', Qt::CaseInsensitive))
        return QSysInfo::machineHostName() + Name.mid(kLocal.size());
    return Name;
}

void addOnce(QList<TFoundServer>& Found, const TFoundServer& Server) {
    // The check compares name, type and real type together and is linear; the list keeps the order
    // in which entries were first seen.
    if (!Found.contains(Server)) Found << Server;
}

}  // namespace

namespace ServerSearch {

QString DefaultHosts() { return kLocal; }

QList<TFoundServer> Search(const QString& Hosts, int TimeoutMs, QStringList* Failures) {
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    QList<TFoundServer> found;
    for (const QString& entry : Hosts.split(separators, Qt::SkipEmptyParts)) {
        QString host = entry;
        int port = SqlServerBrowserPort;
        const qsizetype colon = entry.lastIndexOf(u':');
        // A trailing port is split off only when there is exactly one colon, not in first place,
        // and no "]", so "db1:1500" asks db1 on port 1500. A port that is not a number or lies
        // outside 1 to 65535 keeps the whole entry as the host, with the browser port.
        if (colon > 0 && !entry.contains(u']') && entry.count(u':') == 1) {
            bool ok = false;
            const int p = entry.mid(colon + 1).toInt(&ok);
            if (ok && p > 0 && p <= 65535) {
                host = entry.left(colon);
                port = p;
            }
        }
        // The browser is asked on localhost, while the names it returns still pass through
        // localName.
        if (host.compare(kLocal, Qt::CaseInsensitive) == 0) host = QStringLiteral("localhost");
        QString error;
        const QStringList names = SqlServerInstances(host, port, TimeoutMs, &error);
        if (!error.isEmpty() && Failures) *Failures << error;
        for (const QString& name : names) addOnce(found, {localName(name), QStringLiteral("SQL Server"), {}});
    }
    if (found.isEmpty()) found << TFoundServer{QSysInfo::machineHostName(), QStringLiteral("SQL Server"), {}};
    // Data sources come after the instances, and addOnce drops any that equal an entry already
    // listed.
    for (const TFoundServer& dsn : OdbcDataSources()) addOnce(found, dsn);
    return found;
}

QString RealTypeOfDriver(const QString& Driver) {
    // PostgreSQL, SQLite and Oracle are tested in that order before SQL Server, and FreeTDS
    // drivers count as SQL Server.
    for (const char* kind : {"PostgreSQL", "SQLite", "Oracle"})
        if (Driver.contains(QLatin1String(kind), Qt::CaseInsensitive)) return QLatin1String(kind);
    if (Driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
        Driver.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
        return QStringLiteral("SQL Server");
    return Driver;
}

QList<TFoundServer> OdbcDataSources() {
    QList<TFoundServer> names;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return names;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[512];
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    // The loop fetches first, then next, until a call no longer succeeds, which includes the end
    // of the list. Names and descriptions are read as UTF-8, and the description gives the real
    // type.
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN r = SQLDataSources(env, direction, name, sizeof name, &nameLength, description,
                                           sizeof description, &descriptionLength);
        if (!SQL_SUCCEEDED(r)) break;
        names << TFoundServer{QString::fromUtf8(reinterpret_cast<const char*>(name)), QStringLiteral("odbc"),
                              RealTypeOfDriver(QString::fromUtf8(reinterpret_cast<const char*>(description)))};
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return names;
}

}  // namespace ServerSearch
