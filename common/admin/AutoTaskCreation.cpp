/*
 * Prepares change tracking in a source database for each chosen table, then records the tasks that
 * send those changes in the admin database's task tables. There are two modes: table mode adds a
 * deleted-keys table and a change table with their triggers, while column mode adds a deleted-keys
 * table, a flag column with its trigger, and a view. OpenSource must run before SourceTables,
 * PendingChanges, RunDropScript or Prepare, because they all use source_, generator_ and
 * destKind_. For each table, Prepare builds a TTableRun of statement steps, runs them, appends
 * them to CreateAll.SQL, and renews that table's section of DropAll.SQL. RunDropScript later runs
 * those sections, and refuses while tracked changes are still pending unless forced.
 */
#include "AutoTaskCreation.h"

#include "AdminError.h"
#include "AdminSchema.h"
#include "AdminSetup.h"
#include "ConnectionRecords.h"
#include "HVCommon.h"
#include "StoredSettings.h"
#include "TaskRules.h"
#include "Tool.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"
#include "db/ScriptGenerator.h"
#include "db/SqlDialect.h"
#include "db/SqlNames.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The line end of both script files; dropSections splits on it, so it must match what recordCreate
// and recordDrops write.
const QString kCrLf = QStringLiteral("\r\n");

// Stored booleans are "1" or "0"; Remembered takes only "1" as true.
QString flag(bool On) { return On ? QStringLiteral("1") : QStringLiteral("0"); }

// The date the new tasks are due at: at once.
QDateTime dueAtOnce() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }

// The drop script holds a section per prepared table, headed by a comment
// that names its deleted-keys table; a run renews the sections of the
// tables it prepares and keeps the others, so the script removes what exists.
const QString kSectionHead = QStringLiteral("-- tracking objects ");

// The sections of a drop script by their heads' names, in order; text before
// the first head (an earlier version's script) is left out.
QList<QPair<QString, QString>> dropSections(const QString& Script) {
    // Each pair holds a section's key and its text: the key is the first word after the head, the
    // deleted-keys table name. For example, "-- tracking objects HVTD_a_Orders_b (Orders)" gives
    // "HVTD_a_Orders_b".
    QList<QPair<QString, QString>> sections;
    for (const QString& line : Script.split(kCrLf)) {
        if (line.startsWith(kSectionHead))
            sections.append({line.mid(kSectionHead.size()).section(u' ', 0, 0), QString()});
        // The head line itself belongs to its section; lines before any head fall through because
        // the list is still empty.
        if (!sections.isEmpty()) sections.last().second += line + kCrLf;
    }
    // Each section ends in exactly one blank line, so concatenated sections keep one blank line
    // between them.
    for (auto& s : sections) s.second = s.second.trimmed() + kCrLf + kCrLf;
    return sections;
}

}  // namespace

// ---- options

TAutoTaskOptions TAutoTaskOptions::Remembered(const THVCommon& Common) {
    // Starts from the defaults and overwrites only the options whose stored value is non-empty, so
    // an option never saved keeps its default.
    TAutoTaskOptions o;
    const auto apply = [&](const char* Name, auto&& Set) {
        const QString v = Common.ReadSetting(THVCommon::AtdSubkey(), QLatin1String(Name));
        if (!v.isEmpty()) Set(v);
    };
    // A stored value that is not a number reads as 0, because QString::toInt returns 0 on failure.
    const auto toInt = [](int& Target) { return [&Target](const QString& v) { Target = v.toInt(); }; };
    // Any stored text other than "1", such as "true", reads as false.
    const auto toBool = [](bool& Target) { return [&Target](const QString& v) { Target = v == QLatin1String("1"); }; };
    const auto toText = [](QString& Target) { return [&Target](const QString& v) { Target = v; }; };
    apply("DestMach", toInt(o.DestMach));
    apply("SrcMach", toInt(o.SrcMach));
    apply("FolderOverride", toBool(o.FolderOverride));
    apply("SQLSetIdentityInsertOn", toBool(o.SQLSetIdentityInsertOn));
    apply("WrLog", toBool(o.WrLog));
    apply("WrSQL", toBool(o.WrSQL));
    apply("ExecSQL", toBool(o.ExecSQL));
    apply("Synced", toBool(o.Synced));
    apply("StopOnConflict", toBool(o.StopOnConflict));
    apply("Details", toText(o.Details));
    apply("Postfix", toText(o.Postfix));
    apply("Prefix", toText(o.Prefix));
    apply("ExecCycle", toInt(o.ExecCycle));
    apply("ExecDirect", toInt(o.ExecDirect));
    apply("ExecMode", toInt(o.ExecMode));
    return o;
}

void TAutoTaskOptions::Remember(const THVCommon& Common) const {
    // All options are written under the same subkey that Remembered reads, with the same names and
    // the same "1"/"0" form for flags.
    StoredSettings::Write(Common, THVCommon::AtdSubkey(),
                          {{QStringLiteral("DestMach"), QString::number(DestMach)},
                           {QStringLiteral("SrcMach"), QString::number(SrcMach)},
                           {QStringLiteral("FolderOverride"), flag(FolderOverride)},
                           {QStringLiteral("SQLSetIdentityInsertOn"), flag(SQLSetIdentityInsertOn)},
                           {QStringLiteral("WrLog"), flag(WrLog)},
                           {QStringLiteral("WrSQL"), flag(WrSQL)},
                           {QStringLiteral("ExecSQL"), flag(ExecSQL)},
                           {QStringLiteral("Synced"), flag(Synced)},
                           {QStringLiteral("StopOnConflict"), flag(StopOnConflict)},
                           {QStringLiteral("Details"), Details},
                           {QStringLiteral("Postfix"), Postfix},
                           {QStringLiteral("Prefix"), Prefix},
                           {QStringLiteral("ExecCycle"), QString::number(ExecCycle)},
                           {QStringLiteral("ExecDirect"), QString::number(ExecDirect)},
                           {QStringLiteral("ExecMode"), QString::number(ExecMode)}},
                          QStringLiteral("The options of the task creation cannot be remembered"));
}

// T is the table, P the prefix and S the postfix. With P "a", T "Orders" and S "b", the tail is
// "a_Orders_b" and DelTable is "HVTD_a_Orders_b". Flag is "HVFlag_ab", with no table in it, so
// every table prepared with the same prefix and postfix gets the same flag column name.
TTrackingNames::TTrackingNames(const QString& T, const QString& P, const QString& S) {
    const QString tail = P + u'_' + T + u'_' + S;
    DelTable = QStringLiteral("HVTD_") + tail;
    DelTrigger = QStringLiteral("HVTrD_") + tail;
    DelTask = QStringLiteral("HVTskD_") + tail;
    Flag = QStringLiteral("HVFlag_") + P + S;
    FlagTrigger = QStringLiteral("HVTrU_") + tail;
    View = QStringLiteral("HVVIU_") + tail;
    ViewTask = QStringLiteral("HVTskVIU_") + tail;
    ChangeTable = QStringLiteral("HVTIU_") + tail;
    ChangeTrigger = QStringLiteral("HVTrIU_") + tail;
    ChangeTask = QStringLiteral("HVTskTIU_") + tail;
}

// Compares the columns of a tracking view or change table with those of the table it tracks. It
// returns an empty drift for any other source name, when no script generator serves the dialect,
// or when either side has no columns, as for a missing object.
TTrackingDrift TrackingDrift(TDbConnection& Connection, const QString& Source, const QString& Table) {
    TTrackingDrift drift;
    const QString source = Source.trimmed();
    if (!source.startsWith(QLatin1String("HVVIU_"), Qt::CaseInsensitive) &&
        !source.startsWith(QLatin1String("HVTIU_"), Qt::CaseInsensitive))
        return drift;
    const auto dialect = Connection.Dialect();
    const auto generator = dialect ? ScriptGenerator::ForKind(dialect->DialectKind()) : nullptr;
    if (!generator) return drift;
    // SQL Server's triggers cannot read text and image columns: they are never tracked.
    const bool lobsLeftOut = dialect->DialectKind() == SqlDialect::Kind::SqlServer;
    const auto names = [&](const QString& Name) {
        QStringList n;
        for (const TScriptColumn& c : generator->ReadColumns(Connection, Name))
            if (!lobsLeftOut || !QStringList{"text", "ntext", "image"}.contains(c.TypeName, Qt::CaseInsensitive))
                n << c.Name;
        return n;
    };
    // Example: table (id, name, price) against tracked (id, name, note) gives Untracked "price"
    // and Gone "note"; names match regardless of case.
    const QStringList tracked = names(source), table = names(Table);
    if (tracked.isEmpty() || table.isEmpty()) return drift;
    for (const QString& c : table)
        if (!tracked.contains(c, Qt::CaseInsensitive)) drift.Untracked << c;
    for (const QString& c : tracked)
        if (!table.contains(c, Qt::CaseInsensitive)) drift.Gone << c;
    return drift;
}

// ---- the creator

struct TAutoTaskCreator::TTableRun {
    // The table being prepared; every message from fail names it.
    QString Table;
    // The tracking object and task names derived from the table, the prefix and the postfix.
    TTrackingNames Names;
    // The task rows and their field rows, filled by taskStep and written by Prepare only when
    // ExecSQL is set.
    QList<TTaskWithFields> Tasks;
    QList<QStringList> Steps; // the statements of each step, in the order they run
    QStringList Drops;        // the drop scripts of the objects, in the order they are made
};

TAutoTaskCreator::TAutoTaskCreator(TDbConnection& Admin, const THVCommon& Common, const QString& Folder)
    : admin_(Admin), common_(Common), folder_(Folder) {}

TAutoTaskCreator::~TAutoTaskCreator() = default;

// Names of the connection records of RecType, with blank names dropped, sorted regardless of case;
// the stable sort keeps names that differ only in case in record order.
QStringList TAutoTaskCreator::ConnectionNames(TDbConnection& Admin, int RecType) {
    QStringList names;
    for (const TConnectionRecord& r : TConnectionRecords(Admin).List(RecType))
        if (!r.RecName.trimmed().isEmpty()) names << r.RecName;
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return names;
}

// cleanPath folds a trailing slash or "." in the folder, so the script paths come out the same
// however the folder was typed.
QString TAutoTaskCreator::ScriptFolder() const { return QDir::cleanPath(folder_ + QStringLiteral("/TaskScript")); }

void TAutoTaskCreator::MakeScriptFolder() const {
    const QString folder = ScriptFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw TAdminError(QStringLiteral("the folder %1 cannot be made; nothing was changed").arg(folder));
}

QString TAutoTaskCreator::DropScriptFile() const { return ScriptFolder() + QStringLiteral("/DropAll.SQL"); }
QString TAutoTaskCreator::CreateScriptFile() const { return ScriptFolder() + QStringLiteral("/CreateAll.SQL"); }
// The name carries the current date and is computed at each log call, so a run that crosses
// midnight writes into two files.
QString TAutoTaskCreator::RunLogFile() const {
    return folder_ + QStringLiteral("/HvAtc") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".log");
}

// Validates the options before anything is made. At least one of recording or executing must be
// set. Details must be a whole number after trimming, so " 30 " passes and "30s" does not.
void TAutoTaskCreator::Check(const TAutoTaskOptions& O) {
    if (!O.WrSQL && !O.ExecSQL)
        throw TAdminError(QStringLiteral("choose recording the scripts, executing them, or both"));
    bool whole = false;
    O.Details.trimmed().toInt(&whole);
    if (!whole) throw TAdminError(QStringLiteral("the cycle value \"%1\" is not a whole number").arg(O.Details));
    // Prefix and suffix become parts of object names.
    for (const QString& part : {O.Prefix, O.Postfix})
        if (!SqlNames::IsPlainName(QStringLiteral("HV") + part))
            throw TAdminError(QStringLiteral("\"%1\" cannot be part of a name: use letters, digits and _").arg(part));
}

// Opens the source connection for the direction: outward reads from the local record and sends to
// the remote one, otherwise the reverse. It also records the destination's dialect kind, which
// Refusal uses to judge names.
void TAutoTaskCreator::OpenSource(const TAutoTaskOptions& O) {
    options_ = O;
    const bool outward = O.ExecDirect == AdminSchema::ExecDirects::Outward;
    const int recType = outward ? AdminSchema::RecTypes::Local : AdminSchema::RecTypes::Remote;
    const QString name = outward ? O.LocalName : O.RemoteName;
    std::optional<TConnectionRecord> r;
    try {
        r = TConnectionRecords(admin_).Read(recType, name);
    } catch (const TDbError&) {
        // Logged before rethrowing, so the run log shows the failure whatever the caller does with
        // the error.
        log(8, QStringLiteral("获取数据库串意外失败。"));
        throw;
    }
    if (!r) {
        log(8, QStringLiteral("获取数据库串意外失败。"));
        throw TAdminError(QStringLiteral("there is no %1 connection named \"%2\"")
                              .arg(outward ? QStringLiteral("local") : QStringLiteral("remote"), name));
    }
    source_ = std::make_unique<TDbConnection>();
    bool open = false;
    // A DBType outside these four leaves open false, and the dialect then comes from the record
    // alone.
    if (r->DBType == AdminSchema::DBTypes::SqlServer)
        open = common_.ConnectSqlServer(*source_, r->LinkStr, r->DefDB);
    else if (r->DBType == AdminSchema::DBTypes::PostgreSql)
        open = common_.ConnectPostgreSql(*source_, r->LinkStr, r->DefDB);
    else if (r->DBType == AdminSchema::DBTypes::Sqlite)
        open = common_.ConnectSqlite(*source_, r->LinkStr, r->DefDB);
    else if (r->DBType == AdminSchema::DBTypes::Odbc)
        open = common_.ConnectOdbc(*source_, r->LinkStr, r->DBRealType, r->DefDB);
    // Cleared first, so a destination that is missing or has no known dialect leaves no kind from
    // an earlier call.
    destKind_.reset();
    if (const auto dest = TConnectionRecords(admin_).Read(outward ? AdminSchema::RecTypes::Remote
                                                                  : AdminSchema::RecTypes::Local,
                                                          outward ? O.RemoteName : O.LocalName))
        if (const auto d = SqlDialect::ForConnection(dest->DBType, dest->DBRealType)) destKind_ = d->DialectKind();
    // When the connection did not open, the dialect is still taken from the record, so an
    // unsupported database type is reported ahead of the open failure.
    const auto dialect = open ? source_->Dialect() : SqlDialect::ForConnection(r->DBType, r->DBRealType);
    generator_ = dialect ? ScriptGenerator::ForKind(dialect->DialectKind()) : nullptr;
    if (!generator_)
        throw TAdminError(QStringLiteral("connection \"%1\" (%2) cannot hold tracking objects: SQL Server, "
                                         "PostgreSQL and SQLite databases can")
                              .arg(name, r->DBType));
    if (!open)
        throw TAdminError(QStringLiteral("connection \"%1\" does not open: %2")
                              .arg(name, TAdminError::OneLine(source_->FirstError().Description)));
}

// Valid only after OpenSource has made source_.
TDbConnection& TAutoTaskCreator::Source() { return *source_; }

QStringList TAutoTaskCreator::SourceTables() const {
    TDbQuery q(source_.get());
    q.SetSql(source_->Dialect()->TableListSql(TTableList::UserTables));
    QStringList names;
    // Each dialect's table list query names its column "name".
    for (q.Open(); !q.Eof(); q.Next()) names << q.FieldAsString(QStringLiteral("name"));
    return names;
}

// The drop script's text, or an empty string when no file exists; a file that exists but cannot be
// read raises TAdminError.
QString TAutoTaskCreator::dropScript() const {
    QFile f(DropScriptFile());
    if (!f.exists()) return QString();
    if (!f.open(QIODevice::ReadOnly))
        throw TAdminError(QStringLiteral("%1 cannot be read: %2").arg(f.fileName(), f.errorString()));
    return QString::fromUtf8(f.readAll());
}

// Counts the rows still held by the deleted-keys tables, change tables and views that the drop
// script names. Each name is counted once regardless of case, and only objects with rows are
// listed.
QList<TPendingChanges> TAutoTaskCreator::PendingChanges() const {
    // The deleted-keys tables, change tables and views the script drops.
    static const QRegularExpression names(QStringLiteral("\\b(HVTD_|HVTIU_|HVVIU_)[A-Za-z0-9_$#@]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList seen;
    QList<TPendingChanges> pending;
    for (const QRegularExpressionMatch& m : names.globalMatch(dropScript())) {
        const QString name = m.captured(0);
        if (seen.contains(name, Qt::CaseInsensitive)) continue;
        seen << name;
        // ReadColumns returns nothing for an object that does not exist, so no count is attempted
        // on it.
        if (generator_->ReadColumns(*source_, name).isEmpty()) continue; // dropped already
        TDbQuery q(source_.get());
        q.SetSql(QStringLiteral("SELECT count(*) AS n FROM ") + generator_->TypedName(name));
        q.Open();
        if (const qint64 n = q.FieldAsInteger(QStringLiteral("n")); n > 0) pending.append({name, n});
    }
    return pending;
}

// Runs the drop script and returns false when there is none. Unless Force is set, pending rows
// stop it before anything is dropped. For example, 3 rows in HVTD_x and 5 in HVVIU_x give "8
// changes are pending (HVTD_x: 3, HVVIU_x: 5)".
bool TAutoTaskCreator::RunDropScript(bool Force) {
    if (!QFile::exists(DropScriptFile())) return false;
    const QString script = dropScript();
    if (!Force) {
        QList<TPendingChanges> pending;
        try {
            pending = PendingChanges();
        } catch (const TDbError& e) {
            throw TAdminError(QStringLiteral("the pending changes cannot be counted: %1; nothing was dropped")
                                  .arg(TAdminError::OneLine(e.Description())));
        }
        if (!pending.isEmpty()) {
            qint64 total = 0;
            QStringList each;
            for (const TPendingChanges& p : pending) {
                total += p.Rows;
                each << QStringLiteral("%1: %2").arg(p.Object).arg(p.Rows);
            }
            log(8, QStringLiteral("Pending changes, nothing dropped: ") + each.join(QStringLiteral(", ")));
            throw TAdminError(QStringLiteral("%1 changes are pending (%2): the destination has not received them and "
                                             "dropping the tracking objects loses them; nothing was dropped. Let the "
                                             "tasks send them first, or force the drop (halvard track drop --force)")
                                  .arg(total)
                                  .arg(each.join(QStringLiteral(", "))));
        }
    }
    log(10, QStringLiteral("删除原有的专用Objects..."));
    // The sections of tables whose tracking objects are there (a dry run
    // writes sections of objects that were never made).
    QString existing;
    try {
        const QList<QPair<QString, QString>> sections = dropSections(script);
        // A script with no section heads is run whole.
        if (sections.isEmpty()) existing = script;
        for (const auto& section : sections)
            if (!generator_->ReadColumns(*source_, section.first).isEmpty()) existing += section.second;
    } catch (const TDbError& e) {
        throw TAdminError(QStringLiteral("the tracking objects cannot be read: %1; nothing was dropped")
                              .arg(TAdminError::OneLine(e.Description())));
    }
    try {
        // The chosen sections go to the generator in a single call, so one statement failing stops
        // the rest of the text.
        if (!existing.trimmed().isEmpty()) generator_->ExecSqls(*source_, {existing});
    } catch (const TDbError& e) {
        log(8, QStringLiteral("Exception."));
        throw TAdminError(QStringLiteral("the drop script %1 failed: %2; nothing of it was done")
                              .arg(DropScriptFile(), TAdminError::OneLine(e.Description())));
    }
    // What it dropped is gone, the rest was never there: a later run must
    // not drop it again.
    QFile f(DropScriptFile());
    // An open failure is ignored here: the objects are already dropped, and the method still
    // returns true.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
    return true;
}

// Empties only the create script; the drop script keeps its sections because they describe objects
// that may still exist.
void TAutoTaskCreator::EmptyScriptFiles() {
    QFile f(CreateScriptFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
}

// Drops and recreates the task and field tables inside one admin transaction, committed only after
// all four statements have run. The log lines follow the commit.
void TAutoTaskCreator::ResetTaskTables() {
    const QStringList tables = {AdminSchema::HV_Tasks::Table, AdminSchema::HV_Flds::Table};
    try {
        const QString owner = TAdminSetup(common_).Owner();
        const auto dialect = admin_.Dialect();
        TDbTransaction transaction(admin_);
        for (const QString& table : tables)
            for (const QString& sql :
                 {AdminSchema::DropTableSql(owner, table, *dialect), AdminSchema::CreateTableSql(table, *dialect)}) {
                TDbQuery q(&admin_);
                q.SetSql(sql);
                q.ExecSql();
            }
        transaction.Commit();
    } catch (const TDbError& e) {
        throw TAdminError(QStringLiteral("the task tables cannot be made anew: %1; the tasks are as they were")
                              .arg(TAdminError::OneLine(e.Description())));
    }
    for (const QString& table : tables)
        log(10, QStringLiteral("操作：重建%1表；数据库：管理库。发起：删除原有的同步任务数据。").arg(table));
}

bool TAutoTaskCreator::Bypassed(const QString& Table) const {
    // Before OpenSource there is no generator, and the table is judged by SQL Server's rules.
    return IsSystemTable(Table, generator_ ? generator_->DialectKind() : SqlDialect::Kind::SqlServer);
}

// "HV" at the start is matched with case, so it always marks a generated or shared table.
// Lower-case prefixes count only where the generator folds names, so on such a database
// "hvtd_a_orders_b" is a system table while "hvac_units" is the user's.
bool TAutoTaskCreator::IsSystemTable(const QString& Table, SqlDialect::Kind Kind) {
    if (Table.startsWith(QLatin1String("HV"))) return true;
    // Where the database folds the generated names to lower case; other
    // tables whose names begin with "hv" are the user's.
    const auto generator = ScriptGenerator::ForKind(Kind);
    if (!generator || !generator->FoldsNamesToLowerCase()) return false;
    // "hvtsk" has no underscore, so it covers all three task-name prefixes: HVTskD_, HVTskVIU_ and
    // HVTskTIU_.
    static const QStringList generated = {"hvtd_", "hvtrd_", "hvtsk", "hvviu_", "hvtiu_", "hvtriu_", "hvtru_", "hvflag_"};
    // The tables every tracked table of a database shares.
    static const QStringList shared = {QString::fromLatin1(SqlDialect::WriterMarkTable).toLower(),
                                       QString::fromLatin1(SqlDialect::ConflictTable).toLower()};
    // The shared tables are compared with case, against their lower-case names.
    return shared.contains(Table) || std::any_of(generated.cbegin(), generated.cend(),
                                                 [&](const QString& Prefix) { return Table.startsWith(Prefix); });
}

namespace {

// HV_Tasks.TaskName is varchar(50).
constexpr int kTaskNameWidth = AdminSchema::HV_Tasks::TaskNameWidth;

} // namespace

// Returns an empty string when the table can be prepared, otherwise the reason it cannot. The
// checks run in this order: table name, task name length, column reading, column names, key. The
// first problem found is the one returned.
QString TAutoTaskCreator::Refusal(const QString& Table) const {
    const SqlDialect::Kind kind = generator_->DialectKind();
    QString why = TaskRules::BareNameProblem(QStringLiteral("its name"), Table, kind, destKind_);
    if (!why.isEmpty()) return why + QStringLiteral("; rename the table, nothing was made for it");
    const TTrackingNames n(Table, options_.Prefix, options_.Postfix);
    // HVTskVIU_ and HVTskTIU_ add 9 characters to the tail, so with a width of 50, empty prefix
    // and postfix, and tail "_T_", a table name longer than 39 characters is refused.
    for (const QString& task : {n.DelTask, n.ViewTask, n.ChangeTask})
        if (task.size() > kTaskNameWidth)
            return QStringLiteral("its task name %1 is longer than %2 characters; nothing was made for it")
                .arg(task)
                .arg(kTaskNameWidth);
    QList<TScriptColumn> columns;
    try {
        columns = generator_->ReadColumns(*source_, Table);
    } catch (const TDbError& e) {
        return QStringLiteral("its columns cannot be read: %1").arg(TAdminError::OneLine(e.Description()));
    }
    for (const TScriptColumn& c : columns)
        if (!(why = TaskRules::BareNameProblem(QStringLiteral("its column"), c.Name, kind, destKind_)).isEmpty())
            return why + QStringLiteral("; rename the column, nothing was made for the table");
    try {
        why = KeyProblem(Table);
    } catch (const TDbError& e) {
        return QStringLiteral("its key cannot be read: %1").arg(TAdminError::OneLine(e.Description()));
    }
    return why.isEmpty() ? why : why + QStringLiteral("; nothing was made for it");
}

// Only SQLite tables can have a primary key column that holds NULL; any other dialect returns no
// problem.
QString TAutoTaskCreator::KeyProblem(const QString& Table) const {
    // Elsewhere a primary key column is NOT NULL by rule.
    if (source_->Dialect()->DialectKind() != SqlDialect::Kind::Sqlite) return {};
    TDbQuery q(source_.get());
    q.SetSql(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = :TableName"));
    q.ParamString(QStringLiteral("TableName"), Table);
    q.Open();
    // Without a row id, SQLite keeps NULL out of the primary key.
    if (!q.Eof() && q.FieldAsString(QStringLiteral("sql")).simplified().contains(QLatin1String("WITHOUT ROWID"),
                                                                                  Qt::CaseInsensitive))
        return {};
    q.Close();
    q.SetSql(QStringLiteral("SELECT name, \"notnull\" AS nonull, type FROM pragma_table_info(:TableName) "
                            "WHERE pk > 0 ORDER BY pk"));
    q.ParamString(QStringLiteral("TableName"), Table);
    QStringList nullable;
    int keys = 0;
    bool integer = false;
    // Key columns come in key order; integer keeps only the last one's type, which matters only
    // when there is a single key column.
    for (q.Open(); !q.Eof(); q.Next()) {
        ++keys;
        integer = q.FieldAsString(QStringLiteral("type")).trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        if (q.FieldAsInteger(QStringLiteral("nonull")) == 0) nullable << q.FieldAsString(QStringLiteral("name"));
    }
    // A single INTEGER primary key is the row id itself.
    if (nullable.isEmpty() || (keys == 1 && integer)) return {};
    return QStringLiteral("a key column must be NOT NULL: %1 may hold NULL, and a row with NULL in its key cannot be "
                          "sent (declare it NOT NULL, or key the table on columns that are)")
        .arg(nullable.join(QStringLiteral(", ")));
}

// Checks the options, then prepares the tables in order. A refused table goes to skipped_ and the
// loop moves on, but a failure inside prepareTable raises TAdminError and stops the remaining
// tables. System tables skip Refusal and only log their steps.
QList<TCreatedTask> TAutoTaskCreator::Prepare(const TAutoTaskOptions& O, const QStringList& Tables) {
    Check(O);
    options_ = O;
    QList<TCreatedTask> created;
    for (const QString& table : Tables) {
        if (!Bypassed(table)) {
            if (const QString why = Refusal(table); !why.isEmpty()) {
                skipped_.append({table, why});
                log(8, QStringLiteral("Skipped %1: %2").arg(table, why));
                continue;
            }
        }
        TTableRun run{table, TTrackingNames(table, O.Prefix, O.Postfix), {}, {}, {}};
        prepareTable(run);
        // A dry run or a system table leaves no tasks to write.
        if (!O.ExecSQL || run.Tasks.isEmpty()) continue;
        QList<TWrittenTask> written;
        try {
            written = TTaskRecords(admin_).Write(run.Tasks);
        } catch (const TDbError& e) {
            throw TAdminError(QStringLiteral("%1: the tasks cannot be written to the admin database: %2; its objects "
                                             "were made, its tasks not")
                                  .arg(table, TAdminError::OneLine(e.Description())));
        }
        // written is read at the same index as run.Tasks, so Write is expected to return one entry
        // per task in the same order.
        for (int i = 0; i < run.Tasks.size(); ++i) {
            const TTaskRecord& t = run.Tasks.at(i).Task;
            const QList<TFieldRow>& fields = run.Tasks.at(i).Fields;
            // A task counts as keyed when any of its fields is marked as a key.
            const bool keyed = std::any_of(fields.cbegin(), fields.cend(), [](const TFieldRow& f) {
                return f.AsIndex == AdminSchema::AsIndexes::Key;
            });
            created.append({written.at(i).Idx, t.TaskName, table, keyed, written.at(i).Replaced});
            // Task names are unique: a second preparation renews its tasks.
            if (written.at(i).Replaced)
                log(10, QStringLiteral("Replaced task %1 (IDX %2) for %3").arg(t.TaskName).arg(written.at(i).Idx).arg(table));
        }
    }
    return created;
}

// Makes one table's tracking objects, then adds its tasks. The task steps come after execute, so
// the field list they read includes the flag column, which they leave out by name.
void TAutoTaskCreator::prepareTable(TTableRun& R) {
    const TTrackingNames& n = R.Names;
    const QString& T = R.Table;
    const bool columnMode = options_.ExecMode == TAutoTaskOptions::ColumnMode;
    if (Bypassed(T)) {
        // Every step only logs.
        step(R, QStringLiteral("Create DelTab for ") + T);
        step(R, QStringLiteral("Creat DelTrg for ") + T, QStringLiteral("Create DelTrg for ") + T);
        step(R, QStringLiteral("Create DelTask for ") + T);
        const QStringList rest = columnMode ? QStringList{"AddFld for ", "Create ModTrg for ", "Create VMod for ",
                                                          "Create tskVInsMod for "}
                                            : QStringList{"Create InsModTab for ", "Create InsModTrg for ",
                                                          "Create tskTInsMod for "};
        for (const QString& r : rest) step(R, r + T);
        return;
    }
    // What the table has now: its own columns apart from the flag column.
    const QList<TScriptColumn> now = columns(R);
    QList<TScriptColumn> base;
    bool hasFlag = false;
    for (const TScriptColumn& c : now) {
        if (generator_->SameName(c.Name, n.Flag))
            hasFlag = true;
        else
            base << c;
    }
    // Runs before any step is queued, so a table tracked in the other mode fails with nothing
    // changed.
    refuseOtherMode(R, hasFlag);
    if (columnMode)
        columnSteps(R, now, base, hasFlag);
    else
        tableSteps(R, base);
    execute(R);
    taskStep(R, QStringLiteral("Create DelTask for ") + T, n.DelTask, n.DelTable,
             AdminSchema::IfDeleteDests::DeleteOnly, 2, QString(), 1, n.Flag);
    // The change task overrides identity values only when the option asks for it; the delete task
    // always passes 1.
    const int override = options_.SQLSetIdentityInsertOn ? 1 : 0;
    if (columnMode)
        taskStep(R, QStringLiteral("Create tskVInsMod for ") + T, n.ViewTask, n.View,
                 AdminSchema::IfDeleteDests::InsertOrUpdate, 1, n.Flag + QStringLiteral("=0"), override, n.Flag);
    else
        taskStep(R, QStringLiteral("Create tskTInsMod for ") + T, n.ChangeTask, n.ChangeTable,
                 AdminSchema::IfDeleteDests::InsertOrUpdate, 2, QString(), override, n.Flag);
}

// A table tracked in the other mode keeps its changes there: the objects of
// both modes would each send them.
void TAutoTaskCreator::refuseOtherMode(const TTableRun& R, bool HasFlag) const {
    // In column mode a change table that already exists stops the table, with its row count. In
    // table mode a flag column that already exists does, with the count of rows flagged 1. For
    // example: "it is tracked in column mode (HVFlag_ab, 4 changes pending)".
    const TTrackingNames& n = R.Names;
    const QString why = QStringLiteral("it is tracked in %1 mode (%2, %3 changes pending); prepare it with --mode %1, "
                                       "or drop its tracking objects first");
    if (options_.ExecMode == TAutoTaskOptions::ColumnMode) {
        const TCopyState change = copyState(R, n.ChangeTable);
        if (change.Exists())
            fail(R, QStringLiteral("AddFld for ") + R.Table,
                 why.arg(QStringLiteral("table"), n.ChangeTable).arg(change.Rows));
    } else if (HasFlag) {
        fail(R, QStringLiteral("Create InsModTab for ") + R.Table,
             why.arg(QStringLiteral("column"), n.Flag).arg(count(R, generator_->TypedName(R.Table) + QStringLiteral(" WHERE ") +
                                                               generator_->TypedName(n.Flag) + QStringLiteral(" = 1"))));
    }
}

// Column mode: the deleted-keys table and its trigger, the flag column (kept
// when it is there, with the flags it holds), its trigger and the view.
void TAutoTaskCreator::columnSteps(TTableRun& R, const QList<TScriptColumn>& Now, const QList<TScriptColumn>& Base,
                                   bool HasFlag) {
    // after is the column list once the flag is in place, and the flag trigger and view are
    // generated against it. Every script is checked before anything is queued, so a generator
    // error leaves R.Steps empty.
    const TTrackingNames& n = R.Names;
    const QString& T = R.Table;
    const ScriptGenerator& g = *generator_;
    const TAddColumnArgs args = flagArgs(R);
    QList<TScriptColumn> after = Now;
    if (!HasFlag) after << g.AddedColumn(args);
    const QString addLog = QStringLiteral("AddFld for ") + T;
    const TScripts delTab = checked(R, QStringLiteral("Create DelTab for ") + T, g.CreateTabSql({T, n.DelTable}, Base));
    const TScripts delTrg =
        checked(R, QStringLiteral("Creat DelTrg for ") + T, g.TriggerD({T, n.DelTrigger, n.DelTable, 1}, Base));
    const TScripts flag = checked(R, addLog, g.AddColumn(args, after));
    const TScripts flagTrg = checked(R, QStringLiteral("Create ModTrg for ") + T,
                                     g.TriggerU({T, n.FlagTrigger, n.Flag, QStringLiteral("1"), 0, QStringLiteral("0"),
                                                 options_.StopOnConflict},
                                                after));
    const TScripts view = checked(R, QStringLiteral("Create VMod for ") + T,
                                  g.CreateViewSql({T, n.View, n.Flag, QStringLiteral("1"), 0}, after));
    // What depends on the table's columns goes first and is made anew.
    R.Steps << QStringList{view.Drop, flagTrg.Drop, delTrg.Drop};
    step(R, QStringLiteral("Create DelTab for ") + T);
    R.Steps << copyTable(R, n.DelTable, delTab, Base);
    step(R, QStringLiteral("Creat DelTrg for ") + T);
    R.Steps << QStringList{delTrg.Create};
    step(R, addLog);
    // A flag column already there is kept with its values, and no statement touches it.
    if (!HasFlag) {
        R.Steps << QStringList{flag.Create};
        // Rows that are already at the destination are not sent again; the
        // flags of a column that was there are pending changes and stay. A
        // step of its own: SQL Server compiles a batch before it adds the column.
        if (options_.Synced)
            R.Steps << QStringList{QStringLiteral("UPDATE ") + g.TypedName(T) + QStringLiteral(" SET ") +
                                   g.TypedName(n.Flag) + QStringLiteral(" = 0;")};
    }
    step(R, QStringLiteral("Create ModTrg for ") + T);
    R.Steps << QStringList{flagTrg.Create};
    step(R, QStringLiteral("Create VMod for ") + T);
    R.Steps << QStringList{view.Create};
    // recordDrops writes these in reverse, so the view goes first and the deleted-keys table last.
    R.Drops = {delTab.Drop, delTrg.Drop, flag.Drop, flagTrg.Drop, view.Drop};
}

// Table mode: the deleted-keys table, the change table (each kept with its
// rows) and their triggers.
void TAutoTaskCreator::tableSteps(TTableRun& R, const QList<TScriptColumn>& Base) {
    // The same order as column mode, without a flag column: both triggers are dropped first, then
    // each copy table is kept or remade and its trigger recreated.
    const TTrackingNames& n = R.Names;
    const QString& T = R.Table;
    const ScriptGenerator& g = *generator_;
    const TScripts delTab = checked(R, QStringLiteral("Create DelTab for ") + T, g.CreateTabSql({T, n.DelTable}, Base));
    const TScripts delTrg =
        checked(R, QStringLiteral("Creat DelTrg for ") + T, g.TriggerD({T, n.DelTrigger, n.DelTable, 1}, Base));
    const TScripts changeTab =
        checked(R, QStringLiteral("Create InsModTab for ") + T, g.CreateTabSql({T, n.ChangeTable}, Base));
    const TScripts changeTrg = checked(R, QStringLiteral("Create InsModTrg for ") + T,
                                       g.TriggerIU({T, n.ChangeTrigger, n.ChangeTable, 1, options_.StopOnConflict}, Base));
    R.Steps << QStringList{changeTrg.Drop, delTrg.Drop};
    step(R, QStringLiteral("Create DelTab for ") + T);
    R.Steps << copyTable(R, n.DelTable, delTab, Base);
    step(R, QStringLiteral("Creat DelTrg for ") + T);
    R.Steps << QStringList{delTrg.Create};
    step(R, QStringLiteral("Create InsModTab for ") + T);
    R.Steps << copyTable(R, n.ChangeTable, changeTab, Base);
    step(R, QStringLiteral("Create InsModTrg for ") + T);
    R.Steps << QStringList{changeTrg.Create};
    R.Drops = {delTab.Drop, delTrg.Drop, changeTab.Drop, changeTrg.Drop};
}

// A non-zero ErrNo raises through fail and names the step; otherwise the scripts are passed back
// unchanged.
TScripts TAutoTaskCreator::checked(const TTableRun& R, const QString& Log, const TScripts& Scripts) const {
    if (Scripts.ErrNo != 0) fail(R, Log, Scripts.Error);
    return Scripts;
}

TAutoTaskCreator::TCopyState TAutoTaskCreator::copyState(const TTableRun& R, const QString& Name) const {
    TCopyState s;
    try {
        s.Columns = generator_->ReadColumns(*source_, Name);
    } catch (const TDbError& e) {
        fail(R, QStringLiteral("reading ") + Name, e.Description());
    }
    // Rows are counted only for an object that exists, so a missing one keeps the default count.
    if (s.Exists()) s.Rows = count(R, generator_->TypedName(Name));
    return s;
}

// From is a typed table name, optionally followed by a WHERE clause, as refuseOtherMode passes it.
// fail always throws, so no path falls off the end.
qint64 TAutoTaskCreator::count(const TTableRun& R, const QString& From) const {
    TDbQuery q(source_.get());
    q.SetSql(QStringLiteral("SELECT count(*) AS n FROM ") + From);
    try {
        q.Open();
        return q.FieldAsInteger(QStringLiteral("n"));
    } catch (const TDbError& e) {
        fail(R, QStringLiteral("counting its pending changes"), e.Description());
    }
}

// The statements that leave the copy table Name with Columns and every row
// it holds: nothing when it has them already, made when it is missing or
// empty, else made anew with its rows carried over. A column it lacked takes
// the value the table's row of the same key holds (none for a deleted key).
QStringList TAutoTaskCreator::copyTable(const TTableRun& R, const QString& Name, const TScripts& Scripts,
                                        const QList<TScriptColumn>& Columns) const {
    const TCopyState old = copyState(R, Name);
    const auto signature = [](const QList<TScriptColumn>& Cs) {
        QStringList s;
        // Names and types are lower-cased and sorted, so column order and letter case do not count
        // as a difference, but a changed type does.
        for (const TScriptColumn& c : Cs) s << c.Name.toLower() + u' ' + c.TypeName.toLower();
        s.sort();
        return s;
    };
    if (!old.Exists()) return {Scripts.Create};
    if (signature(old.Columns) == signature(Columns)) return {};
    if (old.Rows == 0) return {Scripts.Drop, Scripts.Create};
    const ScriptGenerator& g = *generator_;
    // SQL Server refuses to carry rows over: a copy table holding rows must be emptied by its task
    // first.
    if (g.DialectKind() == SqlDialect::Kind::SqlServer)
        fail(R, QStringLiteral("Create tables for ") + R.Table,
             QStringLiteral("%1 holds %2 pending changes and its columns differ from the table's; let its task send "
                            "them, then prepare again")
                 .arg(Name)
                 .arg(old.Rows));
    const QString kept = g.TypedName(Name + QStringLiteral("_hvold"));
    QStringList keys;
    for (const TScriptColumn& c : Columns)
        if (c.IsKey) keys << c.Name;
    const auto oldHas = [&](const QString& Column) {
        return std::any_of(old.Columns.cbegin(), old.Columns.cend(),
                           [&](const TScriptColumn& o) { return o.Name.compare(Column, Qt::CaseInsensitive) == 0; });
    };
    // Filling new columns by key needs every key column present in the old copy; otherwise new
    // columns get NULL.
    const bool byKey = !keys.isEmpty() && std::all_of(keys.cbegin(), keys.cend(), oldHas);
    QStringList match;
    for (const QString& k : keys) match << QStringLiteral("t.") + g.CatalogueName(k) + QStringLiteral(" = o.") + g.CatalogueName(k);
    QStringList targets, values;
    for (const TScriptColumn& c : Columns) {
        const QString col = g.CatalogueName(c.Name);
        targets << col;
        // For a deleted key the subquery finds no row in the table and yields NULL. Columns the
        // table no longer has are lost when the renamed copy is dropped.
        if (oldHas(c.Name))
            values << QStringLiteral("o.") + col;
        else if (byKey)
            values << QStringLiteral("(SELECT t.") + col + QStringLiteral(" FROM ") + g.TypedName(R.Table) +
                          QStringLiteral(" t WHERE ") + match.join(QStringLiteral(" AND ")) + u')';
        else
            values << QStringLiteral("NULL");
    }
    return {QStringLiteral("ALTER TABLE ") + g.TypedName(Name) + QStringLiteral(" RENAME TO ") + kept + u';',
            Scripts.Create,
            QStringLiteral("INSERT INTO ") + g.TypedName(Name) + QStringLiteral(" (") + targets.join(QStringLiteral(", ")) +
                QStringLiteral(")") + kCrLf + QStringLiteral("  SELECT ") + values.join(QStringLiteral(", ")) +
                QStringLiteral(" FROM ") + kept + QStringLiteral(" o;"),
            QStringLiteral("DROP TABLE ") + kept + u';'};
}

// Every statement of the table is recorded as it runs; on PostgreSQL and
// SQLite they run as one transaction, so a failure leaves the table as it
// was. SQL Server runs each step as the procedures did.
void TAutoTaskCreator::execute(TTableRun& R) {
    // The steps' statements, with blank ones dropped, are appended to the create script even on a
    // dry run, and before they run, so a failing statement is still recorded.
    const bool oneTransaction = generator_->DialectKind() != SqlDialect::Kind::SqlServer;
    QStringList all;
    for (const QStringList& s : R.Steps)
        for (const QString& p : s)
            if (!p.trimmed().isEmpty()) all << p;
    if (oneTransaction) recordCreate(QStringLiteral("BEGIN;"));
    for (const QString& p : all) recordCreate(p);
    if (oneTransaction) recordCreate(QStringLiteral("COMMIT;"));
    if (options_.ExecSQL) {
        try {
            if (oneTransaction) {
                TDbTransaction transaction(*source_);
                // The generator's batches run in one transaction, committed only when every batch
                // has run.
                for (const QString& statement : generator_->Batches(all)) {
                    TDbQuery q(source_.get());
                    q.SetSql(statement);
                    q.ExecSql();
                }
                transaction.Commit();
            } else {
                // On SQL Server each step is its own ExecSqls call, so steps already run stay done
                // when a later step fails.
                for (const QStringList& s : R.Steps) {
                    QStringList pieces;
                    for (const QString& p : s)
                        if (!p.trimmed().isEmpty()) pieces << p;
                    if (!pieces.isEmpty()) generator_->ExecSqls(*source_, pieces);
                }
            }
        } catch (const TDbError& e) {
            log(8, QStringLiteral("Exception."));
            fail(R, QStringLiteral("making its tracking objects"),
                 e.Description() + (oneTransaction ? QStringLiteral(" (nothing of the table was changed)") : QString()));
        }
    }
    // Reached only when nothing failed, because fail throws; a failed table's drop section is not
    // renewed.
    recordDrops(R);
}

// True when the step is to be done; a table of the system's own only logs.
bool TAutoTaskCreator::step(const TTableRun& R, const QString& Log, const QString& BypassLog) {
    // BypassLog lets the system-table path log a text different from the normal one.
    if (Bypassed(R.Table)) {
        log(10, QStringLiteral("-- ByPass: ") + (BypassLog.isEmpty() ? Log : BypassLog));
        return false;
    }
    log(10, Log);
    return true;
}

QList<TScriptColumn> TAutoTaskCreator::columns(const TTableRun& R) const {
    QList<TScriptColumn> c;
    try {
        c = generator_->ReadColumns(*source_, R.Table);
    } catch (const TDbError& e) {
        fail(R, QStringLiteral("reading its columns"), e.Description());
    }
    // An empty column list, as for a missing table, is treated as a failure.
    if (c.isEmpty()) fail(R, QStringLiteral("reading its columns"), QStringLiteral("the table has no columns"));
    return c;
}

TAddColumnArgs TAutoTaskCreator::flagArgs(const TTableRun& R) {
    // Used both to add the flag column and to describe it inside after, so the scripts see the
    // same column that gets added.
    return {R.Table, R.Names.Flag, QStringLiteral("int"), QStringLiteral("20"), 0, QStringLiteral("1"),
            QStringLiteral("Halvard Falg. 1=ToBeHVed.")};
}

// The task row and its field rows, one per column of the table as the
// catalogue gives it now (key flags from the primary key).
void TAutoTaskCreator::taskStep(TTableRun& R, const QString& Log, const QString& Name, const QString& Source,
                                int IfDeleteDest, int UpdSrc, const QString& UpdSrcStr, int Override,
                                const QString& OmitColumn) {
    // A system table or a dry run adds no task.
    if (!step(R, Log) || !options_.ExecSQL) return;
    TTaskWithFields w;
    TTaskRecord& t = w.Task;
    t.TaskName = Name;
    t.ContentType = AdminSchema::ContentTypes::Table;
    // The stored type is the cycle option plus one.
    t.ExecType = options_.ExecCycle + 1;
    // A daily task runs at the time of its schedule, which its cycle value names.
    t.Details = t.ExecType == AdminSchema::ExecTypes::Daily
                    ? dueAtOnce().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                    : QString::number(options_.Details.trimmed().toInt());
    t.LocalDB = options_.LocalName;
    t.RemoteDB = options_.RemoteName;
    t.SrcName = Source;
    t.DestName = R.Table;
    t.ScheduleDT = dueAtOnce();
    t.ExecDirect = options_.ExecDirect;
    t.IfDeleteDest = IfDeleteDest;
    t.SubIDX = QStringLiteral("1");
    t.UpdSrc = UpdSrc;
    t.UpdSrcStr = UpdSrcStr;
    t.Override = Override;
    try {
        TDbQuery q(source_.get());
        // Fields are read from the table itself, not from Source, and after execute, so OmitColumn
        // can drop the flag column when it is present.
        q.SetSql(source_->Dialect()->ColumnListSql(TColumnList::Tracking));
        q.ParamString(QStringLiteral("TableName"), R.Table);
        for (q.Open(); !q.Eof(); q.Next()) {
            const QString column = q.FieldAsString(QStringLiteral("name"));
            if (!OmitColumn.isEmpty() && column.compare(OmitColumn, Qt::CaseInsensitive) == 0) continue;
            w.Fields.append({column, column, q.FieldAsString(QStringLiteral("type")),
                             int(q.FieldAsInteger(QStringLiteral("isKey")))});
        }
    } catch (const TDbError& e) {
        log(8, QStringLiteral("Exception."));
        fail(R, Log, e.Description());
    }
    R.Tasks.append(w);
}

// Create statements in the order they ran; drop statements in the reverse
// order, so that a view or trigger goes before the column or table it uses.
void TAutoTaskCreator::recordCreate(const QString& Text) const {
    // Each statement is followed by the generator's batch end line and a blank line; if the file
    // cannot be opened, the statement is not recorded.
    if (!options_.WrSQL || Text.trimmed().isEmpty()) return;
    const QString go = generator_->BatchEndLine();
    QFile f(CreateScriptFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write((Text + kCrLf + go + kCrLf + kCrLf).toUtf8());
}

// Replaces the section of this table's deleted-keys table, matched regardless of case, or appends
// a new one, then writes the whole file again. Sections for other tables stay as they were.
void TAutoTaskCreator::recordDrops(const TTableRun& R) {
    if (!options_.WrSQL) return;
    QString section = kSectionHead + R.Names.DelTable + QStringLiteral(" (") + R.Table + u')' + kCrLf;
    // Drops are written in reverse of making: column mode writes view, flag trigger, flag, delete
    // trigger, deleted-keys table.
    for (auto it = R.Drops.crbegin(); it != R.Drops.crend(); ++it)
        if (!it->trimmed().isEmpty()) section += *it + kCrLf + kCrLf;
    QFile f(DropScriptFile());
    QList<QPair<QString, QString>> sections;
    if (f.open(QIODevice::ReadOnly)) sections = dropSections(QString::fromUtf8(f.readAll()));
    f.close();
    const auto it = std::find_if(sections.begin(), sections.end(),
                                 [&](const auto& s) { return s.first.compare(R.Names.DelTable, Qt::CaseInsensitive) == 0; });
    if (it == sections.end())
        sections.append({R.Names.DelTable, section});
    else
        it->second = section;
    QString script;
    for (const auto& s : sections) script += s.second;
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(script.toUtf8());
}

// Lines are written only when logging is on; this file passes 8 for failures and 10 for progress.
void TAutoTaskCreator::log(int Number, const QString& Text) const {
    if (options_.WrLog) TTool::WriteLogLine(RunLogFile(), Number, Text);
}

// Always throws, with a single-line message naming the table and the step.
void TAutoTaskCreator::fail(const TTableRun& R, const QString& Log, const QString& Why) const {
    throw TAdminError(
        QStringLiteral("table %1, step \"%2\": %3").arg(R.Table, Log, TAdminError::OneLine(Why)));
}
