// The admin database a console test runs on: an SQLite file of the test's
// own or the PostgreSQL test database, stored in the settings store as the
// console stores it, with its tables rebuilt.
#pragma once

#include "HVCommon.h"
#include "UDM_BM.h"
#include "admin/AdminSetup.h"

#include <QtTest>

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

// Stores Location, rebuilds its tables and connects DM.
inline void SetUpTestAdmin(const TAdminLocation& Location, TDM_BM& DM) {
    const THVCommon hv;
    const TAdminSetup setup(hv);
    setup.Rebuild(Location, TAdminSetup::DefaultOwner(Location.Type));
    setup.Save(Location, TAdminSetup::DefaultOwner(Location.Type));
    DM.DataModuleCreate();
    QVERIFY(DM.IsConnected());
}
