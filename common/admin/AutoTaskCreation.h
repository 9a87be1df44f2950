// Preparing a whole source database for change-based sync: for every user
// table the change-tracking objects (a delete copy and its trigger, and
// either a flag column with its trigger and view or a change copy with its
// trigger) and the table tasks that carry the tracked changes. Every
// generated statement can be executed, recorded into the two script files,
// or both. The console's dialog and "halvard track" both run it.
#pragma once

#include "TaskRecords.h"
#include "db/ScriptGenerator.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class THVCommon;
class TDbConnection;

// The options of a run, remembered under "ATD" in the settings store.
struct TAutoTaskOptions {
    enum Mode { TableMode = 0, ColumnMode = 1 };

    int DestMach = -1, SrcMach = -1; // positions in the dialog's lists
    QString LocalName, RemoteName;   // the chosen connections (not remembered)
    bool FolderOverride = true;
    bool SQLSetIdentityInsertOn = false;
    bool WrLog = true, WrSQL = true, ExecSQL = true;
    bool Synced = true; // the destination already holds the source's rows
    // A row changed at both sites of a two-way pair: the daemon's write into
    // this source is refused (both keep their values) instead of the other
    // site's values being kept.
    bool StopOnConflict = false;
    QString Details = QStringLiteral("1");
    QString Postfix;
    QString Prefix = QStringLiteral("A");
    int ExecCycle = 0;  // 0 periodic, 1 daily, 2 once
    int ExecDirect = 0; // 0 outward, 1 inward
    int ExecMode = ColumnMode;

    // The defaults with every remembered value that is not empty applied.
    static TAutoTaskOptions Remembered(const THVCommon& Common);
    // Writes every remembered value; raises TAdminError when the store
    // cannot be written (nothing is then changed).
    void Remember(const THVCommon& Common) const;
};

// The generated names of one table.
struct TTrackingNames {
    QString DelTable, DelTrigger, DelTask;
    QString Flag, FlagTrigger, View, ViewTask;
    QString ChangeTable, ChangeTrigger, ChangeTask;

    TTrackingNames(const QString& Table, const QString& Prefix, const QString& Suffix);
};

// A tracking table or view and the changes it holds.
struct TPendingChanges {
    QString Object;
    qint64 Rows = 0;
};

// A change task's source, the flag view or change table of a tracked table,
// against that table's columns: those it lacks (a column added after the
// preparation: its changes alone are not sent) and those the table lost.
struct TTrackingDrift {
    QStringList Untracked, Gone;
    bool IsEmpty() const { return Untracked.isEmpty() && Gone.isEmpty(); }
};
// Empty when Source is no view or change table of the system's naming, or
// either is missing from the catalogue. Raises TDbError.
TTrackingDrift TrackingDrift(TDbConnection& Connection, const QString& Source, const QString& Table);

struct TCreatedTask {
    qint64 Idx = -1;
    QString Name, Table;
    bool HasKey = false;
    bool Replaced = false; // the task of the same name a run made before
};

// A table a run made nothing for, and why.
struct TSkippedTable {
    QString Table, Reason;
};

class TAutoTaskCreator {
public:
    // Folder holds the TaskScript folder with the two script files and the
    // run logs "HvAtc" + date + ".log".
    TAutoTaskCreator(TDbConnection& Admin, const THVCommon& Common, const QString& Folder);
    ~TAutoTaskCreator();

    // The names of the connections of one kind a run may choose, in name
    // order (blank names left out). Raises TDbError.
    static QStringList ConnectionNames(TDbConnection& Admin, int RecType);

    // The TaskScript folder: where the scripts are, as the window says.
    QString ScriptFolder() const;
    // Makes the TaskScript folder when it is missing; raises TAdminError.
    void MakeScriptFolder() const;
    QString DropScriptFile() const;
    QString CreateScriptFile() const;
    QString RunLogFile() const;

    // The source database is the connection the tasks read from: the local
    // one when the direction is outward, else the remote one. Raises
    // TAdminError when it is missing, of a kind without tracking objects, or
    // does not connect.
    void OpenSource(const TAutoTaskOptions& Options);
    TDbConnection& Source();
    // The user tables of the source, as the catalogue names them, in its order.
    QStringList SourceTables() const;

    // The deleted-keys tables, change tables and flag views the drop script
    // drops that hold rows: changes the destination has not received. The
    // source must be open; raises TDbError.
    QList<TPendingChanges> PendingChanges() const;
    // Runs the drop script file on the source as one transaction and empties
    // it; false when there is no such file. Unless Force, refuses (nothing
    // dropped) while PendingChanges() holds any. Raises TAdminError.
    bool RunDropScript(bool Force = false);
    // The create script file rewritten empty; failures are ignored. The drop
    // script keeps a section per prepared table, renewed when the table is
    // prepared again, so that it always removes what exists.
    void EmptyScriptFiles();
    // Drops and makes HV_Tasks and HV_Flds anew in one transaction: every
    // task and field row of the installation is gone. Raises TAdminError
    // (nothing is then changed).
    void ResetTaskTables();
    // Checks the options (at least one of recording and executing, a whole
    // cycle value, names that make valid object names); raises TAdminError.
    static void Check(const TAutoTaskOptions& Options);

    // The per-table steps for each of Tables in order; the first failure
    // ends the run with TAdminError naming the table and the step, leaving
    // what was made up to then. A table whose tasks could not run (Refusal)
    // gets nothing and is added to Skipped(). The source must be open.
    QList<TCreatedTask> Prepare(const TAutoTaskOptions& Options, const QStringList& Tables);
    // The tables the runs of this creator refused, in order.
    const QList<TSkippedTable>& Skipped() const { return skipped_; }

    // Tables whose names begin with "HV" are the system's own and skipped;
    // on PostgreSQL also the generated objects, which it names in lower case.
    bool Bypassed(const QString& Table) const;
    static bool IsSystemTable(const QString& Table, SqlDialect::Kind Kind);
    // Why the tasks of Table could not run, so that nothing is to be made
    // for it; empty when they can. The daemon writes table and column names
    // unquoted on every side but SQL Server's (and the SQL Server scripts
    // do too): a name must be plain, no reserved word of the source or the
    // destination, and on a PostgreSQL source in lower case, which is what
    // an unquoted name means there. The task names must fit HV_Tasks.
    QString Refusal(const QString& Table) const;
    // Why the rows of Table cannot be tracked by its key: a key column that
    // may hold NULL (SQLite allows it in a primary key that is not its row
    // id) leaves such rows unsent for good. Empty when the key is sound.
    // Raises TDbError.
    QString KeyProblem(const QString& Table) const;

private:
    struct TTableRun;
    // A copy table as it is: no columns when it does not exist.
    struct TCopyState {
        QList<TScriptColumn> Columns;
        qint64 Rows = 0;
        bool Exists() const { return !Columns.isEmpty(); }
    };
    void prepareTable(TTableRun& Run);
    void refuseOtherMode(const TTableRun& Run, bool HasFlag) const;
    void columnSteps(TTableRun& Run, const QList<TScriptColumn>& Now, const QList<TScriptColumn>& Base, bool HasFlag);
    void tableSteps(TTableRun& Run, const QList<TScriptColumn>& Base);
    TScripts checked(const TTableRun& Run, const QString& Log, const TScripts& Scripts) const;
    TCopyState copyState(const TTableRun& Run, const QString& Name) const;
    qint64 count(const TTableRun& Run, const QString& From) const;
    QStringList copyTable(const TTableRun& Run, const QString& Name, const TScripts& Scripts,
                          const QList<TScriptColumn>& Columns) const;
    void execute(TTableRun& Run);
    void taskStep(TTableRun& Run, const QString& Log, const QString& Name, const QString& Source, int IfDeleteDest,
                  int UpdSrc, const QString& UpdSrcStr, int Override, const QString& OmitColumn = {});
    bool step(const TTableRun& Run, const QString& Log, const QString& BypassLog = QString());
    QList<TScriptColumn> columns(const TTableRun& Run) const;
    static TAddColumnArgs flagArgs(const TTableRun& Run);
    void recordCreate(const QString& Text) const;
    void recordDrops(const TTableRun& Run);
    QString dropScript() const;
    void log(int Number, const QString& Text) const;
    [[noreturn]] void fail(const TTableRun& Run, const QString& Log, const QString& Why) const;

    TDbConnection& admin_;
    const THVCommon& common_;
    QString folder_;
    std::unique_ptr<TDbConnection> source_;
    std::unique_ptr<ScriptGenerator> generator_;
    TAutoTaskOptions options_;
    std::optional<SqlDialect::Kind> destKind_; // the destination's kind, when its connection is listed
    QList<TSkippedTable> skipped_;
};
