// Opening a named connection as the daemon does, and "conn test": how long
// the connect took, the server's version, or why it failed.
#pragma once

#include "db/DbError.h"

#include <QString>

class THVCommon;
class TDbConnection;
struct TConnectionRecord;

namespace ConnectionCheck {

// Opens Connection on a record of HV_DBList (plain LinkStr and DefDB) by its
// DBType, as the daemon does. Attempted is false for a type that no
// connection is made for; the failure is left on the connection.
bool OpenRecord(const THVCommon& Common, TDbConnection& Connection, const QString& DBType, const QString& LinkStr,
                const QString& RealType, const QString& DefDB, bool& Attempted);

struct TResult {
    bool Ok = false;
    qint64 Milliseconds = 0;
    QString ServerVersion;  // empty when the server did not say
    TDbErrorInfo Error;
};

// Connects with the record, asks the server's version and closes again.
TResult Test(const THVCommon& Common, const TConnectionRecord& Record);

} // namespace ConnectionCheck
