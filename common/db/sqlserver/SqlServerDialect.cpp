/*
 * Supplies the SQL Server version of the SqlDialect interface. Each override returns SQL text,
 * either fixed or assembled, for callers to run. The column queries are line lists joined with CR
 * LF and share one CASE that turns each systypes name into a one-letter type code, with X for any
 * other type. ColumnListSql picks one of three column queries; the tracking query also reports
 * whether each column belongs to a primary key. Whether names get square brackets is fixed at
 * construction, and MakeSqlServerDialect hands the class out behind its base pointer.
 */
#include "db/DialectKinds.h"

using namespace DialectParts;

namespace {

// Line separator for every assembled text; the multi-line literals below also use CR LF.
const QString kCrLf = QStringLiteral("\r\n");

// ---- the SQL Server column queries

// The type letters of the SQL Server type names, in the order of the CASE.
const char* const kSqlServerLetters[][2] = {
    {"bigint", "I"},  {"int", "I"},        {"tinyint", "I"},  {"smallint", "I"}, {"bit", "I"},
    {"numeric", "F"}, {"float", "F"},      {"real", "F"},     {"datetime", "D"}, {"smalldatetime", "D"},
    {"nchar", "C"},   {"char", "C"},       {"nvarchar", "C"}, {"varchar", "C"},  {"decimal", "C"},
    {"money", "C"},   {"smallmoney", "C"}, {"text", "T"},     {"ntext", "T"},    {"image", "P"},
};

// Builds the lines of a CASE over systypes.name. The first line opens it with the first pair of
// kSqlServerLetters, and each later pair is a WHEN indented by a tab and 19 blanks. Then come else
// 'X' and endLine. For example, "end type" ends the query's last column, and the tracking query
// passes "end type," because another column follows.
QStringList sqlServerTypeCase(const QString& endLine) {
    const QString tab = QStringLiteral("\t");
    const QString indent = tab + QString(19, u' ');
    QStringList lines;
    for (const auto& [type, letter] : kSqlServerLetters) {
        const QString when = QStringLiteral("when '%1' then '%2'").arg(QLatin1String(type), QLatin1String(letter));
        // The first WHEN shares its line with "case systypes.name", hence the isEmpty test.
        lines << (lines.isEmpty() ? tab + QStringLiteral("case systypes.name ") + when : indent + when);
    }
    lines << indent + QStringLiteral("else 'X'") << tab + endLine;
    return lines;
}

// Builds the column query for the table bound to :TableName, in colid order: name, nullability,
// precision and the type letter.
QString sqlServerColumns(bool userTypesOnly) {
    QStringList lines = {QStringLiteral("select syscolumns.name name,"),
                         QStringLiteral("       syscolumns.isnullable CanNull,"),
                         QStringLiteral("       syscolumns.prec prec,")};
    lines << sqlServerTypeCase(QStringLiteral("end type"));
    lines << QStringLiteral("   from dbo.syscolumns,dbo.sysobjects,dbo.systypes")
          << QStringLiteral("   where (sysobjects.id=syscolumns.id)")
          << QStringLiteral("     and (syscolumns.xtype=systypes.xtype)");
    // The Wizard list (true) keeps only types whose usertype is below 256; the Batch list (false)
    // leaves this filter out.
    if (userTypesOnly) lines << QStringLiteral("     and (systypes.usertype<256)");
    lines << QStringLiteral("     and (systypes.name<>'sysname')")
          << QStringLiteral("     and (sysobjects.name=:TableName)")
          << QStringLiteral("   order by dbo.syscolumns.colid");
    return lines.join(kCrLf);
}

// Same as sqlServerColumns without nullability and precision, but with an isKey column. isKey is 1
// when a PK object in sysobjects has the name of an index whose key columns include this column,
// otherwise 0.
QString sqlServerTrackingColumns() {
    const QString tab = QStringLiteral("\t");
    // at(n, text) returns a tab, n blanks and then text, so the nested subqueries keep their
    // indentation in the query text.
    auto at = [&](int blanks, const char* text) { return tab + QString(blanks, u' ') + QLatin1String(text); };
    QStringList lines = {QStringLiteral("select syscolumns.name name,")};
    lines << sqlServerTypeCase(QStringLiteral("end type,"));
    lines << at(1, "(case when (SELECT count(*)  ") << at(1, "FROM sysobjects ") << at(1, "WHERE (name in   ")
          << at(11, "(SELECT name ") << at(10, "FROM sysindexes ")
          << at(10, "WHERE (id = dbo.syscolumns.id) AND (indid in ") << at(20, "(SELECT indid ")
          << at(19, "FROM sysindexkeys  ") << at(19, "WHERE (id = dbo.syscolumns.id) AND (colid in ")
          << at(29, "(SELECT colid") << at(28, "FROM syscolumns")
          << at(28, "WHERE (id = dbo.syscolumns.id) AND (name = dbo.syscolumns.name))))))) AND")
          << at(8, "(xtype = 'PK'))>0 then 1 else 0 end) N'isKey'")
          << QStringLiteral("   from dbo.syscolumns,dbo.sysobjects,dbo.systypes")
          << QStringLiteral("   where (sysobjects.id=syscolumns.id)")
          << QStringLiteral("     and (syscolumns.xtype=systypes.xtype)")
          << QStringLiteral("     and (systypes.name<>'sysname')")
          << QStringLiteral("     and (sysobjects.name=:TableName)")
          << QStringLiteral("   order by dbo.syscolumns.colid");
    // Unlike the other column query, this text ends with a trailing CR LF.
    return lines.join(kCrLf) + kCrLf;
}

class SqlServerDialect : public SqlDialect {
public:
    // The procedure is dropped only if the object exists and is a procedure. Name is always
    // bracketed, whatever brackets_ says, and the pieces are concatenated with no separator
    // between them.
    QString DropProcedureSql(const QString& Name) const override {
        return QStringLiteral("if exists (select * from dbo.sysobjects ") + QStringLiteral("  where id = object_id(N'[") +
               Name + QStringLiteral("]')") + QStringLiteral("    and OBJECTPROPERTY(id, N'IsProcedure') = 1)") +
               QStringLiteral("  drop procedure [") + Name + QStringLiteral("]");
    }
    QString ServerVersionSql() const override { return QStringLiteral("SELECT @@VERSION AS v"); }
    // brackets decides whether OpenBracket and CloseBracket return square brackets or nothing.
    explicit SqlServerDialect(bool brackets) : brackets_(brackets) {}
    Kind DialectKind() const override { return Kind::SqlServer; }
    // 2100 less room for what a driver adds; VALUES lists of several rows are newer than some servers.
    int MaxParameters() const override { return 2000; }
    QString OpenBracket() const override { return brackets_ ? QStringLiteral("[") : QString(); }
    QString CloseBracket() const override { return brackets_ ? QStringLiteral("]") : QString(); }
    QString IdentityColumn() const override { return kIdentity; }
    QString DateTimeType() const override { return QStringLiteral("datetime"); }
    QString AdaptColumnDefinition(const QString& d) const override { return d; }
    QString AddColumnSql(const QString& Table, const QString& Definition) const override {
        return QStringLiteral("ALTER TABLE %1 ADD %2").arg(Table, Definition);
    }
    QString DropTableIfExistsSql(const QString& owner, const QString& table) const override {
        // An empty owner leaves the table name bare; otherwise owner and table join with a dot,
        // e.g. dbo and Orders give dbo.Orders. That name goes both into object_id and into drop
        // table.
        const QString name = owner.isEmpty() ? table : owner + u'.' + table;
        return QStringLiteral("if exists (select * from dbo.sysobjects ") +
               QStringLiteral("     where id = object_id(N'") + name + QStringLiteral("') ") +
               QStringLiteral("       and OBJECTPROPERTY(id, N'IsUserTable') = 1) ") + QStringLiteral(" drop table ") +
               name + QStringLiteral(" ");
    }
    // For example, Orders and true give "SET IDENTITY_INSERT [Orders] ON ".
    QString IdentityInsertSql(const QString& table, bool on) const override {
        return QStringLiteral("SET IDENTITY_INSERT [") + table +
               (on ? QStringLiteral("] ON ") : QStringLiteral("] OFF "));
    }
    // The row limit is TOP 1 placed after SELECT, so FirstRowSuffix stays empty.
    QString FirstRowPrefix() const override { return QStringLiteral("TOP 1 "); }
    QString FirstRowSuffix() const override { return {}; }
    // Returns the session's last identity value in a column named NewID.
    QString LastIdentitySql() const override { return QStringLiteral("SELECT @@IDENTITY AS NewID"); }
    QString Concat(const QString& a, const QString& b) const override { return a + u'+' + b; }
    QString IfNull(const QString& e, const QString& d) const override {
        return QStringLiteral("ISNULL(") + e + u',' + d + u')';
    }
    // Native numbers: 1105 filegroup full, 9002 log full, 3906 read-only
    // database, 229 and 230 permission denied; or a lost connection (08).
    bool FailsEveryRow(const TDbErrorInfo& error) const override {
        static const QStringList numbers = {QStringLiteral("1105"), QStringLiteral("9002"), QStringLiteral("3906"),
                                            QStringLiteral("229"), QStringLiteral("230")};
        // Checks the native number against the list first, then falls back to the base rule.
        return numbers.contains(error.Number) || SqlDialect::FailsEveryRow(error);
    }
    // text, ntext and image take no "=".
    QString ValueEquals(const QString& column, QChar type, const QString& param) const override {
        // Type T is compared as nvarchar(max) and type P as varbinary(max); every other letter
        // keeps the base comparison.
        if (type == u'T') return QStringLiteral("CAST(") + column + QStringLiteral(" AS nvarchar(max)) = ") + param;
        if (type == u'P') return QStringLiteral("CAST(") + column + QStringLiteral(" AS varbinary(max)) = ") + param;
        return SqlDialect::ValueEquals(column, type, param);
    }
    // Its text, ntext and image columns have no "=", and a cast of a long
    // value to compare may be cut by the driver: their length and a hash.
    QString Fingerprint(const QString& column, QChar type) const override {
        // Only T, P and X columns get a fingerprint; any other type returns an empty text. A
        // 5-byte value gives "5:" followed by 64 hex digits, which are the SHA-256 bytes written
        // out by CONVERT style 2.
        if (type != u'T' && type != u'P' && type != u'X') return {};
        return QStringLiteral("CAST(DATALENGTH(%1) AS varchar(20)) + ':' + "
                              "CONVERT(varchar(64), HASHBYTES('SHA2_256', CAST(%1 AS varbinary(max))), 2)")
            .arg(column);
    }
    // UserTables and BatchTables read user tables (xtype U) but skip dtproperties, one by name and
    // one by object id. TablesAndViews adds views of category 0 and does not skip dtproperties.
    QString TableListSql(TTableList list) const override {
        switch (list) {
            case TTableList::UserTables:
                return QStringLiteral("select name from sysobjects where (xtype='U') and [name]<>'dtproperties'");
            case TTableList::BatchTables:
                return QStringLiteral(
                    "select name from sysobjects where (xtype='U') AND  id <> object_id(N'[dbo].[dtproperties]')");
            case TTableList::TablesAndViews:
                return QStringLiteral("select name from sysobjects where (xtype='U') or (category=0 and xtype='V')");
        }
        // Reached only for a value outside the enumerators; returns an empty text.
        return {};
    }
    QString ColumnListSql(TColumnList list) const override {
        switch (list) {
            case TColumnList::Wizard: return sqlServerColumns(true);
            case TColumnList::Batch: return sqlServerColumns(false);
            case TColumnList::Tracking: return sqlServerTrackingColumns();
        }
        return {};
    }
    QString DatabaseListSql() const override { return QStringLiteral("EXEC sp_databases"); }
    // Lists the parameters of the procedure bound to :ProcName in colid order, each with IN or
    // INOUT and a type name a DECLARE accepts. Lengths are halved for nvarchar and nchar because
    // length counts bytes, -1 becomes max, and decimal and numeric get precision and scale.
    QString ProcedureParamsSql() const override {
        return QStringLiteral(
            "SELECT c.name AS name,\r\n"
            "       CASE c.isoutparam WHEN 1 THEN 'INOUT' ELSE 'IN' END AS direction,\r\n"
            "       CASE WHEN t.name IN ('varchar', 'char', 'varbinary', 'binary')\r\n"
            "            THEN t.name + '(' + CASE c.length WHEN -1 THEN 'max' ELSE CAST(c.length AS varchar(10)) END + ')'\r\n"
            "            WHEN t.name IN ('nvarchar', 'nchar')\r\n"
            "            THEN t.name + '(' + CASE c.length WHEN -1 THEN 'max' ELSE CAST(c.length / 2 AS varchar(10)) END + ')'\r\n"
            "            WHEN t.name IN ('decimal', 'numeric')\r\n"
            "            THEN t.name + '(' + CAST(c.prec AS varchar(10)) + ',' + CAST(c.scale AS varchar(10)) + ')'\r\n"
            "            ELSE t.name END AS typename,\r\n"
            "       'P' AS kind\r\n"
            "  FROM syscolumns c JOIN systypes t ON t.xusertype = c.xusertype\r\n"
            " WHERE c.id = OBJECT_ID(:ProcName)\r\n"
            " ORDER BY c.colid");
    }
    // Outputs travel through variables of a batch and come back as its last
    // row: the ODBC driver cannot return an output text longer than the
    // value that was passed in.
    QString CallProcedureSql(const QString& procedure, const QList<TProcArgument>& args, bool) const override {
        // NOCOUNT keeps the batch from sending row counts ahead of its final SELECT.
        QStringList lines = {QStringLiteral("SET NOCOUNT ON")};
        QStringList passed, selected;
        int n = 0;
        for (const TProcArgument& a : args) {
            if (!a.Output) {
                passed << a.Name + QStringLiteral(" = ") + a.Placeholder;
                continue;
            }
            // Each output argument gets its own numbered variable, @hvo1, @hvo2 and so on. An
            // output that is also an input is first set from its placeholder.
            const QString var = QStringLiteral("@hvo%1").arg(++n);
            lines << QStringLiteral("DECLARE ") + var + u' ' + a.TypeName;
            if (a.Input) lines << QStringLiteral("SET ") + var + QStringLiteral(" = ") + a.Placeholder;
            passed << a.Name + QStringLiteral(" = ") + var + QStringLiteral(" OUTPUT");
            selected << var + QStringLiteral(" AS [") + a.Name + u']';
        }
        // Example: @A is input only and @B is in and out. The batch is DECLARE @hvo1 int, SET
        // @hvo1 = :B, EXEC proc @A = :A, @B = @hvo1 OUTPUT, and finally SELECT @hvo1 AS [@B].
        lines << QStringLiteral("EXEC ") + procedure +
                     (passed.isEmpty() ? QString() : u' ' + passed.join(QStringLiteral(", ")));
        // With no output arguments the batch ends at EXEC and returns no row.
        if (!selected.isEmpty()) lines << QStringLiteral("SELECT ") + selected.join(QStringLiteral(", "));
        return lines.join(kCrLf);
    }
    bool ProcedureOutputsAsRow() const override { return true; }

    QString WriterSessionSql() const override {
        // Marks the session with WriterContext. The triggers compare the first 8 bytes of
        // context_info in sysprocesses against it to recognise the daemon's writes.
        return QStringLiteral("SET CONTEXT_INFO ") + QLatin1String(WriterContext);
    }
    QString TableFoundSql() const override {
        // Counts user tables named :Name; an n above zero means the table exists.
        return QStringLiteral("SELECT count(*) AS n FROM sysobjects WHERE xtype = 'U' AND name = :Name");
    }
    // DELETE has no OUTPUT before SQL Server 2005: the records are set aside
    // and the table emptied under a lock held until the end of the
    // transaction, so that no record written in between is lost.
    QString TakeConflictsSql() const override {
        // The table variable keeps the taken rows past COMMIT, and the final SELECT returns them
        // once the lock is released.
        return QStringLiteral("SET NOCOUNT ON\r\n"
                              "DECLARE @Taken TABLE (TabName varchar(128), KeyText nvarchar(1000))\r\n"
                              "BEGIN TRANSACTION\r\n"
                              "INSERT INTO @Taken (TabName, KeyText)\r\n"
                              "  SELECT TabName, KeyText FROM %1 WITH (TABLOCKX, HOLDLOCK)\r\n"
                              "DELETE FROM %1\r\n"
                              "COMMIT TRANSACTION\r\n"
                              "SELECT TabName, KeyText FROM @Taken")
            .arg(QLatin1String(ConflictTable));
    }

private:
    bool brackets_;
};

} // namespace

// Each call builds a new dialect, owned by the caller through the unique_ptr.
std::unique_ptr<SqlDialect> MakeSqlServerDialect(bool Brackets) { return std::make_unique<SqlServerDialect>(Brackets); }
