// The run history (HV_TaskRuns): what the daemon records of every task run
// and of its own ticks, and what "halvard status" and "task list" read back.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

class TDbConnection;
class THVCommon;

// What a table task moved; folder and file tasks leave it at zero.
struct TTaskRunCounts {
    qint64 Read = 0, Copied = 0, WrittenBack = 0, Skipped = 0;
    qint64 Conflicts = 0;  // rows changed at both sites of a two-way pair
};

struct TTaskRun {
    qint64 TaskId = 0;
    QDateTime Start, End;
    TTaskRunCounts Counts;
    int Outcome = 0;  // AdminSchema::RunOutcomes
    QString ErrorText;
};

// A task's last run and how many runs in a row have failed up to it.
struct TTaskState {
    TTaskRun Last;
    int ConsecutiveFailures = 0;
    qint64 Conflicts = 0;  // in the kept history
};

// The daemon's own row: when it started, its last tick, whether it stopped.
struct TDaemonPulse {
    bool Known = false;
    QDateTime Started, LastTick;
    bool Stopped = false;
    QString Who;  // "pid N on HOST"
};

namespace RunHistory {

// Text fit to be stored and shown: one line, values of password keys masked,
// cut to the column's width.
QString CleanErrorText(const QString& Text);

// Each raises TDbError (a missing HV_TaskRuns among others).
void Record(TDbConnection& Admin, const TTaskRun& Run);
// Removes the task runs that started more than Days days before Now.
void Trim(TDbConnection& Admin, int Days, const QDateTime& Now);
void WritePulse(TDbConnection& Admin, const TDaemonPulse& Pulse);
TDaemonPulse ReadPulse(TDbConnection& Admin);
// The state of every task that has run, by task id.
QHash<qint64, TTaskState> States(TDbConnection& Admin);

// The setting RunHistoryDays: days of history kept, 30 when unset or not a
// positive number.
QString KeepDaysSetting();
int KeepDays(const THVCommon& Common);

// How the daemon names itself in its pulse: "pid N on HOST", with "(once)"
// after it for "ferrowind --once", whose process ends with its tick.
QString PulseWho(qint64 Pid, const QString& Host, bool Once = false);
// True when the pulse names a process of this host that no longer runs the
// daemon (killed, crashed, its pid since given to another program); never
// for a pulse of "--once", which is judged by its age alone.
bool PulseProcessGone(const TDaemonPulse& Pulse);

// What the pulse says of the daemon at Now: it ticked within MaxAgeSeconds,
// it stopped cleanly, its process on this host is gone, its last tick is
// older (stalled, or killed on another host), or it never ticked.
enum class TDaemonState { Ticking, Stopped, Gone, Stalled, Never };
TDaemonState DaemonState(const TDaemonPulse& Pulse, const QDateTime& Now, int MaxAgeSeconds);
QString DaemonStateName(TDaemonState State);

QString OutcomeName(int Outcome);

// A task's state in parts, each a word of its own for a front end to put in
// its language: running and paused as they apply, then what its runs say.
enum class TStateWord { Running, Paused, NeverRun, Failing, Ok, Warning, Failed, OtherOutcome };
struct TStateParts {
    QList<TStateWord> Words;
    int Failures = 0;  // of Failing: the failed runs in a row
    int Outcome = 0;   // of OtherOutcome: the stored code
};
TStateParts StateParts(int CurrentStatus, int IfPaused, const TTaskState* State);

// The state column of "task list" and "status": running, paused, then the
// outcome of the last run ("never run" before the first).
QString StateText(int CurrentStatus, int IfPaused, const TTaskState* State);

} // namespace RunHistory
