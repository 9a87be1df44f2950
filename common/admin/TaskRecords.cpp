#include "TaskRecords.h"

#include "AdminError.h"
#include "TaskNames.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"
#include "db/SqlDialect.h"

namespace {

// Text columns are NOT NULL: an empty text is bound as an empty string.
QString text(const QString& S) { return S.isNull() ? QStringLiteral("") : S; }

void bindTask(TDbQuery& Q, const TNewTask& T) {
    Q.ParamString(QStringLiteral("TaskName"), text(T.TaskName));
    Q.ParamInteger(QStringLiteral("ContentType"), T.ContentType);
    Q.ParamInteger(QStringLiteral("ExecType"), T.ExecType);
    Q.ParamString(QStringLiteral("Details"), text(T.Details));
    Q.ParamString(QStringLiteral("LocalDB"), text(T.LocalDB));
    Q.ParamString(QStringLiteral("RemoteDB"), text(T.RemoteDB));
    Q.ParamString(QStringLiteral("SrcName"), text(T.SrcName));
    Q.ParamString(QStringLiteral("DestName"), text(T.DestName));
    Q.ParamInteger(QStringLiteral("CurrentStatus"), 0);
    if (T.ScheduleDT.isValid())
        Q.ParamDateTime(QStringLiteral("ScheduleDT"), T.ScheduleDT);
    else
        Q.ParamNull(QStringLiteral("ScheduleDT"), TDbType::DateTime);
    Q.ParamInteger(QStringLiteral("ExecDirect"), T.ExecDirect);
    Q.ParamInteger(QStringLiteral("IfDeleteDest"), T.IfDeleteDest);
    Q.ParamInteger(QStringLiteral("SubIDX"), T.SubIDX);
    Q.ParamInteger(QStringLiteral("UpdSrc"), T.UpdSrc);
    Q.ParamString(QStringLiteral("UpdSrcStr"), text(T.UpdSrcStr));
    Q.ParamString(QStringLiteral("Notes"), text(T.Notes));
    Q.ParamString(QStringLiteral("OrgIDFld"), text(T.OrgIDFld));
    Q.ParamInteger(QStringLiteral("OrgIDOp"), T.OrgIDOp);
    Q.ParamInteger(QStringLiteral("Override"), T.Override);
}

const QStringList kInsertTask = {
    QStringLiteral("INSERT INTO HV_Tasks("),
    QStringLiteral("   TaskName,ContentType,ExecType,Details,LocalDB,RemoteDB,SrcName,DestName,CurrentStatus,"),
    QStringLiteral("   ScheduleDT,ExecDirect,IfDeleteDest,SubIDX,UpdSrc,UpdSrcStr,Notes,OrgIDFld,OrgIDOp,Override)"),
    QStringLiteral(" VALUES(:TaskName,:ContentType,:ExecType,:Details,:LocalDB,:RemoteDB,:SrcName,:DestName,"),
    QStringLiteral("   :CurrentStatus,:ScheduleDT,:ExecDirect,:IfDeleteDest,:SubIDX,:UpdSrc,:UpdSrcStr,:Notes,"),
    QStringLiteral("   :OrgIDFld,:OrgIDOp,:Override)")};

const QStringList kReplaceTask = {
    QStringLiteral("UPDATE HV_Tasks SET TaskName=:TaskName,ContentType=:ContentType,ExecType=:ExecType,"),
    QStringLiteral("   Details=:Details,LocalDB=:LocalDB,RemoteDB=:RemoteDB,SrcName=:SrcName,DestName=:DestName,"),
    QStringLiteral("   CurrentStatus=:CurrentStatus,ScheduleDT=:ScheduleDT,ExecDirect=:ExecDirect,"),
    QStringLiteral("   IfDeleteDest=:IfDeleteDest,SubIDX=:SubIDX,UpdSrc=:UpdSrc,UpdSrcStr=:UpdSrcStr,Notes=:Notes,"),
    QStringLiteral("   OrgIDFld=:OrgIDFld,OrgIDOp=:OrgIDOp,Override=:Override"),
    QStringLiteral(" WHERE IDX=:IDX")};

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
    TDbQuery q(&admin_);
    q.SetSql(kReplaceTask);
    bindTask(q, Task);
    q.ParamLargeInt(QStringLiteral("IDX"), Idx);
    q.ExecSql();
    TDbQuery fields(&admin_);
    fields.SetSql(QStringLiteral("DELETE FROM HV_Flds WHERE TaskID=:TaskID"));
    fields.ParamLargeInt(QStringLiteral("TaskID"), Idx);
    fields.ExecSql();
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

void TTaskRecords::insertFields(qint64 Idx, const TNewTask& Task) const {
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

qint64 TTaskRecords::insertTask(const TNewTask& Task) const {
    return InsertTaskRow(admin_, kInsertTask, [&](TDbQuery& Q) { bindTask(Q, Task); });
}

// Where the database hands the identity back with the row, it is read so;
// the others tell the last identity of this connection, which is this row's.
qint64 TTaskRecords::InsertTaskRow(TDbConnection& Admin, const QStringList& Sql,
                                   const std::function<void(TDbQuery&)>& Bind) {
    const auto dialect = Admin.Dialect();
    TDbQuery q(&Admin);
    const QString returning = dialect->InsertReturningIdentity(QStringLiteral("IDX"));
    if (!returning.isEmpty()) {
        q.SetSql(Sql + QStringList{returning});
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
