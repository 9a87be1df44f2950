// The Drop and Create scripts of the change-tracking objects (a copy of a
// table, a view restricted by a flag column, an added column and the three
// triggers), one class per kind of database. The SQL Server texts of the
// copy, the view and the column are those the HVSP_* procedures return
// (sql/sqlserver/), line for line, cut at their 4000 characters; its
// triggers, like those of the other kinds, also serve two sites tracking
// each other (the procedures' triggers track one way) and are never cut.
// The other kinds get the same objects in their own SQL.
//
// Each script comes from the inputs of the matching procedure and the
// catalogue rows of the table, so the same inputs and catalogue always give
// the same pair. Typed names are trimmed, must follow the name rule
// (SqlNames) and are quoted per dialect; values are written as literals with
// their quotes doubled.
#pragma once

#include "SqlDialect.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TDbConnection;

// One column of a table as the catalogue gives it, in column order.
struct TScriptColumn {
    QString Name;
    QString TypeName;        // the database's own type name ("varchar", "character varying(50)", "TEXT")
    bool IsIdentity = false; // SQL Server IDENTITY, PostgreSQL identity or serial, SQLite INTEGER PRIMARY KEY
    bool IsKey = false;      // a column of the primary key
    QString Precision;       // SQL Server: the precision text for the types that have one, else empty
    QString Scale;           // SQL Server: the scale text of decimal and numeric, else empty
    QString DefaultName;     // SQL Server: the name of the column's default constraint, else empty
};

// What a procedure returns. ErrNo -1: an input was rejected (Error says
// which); the scripts are then empty.
struct TScripts {
    QString Drop;
    QString Create;
    int ErrNo = 0;
    QString Error;
};

// The inputs of the procedures, with their defaults.
struct TCreateTabArgs {
    QString SrcTabName{}, DestTabName{};
};
struct TCreateViewArgs {
    QString TabName{}, ViewName{}, FldName{}, FldValue{};
    int IfNULL = 1;
};
struct TAddColumnArgs {
    QString SrcTabName{}, NewFldName{}, NewFldType = QStringLiteral("int"), NewFldLength{};
    int IfNULL = 1;
    QString NewFldDef{}, NewFldDesc{};
};
// HVSP_TriggerIU (CopyTabName is @IUTabName) and HVSP_TriggerD (@DelTabName).
struct TCopyTriggerArgs {
    QString SrcTabName{}, TriggerName{}, CopyTabName{};
    int IfCopyIDENTITY = 0;
    // A write of the daemon that would overwrite a change of this site not
    // sent yet is refused (both sites keep their values until one gives
    // way) instead of keeping the source's values.
    bool StopOnConflict = false;
};
struct TFlagTriggerArgs {
    QString SrcTabName{}, TriggerName{}, FlagFldName{}, FlagFldVal{};
    int FlagFldNULL = 0;
    // The flag of a row the daemon inserts (brought from another site, so
    // not a change of this one); empty: the column's default.
    QString SentFldVal{};
    bool StopOnConflict = false;  // as TCopyTriggerArgs says
};

class ScriptGenerator {
public:
    // SQL Server, PostgreSQL and SQLite; nullptr for the other kinds.
    static std::unique_ptr<ScriptGenerator> ForKind(SqlDialect::Kind Kind);
    virtual ~ScriptGenerator() = default;
    virtual SqlDialect::Kind DialectKind() const = 0;

    // ---- the six script procedures, from the catalogue rows of the table
    TScripts CreateTabSql(const TCreateTabArgs& Args, const QList<TScriptColumn>& Columns) const;
    TScripts CreateViewSql(const TCreateViewArgs& Args, const QList<TScriptColumn>& Columns) const;
    TScripts AddColumn(const TAddColumnArgs& Args, const QList<TScriptColumn>& Columns) const;
    TScripts TriggerIU(const TCopyTriggerArgs& Args, const QList<TScriptColumn>& Columns) const;
    TScripts TriggerD(const TCopyTriggerArgs& Args, const QList<TScriptColumn>& Columns) const;
    TScripts TriggerU(const TFlagTriggerArgs& Args, const QList<TScriptColumn>& Columns) const;
    // The column AddColumn's create script adds, as the catalogue shows it
    // afterwards (on SQL Server with the default constraint it names), so
    // that a drop script written before the column exists removes it.
    TScriptColumn AddedColumn(const TAddColumnArgs& Args) const;

    // ---- the database side
    // The catalogue rows of a table (trimmed name) on an open connection;
    // empty when there is no such table. Raises TDbError.
    virtual QList<TScriptColumn> ReadColumns(TDbConnection& Connection, const QString& Table) const = 0;
    // HVSP_ExecSqls: runs up to five pieces of SQL as one transaction; a
    // failing piece leaves nothing of any. Returns 0, -1 when Pieces holds no
    // text in its first piece or more than five pieces, otherwise raises
    // TDbError with the database's message after rolling back.
    int ExecSqls(TDbConnection& Connection, const QStringList& Pieces) const;
    // The statements a piece of script text is run as, in order.
    virtual QStringList Statements(const QString& Script) const { return {Script}; }
    // The statements ExecSqls runs for its pieces.
    virtual QStringList Batches(const QStringList& Pieces) const;
    // A typed name (a table, a generated object) and a name the catalogue
    // returned, as this database's scripts write them.
    virtual QString TypedName(const QString& Typed) const { return Typed.trimmed(); }
    virtual QString CatalogueName(const QString& Stored) const { return Stored; }
    // Whether a catalogue name is the one a typed name means.
    virtual bool SameName(const QString& Stored, const QString& Typed) const {
        return Stored.compare(Typed.trimmed(), Qt::CaseInsensitive) == 0;
    }
    // Whether the database folds the generated names to lower case.
    virtual bool FoldsNamesToLowerCase() const { return false; }
    // The line after each batch of a script file: the server's own tools
    // split batches at GO; psql and sqlite3 read the statements' own
    // semicolons and take the marker as a comment.
    virtual QString BatchEndLine() const { return QStringLiteral("-- GO"); }

protected:
    enum class CopyKind { InsertUpdate, Delete };

    // False when names stand bare in the scripts: catalogue names must then
    // follow the name rule too.
    virtual bool QuotesNames() const { return true; }
    // The scripts of the copy, the view and the column may be cut to the
    // length the procedures return.
    virtual QString Cut(const QString& Script) const { return Script; }

    // Called with trimmed and checked inputs.
    virtual TScripts tab(const TCreateTabArgs& A, const QList<TScriptColumn>& Columns) const = 0;
    virtual TScripts view(const TCreateViewArgs& A, const QList<TScriptColumn>& Columns) const = 0;
    virtual TScripts column(const TAddColumnArgs& A, const QList<TScriptColumn>& Columns) const = 0;
    virtual TScriptColumn added(const TAddColumnArgs& A) const;
    virtual TScripts copyTrigger(CopyKind Kind, const TCopyTriggerArgs& A,
                                 const QList<TScriptColumn>& Columns) const = 0;
    virtual TScripts flagTrigger(const TFlagTriggerArgs& A, const QList<TScriptColumn>& Columns) const = 0;

    // Runs a catalogue query with the parameter :TableName; its rows give
    // name, typename and isKey, and where the query has them isIdentity,
    // prec, scale and defaultName.
    static QList<TScriptColumn> ReadCatalogue(TDbConnection& Connection, const QString& Sql, const QString& Table);
    // The columns other than SQL Server's text, ntext and image ones, which
    // its triggers cannot read.
    static QList<TScriptColumn> WithoutLobs(const QList<TScriptColumn>& Columns);
    static bool IsLobType(const QString& Type);
    // Text between single quotes, its quotes doubled.
    static QString Literal(const QString& Value);
    static bool IsCharType(const QString& Type);

private:
    TScripts finish(TScripts Scripts) const;
    TScripts copy(CopyKind Kind, const TCopyTriggerArgs& Args, const QList<TScriptColumn>& Columns) const;
};
