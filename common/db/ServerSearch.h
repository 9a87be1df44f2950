// The servers a user may connect to by name: the SQL Server instances whose
// browser service answers on the hosts asked, and the ODBC data sources
// configured on this machine (user and system odbc.ini).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TFoundServer {
    QString Name;
    QString Type;      // the connection type: "SQL Server" or "odbc"
    QString RealType;  // odbc: the kind of database its driver speaks to

    bool operator==(const TFoundServer&) const = default;
};

namespace ServerSearch {

// The browser hosts asked when none are set.
QString DefaultHosts();
// Hosts: "host" or "host:port" entries separated by blanks, commas or
// semicolons; "(local)" is this computer. Each host is waited for at most
// TimeoutMs. "(local)" among the names found becomes this computer's name,
// and when no instance answers, this computer's name stands for them. The
// data sources follow. Hosts that do not answer are listed in Failures.
QList<TFoundServer> Search(const QString& Hosts, int TimeoutMs, QStringList* Failures = nullptr);

// The configured ODBC data sources, user and system, in the order the
// driver manager gives them.
QList<TFoundServer> OdbcDataSources();
// The kind of database an ODBC driver's name speaks to ("PostgreSQL",
// "SQLite", "SQL Server", "Oracle"); the name itself when it is none of them.
QString RealTypeOfDriver(const QString& Driver);

}  // namespace ServerSearch
