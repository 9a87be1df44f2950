/*
 * Keeps the run history in HV_TaskRuns: one row per task run, plus the daemon's pulse row, which
 * the queries find as TaskID 0. Record and Trim add and prune task rows, WritePulse and ReadPulse
 * keep the pulse row, and States folds each task's latest row, its current streak of failures and
 * its summed conflicts into a hash. DaemonState judges a pulse by its stopped flag, then whether
 * its process still runs on this host, then its age. StateParts and StateText turn a task's state
 * into words, and error text is put on one line with password values masked before it is stored.
 */
#include "RunHistory.h"

#include "AdminSchema.h"
#include "AdminSettings.h"
#include "HVCommon.h"
#include "db/DbQuery.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

using namespace AdminSchema;

namespace RunHistory {

namespace {

// "Password=x", "PWD = 'x y'", "password: x" as drivers may echo them.
const QRegularExpression& secretValue() {
    // Group 1 is the key word, group 2 the separator with its spaces, and group 3 the value: a
    // quoted or braced run, else everything up to a semicolon or space. CleanErrorText keeps
    // groups 1 and 2 and masks the value, so "PWD = 'a b';x" becomes "PWD = ***;x".
    static const QRegularExpression re(
        QStringLiteral(R"(\b(password|passwd|pwd)(\s*[=:]\s*)('[^']*'|"[^"]*"|\{[^}]*\}|[^;\s]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Copies the query's current row; Conflicts stays 0 when the column is absent.
TTaskRun runOf(const TDbQuery& q) {
    TTaskRun r;
    r.TaskId = q.FieldAsInteger(HV_TaskRuns::TaskID);
    r.Start = q.FieldAsDateTime(HV_TaskRuns::StartDT);
    r.End = q.FieldAsDateTime(HV_TaskRuns::EndDT);
    r.Counts = {q.FieldAsInteger(HV_TaskRuns::RowsRead), q.FieldAsInteger(HV_TaskRuns::RowsCopied),
                q.FieldAsInteger(HV_TaskRuns::RowsWrittenBack), q.FieldAsInteger(HV_TaskRuns::RowsSkipped)};
    // A history made before conflicts were counted has no such column.
    if (q.HasField(HV_TaskRuns::RowsConflicting)) r.Counts.Conflicts = q.FieldAsInteger(HV_TaskRuns::RowsConflicting);
    r.Outcome = int(q.FieldAsInteger(HV_TaskRuns::Outcome));
    r.ErrorText = q.FieldAsString(HV_TaskRuns::ErrorText);
    return r;
}

void insert(TDbConnection& Admin, const TTaskRun& Run) {
    TDbQuery q(&Admin);
    // The conflicts only where there were any: an older history without
    // the column still takes every other run.
    const bool conflicts = Run.Counts.Conflicts > 0;
    // The two placeholders add the column and its parameter together: with Conflicts 0 the
    // statement names nine columns, and with 3 it names ten and binds RowsConflicting.
    q.SetSql(QStringLiteral("INSERT INTO HV_TaskRuns(TaskID,StartDT,EndDT,RowsRead,RowsCopied,RowsWrittenBack,"
                            "RowsSkipped,Outcome,ErrorText%1) VALUES(:TaskID,:StartDT,:EndDT,:RowsRead,:RowsCopied,"
                            ":RowsWrittenBack,:RowsSkipped,:Outcome,:ErrorText%2)")
                 .arg(conflicts ? QStringLiteral(",RowsConflicting") : QString(),
                      conflicts ? QStringLiteral(",:RowsConflicting") : QString()));
    q.ParamInteger(QStringLiteral("TaskID"), int(Run.TaskId));
    q.ParamDateTime(QStringLiteral("StartDT"), Run.Start);
    q.ParamDateTime(QStringLiteral("EndDT"), Run.End);
    // The columns are int: a count beyond it is shown as the largest.
    const auto count = [](qint64 n) { return int(qMin<qint64>(n, std::numeric_limits<int>::max())); };
    q.ParamInteger(QStringLiteral("RowsRead"), count(Run.Counts.Read));
    q.ParamInteger(QStringLiteral("RowsCopied"), count(Run.Counts.Copied));
    q.ParamInteger(QStringLiteral("RowsWrittenBack"), count(Run.Counts.WrittenBack));
    q.ParamInteger(QStringLiteral("RowsSkipped"), count(Run.Counts.Skipped));
    if (conflicts) q.ParamInteger(QStringLiteral("RowsConflicting"), count(Run.Counts.Conflicts));
    q.ParamInteger(QStringLiteral("Outcome"), Run.Outcome);
    // A null text would be bound as NULL; the column takes none.
    const QString text = CleanErrorText(Run.ErrorText);
    q.ParamString(QStringLiteral("ErrorText"), text.isNull() ? QStringLiteral("") : text);
    q.ExecSql();
}

// Whether process Pid of this host runs the daemon: /proc/PID/stat names
// its program and state to every user; without /proc, whether it exists.
bool daemonRuns(qint64 Pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    // Without /proc, kill with signal 0 only probes the pid: it counts as running unless the error
    // is ESRCH, so a process of another user also counts as running.
    if (!stat.open(QIODevice::ReadOnly)) return !(::kill(pid_t(Pid), 0) != 0 && errno == ESRCH);
    const QByteArray s = stat.readAll();
    const qsizetype open = s.indexOf('('), close = s.lastIndexOf(')');
    // The name lies between the first "(" and the last ")", and the state letter follows ") "; for
    // "123 (ferrowind) S ..." that is "ferrowind" and 'S'. A line that does not parse counts as
    // running.
    if (open < 0 || close < open || close + 2 >= s.size()) return true;
    const char state = s.at(close + 2);
    // A zombie (Z) or dead (X) process counts as gone even under the daemon's name.
    return s.mid(open + 1, close - open - 1) == "ferrowind" && state != 'Z' && state != 'X';
}

} // namespace

QString PulseWho(qint64 Pid, const QString& Host, bool Once) {
    // For example, PulseWho(412, "h1", true) gives "pid 412 on h1 (once)".
    return QStringLiteral("pid %1 on %2%3").arg(Pid).arg(Host, Once ? QStringLiteral(" (once)") : QString());
}

bool PulseProcessGone(const TDaemonPulse& Pulse) {
    // The pattern is anchored and allows nothing after the host, so a "(once)" pulse never matches
    // and is never judged gone here, nor is a pulse naming another host.
    static const QRegularExpression who(QStringLiteral("^pid (\\d+) on (\\S+)$"));
    const QRegularExpressionMatch m = who.match(Pulse.Who);
    if (!m.hasMatch() || m.captured(2) != QSysInfo::machineHostName()) return false;
    const qint64 pid = m.captured(1).toLongLong();
    return pid > 1 && !daemonRuns(pid);
}

QString CleanErrorText(const QString& Text) {
    // Lines and runs of whitespace become single spaces first, and masking runs before the cut to
    // ErrorTextWidth, so a password near the end is masked before it is cut.
    QString t = Text.simplified();
    t.replace(secretValue(), QStringLiteral("\\1\\2***"));
    return t.left(HV_TaskRuns::ErrorTextWidth);
}

void Record(TDbConnection& Admin, const TTaskRun& Run) { insert(Admin, Run); }

void Trim(TDbConnection& Admin, int Days, const QDateTime& Now) {
    TDbQuery q(&Admin);
    // TaskID<>0 keeps the pulse row however old it is; with Days 30, every task run that started
    // before Now minus 30 days is deleted.
    q.SetSql(QStringLiteral("DELETE FROM HV_TaskRuns WHERE TaskID<>0 AND StartDT<:Cut"));
    q.ParamDateTime(QStringLiteral("Cut"), Now.addDays(-Days));
    q.ExecSql();
}

// Updates the pulse row in place; only when no row matched does it insert a new one through
// insert.
void WritePulse(TDbConnection& Admin, const TDaemonPulse& Pulse) {
    TDbQuery q(&Admin);
    q.SetSql(QStringLiteral("UPDATE HV_TaskRuns SET StartDT=:StartDT,EndDT=:EndDT,Outcome=:Outcome,"
                            "ErrorText=:ErrorText WHERE TaskID=0"));
    q.ParamDateTime(QStringLiteral("StartDT"), Pulse.Started);
    q.ParamDateTime(QStringLiteral("EndDT"), Pulse.LastTick);
    q.ParamInteger(QStringLiteral("Outcome"), Pulse.Stopped ? DaemonStates::Stopped : DaemonStates::Ticking);
    q.ParamString(QStringLiteral("ErrorText"), Pulse.Who);
    q.ExecSql();
    if (q.RowsAffected() > 0) return;
    TTaskRun row;
    row.TaskId = DaemonStates::RowTaskId;
    row.Start = Pulse.Started;
    row.End = Pulse.LastTick;
    row.Outcome = Pulse.Stopped ? DaemonStates::Stopped : DaemonStates::Ticking;
    row.ErrorText = Pulse.Who;
    insert(Admin, row);
}

TDaemonPulse ReadPulse(TDbConnection& Admin) {
    TDbQuery q(&Admin);
    // Newest IDX comes first, so of several TaskID 0 rows the latest is read; when there are none,
    // Known stays false.
    q.SetSql(QStringLiteral("SELECT * FROM HV_TaskRuns WHERE TaskID=0 ORDER BY IDX DESC"));
    q.Open();
    TDaemonPulse p;
    if (q.Eof()) return p;
    const TTaskRun row = runOf(q);
    p.Known = true;
    p.Started = row.Start;
    p.LastTick = row.End;
    p.Stopped = row.Outcome == DaemonStates::Stopped;
    p.Who = row.ErrorText;
    return p;
}

QHash<qint64, TTaskState> States(TDbConnection& Admin) {
    QHash<qint64, TTaskState> states;
    TDbQuery q(&Admin);
    // The subquery takes each task's highest IDX as its latest run and leaves the pulse row out.
    q.SetSql(QStringLiteral("SELECT * FROM HV_TaskRuns WHERE IDX IN "
                            "(SELECT max(IDX) FROM HV_TaskRuns WHERE TaskID<>0 GROUP BY TaskID)"));
    for (q.Open(); !q.Eof(); q.Next()) {
        const TTaskRun r = runOf(q);
        states[r.TaskId].Last = r;
    }
    q.Close();
    // The failed runs after the last run that did not fail.
    q.SetSql(QStringLiteral("SELECT TaskID, count(*) AS n FROM HV_TaskRuns r WHERE TaskID<>0 AND Outcome=%1 AND "
                            "IDX > COALESCE((SELECT max(IDX) FROM HV_TaskRuns o WHERE o.TaskID=r.TaskID "
                            "AND o.Outcome<>%1),0) GROUP BY TaskID")
                 .arg(RunOutcomes::Failed));
    // For example, outcomes ok, failed, failed in IDX order give n = 2. A task whose runs all
    // failed is compared against 0 through COALESCE and counts every failure, while a task whose
    // latest run did not fail gets no row and keeps 0.
    for (q.Open(); !q.Eof(); q.Next())
        states[q.FieldAsInteger(QStringLiteral("TaskID"))].ConsecutiveFailures =
            int(q.FieldAsInteger(QStringLiteral("n")));
    q.Close();
    // The conflicts of the kept history; none where the history does not count them.
    q.SetSql(QStringLiteral("SELECT TaskID, sum(RowsConflicting) AS n FROM HV_TaskRuns "
                            "WHERE TaskID<>0 AND RowsConflicting>0 GROUP BY TaskID"));
    // A history without RowsConflicting makes this query raise TDbError; it is swallowed, so the
    // states still return with Conflicts 0.
    try {
        for (q.Open(); !q.Eof(); q.Next())
            states[q.FieldAsInteger(QStringLiteral("TaskID"))].Conflicts = q.FieldAsInteger(QStringLiteral("n"));
    } catch (const TDbError&) {
    }
    return states;
}

QString KeepDaysSetting() { return QStringLiteral("RunHistoryDays"); }

int KeepDays(const THVCommon& Common) {
    return AdminSettings::Number(Common, KeepDaysSetting());
}

// The checks run in this order: no pulse or no tick, a clean stop, a gone process, then age. With
// MaxAgeSeconds 60, a last tick 90 seconds before Now is Stalled, and one 60 seconds before is
// still Ticking.
TDaemonState DaemonState(const TDaemonPulse& Pulse, const QDateTime& Now, int MaxAgeSeconds) {
    if (!Pulse.Known || !Pulse.LastTick.isValid()) return TDaemonState::Never;
    if (Pulse.Stopped) return TDaemonState::Stopped;
    if (PulseProcessGone(Pulse)) return TDaemonState::Gone;
    return Pulse.LastTick.secsTo(Now) > MaxAgeSeconds ? TDaemonState::Stalled : TDaemonState::Ticking;
}

QString DaemonStateName(TDaemonState State) {
    switch (State) {
    case TDaemonState::Ticking: return QStringLiteral("ticking");
    case TDaemonState::Stopped: return QStringLiteral("stopped");
    case TDaemonState::Gone: return QStringLiteral("not running");
    case TDaemonState::Stalled: return QStringLiteral("not ticking");
    case TDaemonState::Never: return QStringLiteral("never ticked");
    }
    return {};
}

QString OutcomeName(int Outcome) {
    switch (Outcome) {
    case RunOutcomes::Ok: return QStringLiteral("ok");
    case RunOutcomes::Warning: return QStringLiteral("warning");
    case RunOutcomes::Failed: return QStringLiteral("failed");
    // Unknown codes keep their number; for example, 7 gives "outcome 7".
    default: return QStringLiteral("outcome %1").arg(Outcome);
    }
}

// Running and Paused come first as they apply, then one word from the history. No state gives
// NeverRun, a streak of failures gives Failing with its count whatever Last holds, and otherwise
// the last outcome is used.
TStateParts StateParts(int CurrentStatus, int IfPaused, const TTaskState* State) {
    TStateParts p;
    if (CurrentStatus == CurrentStatuses::Running) p.Words << TStateWord::Running;
    if (IfPaused == Paused) p.Words << TStateWord::Paused;
    if (!State) {
        p.Words << TStateWord::NeverRun;
    } else if (State->ConsecutiveFailures > 0) {
        p.Words << TStateWord::Failing;
        p.Failures = State->ConsecutiveFailures;
    } else {
        switch (State->Last.Outcome) {
        case RunOutcomes::Ok: p.Words << TStateWord::Ok; break;
        case RunOutcomes::Warning: p.Words << TStateWord::Warning; break;
        case RunOutcomes::Failed: p.Words << TStateWord::Failed; break;
        default: p.Words << TStateWord::OtherOutcome; p.Outcome = State->Last.Outcome;
        }
    }
    return p;
}

QString StateText(int CurrentStatus, int IfPaused, const TTaskState* State) {
    const TStateParts p = StateParts(CurrentStatus, IfPaused, State);
    QStringList parts;
    for (const TStateWord w : p.Words) {
        switch (w) {
        case TStateWord::Running: parts << QStringLiteral("running"); break;
        case TStateWord::Paused: parts << QStringLiteral("paused"); break;
        case TStateWord::NeverRun: parts << QStringLiteral("never run"); break;
        case TStateWord::Failing: parts << QStringLiteral("failing (%1)").arg(p.Failures); break;
        case TStateWord::Ok: parts << OutcomeName(RunOutcomes::Ok); break;
        case TStateWord::Warning: parts << OutcomeName(RunOutcomes::Warning); break;
        case TStateWord::Failed: parts << OutcomeName(RunOutcomes::Failed); break;
        case TStateWord::OtherOutcome: parts << OutcomeName(p.Outcome); break;
        }
    }
    // For example, a running task whose last two runs failed gives "running,failing (2)".
    return parts.join(u',');
}

} // namespace RunHistory
