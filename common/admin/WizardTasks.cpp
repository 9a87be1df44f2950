/*
 * Keeps the wizard's field rows and saves its tasks in the admin database. Stage swaps the whole
 * staged set (task number 0) for new rows. Save first refuses a name another task holds. Inside
 * one transaction it then gets the task's number, deletes that task's old field rows and moves
 * every staged row onto it. Last, it checks the mapping of a new task or updates an existing one.
 * Commit runs only after every step has returned, so a throw anywhere stops before it.
 */
#include "WizardTasks.h"

#include "AdminError.h"
#include "TaskNames.h"
#include "TaskRecords.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"

// The delete comes first so the staged set ends up as exactly Rows; Commit is reached only when
// both the delete and the insert return.
void TWizardTasks::Stage(const QList<TFieldRow>& Rows) const {
    const TTaskStore store(admin_);
    TDbTransaction transaction(admin_);
    store.DeleteFields(StagedTask);
    store.InsertFields(StagedTask, Rows);
    transaction.Commit();
}

// Returns the first match in the order of Columns, with any letter case: {"ID", "hvflag_Orders"}
// gives "hvflag_Orders".
QString TWizardTasks::DefaultFlagColumn(const QStringList& Columns) {
    for (const QString& c : Columns)
        if (c.startsWith(QLatin1String("HVFlag_"), Qt::CaseInsensitive)) return c;
    return {};
}

QList<TFieldRow> TWizardTasks::Staged() const { return TTaskStore(admin_).Fields(StagedTask); }

qint64 TWizardTasks::Save(const TTaskRecord& Task) const {
    const TTaskStore store(admin_);
    // Tasks are found by name (halvard task show), so a name names one task.
    if (const qint64 other = TaskNames::OtherTaskNamed(admin_, Task.TaskName, Task.Idx > 0 ? Task.Idx : 0))
        throw TAdminError(QStringLiteral("the task number %1 is already named \"%2\"").arg(other).arg(Task.TaskName));
    TDbTransaction transaction(admin_);
    // Idx of 0 or below marks a new task, whose number comes from Insert; otherwise the given
    // number is used as it is.
    const qint64 idx = Task.Idx < 1 ? store.Insert(Task) : Task.Idx;
    // The staged rows become the task's before the task is checked with them.
    store.DeleteFields(idx);
    TDbQuery q(&admin_);
    // Claims every row still under task 0 for this task; together with the delete above, the task
    // keeps only the staged rows.
    q.SetSql(QStringList{QStringLiteral("UPDATE HV_Flds SET TaskID=:TaskID"), QStringLiteral("  WHERE TaskID=0")});
    q.ParamLargeInt(QStringLiteral("TaskID"), idx);
    q.ExecSql();
    // A new task has only its mapping checked against the rows just attached. An update instead
    // copies Override, OrgIDFld and OrgIDOp from the stored row, so the wizard's values for those
    // never reach Update.
    if (Task.Idx < 1) {
        TTaskRecord inserted = Task;
        inserted.Idx = idx;
        TTaskStore::RefuseMapping(inserted, store.Fields(idx));
    } else {
        const TTaskRecord stored = store.Find(QString::number(idx));
        TTaskRecord changed = Task;
        changed.Override = stored.Override;
        changed.OrgIDFld = stored.OrgIDFld;
        changed.OrgIDOp = stored.OrgIDOp;
        store.Update(changed);
    }
    transaction.Commit();
    return idx;
}
