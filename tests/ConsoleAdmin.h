// The admin database a console test runs on: an SQLite file of the test's
// own or the PostgreSQL test database, stored in the settings store as the
// console stores it, with its tables rebuilt.
#pragma once

#include "HVCommon.h"
#include "TestAdminLocation.h"
#include "UDM_BM.h"
#include "admin/AdminSetup.h"

#include <QtTest>

// Stores Location, rebuilds its tables and connects DM.
inline void SetUpTestAdmin(const TAdminLocation& Location, TDM_BM& DM) {
    const THVCommon hv;
    const TAdminSetup setup(hv);
    setup.Rebuild(Location, TAdminSetup::DefaultOwner(Location.Type));
    setup.Save(Location, TAdminSetup::DefaultOwner(Location.Type));
    DM.DataModuleCreate();
    QVERIFY(DM.IsConnected());
}
