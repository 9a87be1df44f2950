// Everything that differs between the kinds of database: one class per kind.
// The SQL Server texts are the system's own; the others are the smallest
// change that makes the same statement work there.
#pragma once

#include "ConnectionString.h"
#include "DbError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class TNativeStatement;

// The table lists of the catalogue; each returns the column name.
enum class TTableList {
    UserTables,     // the tables the automatic task creation reads
    BatchTables,    // the tables of the batch task creation
    TablesAndViews, // the table box of the assistant (views included)
};

// The column lists of one table (parameter :TableName), one row per column
// in column order.
enum class TColumnList {
    Wizard,   // name, CanNull, prec, type
    Batch,    // as Wizard, but also columns of user-defined types
    Tracking, // name, type, isKey
};

// One parameter of a stored procedure call.
struct TProcArgument {
    QString Name; // as the server names it, "@Name" on SQL Server
    bool Input = true;
    bool Output = false;
    QString TypeName;    // the declared type, for example "varchar(8000)"
    QString Placeholder; // the ":name" the value is bound to
};

class SqlDialect {
public:
    enum class Kind { SqlServer, PostgreSql, Sqlite, Oracle, Odbc };

    // By an HV_DBList row: brackets when DBType, upper-cased, is "SQL SERVER";
    // "odbc" sources by DBRealType.
    static std::unique_ptr<SqlDialect> ForConnection(const QString& DBType, const QString& DBRealType);
    // By the provider of an open connection; ODBC sources by their real type.
    static std::unique_ptr<SqlDialect> ForProvider(TDbProvider Provider, const QString& RealType = {});
    // An ODBC source by its real type ("Oracle", "PostgreSQL", "SQLite", "SQL Server", ...).
    static std::unique_ptr<SqlDialect> ForRealType(const QString& RealType);

    virtual ~SqlDialect() = default;
    virtual Kind DialectKind() const = 0;

    // ---- column names: "[" and "]" on SQL Server sides, nothing elsewhere
    virtual QString OpenBracket() const { return {}; }
    virtual QString CloseBracket() const { return {}; }
    QString Column(const QString& Name) const { return OpenBracket() + Name + CloseBracket(); }

    // ---- tables
    // The column definition of an identity column.
    virtual QString IdentityColumn() const = 0;
    virtual QString DateTimeType() const = 0;
    // A column definition written for SQL Server, as this database takes it.
    virtual QString AdaptColumnDefinition(const QString& SqlServerDefinition) const;
    // Adds a column to a table (Definition: name and type as this database takes them).
    virtual QString AddColumnSql(const QString& Table, const QString& Definition) const {
        return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(Table, Definition);
    }
    // Drops Owner.Table when it exists (Owner empty: the bare name).
    virtual QString DropTableIfExistsSql(const QString& Owner, const QString& Table) const = 0;

    // ---- statements
    // Before and after inserting explicit identity values; empty when the
    // database needs nothing.
    virtual QString IdentityInsertSql(const QString& Table, bool On) const;
    // "SELECT " + FirstRowPrefix() + columns ... + FirstRowSuffix() returns one row.
    virtual QString FirstRowPrefix() const { return {}; }
    virtual QString FirstRowSuffix() const { return QStringLiteral(" LIMIT 1"); }
    // One row with the column NewID: the identity value of the last insert on
    // this connection; empty when the database offers no such statement.
    virtual QString LastIdentitySql() const = 0;
    // An ORDER BY term that puts NULLs first, as SQL Server and SQLite do.
    virtual QString NullsFirst(const QString& Expr) const { return Expr; }
    virtual QString Concat(const QString& A, const QString& B) const { return A + QStringLiteral("||") + B; }
    // A boolean as a literal of this database ("=1" is no test of a boolean
    // column everywhere).
    virtual QString BooleanLiteral(bool Value) const { return Value ? QStringLiteral("1") : QStringLiteral("0"); }
    // A date-time column in a select list, read as the database's own text
    // under its own name, where the driver would otherwise cut its fraction
    // of a second or move it to another zone.
    virtual QString DateTimeAsText(const QString& Column, const QString& Name) const;
    // A condition that a column of type letter Type (T memo, P picture, any
    // other) equals the parameter Param; for the types that cannot be
    // compared directly, by their content cast to a comparable type.
    virtual QString ValueEquals(const QString& Column, QChar Type, const QString& Param) const;
    // An expression that tells whether a column of type letter Type still
    // holds the value read, where the value itself cannot be compared with
    // what the driver returned (json, xml, long text and binary objects):
    // read with the row and compared again before the row is written back.
    // Empty where the value itself compares.
    virtual QString Fingerprint(const QString& Column, QChar Type) const;
    virtual QString IfNull(const QString& Expr, const QString& Default) const;
    // The most parameters one statement may carry (SQLite: the lowest limit
    // any of its versions has).
    virtual int MaxParameters() const { return 999; }
    // True when INSERT ... VALUES (...), (...) takes several rows at once.
    virtual bool MultiRowInsert() const { return false; }
    // True when a statement still reading keeps other connections from
    // committing (SQLite's rollback journal): a source is then read a batch
    // at a time by key, each read ended before its rows are applied.
    virtual bool ReadersBlockWriters() const { return false; }
    // The column that tells apart rows a table holds twice, where every
    // table has one; empty where none is sure to exist.
    virtual QString RowIdColumn() const { return {}; }
    // The daemon's own writes are not changes of the site they are written
    // to: the tracking triggers leave them out, so a row carried from one
    // site to the other is not flagged to go back. PostgreSQL knows it by a
    // setting of the daemon's sessions (WriterSessionSql, run once a session);
    // SQLite, whose triggers read no session state, by a row in the table
    // WriterMarkTable that each of the daemon's write transactions holds
    // from its start until just before its commit (WriterMarkSql,
    // WriterUnmarkSql), where the database has that table. SQL Server by
    // the CONTEXT_INFO of the daemon's sessions, which begins with the
    // eight bytes WriterContext ("HVWriter"; set by WriterSessionSql). Empty
    // where the generated triggers have no such test.
    static constexpr const char* WriterSetting = "halvard.writer";
    static constexpr const char* WriterMarkTable = "HVWriting";
    static constexpr const char* WriterContext = "0x4856577269746572";
    virtual QString WriterSessionSql() const { return {}; }
    virtual QString WriterMarkSql() const { return {}; }
    virtual QString WriterUnmarkSql() const { return {}; }
    // A row changed at both sites since the last exchange, which a write of
    // the daemon overwrote (the source wins): the triggers record its table
    // and key in ConflictTable (TabName, KeyText), and the daemon takes the
    // records out in the transaction of its write (TakeConflictsSql returns
    // them) and logs them.
    static constexpr const char* ConflictTable = "HVConflicts";
    // How the triggers of a site prepared to stop at conflicts begin the
    // error that refuses such a write.
    static constexpr const char* ConflictRefusal = "Halvard conflict:";
    virtual QString TakeConflictsSql() const {
        return QStringLiteral("DELETE FROM %1 RETURNING TabName, KeyText").arg(QLatin1String(ConflictTable));
    }
    // One row, column n: 1 when the database has the table :Name (a tracking
    // table of the system's own); empty where it is not asked.
    virtual QString TableFoundSql() const { return {}; }
    // A row when the database has a view named :Name (without regard to
    // case) whose rows are written through a trigger of its own, one
    // statement per row; empty where it is not asked.
    virtual QString ViewFoundSql() const { return {}; }
    // Appended to an INSERT, makes it return the identity it gave Column as
    // one row with the column NewID; empty where the database does not hand
    // it back with the row (LastIdentitySql then tells it).
    virtual QString InsertReturningIdentity(const QString& Column) const {
        Q_UNUSED(Column);
        return {};
    }
    // Drops the stored procedure Name when it exists; empty where the
    // database has no procedures of the system's own.
    virtual QString DropProcedureSql(const QString& Name) const {
        Q_UNUSED(Name);
        return {};
    }
    // One row, column v: the server's name and version; empty where it
    // cannot be asked.
    virtual QString ServerVersionSql() const { return {}; }
    // Why a value read from a source cannot be stored here unchanged (NaN,
    // an infinity, a NUL in a text); empty when it can.
    virtual QString ValueProblem(const QVariant& Value) const;
    // True when a statement's failure is the database's, not the row's: the
    // disk or its log is full, the database is read-only or damaged, the
    // connection is gone or the login may not write. Every further row
    // would fail alike.
    virtual bool FailsEveryRow(const TDbErrorInfo& Error) const;

    // ---- catalogue
    virtual QString TableListSql(TTableList List) const = 0;
    // Non-SQL Server databases return name, CanNull, prec, type and isKey
    // for every list.
    virtual QString ColumnListSql(TColumnList List) const = 0;
    // The databases of the server, one row each with the column
    // Database_name; empty where a connection reaches one database only.
    virtual QString DatabaseListSql() const { return {}; }

    // ---- stored procedures
    // Parameter :ProcName; rows of name, direction (IN, OUT, INOUT), typename
    // and kind (P procedure, F function). Empty when there are no procedures.
    virtual QString ProcedureParamsSql() const = 0;
    virtual QString CallProcedureSql(const QString& Procedure, const QList<TProcArgument>& Args, bool IsFunction) const;
    // True: outputs come back as the last row, one column per output named
    // as the parameter. False: as output parameters of the call.
    virtual bool ProcedureOutputsAsRow() const { return false; }

    // Statements each new session runs first.
    virtual QStringList SessionSetupSql() const { return {}; }

    // ---- the driver
    // A statement on the database's own handle for statements of many values
    // (NativeStatement.h); null where Qt's driver runs every statement.
    virtual std::unique_ptr<TNativeStatement> NativeStatement() const;
};
