// TVelmoorFerrowind: the sync daemon's service object. Every five seconds
// (Timer1) it connects to the admin database, runs the due table, folder and
// file tasks and disconnects; a watchdog (Timer2) restarts a stalled tick.
// Everything runs on the main thread, one timer event at a time.
#pragma once

#include "HVCommon.h"
#include "Language.h"
#include "TaskRow.h"
#include "admin/RunHistory.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TBoundSql;
struct TFieldEntry;
struct TRowValue;
struct TSourceRow;
class TTableStatements;
struct TOrgFilter;
struct TTableRun;
struct TBatch;

class TVelmoorFerrowind : public QObject {
    Q_OBJECT

public:
    // ServiceCreate: settings, delays, organisation mode, settings file and
    // language file. Both timers are created enabled, as the service object is.
    explicit TVelmoorFerrowind(QObject* Parent = nullptr);
    ~TVelmoorFerrowind() override;

    // ServiceExecute: ticks start.
    void ServiceExecute();
    // Stopping: no new tick starts; a running tick finishes the task it is
    // at and leaves the rest due. Quits the application once no tick runs.
    void ServiceStop();
    bool IsStopping() const { return stopping_; }
    // Async-signal-safe: asks the running tick to end after its current task.
    // ServiceStop must still follow from the event loop.
    static void RequestStop() noexcept;
    // True once a stop was asked for, by ServiceStop or RequestStop.
    bool StopWanted() const;

    // The tick and watchdog periods (5000 and 60000 ms); shorter ones let
    // tests watch both timers over real time.
    void SetIntervals(int TickMs, int WatchdogMs);

    // Takes the lock that keeps a second daemon off the same work folder.
    // False, with the reason in Why, when another daemon holds it.
    bool TakeInstanceLock(QString& Why);

    // One tick now, without the timers (ferrowind --once): 0 when the admin
    // database was reached and no task run of the tick failed, else 1.
    int RunOnce();

    // The tick and the watchdog; public so that tests can drive them.
    void Timer1Timer();
    void Timer2Timer();

    bool ConnectAdmin();
    // False; says Reason on stderr when it differs from the last one (the
    // run log may be where the settings say it is not).
    bool adminUnreachable(const QString& Reason);
    void CloseAdmin();

    QTimer Timer1;  // the tick, 5000 ms
    QTimer Timer2;  // the watchdog, 60000 ms

    TDbConnection ADOCAdmin;
    TDbConnection ADOCLocal;
    TDbConnection ADOCRemote;

    // ---- scheduling (UScheduling.cpp)
    void RunTablePass();
    void RunFolderPass();
    void RunFilePass();
    void SetTaskStatus(qint64 TaskId, int Status);
    bool Reschedule(qint64 TaskId);
    // Records the run, reschedules the task and sets its status back to 0.
    void FinishRun(qint64 TaskId);
    // The next due time of a task row, or nothing when its Details is not a
    // whole number (for periodic tasks).
    static std::optional<QDateTime> NextScheduleDT(const TTaskRow& Task, const QDateTime& Now);
    // Table tasks are due once the clock has reached ScheduleDT; folder and
    // file tasks only once it is past it.
    static bool IsDue(int ContentType, const QDateTime& Now, const QDateTime& ScheduleDT);

    // ---- connection resolution (UConnections.cpp)
    bool ConnectLocal(const QString& Name);
    bool ConnectRemote(const QString& Name);
    void CloseLocal();
    void CloseRemote();
    // Connects the table task's local and remote sites, or goes on with them
    // when the task before left them connected under the same two names.
    bool OpenSites(const TTaskRow& Task);
    // Closes whichever of the two sites is connected.
    void CloseSites();
    void BindDirection(int Direction);

    // ---- task bodies
    void RunTableTask(const TTaskRow& Task);                                      // UTableSync.cpp
    void RunFolderTask(const QString& Source, const QString& Dest, bool Override); // UFolderSync.cpp
    void RunFileTask(const QString& Source, const QString& Dest);                  // UFolderSync.cpp

    // ---- organisation mode (UOrganisation.cpp)
    bool OrganisationMode() const { return orgMode_; }
    // The local organisation code when it passes the check; empty otherwise.
    QString CheckOrganisation();
    // ValueStr of the constant Key, or empty (logged) when there is not
    // exactly one such row.
    QString ReadConstant(const QString& Table, const QString& Key);

protected:
    // ---- run history (URunHistory.cpp)
    // A task run starts: its counts are zeroed and its error lines collected.
    void BeginRun();
    // Ends the run: what to record in HV_TaskRuns (nothing when none began).
    std::optional<TTaskRun> EndRun(qint64 TaskId);
    // Records a run; a failure is logged once and otherwise ignored.
    void RecordRun(const TTaskRun& Run);
    // Rewrites the daemon's own row; trims the history now and then.
    void RecordPulse(bool Stopped);
    // Between tasks: a pulse again once the last one is a few seconds old,
    // so a long tick never reads as a stalled daemon.
    void KeepPulse();
    // What the table engine moved in the current run.
    TTaskRunCounts runCounts_;
    // The running table task writes back through an SQLite view: its rows are
    // counted by the connection's total, not by the statement.
    bool sourceIsSqliteView_ = false;

    // Logs a catalogue message in its category, with the language file's text;
    // a Notice also goes to stderr whatever the switches say.
    void Log(const char* Key, const QStringList& Args = {}, bool Notice = false);
    // Logs a fixed text.
    void LogText(int Category, const QString& Text);
    void Pause(int Milliseconds);
    QString Text(const char* Key) const;

    THVCommon common_;
    TLanguage language_;

    TDbQuery ADOQScheduleList;
    TDbQuery ADOQAdmin1;
    TDbQuery ADOQuery1;
    TDbQuery ADOQSrc;
    TDbQuery ADOQSrc1;
    TDbQuery ADOQDest;

    // What one side of a table task is, set when it is connected.
    struct TSide {
        QString Name;
        QString OpenBracket, CloseBracket;
        std::unique_ptr<SqlDialect> Dialect;
    };
    TSide local_;
    TSide remote_;

    bool orgMode_ = false;
    QString localOrgCode_;
    QString orgTable_, orgCodeColumn_, orgUpColumn_;

    int delayBetweenRecord_ = 20;
    int delayAfterAction_ = 20;
    // A table task applies rows in destination transactions of up to this
    // many rows or milliseconds, whichever comes first.
    int batchRows_ = 1000;
    int batchMillis_ = 1000;
    // Bytes of values one batch holds at most; a larger row is a batch alone.
    qint64 batchBytes_ = 16 * 1024 * 1024;

private:
    // ---- table engine steps (UTableSync.cpp)
    bool LoadFields(const TTaskRow& Task, const TSide& Src, const TSide& Dst, QList<TFieldEntry>& Fields);
    // Empty when every name the task's statements are built from passes the name rule.
    QString TaskNameProblem(const TTaskRow& Task, const TSide& Src, const TSide& Dst) const;
    bool ExecDest(TTableRun& Run, TDbQuery& Query, const TBoundSql& Sql,
                  const std::function<void(const TDbErrorInfo&)>& OnFailure);
    enum class TRowOutcome { Copied, Failed, CountFailed };
    // Counts the destination rows of Row's key and changes the destination by the mode.
    TRowOutcome ApplyRow(TTableRun& Run, const TSourceRow& Row);
    TRowOutcome applyMarked(TTableRun& Run, const TSourceRow& Row);
    void noteRefusedConflict(TTableRun& Run, const TSourceRow& Row);
    void writeBackTogether(TTableRun& Run, const std::vector<const TSourceRow*>& Rows);
    bool ApplyChange(TTableRun& Run, const QList<TRowValue>& Row, qint64 Cnt);
    // Applies the rows from First on in one destination transaction, then
    // writes them back; returns the index after the batch, or the largest
    // size_t when a failure ends the task.
    size_t ApplyBatch(TTableRun& Run, const std::vector<TSourceRow>& Rows, size_t First);
    // The batch's rows one at a time: a count and a change for each.
    void ApplyRowBatch(TTableRun& Run, const std::vector<TSourceRow>& Rows, size_t First, TBatch& Batch);
    // Decides whether the task's batches go by sets, and how many rows a statement carries.
    void PlanSetBatches(TTableRun& Run);
    // The batch by sets: false, with nothing done, when the client cannot be
    // sure which row the database matches; the rows then go one at a time.
    bool ApplySetBatch(TTableRun& Run, const std::vector<TSourceRow>& Rows, size_t First, TBatch& Batch);
    enum class TSetOutcome { Found, Failed, NotSure };
    // Held[i] tells whether the destination holds a row of Rows[i]'s key.
    TSetOutcome FindHeldRows(TTableRun& Run, const std::vector<const TSourceRow*>& Rows, std::vector<char>& Held);
    bool InsertFresh(TTableRun& Run, const std::vector<const QList<TRowValue>*>& Rows);
    // Applies Rows[First, End) one by one, each committed alone; the largest size_t when the task ends.
    size_t EndOnFatal(const TTableRun& Run);
    size_t ApplySingly(TTableRun& Run, const std::vector<TSourceRow>& Rows, size_t First, size_t End);
    bool RunRefill(TTableRun& Run, const std::vector<TSourceRow>& Rows);
    // Logs and counts a source row that could not be read exactly.
    void SkipUnreadable(const TTableRun& Run, const TSourceRow& Row);
    void CountNullKeys(const TTableStatements& St, const QString& TaskName, const TOrgFilter* Org);
    void WriteBackRows(TTableRun& Run, const std::vector<const TSourceRow*>& Rows);
    void WriteBackSource(TTableRun& Run, const TSourceRow& Row);
    // Runs the write-back of Row; the number of source rows it changed.
    int ExecWriteBack(TTableRun& Run, const TSourceRow& Row);
    void NoteWriteBack(TTableRun& Run, const TSourceRow& Row, int Affected);
    std::vector<int> ExecWriteBacks(TTableRun& Run, const std::vector<const TSourceRow*>& Rows);
    // A catalogue message followed by the driver's error number and text.
    void LogDbFailure(const char* Key, const QStringList& Args, const TDbErrorInfo& Error);
    void undoRefill(TDbConnection& Dest, const QString& TaskName);
    // Rows changed on an SQLite connection so far, those of triggers included.
    static qint64 SqliteTotalChanges(TDbConnection& Connection);
    // Opens Copy as a second connection to the database of Of.
    static void OpenLike(TDbConnection& Copy, const TDbConnection& Of);
    // True when Name is a view of the SQLite database on Connection.
    static bool IsSqliteView(TDbConnection& Connection, const SqlDialect& Dialect, const QString& Name);
    // True when Table has a column Column (none when Column is empty).
    static bool HasColumn(TDbConnection& Connection, const QString& Table, const QString& Column);
    // Warns when the task reads the flag view or change table of a tracked
    // table whose columns differ from it (a column added after preparation).
    void WarnTrackingDrift(const TTaskRow& Task, TDbConnection& Source);
    static QString DatabaseName(const TDbConnection& Connection, const TSide& Side);

    void runTick();
    // Whether the sites the task at Done leaves connected serve the next due
    // task of the pass: the same two names, and nothing amiss with this run
    // or the connections.
    bool keepSitesFor(const std::vector<TTaskRow>& Tasks, size_t Done);
    // The current run has logged an error or a fault.
    bool runFailed() const;
    void runFilePass(int ContentType, const std::function<void(const TTaskRow&)>& Work);
    // The next due time of the task as stored now; nothing (msg017 logged for
    // a bad Details) when it cannot be rescheduled.
    std::optional<QDateTime> nextDue(qint64 TaskId);
    // The statements of the task's row; they raise TDbError.
    void writeScheduleDT(qint64 TaskId, const QDateTime& Next);
    void writeTaskStatus(qint64 TaskId, int Status);
    bool connectSide(bool Local, const QString& Name);
    void markSessionAsWriter(TDbConnection& Connection, const QString& Name);

    void finish();
    void noteRun(int Category, const QString& Text);

    struct TRunNote {
        bool Active = false;
        QDateTime Start;
        int Outcome = 0;
        QString Errors;
        QString Warnings;  // the run's text when it has no error
    };
    TRunNote run_;
    bool historyWarned_ = false;
    QDateTime started_ = QDateTime::currentDateTime();
    QDateTime lastTrim_;
    QElapsedTimer sincePulse_;  // since the last pulse written
    int tickFailures_ = 0;
    QString adminFailure_;  // why the admin database was last out of reach

    bool inTick_ = false;
    bool once_ = false;  // --once: no process outlives the tick
    bool stopping_ = false;
    bool finished_ = false;
    int lockFd_ = -1;
};

// Where folder and file tasks make their archive (ends in "/"); empty, with
// the reasons in Why, when no folder can be used. UFolderSync.cpp.
QString archiveWorkFolder(const THVCommon& Common, QString& Why);
