#include "SqlDialect.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <unistd.h>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// PostgreSQL keeps microseconds and zones, SQLite whatever text it was given;
// read as text, both go across unchanged.
QString castToText(const QString& column, const QString& name) {
    return QStringLiteral("CAST(") + column + QStringLiteral(" AS varchar(64)) AS ") + name;
}
const QString kIdentity = QStringLiteral("int IDENTITY (1, 1) NOT NULL");

// ---- the SQL Server column queries

// The type letters of the SQL Server type names, in the order of the CASE.
const char* const kSqlServerLetters[][2] = {
    {"bigint", "I"},  {"int", "I"},        {"tinyint", "I"},  {"smallint", "I"}, {"bit", "I"},
    {"numeric", "F"}, {"float", "F"},      {"real", "F"},     {"datetime", "D"}, {"smalldatetime", "D"},
    {"nchar", "C"},   {"char", "C"},       {"nvarchar", "C"}, {"varchar", "C"},  {"decimal", "C"},
    {"money", "C"},   {"smallmoney", "C"}, {"text", "T"},     {"ntext", "T"},    {"image", "P"},
};

QStringList sqlServerTypeCase(const QString& endLine) {
    const QString tab = QStringLiteral("\t");
    const QString indent = tab + QString(19, u' ');
    QStringList lines;
    for (const auto& [type, letter] : kSqlServerLetters) {
        const QString when = QStringLiteral("when '%1' then '%2'").arg(QLatin1String(type), QLatin1String(letter));
        lines << (lines.isEmpty() ? tab + QStringLiteral("case systypes.name ") + when : indent + when);
    }
    lines << indent + QStringLiteral("else 'X'") << tab + endLine;
    return lines;
}

QString sqlServerColumns(bool userTypesOnly) {
    QStringList lines = {QStringLiteral("select syscolumns.name name,"),
                         QStringLiteral("       syscolumns.isnullable CanNull,"),
                         QStringLiteral("       syscolumns.prec prec,")};
    lines << sqlServerTypeCase(QStringLiteral("end type"));
    lines << QStringLiteral("   from dbo.syscolumns,dbo.sysobjects,dbo.systypes")
          << QStringLiteral("   where (sysobjects.id=syscolumns.id)")
          << QStringLiteral("     and (syscolumns.xtype=systypes.xtype)");
    if (userTypesOnly) lines << QStringLiteral("     and (systypes.usertype<256)");
    lines << QStringLiteral("     and (systypes.name<>'sysname')")
          << QStringLiteral("     and (sysobjects.name=:TableName)")
          << QStringLiteral("   order by dbo.syscolumns.colid");
    return lines.join(kCrLf);
}

QString sqlServerTrackingColumns() {
    const QString tab = QStringLiteral("\t");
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
    return lines.join(kCrLf) + kCrLf;
}

// ---- information_schema, shared by PostgreSQL and other ODBC sources

QString schemaColumns(const QString& precision, const QString& typeCase, const QString& filter) {
    return QStringLiteral(
               "SELECT c.column_name AS name,\r\n"
               "       CASE WHEN c.is_nullable = 'YES' THEN 1 ELSE 0 END AS CanNull,\r\n"
               "       %1 AS prec,\r\n"
               "       %2 AS type,\r\n"
               "       CASE WHEN EXISTS (SELECT 1 FROM information_schema.table_constraints t\r\n"
               "                           JOIN information_schema.key_column_usage k\r\n"
               "                             ON k.constraint_schema = t.constraint_schema\r\n"
               "                            AND k.constraint_name = t.constraint_name\r\n"
               "                          WHERE t.constraint_type = 'PRIMARY KEY'\r\n"
               "                            AND t.table_schema = c.table_schema AND t.table_name = c.table_name\r\n"
               "                            AND k.table_name = c.table_name AND k.column_name = c.column_name)\r\n"
               "            THEN 1 ELSE 0 END AS isKey\r\n"
               "  FROM information_schema.columns c\r\n"
               " WHERE %3\r\n"
               " ORDER BY c.table_schema, c.ordinal_position")
        .arg(precision, typeCase, filter);
}

// The non-finite numbers a float column may or may not hold.
QString nonFiniteProblem(const QVariant& Value, bool HoldsNaN, bool HoldsInfinity, const QString& Database) {
    if (Value.typeId() != QMetaType::Double && Value.typeId() != QMetaType::Float) return {};
    const double d = Value.toDouble();
    if (std::isnan(d) && !HoldsNaN) return Database + QStringLiteral(" cannot hold NaN in a floating-point column");
    if (std::isinf(d) && !HoldsInfinity)
        return Database + QStringLiteral(" cannot hold %1 in a floating-point column")
                              .arg(d < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity"));
    return {};
}

class SqlServerDialect : public SqlDialect {
public:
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
        const QString name = owner.isEmpty() ? table : owner + u'.' + table;
        return QStringLiteral("if exists (select * from dbo.sysobjects ") +
               QStringLiteral("     where id = object_id(N'") + name + QStringLiteral("') ") +
               QStringLiteral("       and OBJECTPROPERTY(id, N'IsUserTable') = 1) ") + QStringLiteral(" drop table ") +
               name + QStringLiteral(" ");
    }
    QString IdentityInsertSql(const QString& table, bool on) const override {
        return QStringLiteral("SET IDENTITY_INSERT [") + table +
               (on ? QStringLiteral("] ON ") : QStringLiteral("] OFF "));
    }
    QString FirstRowPrefix() const override { return QStringLiteral("TOP 1 "); }
    QString FirstRowSuffix() const override { return {}; }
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
        return numbers.contains(error.Number) || SqlDialect::FailsEveryRow(error);
    }
    // text, ntext and image take no "=".
    QString ValueEquals(const QString& column, QChar type, const QString& param) const override {
        if (type == u'T') return QStringLiteral("CAST(") + column + QStringLiteral(" AS nvarchar(max)) = ") + param;
        if (type == u'P') return QStringLiteral("CAST(") + column + QStringLiteral(" AS varbinary(max)) = ") + param;
        return SqlDialect::ValueEquals(column, type, param);
    }
    // Its text, ntext and image columns have no "=", and a cast of a long
    // value to compare may be cut by the driver: their length and a hash.
    QString Fingerprint(const QString& column, QChar type) const override {
        if (type != u'T' && type != u'P' && type != u'X') return {};
        return QStringLiteral("CAST(DATALENGTH(%1) AS varchar(20)) + ':' + "
                              "CONVERT(varchar(64), HASHBYTES('SHA2_256', CAST(%1 AS varbinary(max))), 2)")
            .arg(column);
    }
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
        QStringList lines = {QStringLiteral("SET NOCOUNT ON")};
        QStringList passed, selected;
        int n = 0;
        for (const TProcArgument& a : args) {
            if (!a.Output) {
                passed << a.Name + QStringLiteral(" = ") + a.Placeholder;
                continue;
            }
            const QString var = QStringLiteral("@hvo%1").arg(++n);
            lines << QStringLiteral("DECLARE ") + var + u' ' + a.TypeName;
            if (a.Input) lines << QStringLiteral("SET ") + var + QStringLiteral(" = ") + a.Placeholder;
            passed << a.Name + QStringLiteral(" = ") + var + QStringLiteral(" OUTPUT");
            selected << var + QStringLiteral(" AS [") + a.Name + u']';
        }
        lines << QStringLiteral("EXEC ") + procedure +
                     (passed.isEmpty() ? QString() : u' ' + passed.join(QStringLiteral(", ")));
        if (!selected.isEmpty()) lines << QStringLiteral("SELECT ") + selected.join(QStringLiteral(", "));
        return lines.join(kCrLf);
    }
    bool ProcedureOutputsAsRow() const override { return true; }

    QString WriterSessionSql() const override {
        return QStringLiteral("SET CONTEXT_INFO ") + QLatin1String(WriterContext);
    }
    QString TableFoundSql() const override {
        return QStringLiteral("SELECT count(*) AS n FROM sysobjects WHERE xtype = 'U' AND name = :Name");
    }
    // DELETE has no OUTPUT before SQL Server 2005: the records are set aside
    // and the table emptied under a lock held until the end of the
    // transaction, so that no record written in between is lost.
    QString TakeConflictsSql() const override {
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

class PostgreSqlDialect : public SqlDialect {
public:
    Kind DialectKind() const override { return Kind::PostgreSql; }
    int MaxParameters() const override { return 65535; }
    QString WriterSessionSql() const override {
        return QStringLiteral("SELECT set_config('%1', 'on', false)").arg(QLatin1String(WriterSetting));
    }
    // The tracking objects' names are folded to lower case.
    QString TableFoundSql() const override {
        return QStringLiteral("SELECT count(*) AS n FROM pg_catalog.pg_tables "
                              "WHERE schemaname = current_schema() AND tablename = lower(:Name)");
    }
    bool MultiRowInsert() const override { return true; }
    // SQLSTATE classes 08 (connection), 53 (disk, memory), 57P (shutdown),
    // 58 (system I/O); 25006 read-only transaction, 42501 no privilege. A
    // connection that is gone gives libpq's words and no SQLSTATE.
    bool FailsEveryRow(const TDbErrorInfo& error) const override {
        static const QStringList classes = {QStringLiteral("08"), QStringLiteral("53"), QStringLiteral("57P"),
                                            QStringLiteral("58"), QStringLiteral("25006"), QStringLiteral("42501")};
        for (const QString& c : classes)
            if (error.Number.startsWith(c)) return true;
        return error.Description.contains(QLatin1String("no connection to the server")) ||
               error.Description.contains(QLatin1String("server closed the connection"));
    }
    // Its floats hold NaN and both infinities; its texts hold no NUL.
    QString ValueProblem(const QVariant& value) const override {
        if (value.typeId() == QMetaType::QString && static_cast<const QString*>(value.constData())->contains(QChar(0)))
            return QStringLiteral("PostgreSQL text cannot hold a NUL byte");
        return {};
    }
    QString BooleanLiteral(bool value) const override {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    }
    // json and xml have no "=", and other types read as text may come back
    // in another form: every other type by a hash of its own text.
    QString Fingerprint(const QString& column, QChar type) const override {
        return type == u'X' ? QStringLiteral("md5(CAST(%1 AS text))").arg(column) : QString();
    }
    QString DateTimeAsText(const QString& column, const QString& name) const override {
        return castToText(column, name);
    }
    QString IdentityColumn() const override { return QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY"); }
    QString DateTimeType() const override { return QStringLiteral("timestamp"); }
    QString DropTableIfExistsSql(const QString& owner, const QString& table) const override {
        return QStringLiteral("DROP TABLE IF EXISTS ") + (owner.isEmpty() ? table : owner + u'.' + table);
    }
    QString LastIdentitySql() const override { return QStringLiteral("SELECT lastval() AS NewID"); }
    QString NullsFirst(const QString& expr) const override { return expr + QStringLiteral(" NULLS FIRST"); }
    QString TableListSql(TTableList list) const override {
        return QStringLiteral(
                   "SELECT table_name AS name FROM information_schema.tables\r\n"
                   " WHERE table_schema = current_schema() AND table_type IN (%1)\r\n"
                   " ORDER BY table_name")
            .arg(list == TTableList::TablesAndViews ? QStringLiteral("'BASE TABLE', 'VIEW'")
                                                    : QStringLiteral("'BASE TABLE'"));
    }
    QString ColumnListSql(TColumnList) const override {
        return schemaColumns(
            QStringLiteral("COALESCE(c.character_maximum_length,\r\n"
                           "                CASE c.data_type WHEN 'smallint' THEN 5 WHEN 'integer' THEN 10\r\n"
                           "                                 WHEN 'bigint' THEN 19 ELSE c.numeric_precision END, 0)"),
            // numeric is also what decimal columns are: kept exact, as text.
            // Unlimited text is text too: these databases allow it in keys,
            // which a memo letter would reduce to a NULL test.
            QStringLiteral(
                "CASE WHEN c.data_type IN ('bigint', 'integer', 'smallint', 'boolean') THEN 'I'\r\n"
                "            WHEN c.data_type IN ('real', 'double precision') THEN 'F'\r\n"
                "            WHEN c.data_type IN ('timestamp without time zone', 'timestamp with time zone',\r\n"
                "                                 'date') THEN 'D'\r\n"
                "            WHEN c.data_type IN ('character varying', 'character', 'text', 'numeric', 'money')\r\n"
                "            THEN 'C'\r\n"
                "            WHEN c.data_type = 'bytea' THEN 'P'\r\n"
                "            ELSE 'X' END"),
            QStringLiteral("c.table_schema = current_schema() AND lower(c.table_name) = lower(:TableName)"));
    }
    QString DatabaseListSql() const override {
        return QStringLiteral(
            "SELECT datname AS Database_name FROM pg_database\r\n"
            " WHERE datallowconn AND NOT datistemplate\r\n"
            " ORDER BY datname");
    }
    QString ProcedureParamsSql() const override {
        return QStringLiteral(
            "SELECT p.parameter_name AS name, COALESCE(p.parameter_mode, 'IN') AS direction,\r\n"
            "       p.data_type AS typename, CASE r.routine_type WHEN 'PROCEDURE' THEN 'P' ELSE 'F' END AS kind\r\n"
            "  FROM information_schema.routines r\r\n"
            "  LEFT JOIN information_schema.parameters p\r\n"
            "    ON p.specific_schema = r.specific_schema AND p.specific_name = r.specific_name\r\n"
            " WHERE r.routine_schema = current_schema() AND lower(r.routine_name) = lower(:ProcName)\r\n"
            " ORDER BY r.specific_name, p.ordinal_position");
    }
    // A procedure returns its OUT and INOUT parameters as one row; OUT
    // arguments are given as NULL. A function is read as a table.
    QString CallProcedureSql(const QString& procedure, const QList<TProcArgument>& args,
                             bool isFunction) const override {
        QStringList values;
        for (const TProcArgument& a : args) {
            if (a.Input)
                values << a.Placeholder;
            else if (!isFunction)
                values << QStringLiteral("NULL");
        }
        return (isFunction ? QStringLiteral("SELECT * FROM ") : QStringLiteral("CALL ")) + procedure + u'(' +
               values.join(QStringLiteral(", ")) + u')';
    }
    bool ProcedureOutputsAsRow() const override { return true; }
    // Qt hands date-times to the server as UTC instants; in the local zone
    // they are stored and read back as the local date-times they are.
    QStringList SessionSetupSql() const override {
        QStringList statements = {QStringLiteral("SET client_min_messages TO warning")};
        const QString zone = QString::fromLatin1(QTimeZone::systemTimeZoneId());
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_/+-]+$"));
        if (plain.match(zone).hasMatch()) statements << QStringLiteral("SET TIME ZONE '%1'").arg(zone);
        return statements;
    }
};

class SqliteDialect : public SqlDialect {
public:
    Kind DialectKind() const override { return Kind::Sqlite; }
    bool MultiRowInsert() const override { return true; }
    bool ReadersBlockWriters() const override { return true; }
    QString RowIdColumn() const override { return QStringLiteral("rowid"); }
    QString WriterMarkSql() const override {
        return QStringLiteral("INSERT INTO \"%1\" (Pid) VALUES (%2)").arg(QLatin1String(WriterMarkTable)).arg(getpid());
    }
    QString WriterUnmarkSql() const override {
        return QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(WriterMarkTable));
    }
    QString TableFoundSql() const override {
        return QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name = :Name");
    }
    // Result codes, primary part: 3 no permission, 8 read-only, 10 I/O error,
    // 11 damaged, 13 disk full, 14 cannot open, 26 not a database.
    bool FailsEveryRow(const TDbErrorInfo& error) const override {
        bool number = false;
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
    QString IdentityColumn() const override { return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); }
    QString DateTimeType() const override { return QStringLiteral("datetime"); }
    // SQLite has no owners; a qualified name would name an attached database.
    QString DropTableIfExistsSql(const QString&, const QString& table) const override {
        return QStringLiteral("DROP TABLE IF EXISTS ") + table;
    }
    QString LastIdentitySql() const override { return QStringLiteral("SELECT last_insert_rowid() AS NewID"); }
    QString TableListSql(TTableList list) const override {
        return QStringLiteral(
                   "SELECT name FROM sqlite_master\r\n"
                   " WHERE type IN (%1) AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'\r\n"
                   " ORDER BY name")
            .arg(list == TTableList::TablesAndViews ? QStringLiteral("'table', 'view'") : QStringLiteral("'table'"));
    }
    // The letters follow SQLite's own rules for type names; text of any
    // length is "C", since SQLite tables key on TEXT columns.
    QString ColumnListSql(TColumnList) const override {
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
};

class OracleDialect : public SqlDialect {
public:
    Kind DialectKind() const override { return Kind::Oracle; }
    QString IdentityColumn() const override { return QStringLiteral("NUMBER(10) GENERATED BY DEFAULT AS IDENTITY"); }
    QString DateTimeType() const override { return QStringLiteral("TIMESTAMP"); }
    QString AddColumnSql(const QString& Table, const QString& Definition) const override {
        return QStringLiteral("ALTER TABLE %1 ADD (%2)").arg(Table, Definition);
    }
    QString DropTableIfExistsSql(const QString& owner, const QString& table) const override {
        return QStringLiteral(
                   "BEGIN EXECUTE IMMEDIATE 'DROP TABLE %1'; "
                   "EXCEPTION WHEN OTHERS THEN IF SQLCODE != -942 THEN RAISE; END IF; END;")
            .arg(owner.isEmpty() ? table : owner + u'.' + table);
    }
    QString FirstRowSuffix() const override { return QStringLiteral(" FETCH FIRST 1 ROWS ONLY"); }
    QString LastIdentitySql() const override { return {}; }
    QString TableListSql(TTableList list) const override {
        return list == TTableList::TablesAndViews
                   ? QStringLiteral(
                         "SELECT table_name AS name FROM user_tables\r\n"
                         "UNION ALL SELECT view_name FROM user_views")
                   : QStringLiteral("SELECT table_name AS name FROM user_tables ORDER BY table_name");
    }
    QString ColumnListSql(TColumnList) const override {
        return QStringLiteral(
            "SELECT c.column_name AS name,\r\n"
            "       CASE c.nullable WHEN 'Y' THEN 1 ELSE 0 END AS CanNull,\r\n"
            "       COALESCE(c.data_precision, c.char_length, c.data_length, 0) AS prec,\r\n"
            "       CASE WHEN c.data_type = 'NUMBER' AND c.data_precision IS NOT NULL AND NVL(c.data_scale, 0) = 0 THEN 'I'\r\n"
            "            WHEN c.data_type IN ('NUMBER', 'FLOAT', 'BINARY_FLOAT', 'BINARY_DOUBLE') THEN 'F'\r\n"
            "            WHEN c.data_type = 'DATE' OR c.data_type LIKE 'TIMESTAMP%' THEN 'D'\r\n"
            "            WHEN c.data_type IN ('CHAR', 'NCHAR', 'VARCHAR', 'VARCHAR2', 'NVARCHAR2') THEN 'C'\r\n"
            "            WHEN c.data_type IN ('CLOB', 'NCLOB', 'LONG') THEN 'T'\r\n"
            "            WHEN c.data_type IN ('BLOB', 'RAW', 'LONG RAW') THEN 'P'\r\n"
            "            ELSE 'X' END AS type,\r\n"
            "       CASE WHEN EXISTS (SELECT 1 FROM user_constraints k\r\n"
            "                           JOIN user_cons_columns kc ON kc.constraint_name = k.constraint_name\r\n"
            "                          WHERE k.constraint_type = 'P' AND k.table_name = c.table_name\r\n"
            "                            AND kc.column_name = c.column_name) THEN 1 ELSE 0 END AS isKey\r\n"
            "  FROM user_tab_columns c\r\n"
            " WHERE c.table_name = UPPER(:TableName)\r\n"
            " ORDER BY c.column_id");
    }
    QString ProcedureParamsSql() const override {
        return QStringLiteral(
            "SELECT argument_name AS name, REPLACE(in_out, '/', '') AS direction,\r\n"
            "       data_type AS typename, 'P' AS kind\r\n"
            "  FROM user_arguments\r\n"
            " WHERE object_name = UPPER(:ProcName) AND argument_name IS NOT NULL\r\n"
            " ORDER BY position");
    }
};

// Any other ODBC source: standard SQL and ODBC escapes.
class OdbcDialect : public SqlDialect {
public:
    Kind DialectKind() const override { return Kind::Odbc; }
    QString IdentityColumn() const override { return QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY"); }
    QString DateTimeType() const override { return QStringLiteral("timestamp"); }
    QString DropTableIfExistsSql(const QString& owner, const QString& table) const override {
        return QStringLiteral("DROP TABLE IF EXISTS ") + (owner.isEmpty() ? table : owner + u'.' + table);
    }
    QString FirstRowSuffix() const override { return QStringLiteral(" FETCH FIRST 1 ROWS ONLY"); }
    QString LastIdentitySql() const override { return {}; }
    QString Concat(const QString& a, const QString& b) const override {
        return QStringLiteral("{fn CONCAT(") + a + QStringLiteral(", ") + b + QStringLiteral(")}");
    }
    QString TableListSql(TTableList list) const override {
        return QStringLiteral(
                   "SELECT table_name AS name FROM information_schema.tables\r\n"
                   " WHERE table_type IN (%1)\r\n"
                   "   AND table_schema NOT IN ('information_schema', 'INFORMATION_SCHEMA', 'pg_catalog', 'sys')\r\n"
                   " ORDER BY table_name")
            .arg(list == TTableList::TablesAndViews ? QStringLiteral("'BASE TABLE', 'VIEW'")
                                                    : QStringLiteral("'BASE TABLE'"));
    }
    QString ColumnListSql(TColumnList) const override {
        return schemaColumns(
            QStringLiteral("COALESCE(c.character_maximum_length, c.numeric_precision, 0)"),
            QStringLiteral(
                "CASE WHEN UPPER(c.data_type) IN ('BIGINT', 'INT', 'INTEGER', 'TINYINT', 'SMALLINT', 'BIT',\r\n"
                "                                  'BOOLEAN') THEN 'I'\r\n"
                "            WHEN UPPER(c.data_type) IN ('NUMERIC', 'FLOAT', 'REAL', 'DOUBLE',\r\n"
                "                                        'DOUBLE PRECISION') THEN 'F'\r\n"
                "            WHEN UPPER(c.data_type) IN ('DATETIME', 'SMALLDATETIME', 'DATE')\r\n"
                "              OR UPPER(c.data_type) LIKE 'TIMESTAMP%' THEN 'D'\r\n"
                "            WHEN UPPER(c.data_type) IN ('NCHAR', 'CHAR', 'CHARACTER', 'NVARCHAR', 'VARCHAR',\r\n"
                "                                        'CHARACTER VARYING', 'DECIMAL', 'MONEY',\r\n"
                "                                        'SMALLMONEY') THEN 'C'\r\n"
                "            WHEN UPPER(c.data_type) IN ('TEXT', 'NTEXT', 'CLOB') THEN 'T'\r\n"
                "            WHEN UPPER(c.data_type) IN ('IMAGE', 'BLOB', 'BYTEA') THEN 'P'\r\n"
                "            ELSE 'X' END"),
            QStringLiteral("c.table_name = :TableName"));
    }
    QString ProcedureParamsSql() const override {
        return QStringLiteral(
            "SELECT p.parameter_name AS name, p.parameter_mode AS direction, p.data_type AS typename, 'P' AS kind\r\n"
            "  FROM information_schema.parameters p\r\n"
            " WHERE p.specific_name = :ProcName\r\n"
            " ORDER BY p.ordinal_position");
    }
};

} // namespace

QString SqlDialect::AdaptColumnDefinition(const QString& d) const {
    if (d == kIdentity) return IdentityColumn();
    if (d.startsWith(QStringLiteral("datetime"))) return DateTimeType() + d.mid(8);
    return d;
}

QString SqlDialect::IdentityInsertSql(const QString&, bool) const { return {}; }

QString SqlDialect::DateTimeAsText(const QString& Column, const QString&) const { return Column; }

QString SqlDialect::ValueEquals(const QString& Column, QChar, const QString& Param) const {
    return Column + QStringLiteral(" = ") + Param;
}

QString SqlDialect::Fingerprint(const QString&, QChar) const { return {}; }

bool SqlDialect::FailsEveryRow(const TDbErrorInfo& Error) const {
    // ODBC's SQLSTATE class 08: the connection failed or was lost.
    return Error.Number.startsWith(QLatin1String("08"));
}

QString SqlDialect::ValueProblem(const QVariant& Value) const {
    return nonFiniteProblem(Value, false, false, QStringLiteral("This database"));
}

QString SqlDialect::IfNull(const QString& Expr, const QString& Default) const {
    return QStringLiteral("COALESCE(") + Expr + u',' + Default + u')';
}

// The ODBC call escape; outputs are bound as output parameters.
QString SqlDialect::CallProcedureSql(const QString& Procedure, const QList<TProcArgument>& Args, bool) const {
    QStringList values;
    for (const TProcArgument& a : Args) values << a.Placeholder;
    return QStringLiteral("{CALL ") + Procedure + u'(' + values.join(QStringLiteral(", ")) + QStringLiteral(")}");
}

std::unique_ptr<SqlDialect> SqlDialect::ForRealType(const QString& RealType) {
    const QString t = RealType.trimmed().toUpper();
    if (t == QLatin1String("ORACLE")) return std::make_unique<OracleDialect>();
    if (t == QLatin1String("SQL SERVER") || t == QLatin1String("SQLSERVER") || t == QLatin1String("MSSQL"))
        return std::make_unique<SqlServerDialect>(false);
    if (t == QLatin1String("POSTGRESQL") || t == QLatin1String("POSTGRES"))
        return std::make_unique<PostgreSqlDialect>();
    if (t == QLatin1String("SQLITE") || t == QLatin1String("SQLITE3")) return std::make_unique<SqliteDialect>();
    return std::make_unique<OdbcDialect>();
}

std::unique_ptr<SqlDialect> SqlDialect::ForConnection(const QString& DBType, const QString& DBRealType) {
    const QString t = DBType.toUpper();
    if (t == QLatin1String("SQL SERVER")) return std::make_unique<SqlServerDialect>(true);
    if (t == QLatin1String("POSTGRESQL")) return std::make_unique<PostgreSqlDialect>();
    if (t == QLatin1String("SQLITE")) return std::make_unique<SqliteDialect>();
    return ForRealType(DBRealType);
}

std::unique_ptr<SqlDialect> SqlDialect::ForProvider(TDbProvider Provider, const QString& RealType) {
    switch (Provider) {
        case TDbProvider::SqlServer: return std::make_unique<SqlServerDialect>(true);
        case TDbProvider::PostgreSql: return std::make_unique<PostgreSqlDialect>();
        case TDbProvider::Sqlite: return std::make_unique<SqliteDialect>();
        case TDbProvider::Odbc:
        case TDbProvider::Unknown: break;
    }
    return ForRealType(RealType);
}
