// A statement run on a database's own handle beside Qt's driver: values in
// order go to the client library without Qt's per-value cost, with the same
// conversions, codes and messages as Qt's driver. The dialect of a kind that
// has one creates it (SqlDialect::NativeStatement); a kind without one runs
// every statement through Qt's driver.
//
// Ownership: a TDbQuery owns its native statement and is its only user. The
// statement borrows the connection's handle from Prepare until Release (the
// connection closes its queries, and so their statements, before it lets go
// of the handle) and borrows the values given to Bind until the next Bind,
// Reset or Release: texts are bound without a copy.
// Threads: like the query and its connection, it is used only from the
// thread that opened the connection.
// Failures raise TDbError with the database's code and message; the query
// then releases the statement.
#pragma once

#include "DbError.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>

class TDbConnection;

class TNativeStatement {
public:
    virtual ~TNativeStatement() = default;

    // Whether the statements that return rows can run here too; false: only
    // statements without rows do, the others go through Qt's driver.
    virtual bool ReadsRows() const = 0;
    // Whether ExecuteEach can send several runs together.
    virtual bool RunsTogether() const = 0;
    // Whether Connection offers a handle of this kind now; nothing changes.
    virtual bool Usable(TDbConnection& Connection) const = 0;
    // Prepares Text (":Name" placeholders, one value each) on the connection's
    // handle. A statement prepared before must be released first.
    virtual void Prepare(TDbConnection& Connection, const QString& Text) = 0;
    // The values in order, one per placeholder.
    virtual void Bind(const QList<QVariant>& Values) = 0;
    // Runs the prepared statement with the bound values to its end; the rows
    // it changed.
    virtual int Execute() = 0;
    // Runs the statement with each list of values ValuesOf gives (0 to
    // Count - 1) together and appends the rows each run changed to Affected;
    // false, with nothing sent, when they cannot go together now. The first
    // failure raises after every run ended.
    virtual bool ExecuteEach(qsizetype Count, const std::function<const QList<QVariant>&(qsizetype)>& ValuesOf,
                             QList<int>& Affected) = 0;
    // ---- rows (ReadsRows only)
    // Steps to the next row; false at the end, where the statement is reset.
    virtual bool Step() = 0;
    // The columns of the result, typed as Qt's driver types them; Empty when
    // there is no row to look at.
    virtual QSqlRecord Fields(bool Empty) const = 0;
    // A value of the current row, as Qt's driver reads it.
    virtual QVariant Value(int Column) const = 0;
    // The rows the last statement on the connection changed.
    virtual int RowsAffected() const = 0;
    // Ends the rows early and lets go of the bound values; the statement
    // stays prepared.
    virtual void Reset() = 0;
    // Lets go of the prepared statement.
    virtual void Release() = 0;
};

// Text with each ":Name" placeholder as "?", or as "$1", "$2"... when
// Numbered: SQLite looks every name up in the names before it, which costs a
// statement of many rows dearly; PostgreSQL knows numbers only.
QString PositionalText(const QString& Text, bool Numbered = false);
// A value Qt's drivers bind as NULL: also an empty-handed text, byte array or date-time.
bool BoundAsNull(const QVariant& Value);
// A date-time as the text form of a database that keeps them as text
// (TDbConnection::StoresDatesAsText); other values as they are.
QVariant DateAsStoredText(const QVariant& Value);
