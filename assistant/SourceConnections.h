// The assistant's two source connections, local (ADOConL) and remote
// (ADOConR), opened from the connection records of the admin database or
// from a server, user and password typed in; the one opened last is current.
#pragma once

#include "admin/ConnectionRecords.h"
#include "db/DbConnection.h"

#include <QString>
#include <QStringList>

class THVCommon;

enum class TSide { Local, Remote };

class TSourceConnections {
public:
    explicit TSourceConnections(const THVCommon& Common) : common_(Common) {}

    TDbConnection& Connection(TSide Side) { return Side == TSide::Local ? ADOConL_ : ADOConR_; }
    // The connection opened last; nullptr when the last attempt failed.
    TDbConnection* Current() { return current_; }

    enum class TOutcome { Opened, NoRecord, Failed };
    // Local: the first local record; remote: the remote record of Name (bound,
    // not spliced). Record receives its name and types.
    TOutcome OpenFromRecord(TDbConnection& Admin, TSide Side, const QString& Name, TConnectionRecord& Record);
    // Type: "SQL Server", "PostgreSQL", "SQLite" (Server is the file) or
    // "odbc" (Server is the data source, RealType what it speaks to). The
    // server's catalogue database is opened ("master", "postgres"). Raises
    // TAdminError when a part is missing; false when the connection fails.
    bool OpenTyped(TSide Side, const QString& Type, const QString& Server, const QString& User,
                   const QString& Password, const QString& RealType = {});
    // Reopens the current connection on Database. Raises TDbError.
    void ReopenCurrentOn(const QString& Database);

    // The reason of the last failure on Side.
    QString FailureText(TSide Side) const;

private:
    const THVCommon& common_;
    TDbConnection ADOConL_;
    TDbConnection ADOConR_;
    TDbConnection* current_ = nullptr;
};
