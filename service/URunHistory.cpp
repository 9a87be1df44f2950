// The daemon's side of the run history: every task run is recorded with
// what it moved and the error lines it logged, and the daemon's own row
// tells "halvard status" when it last ticked.
#include "UFerrowind.h"

#include "AdminSchema.h"
#include "ServiceMessages.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace {

// Enough of the first error lines to say why a run failed (a connection
// failure is three lines: which side, the code, the driver's words).
constexpr int kErrorTextKept = AdminSchema::HV_TaskRuns::ErrorTextWidth;

// How old the pulse may grow between two tasks of a tick.
constexpr qint64 kPulseBetweenTasksMs = 5000;

} // namespace

void TVelmoorFerrowind::BeginRun() {
    runCounts_ = {};
    run_ = {};
    run_.Active = true;
    run_.Start = QDateTime::currentDateTime();
}

void TVelmoorFerrowind::noteRun(int Category, const QString& Text) {
    if (!run_.Active) return;
    const auto append = [&](QString& Kept) {
        if (Kept.size() >= kErrorTextKept) return;
        if (!Kept.isEmpty()) Kept += QStringLiteral(" / ");
        Kept += Text;
    };
    if (Category == LogWarning) {
        run_.Outcome = qMax(run_.Outcome, int(AdminSchema::RunOutcomes::Warning));
        append(run_.Warnings);
    }
    if (Category != LogError && Category != LogFault) return;
    run_.Outcome = AdminSchema::RunOutcomes::Failed;
    append(run_.Errors);
}

bool TVelmoorFerrowind::runFailed() const {
    return run_.Active && run_.Outcome == AdminSchema::RunOutcomes::Failed;
}

std::optional<TTaskRun> TVelmoorFerrowind::EndRun(qint64 TaskId) {
    if (!run_.Active) return std::nullopt;
    run_.Active = false;
    if (run_.Outcome == AdminSchema::RunOutcomes::Failed) ++tickFailures_;
    TTaskRun r;
    r.TaskId = TaskId;
    r.Start = run_.Start;
    r.End = QDateTime::currentDateTime();
    r.Counts = runCounts_;
    r.Outcome = run_.Outcome;
    // A run with warnings alone says what they were.
    r.ErrorText = run_.Errors.isEmpty() ? run_.Warnings : run_.Errors;
    return r;
}

void TVelmoorFerrowind::RecordRun(const TTaskRun& Run) {
    try {
        RunHistory::Record(ADOCAdmin, Run);
    } catch (const TDbError& e) {
        // Said once: an admin database made before the history existed
        // keeps working without it.
        if (historyWarned_) return;
        historyWarned_ = true;
        LogText(LogFault, QStringLiteral("The run of task %1 cannot be recorded in HV_TaskRuns (%2); "
                                         "if the table or a column of it is missing, \"halvard admin upgrade\" adds it.")
                              .arg(Run.TaskId)
                              .arg(RunHistory::CleanErrorText(e.Description())));
    }
}

void TVelmoorFerrowind::RecordPulse(bool Stopped) {
    const QDateTime now = QDateTime::currentDateTime();
    TDaemonPulse pulse;
    pulse.Started = started_;
    pulse.LastTick = now;
    pulse.Stopped = Stopped;
    pulse.Who = RunHistory::PulseWho(QCoreApplication::applicationPid(), QSysInfo::machineHostName(), once_);
    try {
        RunHistory::WritePulse(ADOCAdmin, pulse);
        sincePulse_.start();
        if (!lastTrim_.isValid() || lastTrim_.secsTo(now) >= 3600) {
            lastTrim_ = now;
            RunHistory::Trim(ADOCAdmin, RunHistory::KeepDays(common_), now);
        }
    } catch (const TDbError&) {
        // The table is missing: EndRun says so once.
    }
}

void TVelmoorFerrowind::KeepPulse() {
    if (sincePulse_.isValid() && sincePulse_.elapsed() >= kPulseBetweenTasksMs) RecordPulse(false);
}
