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

}  // namespace

QList<TWrittenTask> TTaskRecords::Write(const QList<TTaskWithFields>& Tasks) const {
    TDbTransaction transaction(admin_);
    QList<TWrittenTask> written;
    for (const TTaskWithFields& t : Tasks) {
        const qint64 old = TaskNames::OtherTaskNamed(admin_, t.Task.TaskName, 0);
        written.append({old != 0 ? replaceTask(old, t) : insertTask(t), old != 0});
        insertFields(written.last().Idx, t);
    }
    transaction.Commit();
    return written;
}

// The task keeps its number (its run history stays its own) and whether it
// is paused; its values and field rows are the new ones.
qint64 TTaskRecords::replaceTask(qint64 Idx, const TTaskWithFields& Task) const {
    const TTaskStore store(admin_);
    TTaskRecord r = Task.Task;
    r.Idx = Idx;
    // The new rows, not the old ones, are checked with the task's write-back.
    store.DeleteFields(Idx);
    store.Update(r);
    return Idx;
}

QList<qint64> TTaskRecords::Insert(const QList<TTaskWithFields>& Tasks) const {
    TDbTransaction transaction(admin_);
    QList<qint64> numbers;
    for (const TTaskWithFields& t : Tasks) {
        numbers << insertTask(t);
        insertFields(numbers.last(), t);
    }
    transaction.Commit();
    return numbers;
}

// The store's rules for field rows, then the rows with their task's name.
void TTaskRecords::insertFields(qint64 Idx, const TTaskWithFields& Task) const {
    TTaskStore::RefuseMapping(Task.Task, Task.Fields);
    TDbQuery q(&admin_);
    q.SetSql(QStringList{QStringLiteral("INSERT INTO HV_Flds(TaskID,TaskName,FldFrom,FldTo,FldType,AsIndex)"),
                         QStringLiteral(" VALUES(:TaskID,:TaskName,:FldFrom,:FldTo,:FldType,:AsIndex)")});
    for (const TFieldRow& f : Task.Fields) {
        q.ParamLargeInt(QStringLiteral("TaskID"), Idx);
        q.ParamString(QStringLiteral("TaskName"), text(Task.Task.TaskName));
        q.ParamString(QStringLiteral("FldFrom"), text(f.From));
        q.ParamString(QStringLiteral("FldTo"), text(f.To));
        q.ParamString(QStringLiteral("FldType"), text(f.Type));
        q.ParamInteger(QStringLiteral("AsIndex"), f.AsIndex);
        q.ExecSql();
    }
}

qint64 TTaskRecords::insertTask(const TTaskWithFields& Task) const { return TTaskStore(admin_).Insert(Task.Task); }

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
