#include "TaskRecords.h"

#include "AdminError.h"
#include "TaskNames.h"
#include "TaskStore.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"
#include "db/SqlDialect.h"

namespace {

// Text columns are NOT NULL: an empty text is bound as an empty string.
QString text(const QString& S) { return S.isNull() ? QStringLiteral("") : S; }

TTaskRecord recordOf(const TNewTask& T) {
    TTaskRecord r;
    r.TaskName = T.TaskName;
    r.ContentType = T.ContentType;
    r.ExecType = T.ExecType;
    r.Details = T.Details;
    r.LocalDB = T.LocalDB;
    r.RemoteDB = T.RemoteDB;
    r.SrcName = T.SrcName;
    r.DestName = T.DestName;
    r.ScheduleDT = T.ScheduleDT;
    r.ExecDirect = T.ExecDirect;
    r.IfDeleteDest = T.IfDeleteDest;
    r.SubIDX = QString::number(T.SubIDX);
    r.UpdSrc = T.UpdSrc;
    r.UpdSrcStr = T.UpdSrcStr;
    r.Notes = T.Notes;
    r.OrgIDFld = T.OrgIDFld;
    r.OrgIDOp = T.OrgIDOp;
    r.Override = T.Override;
    return r;
}

QList<TFieldRow> rowsOf(const TNewTask& T) {
    QList<TFieldRow> rows;
    for (const TNewField& f : T.Fields) rows.append({f.FldFrom, f.FldTo, f.FldType, f.AsIndex});
    return rows;
}

}  // namespace

QList<TWrittenTask> TTaskRecords::Write(const QList<TNewTask>& Tasks) const {
    TDbTransaction transaction(admin_);
    QList<TWrittenTask> written;
    for (const TNewTask& t : Tasks) {
        const qint64 old = TaskNames::OtherTaskNamed(admin_, t.TaskName, 0);
        written.append({old != 0 ? replaceTask(old, t) : insertTask(t), old != 0});
        insertFields(written.last().Idx, t);
    }
    transaction.Commit();
    return written;
}

// The task keeps its number (its run history stays its own) and whether it
// is paused; its values and field rows are the new ones.
qint64 TTaskRecords::replaceTask(qint64 Idx, const TNewTask& Task) const {
    const TTaskStore store(admin_);
    TTaskRecord r = recordOf(Task);
    r.Idx = Idx;
    // The new rows, not the old ones, are checked with the task's write-back.
    store.DeleteFields(Idx);
    store.Update(r);
    return Idx;
}

QList<qint64> TTaskRecords::Insert(const QList<TNewTask>& Tasks) const {
    TDbTransaction transaction(admin_);
    QList<qint64> numbers;
    for (const TNewTask& t : Tasks) {
        numbers << insertTask(t);
        insertFields(numbers.last(), t);
    }
    transaction.Commit();
    return numbers;
}

// The store's rules for field rows, then the rows with their task's name.
void TTaskRecords::insertFields(qint64 Idx, const TNewTask& Task) const {
    TTaskStore::RefuseMapping(recordOf(Task), rowsOf(Task));
    TDbQuery q(&admin_);
    q.SetSql(QStringList{QStringLiteral("INSERT INTO HV_Flds(TaskID,TaskName,FldFrom,FldTo,FldType,AsIndex)"),
                         QStringLiteral(" VALUES(:TaskID,:TaskName,:FldFrom,:FldTo,:FldType,:AsIndex)")});
    for (const TNewField& f : Task.Fields) {
        q.ParamLargeInt(QStringLiteral("TaskID"), Idx);
        q.ParamString(QStringLiteral("TaskName"), text(Task.TaskName));
        q.ParamString(QStringLiteral("FldFrom"), text(f.FldFrom));
        q.ParamString(QStringLiteral("FldTo"), text(f.FldTo));
        q.ParamString(QStringLiteral("FldType"), text(f.FldType));
        q.ParamInteger(QStringLiteral("AsIndex"), f.AsIndex);
        q.ExecSql();
    }
}

qint64 TTaskRecords::insertTask(const TNewTask& Task) const { return TTaskStore(admin_).Insert(recordOf(Task)); }

// PostgreSQL hands the identity back with the row; the others tell the last
// identity of this connection, which is this row's.
qint64 TTaskRecords::InsertTaskRow(TDbConnection& Admin, const QStringList& Sql,
                                   const std::function<void(TDbQuery&)>& Bind) {
    const auto dialect = Admin.Dialect();
    TDbQuery q(&Admin);
    if (dialect->DialectKind() == SqlDialect::Kind::PostgreSql) {
        q.SetSql(Sql + QStringList{QStringLiteral(" RETURNING IDX AS NewID")});
        Bind(q);
        q.Open();
        return q.FieldAsInteger(QStringLiteral("NewID"));
    }
    const QString identity = dialect->LastIdentitySql();
    if (identity.isEmpty())
        throw TAdminError(QStringLiteral("the admin database cannot tell the number of a new task; nothing was written"));
    q.SetSql(Sql);
    Bind(q);
    q.ExecSql();
    TDbQuery id(&Admin);
    id.SetSql(identity);
    id.Open();
    return id.FieldAsInteger(QStringLiteral("NewID"));
}
