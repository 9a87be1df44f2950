#include "BatchTasks.h"

#include "TaskNames.h"
#include "TaskRecords.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

const QString TBatchTaskCreator::NamePrefix = QStringLiteral("DBTsk_");

namespace {

// HV_Tasks.TaskName is varchar(50).
constexpr int kTaskNameWidth = 50;

// The columns the catalogue shows the user, in column order; key flags where
// the catalogue gives them.
QList<TNewField> columnsOf(TDbConnection& Source, const QString& Table) {
    TDbQuery q(&Source);
    q.SetSql(Source.Dialect()->ColumnListSql(TColumnList::Batch));
    q.ParamString(QStringLiteral("TableName"), Table);
    QList<TNewField> fields;
    bool anyKey = false;
    for (q.Open(); !q.Eof(); q.Next()) {
        const QString name = q.FieldAsString(QStringLiteral("name"));
        const bool key = q.HasField(QStringLiteral("isKey")) && q.FieldAsInteger(QStringLiteral("isKey")) == 1;
        anyKey = anyKey || key;
        fields.append({name, name, q.FieldAsString(QStringLiteral("type")).trimmed(), key ? 1 : 0});
    }
    if (!anyKey && !fields.isEmpty()) fields.first().AsIndex = 1;
    return fields;
}

} // namespace

QStringList TBatchTaskCreator::Tables() const {
    TDbQuery q(&source_);
    q.SetSql(source_.Dialect()->TableListSql(TTableList::BatchTables));
    QStringList names;
    for (q.Open(); !q.Eof(); q.Next()) names << q.FieldAsString(QStringLiteral("name")).remove(u' ');
    return names;
}

TBatchOutcome TBatchTaskCreator::Create(const TBatchSettings& S, const QStringList& Only) const {
    TBatchOutcome outcome;
    const QStringList tables = Tables();
    for (int i = 0; i < tables.size(); ++i) {
        const QString& table = tables.at(i);
        if (!Only.isEmpty() && !Only.contains(table, Qt::CaseInsensitive)) continue;
        const QString name = NamePrefix + table;
        if (name.size() > kTaskNameWidth) {
            outcome.Skipped << QStringLiteral("%1: the task name %2 is longer than %3 characters")
                                   .arg(table, name)
                                   .arg(kTaskNameWidth);
            continue;
        }
        if (const qint64 other = TaskNames::OtherTaskNamed(admin_, name, 0)) {
            outcome.Skipped << QStringLiteral("%1: task %2 is already named %3").arg(table).arg(other).arg(name);
            continue;
        }
        TNewTask t;
        t.Fields = columnsOf(source_, table);
        if (t.Fields.isEmpty()) {
            outcome.Skipped << QStringLiteral("%1: no column of it is visible to this login").arg(table);
            continue;
        }
        t.TaskName = name;
        t.ContentType = 1;
        t.ExecType = S.ExecType;
        t.Details = S.Details;
        t.ScheduleDT = S.ScheduleDT;
        t.ExecDirect = S.ExecDirect;
        t.IfDeleteDest = S.IfDeleteDest;
        t.SrcName = t.DestName = table;
        t.SubIDX = i + 1;
        t.LocalDB = S.LocalDB;
        t.RemoteDB = S.RemoteDB;
        t.UpdSrc = 0;
        t.UpdSrcStr = QStringLiteral("");
        t.Notes = u'[' + S.NotesBefore + table + S.NotesAfter + u']';
        const qint64 idx = TTaskRecords(admin_).Insert({t}).first();
        outcome.Created.append({idx, name, table, i + 1, int(t.Fields.size())});
    }
    return outcome;
}
