/*
 * Opens a connection from a stored record according to its type, and for "conn test" it times the
 * open and asks the server for its version. OpenRecord picks one of THVCommon's Connect methods by
 * DBType and reports through Attempted whether any type matched. Test builds its TResult from
 * that: on failure it takes the driver's first error, and on success it runs the dialect's version
 * query.
 */
#include "ConnectionCheck.h"

#include "AdminSchema.h"
#include "ConnectionRecords.h"
#include "HVCommon.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QElapsedTimer>

namespace ConnectionCheck {

bool OpenRecord(const THVCommon& Common, TDbConnection& Connection, const QString& DBType, const QString& LinkStr,
                const QString& RealType, const QString& DefDB, bool& Attempted) {
    using namespace AdminSchema::DBTypes;
    // Set before the dispatch so that each matched branch reports an attempt; only the
    // fall-through at the end resets it.
    Attempted = true;
    if (DBType == SqlServer) return Common.ConnectSqlServer(Connection, LinkStr, DefDB);
    if (DBType == Odbc) return Common.ConnectOdbc(Connection, LinkStr, RealType, DefDB);
    if (DBType == PostgreSql) return Common.ConnectPostgreSql(Connection, LinkStr, DefDB);
    if (DBType == Sqlite) return Common.ConnectSqlite(Connection, LinkStr, DefDB);
    Attempted = false;
    return false;
}

TResult Test(const THVCommon& Common, const TConnectionRecord& Record) {
    TResult r;
    TDbConnection connection;
    QElapsedTimer timer;
    timer.start();
    bool attempted = false;
    r.Ok = OpenRecord(Common, connection, Record.DBType, Record.LinkStr, Record.DBRealType, Record.DefDB, attempted);
    // The time covers only the open, not the version query, and it is taken even when the open
    // fails.
    r.Milliseconds = timer.elapsed();
    // An unknown type gets its own message, because no driver was asked and the connection holds
    // no error.
    if (!attempted) {
        r.Error = {QStringLiteral("-1"), QStringLiteral("\"%1\" is no connection type (SQL Server, odbc, PostgreSQL "
                                                        "or SQLite).")
                                             .arg(Record.DBType)};
        return r;
    }
    if (!r.Ok) {
        r.Error = connection.FirstError();
        // A failed open with an empty first error still yields an error numbered -1, so a failure
        // is never reported without a reason.
        if (r.Error.IsEmpty()) r.Error = {QStringLiteral("-1"), QStringLiteral("The driver reported no error.")};
        return r;
    }
    const QString sql = SqlDialect::ForConnection(Record.DBType, Record.DBRealType)->ServerVersionSql();
    // A dialect without a version query leaves ServerVersion empty while Ok stays true.
    if (sql.isEmpty()) return r;
    try {
        TDbQuery q(&connection);
        q.SetSql(sql);
        q.Open();
        // The query's column must be named v; simplified() collapses runs of whitespace and line
        // breaks into single spaces.
        if (!q.Eof()) r.ServerVersion = q.FieldAsString(QStringLiteral("v")).simplified();
    } catch (const TDbError&) {
        // The connection works; only its version is unknown.
    }
    return r;
}

} // namespace ConnectionCheck
