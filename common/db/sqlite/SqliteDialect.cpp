/*
 * Supplies the SQLite answers to the SqlDialect questions: catalogue queries, DDL fragments,
 * writer-mark statements and error classification, each built from constants with no per-instance
 * state. MakeSqliteDialect is the only entry point outside the anonymous namespace, and
 * NativeStatement hands back the SQLite statement from MakeSqliteStatement.
 */
#include "db/DialectKinds.h"
#include "db/NativeStatement.h"

#include <unistd.h>

using namespace DialectParts;

namespace {

class SqliteDialect : public SqlDialect {
public:
    Kind DialectKind() const override { return Kind::Sqlite; }
    bool MultiRowInsert() const override { return true; }
    bool ReadersBlockWriters() const override { return true; }
    QString RowIdColumn() const override { return QStringLiteral("rowid"); }
    QString WriterMarkSql() const override {
        // The mark row carries this process's id from getpid, and the table name is double-quoted
        // as an SQLite identifier.
        return QStringLiteral("INSERT INTO \"%1\" (Pid) VALUES (%2)").arg(QLatin1String(WriterMarkTable)).arg(getpid());
    }
    QString WriterUnmarkSql() const override {
        // Removes every mark row, whatever Pid it holds.
        return QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(WriterMarkTable));
    }
    QString TableFoundSql() const override {
        return QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name = :Name");
    }
    // Result codes, primary part: 3 no permission, 8 read-only, 10 I/O error,
    // 11 damaged, 13 disk full, 14 cannot open, 26 not a database.
    bool FailsEveryRow(const TDbErrorInfo& error) const override {
        bool number = false;
        // Masking with 0xff reduces an extended result code to its primary code, e.g. 266 & 0xff =
        // 10. A Number that is not an integer leaves number false, so the result is false.
        const int code = error.Number.toInt(&number) & 0xff;
        return number && (code == 3 || code == 8 || code == 10 || code == 11 || code == 13 || code == 14 || code == 26);
    }
    // SQLite stores a NaN as NULL: it holds the infinities only.
    QString ValueProblem(const QVariant& value) const override {
        return nonFiniteProblem(value, false, true, QStringLiteral("SQLite"));
    }
    QString DateTimeAsText(const QString& column, const QString& name) const override {
        return castToText(column, name);
    }
    // AUTOINCREMENT makes SQLite keep rowids of deleted rows from being handed out again.
    QString IdentityColumn() const override { return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); }
    QString DateTimeType() const override { return QStringLiteral("datetime"); }
    // SQLite has no owners; a qualified name would name an attached database.
    QString DropTableIfExistsSql(const QString&, const QString& table) const override {
        return QStringLiteral("DROP TABLE IF EXISTS ") + table;
    }
    // last_insert_rowid reports the rowid of the latest successful insert on the same connection.
    QString LastIdentitySql() const override { return QStringLiteral("SELECT last_insert_rowid() AS NewID"); }
    QString TableListSql(TTableList list) const override {
        // The underscore is escaped so LIKE matches it literally, which keeps SQLite's internal
        // tables such as sqlite_sequence out of the list.
        return QStringLiteral(
                   "SELECT name FROM sqlite_master\r\n"
                   " WHERE type IN (%1) AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'\r\n"
                   " ORDER BY name")
            .arg(list == TTableList::TablesAndViews ? QStringLiteral("'table', 'view'") : QStringLiteral("'table'"));
    }
    // The letters follow SQLite's own rules for type names; text of any
    // length is "C", since SQLite tables key on TEXT columns.
    QString ColumnListSql(TColumnList) const override {
        // prec casts the text after the first "(" to INTEGER, which keeps its leading digits:
        // "VARCHAR(50)" gives 50 and "DECIMAL(10,2)" gives 10. The WHEN branches are tried in
        // order, so "%INT%" wins first and "DATETIME" reaches 'D' only through '%TIME%'. A
        // primary-key column reports CanNull 0 even without NOT NULL.
        return QStringLiteral(
            "SELECT p.name AS name,\r\n"
            "       CASE WHEN p.\"notnull\" = 0 AND p.pk = 0 THEN 1 ELSE 0 END AS CanNull,\r\n"
            "       CASE WHEN instr(p.type, '(') > 0\r\n"
            "            THEN CAST(substr(p.type, instr(p.type, '(') + 1) AS INTEGER) ELSE 0 END AS prec,\r\n"
            "       CASE WHEN p.type LIKE '%INT%' OR upper(p.type) IN ('BOOLEAN', 'BOOL', 'BIT') THEN 'I'\r\n"
            "            WHEN p.type LIKE '%CHAR%' OR p.type LIKE '%CLOB%' OR p.type LIKE '%TEXT%'\r\n"
            "              OR p.type LIKE 'DECIMAL%' OR p.type LIKE '%MONEY%' THEN 'C'\r\n"
            "            WHEN p.type LIKE '%DATE%' OR p.type LIKE '%TIME%' THEN 'D'\r\n"
            "            WHEN p.type LIKE '%REAL%' OR p.type LIKE '%FLOA%' OR p.type LIKE '%DOUB%'\r\n"
            "              OR p.type LIKE 'NUMERIC%' THEN 'F'\r\n"
            "            WHEN p.type LIKE '%BLOB%' OR p.type LIKE 'IMAGE' THEN 'P'\r\n"
            "            ELSE 'X' END AS type,\r\n"
            "       CASE WHEN p.pk > 0 THEN 1 ELSE 0 END AS isKey\r\n"
            "  FROM pragma_table_info(:TableName) AS p\r\n"
            " ORDER BY p.cid");
    }
    // A file is one database: its schema "main" (attached files follow).
    QString DatabaseListSql() const override {
        return QStringLiteral("SELECT name AS Database_name FROM pragma_database_list ORDER BY seq");
    }
    QString ProcedureParamsSql() const override { return {}; }
    std::unique_ptr<TNativeStatement> NativeStatement() const override { return MakeSqliteStatement(); }
    QString ViewFoundSql() const override {
        // COLLATE NOCASE makes this lookup case-insensitive, whereas TableFoundSql compares the
        // name exactly.
        return QStringLiteral("SELECT type FROM sqlite_master WHERE type='view' AND name=:Name COLLATE NOCASE");
    }
    // The version text is prefixed with "SQLite " and returned under the column v.
    QString ServerVersionSql() const override { return QStringLiteral("SELECT 'SQLite ' || sqlite_version() AS v"); }
};

} // namespace

std::unique_ptr<SqlDialect> MakeSqliteDialect() { return std::make_unique<SqliteDialect>(); }
