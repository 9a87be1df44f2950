/*
 * Reads and writes the task rows of HV_Tasks and their field rows of HV_Flds through one admin
 * connection, binding every value as a named parameter. Rows are read through RecordOf, which
 * turns NULLs into defaults. They are written through bindRecord, which the insert and the update
 * statements share. Writes first pass TaskValidation::Refuse and, for field rows, RefuseMapping,
 * so a refused task throws before any statement runs. ReplaceFields, UpdateWithFields and Delete
 * each open a TDbTransaction so that the task and its field rows change together. The other
 * methods open none of their own.
 */
#include "TaskStore.h"

#include "AdminError.h"
#include "AdminSchema.h"
#include "TaskRecords.h"
#include "TaskRules.h"
#include "TaskValidation.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"

#include <QRegularExpression>

namespace {

// A NULL integer reads as Null, which is 0 unless a caller passes another value; no caller in this
// file does.
int intField(const TDbQuery& Q, const QString& Name, int Null = 0) {
    return Q.FieldIsNull(Name) ? Null : int(Q.FieldAsInteger(Name));
}

QString textField(const TDbQuery& Q, const QString& Name) {
    return Q.FieldIsNull(Name) ? QString() : Q.FieldAsString(Name);
}

}  // namespace

// IDX is read without a NULL test. Every other NULL becomes an empty string, 0 or an invalid
// QDateTime, and bindRecord turns the invalid QDateTime back into NULL.
TTaskRecord TTaskStore::RecordOf(const TDbQuery& Q) {
    TTaskRecord r;
    r.Idx = Q.FieldAsInteger(QStringLiteral("IDX"));
    r.TaskName = textField(Q, QStringLiteral("TaskName"));
    r.ContentType = intField(Q, QStringLiteral("ContentType"));
    r.ExecType = intField(Q, QStringLiteral("ExecType"));
    r.Details = textField(Q, QStringLiteral("Details"));
    r.ScheduleDT =
        Q.FieldIsNull(QStringLiteral("ScheduleDT")) ? QDateTime() : Q.FieldAsDateTime(QStringLiteral("ScheduleDT"));
    r.ExecDirect = intField(Q, QStringLiteral("ExecDirect"));
    r.IfDeleteDest = intField(Q, QStringLiteral("IfDeleteDest"));
    r.SrcName = textField(Q, QStringLiteral("SrcName"));
    r.DestName = textField(Q, QStringLiteral("DestName"));
    // SubIDX is kept as text: NULL gives an empty string and a number gives its decimal digits.
    r.SubIDX = Q.FieldIsNull(QStringLiteral("SubIDX")) ? QString()
                                                       : QString::number(Q.FieldAsInteger(QStringLiteral("SubIDX")));
    r.RemoteDB = textField(Q, QStringLiteral("RemoteDB"));
    r.LocalDB = textField(Q, QStringLiteral("LocalDB"));
    r.UpdSrc = intField(Q, QStringLiteral("UpdSrc"));
    r.UpdSrcStr = textField(Q, QStringLiteral("UpdSrcStr"));
    r.Notes = textField(Q, QStringLiteral("Notes"));
    r.Override = intField(Q, QStringLiteral("Override"));
    r.OrgIDFld = textField(Q, QStringLiteral("OrgIDFld"));
    r.OrgIDOp = intField(Q, QStringLiteral("OrgIDOp"));
    r.CurrentStatus = intField(Q, QStringLiteral("CurrentStatus"));
    r.IfPaused = intField(Q, QStringLiteral("IfPaused"));
    return r;
}

namespace {

// Text columns are NOT NULL: an empty text is bound as an empty string.
QString text(const QString& S) { return S.isNull() ? QStringLiteral("") : S; }

// Binds every named parameter of kInsert and kUpdate except IDX, which Update binds itself.
// IfPaused has no parameter in either statement, so neither statement writes it.
void bindRecord(TDbQuery& Q, const TTaskRecord& R) {
    Q.ParamString(QStringLiteral("TaskName"), text(R.TaskName));
    Q.ParamInteger(QStringLiteral("ContentType"), R.ContentType);
    Q.ParamInteger(QStringLiteral("ExecType"), R.ExecType);
    Q.ParamString(QStringLiteral("Details"), text(R.Details));
    // Both the insert and the update write CurrentStatus as 0, whatever the record holds.
    Q.ParamInteger(QStringLiteral("CurrentStatus"), 0);
    if (R.ScheduleDT.isValid())
        Q.ParamDateTime(QStringLiteral("ScheduleDT"), R.ScheduleDT);
    else
        Q.ParamNull(QStringLiteral("ScheduleDT"), TDbType::DateTime);
    Q.ParamInteger(QStringLiteral("ExecDirect"), R.ExecDirect);
    Q.ParamInteger(QStringLiteral("IfDeleteDest"), R.IfDeleteDest);
    Q.ParamString(QStringLiteral("SrcName"), text(R.SrcName));
    Q.ParamString(QStringLiteral("DestName"), text(R.DestName));
    // toInt gives 0 for blank or non-numeric text: " 7 " binds 7 and "" binds 0.
    Q.ParamInteger(QStringLiteral("SubIDX"), R.SubIDX.trimmed().toInt());
    Q.ParamString(QStringLiteral("RemoteDB"), text(R.RemoteDB));
    Q.ParamInteger(QStringLiteral("UpdSrc"), R.UpdSrc);
    Q.ParamString(QStringLiteral("UpdSrcStr"), text(R.UpdSrcStr));
    Q.ParamString(QStringLiteral("Notes"), text(R.Notes));
    Q.ParamString(QStringLiteral("LocalDB"), text(R.LocalDB));
    Q.ParamInteger(QStringLiteral("Override"), R.Override);
    Q.ParamString(QStringLiteral("OrgIDFld"), text(R.OrgIDFld));
    Q.ParamInteger(QStringLiteral("OrgIDOp"), R.OrgIDOp);
}

// IDX is not among the inserted columns, so the new row's number comes from the table itself and
// is returned by InsertTaskRow.
const QStringList kInsert = QStringList{QStringLiteral("INSERT INTO HV_Tasks("),
                         QStringLiteral("TaskName,ContentType,ExecType,Details,CurrentStatus,"),
                         QStringLiteral("ScheduleDT,ExecDirect,IfDeleteDest,SrcName,DestName,"),
                         QStringLiteral("SubIDX,RemoteDB,UpdSrc,UpdSrcStr,Notes,LocalDB,Override,OrgIDFld,OrgIDOp)"),
                         QStringLiteral(" VALUES(:TaskName,:ContentType,:ExecType,:Details,:CurrentStatus,"),
                         QStringLiteral(":ScheduleDT,:ExecDirect,:IfDeleteDest,:SrcName,:DestName,"),
                         QStringLiteral(":SubIDX,:RemoteDB,:UpdSrc,:UpdSrcStr,:Notes,"),
                         QStringLiteral(":LocalDB,:Override,:OrgIDFld,:OrgIDOp)")};

// Uses the same parameter names as kInsert, plus IDX, so one bindRecord serves both statements.
const QStringList kUpdate = QStringList{QStringLiteral("UPDATE HV_Tasks SET "),
                         QStringLiteral("  TaskName=:TaskName,"),
                         QStringLiteral("  ContentType=:ContentType,"),
                         QStringLiteral("  ExecType=:ExecType,"),
                         QStringLiteral("  Details=:Details,"),
                         QStringLiteral("  CurrentStatus=:CurrentStatus,"),
                         QStringLiteral("  ScheduleDT=:ScheduleDT,"),
                         QStringLiteral("  ExecDirect=:ExecDirect,"),
                         QStringLiteral("  IfDeleteDest=:IfDeleteDest,"),
                         QStringLiteral("  SrcName=:SrcName,"),
                         QStringLiteral("  DestName=:DestName,"),
                         QStringLiteral("  SubIDX=:SubIDX, "),
                         QStringLiteral("  RemoteDB=:RemoteDB, "),
                         QStringLiteral("  UpdSrc=:UpdSrc, "),
                         QStringLiteral("  UpdSrcStr=:UpdSrcStr, "),
                         QStringLiteral("  Notes=:Notes, "),
                         QStringLiteral("  LocalDB=:LocalDB, "),
                         QStringLiteral("  Override=:Override, "),
                         QStringLiteral("  OrgIDFld=:OrgIDFld, "),
                         QStringLiteral("  OrgIDOp=:OrgIDOp "),
                         QStringLiteral("  WHERE IDX=:IDX")};

}  // namespace

QList<TTaskRecord> TTaskStore::List() const {
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("SELECT * FROM HV_Tasks ORDER BY IDX"));
    QList<TTaskRecord> tasks;
    for (q.Open(); !q.Eof(); q.Next())
        tasks.append(RecordOf(q));
    return tasks;
}

// A Ref made only of digits is taken as a number, and anything else as a name matched after
// trimming, so a task whose name is all digits cannot be found by name.
TTaskRecord TTaskStore::Find(const QString& Ref) const {
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    TDbQuery q(&admin_);
    const bool byNumber = number.match(Ref).hasMatch();
    if (byNumber) {
        bool ok = false;
        const int idx = Ref.toInt(&ok);
        // Digits beyond the int range fail toInt and are reported as no such task.
        if (!ok) throw TAdminError(QStringLiteral("there is no task number %1").arg(Ref));
        q.SetSql(QStringLiteral("SELECT * FROM HV_Tasks WHERE IDX=:IDX"));
        q.ParamInteger(QStringLiteral("IDX"), idx);
    } else {
        q.SetSql(QStringLiteral("SELECT * FROM HV_Tasks WHERE TaskName=:TaskName ORDER BY IDX"));
        q.ParamString(QStringLiteral("TaskName"), Ref.trimmed());
    }
    q.Open();
    if (q.Eof())
        throw TAdminError(byNumber ? QStringLiteral("there is no task number %1").arg(Ref)
                                   : QStringLiteral("there is no task named \"%1\"").arg(Ref));
    // The first row is read, then the query steps once more to tell whether a second task has the
    // same name.
    const TTaskRecord r = RecordOf(q);
    q.Next();
    if (!q.Eof())
        throw TAdminError(
            QStringLiteral("several tasks are named \"%1\"; give the task number instead (halvard task list)")
                .arg(Ref));
    return r;
}

// Rows come in HV_Flds IDX order; a task with no field rows gives an empty list.
QList<TFieldRow> TTaskStore::Fields(qint64 TaskId) const {
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("SELECT FldFrom,FldTo,FldType,AsIndex FROM HV_Flds WHERE TaskID=:TaskID ORDER BY IDX"));
    q.ParamLargeInt(QStringLiteral("TaskID"), TaskId);
    QList<TFieldRow> rows;
    for (q.Open(); !q.Eof(); q.Next())
        rows.append({textField(q, QStringLiteral("FldFrom")), textField(q, QStringLiteral("FldTo")),
                     textField(q, QStringLiteral("FldType")), intField(q, QStringLiteral("AsIndex"))});
    return rows;
}

// The field rows a task would have, checked with the task's write-back.
void TTaskStore::RefuseMapping(const TTaskRecord& Task, const QList<TFieldRow>& Rows) {
    // The width of FldFrom bounds both From and To.
    const int width = AdminSchema::ColumnWidth(AdminSchema::HV_Flds::Table, AdminSchema::HV_Flds::FldFrom);
    for (const TFieldRow& f : Rows) {
        QString problem = TaskValidation::FieldProblem(f);
        // The length is tested only after FieldProblem passes, so each row gets one message, and
        // the first bad row throws.
        if (problem.isEmpty() && (f.From.size() > width || f.To.size() > width))
            problem = QStringLiteral("a column name is longer than %1 characters").arg(width);
        if (!problem.isEmpty())
            throw TAdminError(QStringLiteral("the field row %1 cannot be stored: %2; nothing was changed").arg(f.From, problem));
    }
    if (const QString twice = TaskValidation::TwiceMapped(Rows); !twice.isEmpty())
        throw TAdminError(QStringLiteral("the column %1 is mapped twice; nothing was changed").arg(twice));
    // Only table tasks reach the write-back check; the staged rows of InsertFields carry
    // ContentType 0 and stop here.
    if (Task.ContentType != AdminSchema::ContentTypes::Table) return;
    QStringList keys;
    // Key columns are the rows marked AsIndex 1, by their source name.
    for (const TFieldRow& f : Rows)
        if (f.AsIndex == 1) keys << f.From;
    if (const auto refusal = TaskRules::WriteBackRefusal(QString::number(Task.UpdSrc), Task.UpdSrcStr, keys))
        throw TAdminError(QStringLiteral("the task cannot be stored: %1; nothing was changed").arg(refusal.Text()));
}

// Only the task row is checked here; field rows are checked when InsertFields adds them.
qint64 TTaskStore::Insert(const TTaskRecord& Task) const {
    TaskValidation::Refuse(Task);
    return TTaskRecords::InsertTaskRow(admin_, kInsert, [&](TDbQuery& Q) { bindRecord(Q, Task); });
}

void TTaskStore::Update(const TTaskRecord& Task) const {
    TaskValidation::Refuse(Task);
    // The stored field rows are checked against the new task values, so a changed UpdSrc or
    // UpdSrcStr that would assign a key column is refused even when the mapping is unchanged.
    RefuseMapping(Task, Fields(Task.Idx));
    TDbQuery q(&admin_);
    q.SetSql(kUpdate);
    bindRecord(q, Task);
    q.ParamLargeInt(QStringLiteral("IDX"), Task.Idx);
    q.ExecSql();
    // Deleted meanwhile (by another console or halvard): nothing was saved.
    if (q.RowsAffected() == 0) throw TAdminError(QStringLiteral("there is no task number %1").arg(Task.Idx));
}

void TTaskStore::SetPaused(qint64 TaskId, bool Paused) const {
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("UPDATE HV_Tasks SET IfPaused=:IfPaused WHERE IDX=:IDX"));
    // The column holds AdminSchema::Paused or 0.
    q.ParamInteger(QStringLiteral("IfPaused"), Paused ? AdminSchema::Paused : 0);
    q.ParamLargeInt(QStringLiteral("IDX"), TaskId);
    q.ExecSql();
    if (q.RowsAffected() == 0) throw TAdminError(QStringLiteral("there is no task number %1").arg(TaskId));
}

void TTaskStore::MakeDue(qint64 TaskId) const {
    // A paused task is not run: it is not made due either, also when it was
    // paused by another program since the caller read it.
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=:ScheduleDT WHERE IDX=:IDX AND "
                            "(IfPaused IS NULL OR IfPaused<>:Paused)"));
    // One second back makes the task due at once.
    q.ParamDateTime(QStringLiteral("ScheduleDT"), QDateTime::currentDateTime().addSecs(-1));
    q.ParamLargeInt(QStringLiteral("IDX"), TaskId);
    q.ParamInteger(QStringLiteral("Paused"), AdminSchema::Paused);
    q.ExecSql();
    // When no row changed, Find separates a missing task, which throws its own error, from a
    // paused one.
    if (q.RowsAffected() > 0) return;
    const TTaskRecord r = Find(QString::number(TaskId));  // throws for a task that is gone
    throw TAdminError(QStringLiteral("task %1 \"%2\" is paused; resume it first").arg(TaskId).arg(r.TaskName));
}

// A null From deletes every row of the task; an empty but non-null From deletes only rows whose
// FldFrom equals it.
void TTaskStore::DeleteFields(qint64 TaskId, const QString& From) const {
    TDbQuery q(&admin_);
    q.SetSql(From.isNull() ? QStringLiteral("DELETE FROM HV_Flds WHERE TaskID=:TaskID")
                           : QStringLiteral("DELETE FROM HV_Flds WHERE TaskID=:TaskID AND FldFrom=:FldFrom"));
    q.ParamLargeInt(QStringLiteral("TaskID"), TaskId);
    if (!From.isNull()) q.ParamString(QStringLiteral("FldFrom"), From);
    q.ExecSql();
}

void TTaskStore::InsertFields(qint64 TaskId, const QList<TFieldRow>& Rows) const {
    // Rows staged under no task yet meet the row rules alone.
    TTaskRecord task;
    task.ContentType = 0;
    // A TaskId of 0 or less skips Find, so staged rows keep ContentType 0. For a real task, Find
    // throws if the task is gone.
    if (TaskId > 0) task = Find(QString::number(TaskId));
    // The new rows are checked together with the stored ones, so a column that is already mapped
    // counts as mapped twice.
    RefuseMapping(task, Fields(TaskId) + Rows);
    TDbQuery q(&admin_);
    q.SetSql(QStringList{QStringLiteral("INSERT INTO HV_Flds(TaskID,FldFrom,FldTo,FldType,AsIndex) VALUES("),
                         QStringLiteral(":TaskID,:FldFrom,:FldTo,:FldType,:AsIndex)")});
    // One prepared statement is rebound and run once for each row, in list order.
    for (const TFieldRow& f : Rows) {
        q.ParamLargeInt(QStringLiteral("TaskID"), TaskId);
        q.ParamString(QStringLiteral("FldFrom"), f.From);
        q.ParamString(QStringLiteral("FldTo"), f.To);
        q.ParamString(QStringLiteral("FldType"), f.Type);
        q.ParamInteger(QStringLiteral("AsIndex"), f.AsIndex);
        q.ExecSql();
    }
}

// The delete comes first, so InsertFields reads no stored rows and checks Rows alone. Commit is
// reached only when both steps succeed.
void TTaskStore::ReplaceFields(qint64 TaskId, const QList<TFieldRow>& Rows) const {
    TDbTransaction transaction(admin_);
    DeleteFields(TaskId);
    InsertFields(TaskId, Rows);
    transaction.Commit();
}

void TTaskStore::UpdateWithFields(const TTaskRecord& Task, const QList<TFieldRow>& Rows) const {
    TDbTransaction transaction(admin_);
    // The new rows, not the old ones, are checked with the task's write-back.
    DeleteFields(Task.Idx);
    // Update now reads no stored rows, so its mapping check passes. InsertFields then checks the
    // new rows against the new task values, including the write-back.
    Update(Task);
    InsertFields(Task.Idx, Rows);
    transaction.Commit();
}

void TTaskStore::Delete(qint64 TaskId) const {
    TDbTransaction transaction(admin_);
    // The field rows are removed before the task row, inside the same transaction.
    DeleteFields(TaskId);
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("DELETE FROM HV_Tasks WHERE IDX=:IDX"));
    q.ParamLargeInt(QStringLiteral("IDX"), TaskId);
    q.ExecSql();
    transaction.Commit();
}

// "a\nb" becomes "a\r\nb\r\n". A trailing newline adds an empty line, so "a\n" gives "a\r\n\r\n".
// Empty input gives a null string.
QString TTaskStore::NotesText(const QString& Typed) {
    if (Typed.isEmpty()) return QString();
    QString notes;
    for (QString line : Typed.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        notes += line + QStringLiteral("\r\n");
    }
    return notes;
}
