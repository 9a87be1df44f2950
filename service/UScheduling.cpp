// The three passes over the task lists, task status and rescheduling.
#include "UFerrowind.h"

#include "ServiceMessages.h"
#include "admin/AdminSchema.h"
#include "db/DbTransaction.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <vector>

namespace {

using namespace AdminSchema;

// The task list as it was when the pass began.
std::vector<TTaskRow> readTaskList(TDbQuery& Query, const QString& Sql) {
    Query.SetSql(Sql);
    Query.Open();
    std::vector<TTaskRow> rows;
    for (; !Query.Eof(); Query.Next()) rows.push_back(TTaskRow::FromQuery(Query));
    Query.Close();
    return rows;
}

} // namespace

void TVelmoorFerrowind::RunTablePass() {
    const std::vector<TTaskRow> tasks = readTaskList(
        ADOQScheduleList,
        QStringLiteral("SELECT * FROM HV_Tasks WHERE ContentType=%1 AND IfPaused=0 Order By ExecType,%2,SubIDX")
            .arg(ContentTypes::Table)
            .arg(ADOCAdmin.Dialect()->NullsFirst(QStringLiteral("ScheduleDT"))));
    // However the pass ends (a stop, a failure that escapes it), no site stays connected.
    const auto closeSites = qScopeGuard([this] { CloseSites(); });
    for (size_t i = 0; i < tasks.size(); ++i) {
        const TTaskRow& task = tasks[i];
        if (StopWanted()) break;  // the tasks not run stay due
        if (!IsDue(ContentTypes::Table, QDateTime::currentDateTime(), task.ScheduleDT())) continue;
        SetTaskStatus(task.Idx(), CurrentStatuses::Running);
        BeginRun();
        if (OpenSites(task)) RunTableTask(task);
        // Closed within the run, as a lone task's sites are: their pauses and
        // any failure of closing belong to it.
        if (!keepSitesFor(tasks, i)) CloseSites();
        FinishRun(task.Idx());
    }
}

// Sites are connected once for a row of due tasks on the same two names. A
// failed task closes them: it may have left a transaction open or lost the
// connection, and the next task starts afresh.
bool TVelmoorFerrowind::keepSitesFor(const std::vector<TTaskRow>& Tasks, size_t Done) {
    if (runFailed() || StopWanted() || !ADOCLocal.IsIdle() || !ADOCRemote.IsIdle()) return false;
    const QDateTime now = QDateTime::currentDateTime();
    for (size_t i = Done + 1; i < Tasks.size(); ++i) {
        if (!IsDue(ContentTypes::Table, now, Tasks[i].ScheduleDT())) continue;
        for (const QString& side : {QStringLiteral("LocalDB"), QStringLiteral("RemoteDB")})
            if (Tasks[i].Text(side) != Tasks[Done].Text(side)) return false;
        return true;
    }
    return false;
}

void TVelmoorFerrowind::RunFolderPass() {
    runFilePass(ContentTypes::Folder, [this](const TTaskRow& Task) {
        RunFolderTask(Task.Text(QStringLiteral("SrcName")), Task.Text(QStringLiteral("DestName")),
                      Task.Integer(QStringLiteral("Override")) == OverrideOn);
    });
}

void TVelmoorFerrowind::RunFilePass() {
    runFilePass(ContentTypes::File, [this](const TTaskRow& Task) {
        RunFileTask(Task.Text(QStringLiteral("SrcName")), Task.Text(QStringLiteral("DestName")));
    });
}

// The folder and file passes differ only in their content type and work;
// a paused task is left out, as in the table pass.
void TVelmoorFerrowind::runFilePass(int ContentType, const std::function<void(const TTaskRow&)>& Work) {
    const std::vector<TTaskRow> tasks = readTaskList(
        ADOQScheduleList,
        QStringLiteral("SELECT * FROM HV_Tasks WHERE ContentType=%1 AND IfPaused=0 ORDER BY SubIDX").arg(ContentType));
    for (const TTaskRow& task : tasks) {
        if (StopWanted()) break;
        if (!IsDue(ContentType, QDateTime::currentDateTime(), task.ScheduleDT())) continue;
        SetTaskStatus(task.Idx(), CurrentStatuses::Running);
        BeginRun();
        Work(task);
        FinishRun(task.Idx());
    }
}

// The end of a run is one commit of the admin database: its history row, its
// next due time and status 0 stand or fall together, so a kill leaves either
// all three or a task still at status 1 and due again, as a kill during the
// run does. Any failure (an admin database without the history table) rolls
// back and the steps go one by one, each on its own.
void TVelmoorFerrowind::FinishRun(qint64 TaskId) {
    const std::optional<TTaskRun> run = EndRun(TaskId);
    const std::optional<QDateTime> next = nextDue(TaskId);
    try {
        TDbTransaction transaction(ADOCAdmin);
        if (run) RunHistory::Record(ADOCAdmin, *run);
        if (next) writeScheduleDT(TaskId, *next);
        writeTaskStatus(TaskId, CurrentStatuses::Idle);
        transaction.Commit();
        KeepPulse();
        return;
    } catch (const TDbError&) {
    }
    if (run) RecordRun(*run);
    if (next) {
        try {
            writeScheduleDT(TaskId, *next);
        } catch (const TDbError&) {
        }
    }
    SetTaskStatus(TaskId, CurrentStatuses::Idle);
    KeepPulse();
}

bool TVelmoorFerrowind::IsDue(int ContentType, const QDateTime& Now, const QDateTime& ScheduleDT) {
    return ContentType == ContentTypes::Table ? Now >= ScheduleDT : Now > ScheduleDT;
}

void TVelmoorFerrowind::SetTaskStatus(qint64 TaskId, int Status) {
    try {
        writeTaskStatus(TaskId, Status);
    } catch (const TDbError&) {
        // A status that cannot be written changes nothing the pass relies on.
    }
}

void TVelmoorFerrowind::writeTaskStatus(qint64 TaskId, int Status) {
    ADOQAdmin1.SetSql(QStringLiteral("UPDATE HV_Tasks SET CurrentStatus=:CurrentStatus WHERE IDX=:IDX"));
    ADOQAdmin1.ParamInteger(QStringLiteral("CurrentStatus"), Status);
    ADOQAdmin1.ParamInteger(QStringLiteral("IDX"), int(TaskId));
    ADOQAdmin1.ExecSql();
}

std::optional<QDateTime> TVelmoorFerrowind::NextScheduleDT(const TTaskRow& Task, const QDateTime& Now) {
    switch (Task.Integer(QStringLiteral("ExecType"))) {
    case ExecTypes::Once:
        return Task.ScheduleDT().addDays(3600);
    case ExecTypes::Daily:
        return Task.ScheduleDT().addDays(1);
    default:
        break;
    }
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString details = Task.Text(QStringLiteral("Details"));
    bool ok = false;
    const int minutes = wholeNumber.match(details).hasMatch() ? details.toInt(&ok) : 0;
    if (!ok) return std::nullopt;
    return Now.addSecs(qint64(minutes) * 60);
}

bool TVelmoorFerrowind::Reschedule(qint64 TaskId) {
    const std::optional<QDateTime> next = nextDue(TaskId);
    if (!next) return false;
    try {
        writeScheduleDT(TaskId, *next);
        return true;
    } catch (const TDbError&) {
        return false;
    }
}

std::optional<QDateTime> TVelmoorFerrowind::nextDue(qint64 TaskId) {
    try {
        ADOQAdmin1.SetSql(QStringLiteral("SELECT * FROM HV_Tasks WHERE IDX=:IDX"));
        ADOQAdmin1.ParamInteger(QStringLiteral("IDX"), int(TaskId));
        ADOQAdmin1.Open();
        if (ADOQAdmin1.Eof()) {
            ADOQAdmin1.Close();
            return std::nullopt;
        }
        const TTaskRow task = TTaskRow::FromQuery(ADOQAdmin1);
        ADOQAdmin1.Close();
        const std::optional<QDateTime> next = NextScheduleDT(task, QDateTime::currentDateTime());
        if (!next) Log("msg017", {QString::number(TaskId), task.Text(QStringLiteral("Details"))});
        return next;
    } catch (const TDbError&) {
        return std::nullopt;
    }
}

void TVelmoorFerrowind::writeScheduleDT(qint64 TaskId, const QDateTime& Next) {
    ADOQAdmin1.SetSql(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=:ScheduleDT WHERE IDX=:IDX"));
    ADOQAdmin1.ParamDateTime(QStringLiteral("ScheduleDT"), Next);
    ADOQAdmin1.ParamInteger(QStringLiteral("IDX"), int(TaskId));
    ADOQAdmin1.ExecSql();
}
