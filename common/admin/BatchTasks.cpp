/*
 * Creates one table task for each user table of a source database, with all its columns mapped.
 * Create first checks the batch settings against the admin database: cycle, direction, destination
 * mode, cycle value and both connection names. It then walks Tables() in catalogue order, passes
 * each table through a chain of checks and writes a task for each table that passes. columnsOf
 * reads a table's columns and marks its keys, and taskProblem judges them against the source's
 * dialect and the destination's dialect from destKind. A table's place in the full list, not in
 * Only, becomes its SubIDX, so a filtered run numbers its tasks as a full run would.
 */
#include "BatchTasks.h"

#include "AdminError.h"
#include "AdminSchema.h"
#include "AutoTaskCreation.h"
#include "ConnectionRecords.h"
#include "TaskNames.h"
#include "TaskRecords.h"
#include "TaskRules.h"
#include "TaskStore.h"
#include "TaskValidation.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <algorithm>
#include <optional>
#include <tuple>

const QString TBatchTaskCreator::NamePrefix = QStringLiteral("DBTsk_");

namespace {

// HV_Tasks.TaskName is varchar(50).
constexpr int kTaskNameWidth = AdminSchema::HV_Tasks::TaskNameWidth;

// The columns the catalogue shows the user, in column order; key flags where
// the catalogue gives them.
QList<TFieldRow> columnsOf(TDbConnection& Source, const QString& Table) {
    TDbQuery q(&Source);
    q.SetSql(Source.Dialect()->ColumnListSql(TColumnList::Batch));
    q.ParamString(QStringLiteral("TableName"), Table);
    QList<TFieldRow> fields;
    bool anyKey = false;
    for (q.Open(); !q.Eof(); q.Next()) {
        const QString name = q.FieldAsString(QStringLiteral("name"));
        // A dialect's column list may lack an isKey column; then no column is flagged here and the
        // fallback below applies.
        const bool key = q.HasField(QStringLiteral("isKey")) && q.FieldAsInteger(QStringLiteral("isKey")) == 1;
        anyKey = anyKey || key;
        // From and To are both the column name. The type is trimmed because taskProblem accepts
        // only a one-letter type, so "I " would not count as a key type without it.
        fields.append({name, name, q.FieldAsString(QStringLiteral("type")).trimmed(),
                       key ? AdminSchema::AsIndexes::Key : AdminSchema::AsIndexes::Ordinary});
    }
    // With no key flag, the first column becomes the key: columns A, B without flags give A as
    // Key. An empty list stays empty so that Create can skip the table.
    if (!anyKey && !fields.isEmpty()) fields.first().AsIndex = AdminSchema::AsIndexes::Key;
    return fields;
}

// Why the schedule and operations of a batch make no task the daemon runs
// (a choice left unmade gives -1, a typed text is no connection's name);
// empty when they do.
QString settingsProblem(TDbConnection& Admin, const TBatchSettings& S) {
    using namespace AdminSchema;
    // An unchosen choice arrives as -1, which falls outside the Periodic..Once range.
    if (S.ExecType < ExecTypes::Periodic || S.ExecType > ExecTypes::Once) return QStringLiteral("no cycle is chosen");
    if (S.ExecDirect != ExecDirects::Outward && S.ExecDirect != ExecDirects::Inward)
        return QStringLiteral("no direction is chosen");
    if (S.IfDeleteDest < IfDeleteDests::InsertOrUpdate || S.IfDeleteDest > IfDeleteDests::DeleteOnly)
        return QStringLiteral("no destination mode is chosen");
    // Only the cycle fields matter here; the names and SubIDX are filled so that only Details can
    // fail, and only that problem is looked at.
    TTaskRecord t;
    t.TaskName = t.SrcName = t.DestName = QStringLiteral("t");
    t.ExecType = S.ExecType;
    t.Details = S.Details;
    t.RemoteDB = S.RemoteDB;
    t.SubIDX = QStringLiteral("1");
    if (TaskValidation::Problems(t).contains(TaskValidation::TValue::Details))
        return QStringLiteral("the cycle value \"%1\" does not fit the cycle").arg(S.Details);
    // Local is checked before remote, and the first missing name is the one reported.
    for (const auto& [recType, name, kind] :
         {std::tuple(RecTypes::Local, S.LocalDB, QStringLiteral("local")),
          std::tuple(RecTypes::Remote, S.RemoteDB, QStringLiteral("remote"))})
        if (!TConnectionRecords(Admin).Exists(recType, name))
            return QStringLiteral("there is no %1 connection named \"%2\"").arg(kind, name);
    // The destination mode must also pair with an empty source update ("0"), which is what every
    // batch task gets.
    return TaskRules::ModePairProblem(S.IfDeleteDest, QStringLiteral("0"));
}

// The kind of database the tasks write to, when its connection tells.
std::optional<SqlDialect::Kind> destKind(TDbConnection& Admin, const TBatchSettings& S) {
    // Outward tasks write to the remote connection and inward ones to the local one.
    const bool outward = S.ExecDirect == AdminSchema::ExecDirects::Outward;
    const auto r = TConnectionRecords(Admin).Read(outward ? AdminSchema::RecTypes::Remote : AdminSchema::RecTypes::Local,
                                                  outward ? S.RemoteDB : S.LocalDB);
    // nullopt when the record is missing or its type maps to no dialect.
    const auto dialect = r ? SqlDialect::ForConnection(r->DBType, r->DBRealType) : nullptr;
    return dialect ? std::optional(dialect->DialectKind()) : std::nullopt;
}

// Why the daemon would not run the task of Table with Fields; empty when it would.
QString taskProblem(const QString& Table, const QList<TFieldRow>& Fields, SqlDialect::Kind Source,
                    std::optional<SqlDialect::Kind> Dest) {
    // The first problem wins: the table's name, then its columns in order; once why is set, later
    // columns are not checked.
    QString why = TaskRules::BareNameProblem(QStringLiteral("its name"), Table, Source, Dest);
    for (const TFieldRow& f : Fields)
        if (why.isEmpty()) why = TaskRules::BareNameProblem(QStringLiteral("its column"), f.From, Source, Dest);
    if (!why.isEmpty()) return why;
    const bool keyed = std::any_of(Fields.cbegin(), Fields.cend(), [](const TFieldRow& f) {
        return f.AsIndex == AdminSchema::AsIndexes::Key && f.Type.size() == 1 && QStringLiteral("CDIF").contains(f.Type);
    });
    return keyed ? QString() : QStringLiteral("no key column the daemon can compare (types C, D, I, F)");
}

} // namespace

QStringList TBatchTaskCreator::Tables() const {
    TDbQuery q(&source_);
    q.SetSql(source_.Dialect()->TableListSql(TTableList::BatchTables));
    QStringList names;
    for (q.Open(); !q.Eof(); q.Next()) names << q.FieldAsString(QStringLiteral("name"));
    return names;
}

TBatchOutcome TBatchTaskCreator::Create(const TBatchSettings& S, const QStringList& Only) const {
    // The settings are checked before the loop, so bad settings make no task at all.
    if (const QString why = settingsProblem(admin_, S); !why.isEmpty())
        throw TAdminError(why + QStringLiteral("; no task was made"));
    const SqlDialect::Kind kind = source_.Dialect()->DialectKind();
    const std::optional<SqlDialect::Kind> dest = destKind(admin_, S);
    TBatchOutcome outcome;
    const QStringList tables = Tables();
    // i runs over the full list even when Only filters it, which keeps positions stable for
    // SubIDX.
    for (int i = 0; i < tables.size(); ++i) {
        const QString& table = tables.at(i);
        if (!Only.isEmpty() && !Only.contains(table, Qt::CaseInsensitive)) continue;
        // The tracking objects carry changes of their tables already.
        if (TAutoTaskCreator::IsSystemTable(table, kind)) {
            outcome.Skipped << QStringLiteral("%1: a tracking object or table of the system's own").arg(table);
            continue;
        }
        const QString name = NamePrefix + table;
        if (name.size() > kTaskNameWidth) {
            outcome.Skipped << QStringLiteral("%1: the task name %2 is longer than %3 characters")
                                   .arg(table, name)
                                   .arg(kTaskNameWidth);
            continue;
        }
        // A non-zero result is the index of a task that already bears this name.
        if (const qint64 other = TaskNames::OtherTaskNamed(admin_, name, 0)) {
            outcome.Skipped << QStringLiteral("%1: task %2 is already named %3").arg(table).arg(other).arg(name);
            continue;
        }
        TTaskWithFields w;
        w.Fields = columnsOf(source_, table);
        if (w.Fields.isEmpty()) {
            outcome.Skipped << QStringLiteral("%1: no column of it is visible to this login").arg(table);
            continue;
        }
        if (const QString why = taskProblem(table, w.Fields, kind, dest); !why.isEmpty()) {
            outcome.Skipped << QStringLiteral("%1: %2").arg(table, why);
            continue;
        }
        TTaskRecord& t = w.Task;
        t.TaskName = name;
        t.ContentType = AdminSchema::ContentTypes::Table;
        t.ExecType = S.ExecType;
        t.Details = S.Details;
        t.ScheduleDT = S.ScheduleDT;
        t.ExecDirect = S.ExecDirect;
        t.IfDeleteDest = S.IfDeleteDest;
        t.SrcName = t.DestName = table;
        // For example, the third table of the catalogue gets SubIDX "3" whether or not the first
        // two were skipped.
        t.SubIDX = QString::number(i + 1);
        t.LocalDB = S.LocalDB;
        t.RemoteDB = S.RemoteDB;
        t.UpdSrc = AdminSchema::UpdSrcs::None;
        t.UpdSrcStr = QStringLiteral("");
        // With the default settings, table Orders gets the note "[Created in batch from table
        // Orders]".
        t.Notes = u'[' + S.NotesBefore + table + S.NotesAfter + u']';
        // The task and its field rows are inserted together; first() is the index of the single
        // task written.
        const qint64 idx = TTaskRecords(admin_).Insert({w}).first();
        outcome.Created.append({idx, name, table, i + 1, int(w.Fields.size())});
    }
    return outcome;
}
