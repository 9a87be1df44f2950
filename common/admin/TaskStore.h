// The tasks of HV_Tasks and their field rows in HV_Flds, as the console's
// task administration and halvard read and write them. Every value is bound;
// a new task's number is the inserted row's own.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class TDbConnection;
class TDbQuery;

// One HV_Tasks row: the one shape of a task that the store, the console,
// halvard, the assistant, the dump and the daemon's engine all use.
struct TTaskRecord {
    qint64 Idx = 0;
    QString TaskName;
    int ContentType = 1;
    int ExecType = 1;
    QString Details;
    QDateTime ScheduleDT;  // invalid: NULL
    int ExecDirect = 1;    // the console's direction box starts unticked: inward
    int IfDeleteDest = 0;
    QString SrcName, DestName;
    QString SubIDX = QStringLiteral("0");
    QString RemoteDB, LocalDB;
    int UpdSrc = 0;
    QString UpdSrcStr = QStringLiteral("iTransFlag='1'");
    QString Notes;
    int Override = 0;
    QString OrgIDFld;
    int OrgIDOp = 0;
    // shown only (the store's inserts and updates leave them be)
    int CurrentStatus = 0;
    int IfPaused = 0;
};

struct TFieldRow {
    QString From, To;
    QString Type = QStringLiteral("C");
    int AsIndex = 0;
    bool operator==(const TFieldRow&) const = default;
};

// A task with its field rows, as the batch and automatic creation write
// them and a dump holds them.
struct TTaskWithFields {
    TTaskRecord Task;
    QList<TFieldRow> Fields;
};

class TTaskStore {
public:
    explicit TTaskStore(TDbConnection& Admin) : admin_(Admin) {}

    // Every task in number order.
    QList<TTaskRecord> List() const;
    // The task a number (its IDX) or a name names; raises TAdminError when
    // there is none, or when several share the name.
    TTaskRecord Find(const QString& Ref) const;
    QList<TFieldRow> Fields(qint64 TaskId) const;
    // The current row of Query, a SELECT * of HV_Tasks.
    static TTaskRecord RecordOf(const TDbQuery& Query);

    // These join the caller's transaction, if any. Each applies the task
    // rules (TaskValidation::Refusals, and for an update the write-back
    // against the task's key columns) and raises TaskValidation::TTaskRefused
    // or TAdminError before anything is written.
    qint64 Insert(const TTaskRecord& Task) const;
    // Raises TAdminError when the task is no longer there.
    void Update(const TTaskRecord& Task) const;
    void SetPaused(qint64 TaskId, bool Paused) const;
    // Due now: a second back, so that folder and file tasks are due at once.
    void MakeDue(qint64 TaskId) const;
    // Every field row of the task, or only the one of column From.
    void DeleteFields(qint64 TaskId, const QString& From = QString()) const;
    // Refuses (TAdminError, nothing written) rows that break a rule together
    // with the task's other rows (see refuseMapping).
    void InsertFields(qint64 TaskId, const QList<TFieldRow>& Rows) const;

    // The whole mapping of a task replaced, in a transaction of its own.
    void ReplaceFields(qint64 TaskId, const QList<TFieldRow>& Rows) const;
    // The task and its whole mapping changed in a transaction of its own:
    // both or neither. Raises as Update.
    void UpdateWithFields(const TTaskRecord& Task, const QList<TFieldRow>& Rows) const;
    // The task and its field rows, in a transaction of its own: both or neither.
    void Delete(qint64 TaskId) const;

    // Notes as stored: the typed lines (LF or CR LF), each ended by CR LF.
    static QString NotesText(const QString& Typed);

    // Raises TAdminError when Rows, as all the field rows of Task, break a
    // rule: a row's type or names, a column mapped twice, a write-back that
    // assigns a key column.
    static void RefuseMapping(const TTaskRecord& Task, const QList<TFieldRow>& Rows);

private:
    TDbConnection& admin_;
};
