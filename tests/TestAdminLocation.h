// Where a test's admin database is: an SQLite file of the test's own or a
// database of the PostgreSQL test server.
#pragma once

#include "admin/AdminSetup.h"

// Kind "sqlite" is the file SqliteFile; any other the database PgDatabase
// of the test server.
inline TAdminLocation TestAdminLocation(const QString& Kind, const QString& SqliteFile, const QString& PgDatabase) {
    TAdminLocation l;
    if (Kind == QLatin1String("sqlite")) {
        l.Type = QStringLiteral("SQLite");
        l.Database = SqliteFile;
        return l;
    }
    l.Type = QStringLiteral("PostgreSQL");
    l.Server = qEnvironmentVariable("HALVARD_TEST_PG_HOST") + u',' + qEnvironmentVariable("HALVARD_TEST_PG_PORT");
    l.Database = PgDatabase;
    l.User = qEnvironmentVariable("HALVARD_TEST_PG_USER");
    l.Password = qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD");
    return l;
}
