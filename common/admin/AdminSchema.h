// The admin database: its tables, their columns and the code values every
// program reads and writes, and the statements that create the tables.
#pragma once

#include "db/DbError.h"

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

class SqlDialect;
class TDbConnection;

namespace AdminSchema {

// ---- tables and their columns

namespace HV_DBList {
inline constexpr QLatin1String Table("HV_DBList");
inline constexpr QLatin1String IDX("IDX"), RecType("RecType"), RecName("RecName"), LinkStr("LinkStr"), DefDB("DefDB"),
    DBType("DBType"), DBRealType("DBRealType"), DBVersion("DBVersion");
} // namespace HV_DBList

namespace HV_Tasks {
inline constexpr QLatin1String Table("HV_Tasks");
inline constexpr QLatin1String IDX("IDX"), TaskName("TaskName"), ContentType("ContentType"), ExecType("ExecType"),
    Details("Details"), LocalDB("LocalDB"), RemoteDB("RemoteDB"), SrcName("SrcName"), DestName("DestName"),
    CurrentStatus("CurrentStatus"), ScheduleDT("ScheduleDT"), ExecDirect("ExecDirect"), IfDeleteDest("IfDeleteDest"),
    SubIDX("SubIDX"), UpdSrc("UpdSrc"), UpdSrcStr("UpdSrcStr"), Notes("Notes"), OrgIDFld("OrgIDFld"),
    OrgIDOp("OrgIDOp"), Override("Override"), IfPaused("IfPaused");
inline constexpr int TaskNameWidth = 50;  // varchar (50)
} // namespace HV_Tasks

namespace HV_Flds {
inline constexpr QLatin1String Table("HV_Flds");
inline constexpr QLatin1String IDX("IDX"), TaskID("TaskID"), TaskName("TaskName"), FldFrom("FldFrom"), FldTo("FldTo"),
    FldType("FldType"), AsIndex("AsIndex");
} // namespace HV_Flds

// The run history the daemon keeps: one row per task run, and one row of
// TaskID 0 that the daemon rewrites at every tick (its pulse).
namespace HV_TaskRuns {
inline constexpr QLatin1String Table("HV_TaskRuns");
inline constexpr QLatin1String IDX("IDX"), TaskID("TaskID"), StartDT("StartDT"), EndDT("EndDT"), RowsRead("RowsRead"),
    RowsCopied("RowsCopied"), RowsWrittenBack("RowsWrittenBack"), RowsSkipped("RowsSkipped"), Outcome("Outcome"),
    ErrorText("ErrorText"), RowsConflicting("RowsConflicting");
inline constexpr int ErrorTextWidth = 1000;
} // namespace HV_TaskRuns

namespace HVSysConst {
inline constexpr QLatin1String Table("HVSysConst");
inline constexpr QLatin1String RID("RID"), ConstID("ConstID"), ConstIDStr("ConstIDStr"), ValueInt("ValueInt"),
    ValueStr("ValueStr"), ValueFloat("ValueFloat"), ValueDT("ValueDT");
// The rows the service reads, by ConstIDStr.
inline constexpr QLatin1String LocalOrgID("LocalOrgID"), HVOrgMac("HVOrgMac"), HVOrgSec("HVOrgSec");
} // namespace HVSysConst

// The organisation table of a source database; its name and two column
// names are settings with these defaults.
namespace HVOrg {
inline constexpr QLatin1String Table("HVOrg");
inline constexpr QLatin1String OrgID("dwbm"), Name("mc"), UpOrgID("sjbm");
} // namespace HVOrg

// ---- code values

// HV_DBList.DBType (exact letter case connects).
namespace DBTypes {
inline constexpr QLatin1String SqlServer("SQL Server"), Odbc("odbc"), PostgreSql("PostgreSQL"), Sqlite("SQLite");
} // namespace DBTypes

namespace RecTypes {
inline constexpr int Local = 0, Remote = 1;
}
namespace ContentTypes {
inline constexpr int Table = 1, Folder = 2, File = 3;
}
// Any other value is taken as Periodic.
namespace ExecTypes {
inline constexpr int Periodic = 1, Daily = 2, Once = 3;
}
// Any value other than Outward is inward.
namespace ExecDirects {
inline constexpr int Outward = 0, Inward = 1;
}
// Any other value is taken as DeleteAndInsert.
namespace IfDeleteDests {
inline constexpr int InsertOrUpdate = 0, DeleteAndInsert = 1, EmptyThenInsert = 2, DeleteOnly = 3;
}
namespace UpdSrcs {
inline constexpr int None = 0, Update = 1, Delete = 2;
}
// Any other value adds no organisation condition.
namespace OrgIDOps {
inline constexpr int None = 0, Same = 1, Subordinates = 2, Superiors = 3, Both = 4;
}
namespace CurrentStatuses {
inline constexpr int Idle = 0, Running = 1;
}
// Override and IfPaused: only these values count as on.
inline constexpr int OverrideOn = 1;
inline constexpr int Paused = 1;
// HV_TaskRuns.Outcome of a task run.
namespace RunOutcomes {
inline constexpr int Ok = 0, Warning = 1, Failed = 2;
}
// HV_TaskRuns.Outcome of the daemon's own row (TaskID 0).
namespace DaemonStates {
inline constexpr int Ticking = 0, Stopped = 1;
inline constexpr int RowTaskId = 0;
}
namespace AsIndexes {
inline constexpr int Ordinary = 0, Key = 1;
}
// HV_Flds.FldType, compared after upper-casing.
namespace FldTypes {
inline constexpr char Text = 'C', DateTime = 'D', Integer = 'I', Float = 'F', Memo = 'T', Picture = 'P', Other = 'X';
}

// The characters a text column of an admin table holds, read from its one
// definition ("varchar (50)" gives 50); 0 for a column that is no text or
// a name that is none.
int ColumnWidth(const QString& Table, const QString& Column);

// ---- statements

// The four admin tables in the order they are rebuilt.
QStringList AdminTables();
// Those four and the run history: what a rebuild makes and an upgrade adds.
QStringList AllAdminTables();
// "CREATE TABLE" for one of the admin tables or HVOrg (empty for any other
// name): the SQL Server definitions, as Dialect takes them.
QString CreateTableSql(const QString& Table, const SqlDialect& Dialect);
// Drops Owner.Table when it exists.
QString DropTableSql(const QString& Owner, const QString& Table, const SqlDialect& Dialect);

struct TRebuildFailure {
    QString Table;
    TDbErrorInfo Error;
};

// Drops and creates each admin table in turn; one entry per table whose drop
// or create failed (the others are still rebuilt). Owner qualifies the drop
// statements and must be a plain name (letters, digits, "_") or empty.
QList<TRebuildFailure> RebuildAdminTables(TDbConnection& Connection, const SqlDialect& Dialect, const QString& Owner);

// The tables of AdminTables() that Connection does not have.
QStringList MissingAdminTables(TDbConnection& Connection);

// Creates each table of AllAdminTables() that Connection does not have yet and
// leaves the others as they are; the names created. Raises TDbError.
QStringList UpgradeAdminTables(TDbConnection& Connection, const SqlDialect& Dialect);

// Creates HVOrg with its default column names (for tests and examples);
// raises TDbError.
void CreateOrgTable(TDbConnection& Connection, const SqlDialect& Dialect);

} // namespace AdminSchema
