/*
 * Holds the admin tables' columns as static arrays in SQL Server syntax and turns them into
 * statements: CREATE TABLE text built column by column through the dialect, drops through the
 * dialect, and probes that tell whether a table or column exists. RebuildAdminTables drops and
 * recreates every table of AllAdminTables, while UpgradeAdminTables only creates what is missing
 * and adds RowsConflicting to an older run history. ColumnWidth reads text widths from the same
 * definitions, so changing a definition changes both the created column and the reported width.
 */
#include "AdminSchema.h"

#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QRegularExpression>

namespace AdminSchema {

namespace {

struct TColumnDef {
    const char* Name;
    const char* Definition; // as SQL Server takes it
};

const TColumnDef kDBList[] = {
    {"IDX", "int IDENTITY (1, 1) NOT NULL"},   {"RecType", "int NOT NULL DEFAULT 1"},
    {"RecName", "varchar (50) NOT NULL"},      {"LinkStr", "varchar (2000) NOT NULL"},
    {"DefDB", "varchar (1000) NOT NULL"},      {"DBType", "varchar (50) NOT NULL DEFAULT 'SQL Server'"},
    {"DBRealType", "varchar (50) DEFAULT ''"}, {"DBVersion", "varchar (50) DEFAULT ''"},
};

const TColumnDef kTasks[] = {
    {"IDX", "int IDENTITY (1, 1) NOT NULL"},
    {"TaskName", "varchar (50) NOT NULL DEFAULT ''"},
    {"ContentType", "int NOT NULL"},
    {"ExecType", "int NOT NULL"},
    {"Details", "varchar (50)  NULL"},
    {"LocalDB", "varchar (50) NULL"},
    {"RemoteDB", "varchar (50) NULL"},
    {"SrcName", "varchar (200) NOT NULL"},
    {"DestName", "varchar (200) NOT NULL"},
    {"CurrentStatus", "int NOT NULL"},
    {"ScheduleDT", "datetime NULL"},
    {"ExecDirect", "int NOT NULL"},
    {"IfDeleteDest", "int NOT NULL"},
    {"SubIDX", "int NULL"},
    {"UpdSrc", "int NOT NULL DEFAULT 0"},
    {"UpdSrcStr", "varchar (200) NOT NULL DEFAULT ''"},
    {"Notes", "varchar (200) NOT NULL DEFAULT ''"},
    {"OrgIDFld", "varchar (255) NOT NULL DEFAULT ''"},
    {"OrgIDOp", "int NOT NULL DEFAULT 0"},
    {"Override", "int NOT NULL DEFAULT 0"},
    {"IfPaused", "int NOT NULL DEFAULT 0"},
};

const TColumnDef kFlds[] = {
    {"IDX", "int IDENTITY (1, 1) NOT NULL"},
    {"TaskID", "int NOT NULL"},
    {"TaskName", "varchar (50) NOT NULL DEFAULT ''"},
    {"FldFrom", "varchar (255) NOT NULL"},
    {"FldTo", "varchar (255) NOT NULL"},
    {"FldType", "char (1) NOT NULL DEFAULT 'C'"},
    {"AsIndex", "int NOT NULL DEFAULT 0"},
};

const TColumnDef kSysConst[] = {
    {"RID", "int IDENTITY (1, 1) NOT NULL"},
    {"ConstID", "int NOT NULL DEFAULT 0"},
    {"ConstIDStr", "varchar (50) NOT NULL DEFAULT ''"},
    {"ValueInt", "int NULL"},
    {"ValueStr", "varchar (50) NULL"},
    {"ValueFloat", "decimal(18, 6) NULL"},
    {"ValueDT", "datetime NULL"},
};

// RowsConflicting must stay the last element: UpgradeAdminTables takes the last entry as the
// column to add to an older table.
const TColumnDef kTaskRuns[] = {
    {"IDX", "int IDENTITY (1, 1) NOT NULL"},
    {"TaskID", "int NOT NULL"},
    {"StartDT", "datetime NULL"},
    {"EndDT", "datetime NULL"},
    {"RowsRead", "int NOT NULL DEFAULT 0"},
    {"RowsCopied", "int NOT NULL DEFAULT 0"},
    {"RowsWrittenBack", "int NOT NULL DEFAULT 0"},
    {"RowsSkipped", "int NOT NULL DEFAULT 0"},
    {"Outcome", "int NOT NULL DEFAULT 0"},
    {"ErrorText", "varchar (1000) NOT NULL DEFAULT ''"},
    // Rows a run found changed at both sites of a two-way pair (added later).
    {"RowsConflicting", "int NOT NULL DEFAULT 0"},
};

// HVOrg is created only through CreateTableSql or CreateOrgTable; ColumnWidth does not know it,
// and the rebuild and upgrade lists do not contain it.
const TColumnDef kOrg[] = {
    {"dwbm", "varchar (50) NOT NULL"},
    {"mc", "varchar (100) NULL"},
    {"sjbm", "varchar (50) NULL"},
};

// Puts each column on its own line ended by CRLF, with a comma after every column but the last;
// the three kOrg columns give dwbm and mc lines with a comma, a sjbm line without one, then ") ".
template <size_t N>
QString createSql(const QString& table, const TColumnDef (&columns)[N], const SqlDialect& dialect) {
    QString sql = QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" ( ");
    for (size_t i = 0; i < N; ++i) {
        sql +=
            QLatin1String(columns[i].Name) + u' ' + dialect.AdaptColumnDefinition(QLatin1String(columns[i].Definition));
        if (i + 1 < N) sql += u',';
        sql += QStringLiteral("\r\n");
    }
    return sql + QStringLiteral(") ");
}

// A failing statement is not caught here, so it reaches the caller; RebuildAdminTables catches
// TDbError table by table.
void exec(TDbConnection& connection, const QString& sql) {
    TDbQuery q(&connection);
    q.SetSql(sql);
    q.ExecSql();
}

} // namespace

// The column name is matched without regard to case but the table name exactly. The width comes
// from the unadapted definition: "varchar (2000) NOT NULL" gives 2000, "char (1)" gives 1, and
// "int NULL" or "decimal(18, 6)" fail the pattern and give 0, as does an unknown column or table,
// HVOrg included.
int ColumnWidth(const QString& Table, const QString& Column) {
    const auto widthIn = [&](const auto& Columns) {
        static const QRegularExpression sized(QStringLiteral("^(?:var)?char \\(([0-9]+)\\)"));
        for (const TColumnDef& c : Columns)
            if (Column.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0)
                return sized.match(QLatin1String(c.Definition)).captured(1).toInt();
        return 0;
    };
    if (Table == HV_TaskRuns::Table) return widthIn(kTaskRuns);
    if (Table == HV_DBList::Table) return widthIn(kDBList);
    if (Table == HV_Tasks::Table) return widthIn(kTasks);
    if (Table == HV_Flds::Table) return widthIn(kFlds);
    if (Table == HVSysConst::Table) return widthIn(kSysConst);
    return 0;
}

QStringList AdminTables() { return {HV_DBList::Table, HV_Tasks::Table, HV_Flds::Table, HVSysConst::Table}; }

QStringList AllAdminTables() { return AdminTables() << HV_TaskRuns::Table; }

QString CreateTableSql(const QString& Table, const SqlDialect& Dialect) {
    if (Table == HV_TaskRuns::Table) return createSql(Table, kTaskRuns, Dialect);
    if (Table == HV_DBList::Table) return createSql(Table, kDBList, Dialect);
    if (Table == HV_Tasks::Table) return createSql(Table, kTasks, Dialect);
    if (Table == HV_Flds::Table) return createSql(Table, kFlds, Dialect);
    if (Table == HVSysConst::Table) return createSql(Table, kSysConst, Dialect);
    if (Table == HVOrg::Table) return createSql(Table, kOrg, Dialect);
    return {};
}

QString DropTableSql(const QString& Owner, const QString& Table, const SqlDialect& Dialect) {
    return Dialect.DropTableIfExistsSql(Owner, Table);
}

QList<TRebuildFailure> RebuildAdminTables(TDbConnection& Connection, const SqlDialect& Dialect, const QString& Owner) {
    QList<TRebuildFailure> failures;
    // The owner is written into the statements.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // An empty owner passes. A non-empty owner that is not a plain identifier runs no statement
    // and records one failure for each of the five tables.
    const bool ownerOk = Owner.isEmpty() || plain.match(Owner).hasMatch();
    for (const QString& table : AllAdminTables()) {
        if (!ownerOk) {
            failures.append(
                {table, {QStringLiteral("-1"), QStringLiteral("The owner name \"%1\" is not valid.").arg(Owner)}});
            continue;
        }
        // Drop and create share one try, so a failed drop skips that table's create; the loop goes
        // on to the next table either way.
        try {
            exec(Connection, DropTableSql(Owner, table, Dialect));
            exec(Connection, CreateTableSql(table, Dialect));
        } catch (const TDbError& e) {
            failures.append({table, e.Info()});
        }
    }
    return failures;
}

namespace {

bool hasColumn(TDbConnection& Connection, const QString& Table, const QString& Column);

// count(*) names no column, so this probe fails only when the table is missing.
bool hasTable(TDbConnection& Connection, const QString& Table) { return hasColumn(Connection, Table, QStringLiteral("*")); }

// A probe that returns no row: it fails only when the table or column is missing.
bool hasColumn(TDbConnection& Connection, const QString& Table, const QString& Column) {
    TDbQuery q(&Connection);
    // One multi-argument arg fills both placeholders in a single pass, so a % inside the column or
    // table name is not substituted again.
    q.SetSql(QStringLiteral("SELECT count(%1) AS n FROM %2 WHERE 1=0").arg(Column, Table));
    try {
        q.Open();
        q.Close();
        return true;
    } catch (const TDbError&) {
        return false;
    }
}

} // namespace

// Probes only the four tables of AdminTables, so a database without the run history still counts
// as complete.
QStringList MissingAdminTables(TDbConnection& Connection) {
    QStringList missing;
    for (const QString& table : AdminTables())
        if (!hasTable(Connection, table)) missing << table;
    return missing;
}

// Missing tables are created first and RowsConflicting is probed afterwards: a run history created
// just now already has it, so the column is added only to an older table. The list holds table
// names and, for an added column, "HV_TaskRuns.RowsConflicting"; a failing statement ends the
// upgrade with its error.
QStringList UpgradeAdminTables(TDbConnection& Connection, const SqlDialect& Dialect) {
    QStringList created;
    for (const QString& table : AllAdminTables()) {
        if (hasTable(Connection, table)) continue;
        exec(Connection, CreateTableSql(table, Dialect));
        created << table;
    }
    // A run history made before it counted conflicts.
    if (!hasColumn(Connection, HV_TaskRuns::Table, HV_TaskRuns::RowsConflicting)) {
        // Same definition and same adaptation as in CREATE TABLE, so an upgraded table matches a
        // newly created one.
        const TColumnDef& c = kTaskRuns[std::size(kTaskRuns) - 1];
        exec(Connection, Dialect.AddColumnSql(HV_TaskRuns::Table, QLatin1String(c.Name) + u' ' +
                                                                      Dialect.AdaptColumnDefinition(QLatin1String(c.Definition))));
        created << HV_TaskRuns::Table + u'.' + HV_TaskRuns::RowsConflicting;
    }
    return created;
}

// No check for an existing HVOrg is made before the statement runs.
void CreateOrgTable(TDbConnection& Connection, const SqlDialect& Dialect) {
    exec(Connection, CreateTableSql(HVOrg::Table, Dialect));
}

} // namespace AdminSchema
