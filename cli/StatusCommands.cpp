// "halvard status": the daemon's last tick and every task's last run, with
// an exit code for monitoring; "halvard admin upgrade" adds the run history
// to an admin database made before it.
#include "CliSupport.h"

#include "AdminSchema.h"
#include "admin/RunHistory.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QJsonArray>
#include <QJsonObject>


using namespace Cli;
using namespace AdminSchema;

namespace {

// Exit codes of "status".
constexpr int kAllGood = 0, kTaskFailing = 1, kDaemonDown = 2;

// One task row for "status". State points into the hash passed to taskRows and is null for a task
// with no run history. It stays valid only while that hash lives unchanged, which RunStatus
// ensures by keeping it until printing is done.
struct TStatusRow {
    qint64 Id = 0;
    QString Name;
    int ContentType = 0;
    bool Paused = false, Running = false;
    QDateTime NextDue;
    const TTaskState* State = nullptr;
};

// An invalid time gives an empty cell.
QString timeText(const QDateTime& Dt) {
    return Dt.isValid() ? Dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// An invalid time becomes JSON null, not an empty string.
QJsonValue jsonTime(const QDateTime& Dt) {
    return Dt.isValid() ? QJsonValue(Dt.toString(Qt::ISODate)) : QJsonValue();
}

// A content type without a name is shown as its number.
QString typeName(int ContentType) {
    switch (ContentType) {
    case ContentTypes::Table: return QStringLiteral("table");
    case ContentTypes::Folder: return QStringLiteral("folder");
    case ContentTypes::File: return QStringLiteral("file");
    default: return QString::number(ContentType);
    }
}

// Reads every task in IDX order and attaches its run state by task id.
QList<TStatusRow> taskRows(TDbConnection& Admin, const QHash<qint64, TTaskState>& States) {
    QList<TStatusRow> rows;
    TDbQuery q(&Admin);
    q.SetSql(QStringLiteral("SELECT IDX,TaskName,ContentType,IfPaused,CurrentStatus,ScheduleDT FROM HV_Tasks ORDER BY IDX"));
    for (q.Open(); !q.Eof(); q.Next()) {
        TStatusRow r;
        r.Id = q.FieldAsInteger(HV_Tasks::IDX);
        r.Name = q.FieldAsString(HV_Tasks::TaskName);
        r.ContentType = int(q.FieldAsInteger(HV_Tasks::ContentType));
        // A task counts as paused only when IfPaused equals Paused, and as running only when
        // CurrentStatus equals Running.
        r.Paused = q.FieldAsInteger(HV_Tasks::IfPaused) == Paused;
        r.Running = q.FieldAsInteger(HV_Tasks::CurrentStatus) == CurrentStatuses::Running;
        // A NULL schedule leaves NextDue invalid, which later prints as empty or null.
        if (!q.FieldIsNull(HV_Tasks::ScheduleDT)) r.NextDue = q.FieldAsDateTime(HV_Tasks::ScheduleDT);
        const auto it = States.constFind(r.Id);
        r.State = it == States.constEnd() ? nullptr : &it.value();
        rows.append(r);
    }
    return rows;
}

// Paused tasks never count as failing. Neither does a task with no run history.
bool failing(const TStatusRow& R) { return !R.Paused && R.State && R.State->ConsecutiveFailures > 0; }

QString daemonLine(RunHistory::TDaemonState State, const TDaemonPulse& Pulse, const QDateTime& Now) {
    using RunHistory::TDaemonState;
    switch (State) {
    case TDaemonState::Never:
        return QStringLiteral("Daemon: no tick recorded (not started on this admin database?)");
    case TDaemonState::Stopped:
        return QStringLiteral("Daemon: stopped at %1 (%2)").arg(timeText(Pulse.LastTick), Pulse.Who);
    case TDaemonState::Gone:
        return QStringLiteral("Daemon: not running, ended without stopping after its last tick at %1 (%2)")
            .arg(timeText(Pulse.LastTick), Pulse.Who);
    case TDaemonState::Stalled:
    case TDaemonState::Ticking:
        // Stalled and Ticking share one format; DaemonStateName tells them apart. The age is the
        // seconds from the last tick to Now: a tick at 12:00:00 with Now at 12:01:30 gives 90.
        return QStringLiteral("Daemon: %1, last tick %2 s ago at %3 (%4, up since %5)")
            .arg(RunHistory::DaemonStateName(State))
            .arg(Pulse.LastTick.secsTo(Now))
            .arg(timeText(Pulse.LastTick), Pulse.Who, timeText(Pulse.Started));
    }
    // Reached only for a value outside the cases above.
    return {};
}

void printHuman(const QString& Daemon, const QList<TStatusRow>& Rows) {
    Out(Daemon);
    // The header has 14 columns, and each row must match: 4 fixed cells, 8 last-run cells, then
    // Next due and Last error.
    QList<QStringList> table = {{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Type"),
                                 QStringLiteral("State"), QStringLiteral("Last run"), QStringLiteral("Took"),
                                 QStringLiteral("Read"), QStringLiteral("Copied"), QStringLiteral("Back"),
                                 QStringLiteral("Skipped"), QStringLiteral("Failures"), QStringLiteral("Conflicts"),
                                 QStringLiteral("Next due"),
                                 QStringLiteral("Last error")}};
    for (const TStatusRow& r : Rows) {
        QStringList line = {QString::number(r.Id), r.Name, typeName(r.ContentType),
                            RunHistory::StateText(r.Running, r.Paused, r.State)};
        if (r.State) {
            const TTaskRun& l = r.State->Last;
            // "Took" is the whole seconds from the start of the last run to its end.
            line << timeText(l.Start) << QStringLiteral("%1 s").arg(l.Start.secsTo(l.End))
                 << QString::number(l.Counts.Read) << QString::number(l.Counts.Copied)
                 << QString::number(l.Counts.WrittenBack) << QString::number(l.Counts.Skipped)
                 << QString::number(r.State->ConsecutiveFailures) << QString::number(r.State->Conflicts);
        } else {
            // A task with no run history gets six empty cells and zero failures and conflicts,
            // which keeps its row 14 cells wide.
            line << QString() << QString() << QString() << QString() << QString() << QString() << QStringLiteral("0")
                 << QStringLiteral("0");
        }
        // A paused task shows "(paused)" instead of its next due time. The last error is put on
        // one line.
        line << (r.Paused ? QStringLiteral("(paused)") : timeText(r.NextDue))
             << (r.State ? OneLine(r.State->Last.ErrorText) : QString());
        table.append(line);
    }
    PrintTable(table);
}

void printJson(RunHistory::TDaemonState State, const TDaemonPulse& Pulse, const QDateTime& Now,
               const QList<TStatusRow>& Rows, int ExitCode) {
    QJsonObject daemon{{QStringLiteral("state"), RunHistory::DaemonStateName(State)},
                       {QStringLiteral("lastTick"), jsonTime(Pulse.LastTick)},
                       {QStringLiteral("started"), jsonTime(Pulse.Started)},
                       {QStringLiteral("process"), Pulse.Who}};
    // The age is null when no tick was ever recorded.
    daemon.insert(QStringLiteral("lastTickAgeSeconds"),
                  Pulse.LastTick.isValid() ? QJsonValue(Pulse.LastTick.secsTo(Now)) : QJsonValue());
    QJsonArray tasks;
    for (const TStatusRow& r : Rows) {
        QJsonObject t{{QStringLiteral("id"), r.Id},
                      {QStringLiteral("name"), r.Name},
                      {QStringLiteral("type"), typeName(r.ContentType)},
                      {QStringLiteral("state"), RunHistory::StateText(r.Running, r.Paused, r.State)},
                      {QStringLiteral("paused"), r.Paused},
                      {QStringLiteral("running"), r.Running},
                      {QStringLiteral("nextDue"), r.Paused ? QJsonValue() : jsonTime(r.NextDue)},
                      {QStringLiteral("consecutiveFailures"), r.State ? r.State->ConsecutiveFailures : 0},
                      {QStringLiteral("conflicts"), r.State ? r.State->Conflicts : 0}};
        if (r.State) {
            const TTaskRun& l = r.State->Last;
            t.insert(QStringLiteral("lastRun"),
                     QJsonObject{{QStringLiteral("start"), jsonTime(l.Start)},
                                 {QStringLiteral("end"), jsonTime(l.End)},
                                 {QStringLiteral("durationSeconds"), l.Start.secsTo(l.End)},
                                 {QStringLiteral("rowsRead"), l.Counts.Read},
                                 {QStringLiteral("rowsCopied"), l.Counts.Copied},
                                 {QStringLiteral("rowsWrittenBack"), l.Counts.WrittenBack},
                                 {QStringLiteral("rowsSkipped"), l.Counts.Skipped},
                                 {QStringLiteral("rowsConflicting"), l.Counts.Conflicts},
                                 {QStringLiteral("outcome"), RunHistory::OutcomeName(l.Outcome)},
                                 {QStringLiteral("error"), l.ErrorText}});
        } else {
            // A task without run history has lastRun null, not an empty object.
            t.insert(QStringLiteral("lastRun"), QJsonValue());
        }
        tasks.append(t);
    }
    // The exit code also goes into the JSON, so a reader of the output does not need the process
    // status.
    const QJsonObject all{{QStringLiteral("daemon"), daemon},
                          {QStringLiteral("tasks"), tasks},
                          {QStringLiteral("exitCode"), ExitCode}};
    PrintJson(all);
}

}  // namespace

int RunStatus(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("json"), false}, {QStringLiteral("max-age"), true}});
    args.AtMostPositionals(0);
    // The default is 300 s, in the range 1 s to 2592000 s (30 days).
    const int maxAge = ParseInt(QStringLiteral("max-age"), args.Value(QStringLiteral("max-age"), QStringLiteral("300")),
                                1, 86400 * 30);
    TDbConnection admin;
    try {
        // Both kinds of opening failure exit with 2, the code for a daemon that is down.
        OpenAdmin(admin);
    } catch (const TAdminError& e) {
        // Without the admin database the daemon does nothing either.
        throw TCliError(e.Message(), kDaemonDown);
    } catch (const TCliError& e) {
        // Nor without a settings store this user can read.
        throw TCliError(e.Message(), kDaemonDown);
    }
    TDaemonPulse pulse;
    QHash<qint64, TTaskState> states;
    try {
        pulse = RunHistory::ReadPulse(admin);
        states = RunHistory::States(admin);
    } catch (const TDbError& e) {
        // A database error while reading the pulse or the states also exits with 2. The message
        // points to "admin upgrade", which adds HV_TaskRuns.
        throw TCliError(QStringLiteral("the run history cannot be read (%1); \"halvard admin upgrade\" adds HV_TaskRuns")
                            .arg(OneLine(e.Description())),
                        kDaemonDown);
    }
    const QList<TStatusRow> rows = taskRows(admin, states);
    // Now is taken once, so the daemon state and every age shown use the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const RunHistory::TDaemonState daemon = RunHistory::DaemonState(pulse, now, maxAge);
    int code = kAllGood;
    for (const TStatusRow& r : rows)
        if (failing(r)) code = kTaskFailing;
    // A daemon that is not Ticking overrides a failing task: a stalled daemon and a failed task
    // together exit with 2, not 1.
    if (daemon != RunHistory::TDaemonState::Ticking) code = kDaemonDown;
    if (args.Has(QStringLiteral("json")))
        printJson(daemon, pulse, now, rows, code);
    else
        printHuman(daemonLine(daemon, pulse, now), rows);
    return code;
}

QString StatusHelp() {
    return QStringLiteral("Usage: halvard status [--json] [--max-age SECONDS]\n"
                          "\n"
                          "The daemon's last tick and, per task, its state, last run (start, duration, rows\n"
                          "read, copied, written back to the source and skipped), runs failed in a row,\n"
                          "next due time and the first error lines of the last run, from the run history\n"
                          "(HV_TaskRuns) that ferrowind keeps.\n"
                          "\n"
                          "  --json              the same as one JSON object\n"
                          "  --max-age SECONDS   a last tick older than this is \"not ticking\" (default 300)\n"
                          "\n"
                          "Exit codes, for monitoring:\n"
                          "  0  the daemon ticks and no task that is not paused is failing\n"
                          "  1  a task's last run failed\n"
                          "  2  the daemon is stopped, not running (its process on this host is gone),\n"
                          "     not ticking or never ticked, or the settings store, the admin database\n"
                          "     or its run history cannot be read\n");
}

int AdminUpgrade(const QStringList& Words) {
    TArgs args(Words, {});
    args.AtMostPositionals(0);
    // The password is asked before the admin database is opened.
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    // No transaction: a failed probe would abort one on PostgreSQL; each
    // table is created whole or not at all.
    const QStringList created = UpgradeAdminTables(admin, *admin.Dialect());
    Out(created.isEmpty() ? QStringLiteral("The admin tables are up to date; nothing was changed.")
                          : QStringLiteral("Admin tables created: %1.").arg(created.join(QStringLiteral(", "))));
    return 0;
}
