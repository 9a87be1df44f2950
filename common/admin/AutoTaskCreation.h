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

struct TCreatedTask {
    qint64 Idx = -1;
    QString Name, Table;
    bool HasKey = false;
    bool Replaced = false; // the task of the same name a run made before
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
    // The user tables of the source, blanks removed, in catalogue order.
    QStringList SourceTables() const;

    // Runs the drop script file on the source as one transaction; false
    // when there is no such file. Raises TAdminError when it fails.
    bool RunDropScript();
    // Both script files rewritten empty; failures are ignored. Without it
    // the run's drop statements are written over the drop script file.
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
    // what was made up to then. The source must be open.
    QList<TCreatedTask> Prepare(const TAutoTaskOptions& Options, const QStringList& Tables);

    // Tables whose names begin with "HV" are the system's own and skipped.
    bool Bypassed(const QString& Table) const;
    // Why the rows of Table cannot be tracked by its key: a key column that
    // may hold NULL (SQLite allows it in a primary key that is not its row
    // id) leaves such rows unsent for good. Empty when the key is sound.
    // Raises TDbError.
    QString KeyProblem(const QString& Table) const;

private:
    struct TTableRun;
    void prepareTable(TTableRun& Run);
    // RecordedDrop, when not null, is recorded instead of the drop script.
    void procedureStep(TTableRun& Run, const QString& Log, const TScripts& Scripts,
                       const QString& RecordedDrop = QString());
    void taskStep(TTableRun& Run, const QString& Log, const QString& Name, const QString& Source, int IfDeleteDest,
                  int UpdSrc, const QString& UpdSrcStr, int Override, const QString& OmitColumn = {});
    bool step(const TTableRun& Run, const QString& Log, const QString& BypassLog = QString());
    void resetFlag(TTableRun& Run, const QString& Log);
    QList<TScriptColumn> columns(const TTableRun& Run) const;
    static TAddColumnArgs flagArgs(const TTableRun& Run);
    void recordCreate(const QString& Text) const;
    void recordDrop(const QString& Text);
    void log(int Number, const QString& Text) const;
    [[noreturn]] void fail(const TTableRun& Run, const QString& Log, const QString& Why) const;

    TDbConnection& admin_;
    const THVCommon& common_;
    QString folder_;
    std::unique_ptr<TDbConnection> source_;
    std::unique_ptr<ScriptGenerator> generator_;
    TAutoTaskOptions options_;
    QStringList drops_; // the drop file's entries, last made first
};
