// A named connection as the parts an administrator types (server, database,
// user, password), and the stored record they make. The console's
// connection list editor and "halvard conn set" build records here, so both
// store the same connection string for the same parts.
#pragma once

#include "ConnectionRecords.h"

#include <QString>
#include <QStringList>

struct TConnectionParts {
    QString Type;      // "SQL Server", "odbc", "PostgreSQL" or "SQLite"
    QString Server;    // SQL Server instance, PostgreSQL "host[,port]", ODBC data source
    QString Database;  // database name; ODBC: default directory; SQLite: the file
    QString User, Password;
    QString RealType;  // odbc: the database behind the data source
    QString TdsVersion, Encrypt; // SQL Server: protocol version and encryption, when set
    QString Version = QStringLiteral("10g");

    // The types a connection may have, in the order the editor offers them.
    static QStringList Types();
    // The real type stored for Type when none is typed (odbc: "Oracle").
    static QString DefaultRealType(const QString& Type);

    // The record to store; raises TAdminError naming the missing part (the
    // server or data source, an SQLite file) or an unknown type. An SQLite
    // file typed relative to the current folder is stored absolute.
    TConnectionRecord ToRecord(int RecType, const QString& Name) const;
    // The parts of a stored record, so that saving them again stores the
    // same connection string.
    static TConnectionParts FromRecord(const TConnectionRecord& Record);
};
