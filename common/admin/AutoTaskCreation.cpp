#include "AutoTaskCreation.h"

#include "AdminError.h"
#include "AdminSchema.h"
#include "AdminSetup.h"
#include "ConnectionRecords.h"
#include "HVCommon.h"
#include "StoredSettings.h"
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

#include <algorithm>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString flag(bool On) { return On ? QStringLiteral("1") : QStringLiteral("0"); }

// The date the new tasks are due at: at once.
QDateTime dueAtOnce() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }

}  // namespace

// ---- options

TAutoTaskOptions TAutoTaskOptions::Remembered(const THVCommon& Common) {
    TAutoTaskOptions o;
    const auto apply = [&](const char* Name, auto&& Set) {
        const QString v = Common.ReadSetting(THVCommon::AtdSubkey(), QLatin1String(Name));
        if (!v.isEmpty()) Set(v);
    };
    const auto toInt = [](int& Target) { return [&Target](const QString& v) { Target = v.toInt(); }; };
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
    apply("Details", toText(o.Details));
    apply("Postfix", toText(o.Postfix));
    apply("Prefix", toText(o.Prefix));
    apply("ExecCycle", toInt(o.ExecCycle));
    apply("ExecDirect", toInt(o.ExecDirect));
    apply("ExecMode", toInt(o.ExecMode));
    return o;
}

void TAutoTaskOptions::Remember(const THVCommon& Common) const {
    StoredSettings::Write(Common, THVCommon::AtdSubkey(),
                          {{QStringLiteral("DestMach"), QString::number(DestMach)},
                           {QStringLiteral("SrcMach"), QString::number(SrcMach)},
                           {QStringLiteral("FolderOverride"), flag(FolderOverride)},
                           {QStringLiteral("SQLSetIdentityInsertOn"), flag(SQLSetIdentityInsertOn)},
                           {QStringLiteral("WrLog"), flag(WrLog)},
                           {QStringLiteral("WrSQL"), flag(WrSQL)},
                           {QStringLiteral("ExecSQL"), flag(ExecSQL)},
                           {QStringLiteral("Synced"), flag(Synced)},
                           {QStringLiteral("Details"), Details},
                           {QStringLiteral("Postfix"), Postfix},
                           {QStringLiteral("Prefix"), Prefix},
                           {QStringLiteral("ExecCycle"), QString::number(ExecCycle)},
                           {QStringLiteral("ExecDirect"), QString::number(ExecDirect)},
                           {QStringLiteral("ExecMode"), QString::number(ExecMode)}},
                          QStringLiteral("The options of the task creation cannot be remembered"));
}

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

// ---- the creator

struct TAutoTaskCreator::TTableRun {
    QString Table;
    TTrackingNames Names;
    QList<TNewTask> Tasks;
    bool FlagAdded = false; // the flag column exists only in the scripts (not executing)
};

TAutoTaskCreator::TAutoTaskCreator(TDbConnection& Admin, const THVCommon& Common, const QString& Folder)
    : admin_(Admin), common_(Common), folder_(Folder) {}

TAutoTaskCreator::~TAutoTaskCreator() = default;

QStringList TAutoTaskCreator::ConnectionNames(TDbConnection& Admin, int RecType) {
    QStringList names;
    for (const TConnectionRecord& r : TConnectionRecords(Admin).List(RecType))
        if (!r.RecName.trimmed().isEmpty()) names << r.RecName;
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return names;
}

QString TAutoTaskCreator::ScriptFolder() const { return QDir::cleanPath(folder_ + QStringLiteral("/TaskScript")); }

void TAutoTaskCreator::MakeScriptFolder() const {
    const QString folder = ScriptFolder();
    if (!QDir().mkpath(folder))
        throw TAdminError(QStringLiteral("the folder %1 cannot be made; nothing was changed").arg(folder));
}

QString TAutoTaskCreator::DropScriptFile() const { return ScriptFolder() + QStringLiteral("/DropAll.SQL"); }
QString TAutoTaskCreator::CreateScriptFile() const { return ScriptFolder() + QStringLiteral("/CreateAll.SQL"); }
QString TAutoTaskCreator::RunLogFile() const {
    return folder_ + QStringLiteral("/HvAtc") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".log");
}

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

void TAutoTaskCreator::OpenSource(const TAutoTaskOptions& O) {
    options_ = O;
    const bool outward = O.ExecDirect == AdminSchema::ExecDirects::Outward;
    const int recType = outward ? AdminSchema::RecTypes::Local : AdminSchema::RecTypes::Remote;
    const QString name = outward ? O.LocalName : O.RemoteName;
    std::optional<TConnectionRecord> r;
    try {
        r = TConnectionRecords(admin_).Read(recType, name);
    } catch (const TDbError&) {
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
    if (r->DBType == AdminSchema::DBTypes::SqlServer)
        open = common_.ConnectSqlServer(*source_, r->LinkStr, r->DefDB);
    else if (r->DBType == AdminSchema::DBTypes::PostgreSql)
        open = common_.ConnectPostgreSql(*source_, r->LinkStr, r->DefDB);
    else if (r->DBType == AdminSchema::DBTypes::Sqlite)
        open = common_.ConnectSqlite(*source_, r->LinkStr, r->DefDB);
    else if (r->DBType == AdminSchema::DBTypes::Odbc)
        open = common_.ConnectOdbc(*source_, r->LinkStr, r->DBRealType, r->DefDB);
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

TDbConnection& TAutoTaskCreator::Source() { return *source_; }

QStringList TAutoTaskCreator::SourceTables() const {
    TDbQuery q(source_.get());
    q.SetSql(source_->Dialect()->TableListSql(TTableList::UserTables));
    QStringList names;
    for (q.Open(); !q.Eof(); q.Next()) names << q.FieldAsString(QStringLiteral("name")).remove(u' ');
    return names;
}

bool TAutoTaskCreator::RunDropScript() {
    QFile f(DropScriptFile());
    if (!f.exists()) return false;
    if (!f.open(QIODevice::ReadOnly))
        throw TAdminError(QStringLiteral("%1 cannot be read: %2").arg(f.fileName(), f.errorString()));
    const QString script = QString::fromUtf8(f.readAll());
    log(10, QStringLiteral("删除原有的专用Objects..."));
    if (script.trimmed().isEmpty()) return true;
    try {
        generator_->ExecSqls(*source_, {script});
    } catch (const TDbError& e) {
        log(8, QStringLiteral("Exception."));
        throw TAdminError(QStringLiteral("the drop script %1 failed: %2; nothing of it was done")
                              .arg(f.fileName(), TAdminError::OneLine(e.Description())));
    }
    return true;
}

void TAutoTaskCreator::EmptyScriptFiles() {
    drops_.clear();
    for (const QString& path : {DropScriptFile(), CreateScriptFile()}) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
    }
}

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
    if (Table.startsWith(QLatin1String("HV"))) return true;
    // PostgreSQL folds the generated names to lower case.
    return generator_ && generator_->DialectKind() == SqlDialect::Kind::PostgreSql &&
           Table.startsWith(QLatin1String("hv"));
}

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

QList<TCreatedTask> TAutoTaskCreator::Prepare(const TAutoTaskOptions& O, const QStringList& Tables) {
    Check(O);
    options_ = O;
    QList<TCreatedTask> created;
    for (const QString& table : Tables) {
        TTableRun run{table, TTrackingNames(table, O.Prefix, O.Postfix), {}, false};
        prepareTable(run);
        if (!O.ExecSQL || run.Tasks.isEmpty()) continue;
        QList<TWrittenTask> written;
        try {
            written = TTaskRecords(admin_).Write(run.Tasks);
        } catch (const TDbError& e) {
            throw TAdminError(QStringLiteral("%1: the tasks cannot be written to the admin database: %2; its objects "
                                             "were made, its tasks not")
                                  .arg(table, TAdminError::OneLine(e.Description())));
        }
        for (int i = 0; i < run.Tasks.size(); ++i) {
            const TNewTask& t = run.Tasks.at(i);
            const bool keyed =
                std::any_of(t.Fields.cbegin(), t.Fields.cend(), [](const TNewField& f) { return f.AsIndex == 1; });
            created.append({written.at(i).Idx, t.TaskName, table, keyed, written.at(i).Replaced});
            // Task names are unique: a second preparation renews its tasks.
            if (written.at(i).Replaced)
                log(10, QStringLiteral("Replaced task %1 (IDX %2) for %3").arg(t.TaskName).arg(written.at(i).Idx).arg(table));
        }
    }
    return created;
}

void TAutoTaskCreator::prepareTable(TTableRun& R) {
    const TTrackingNames& n = R.Names;
    const QString& T = R.Table;
    const ScriptGenerator& g = *generator_;
    const auto cols = [&] { return columns(R); };
    if (!Bypassed(T)) {
        // Checked before anything of the table is made.
        QString problem;
        try {
            problem = KeyProblem(T);
        } catch (const TDbError& e) {
            problem = e.Description();
        }
        if (!problem.isEmpty()) fail(R, QStringLiteral("Check key for ") + T, problem);
    }
    if (step(R, QStringLiteral("Create DelTab for ") + T))
        procedureStep(R, QStringLiteral("Create DelTab for ") + T, g.CreateTabSql({T, n.DelTable}, cols()));
    // The log keeps the historic spelling; its bypass line does not.
    if (step(R, QStringLiteral("Creat DelTrg for ") + T, QStringLiteral("Create DelTrg for ") + T))
        procedureStep(R, QStringLiteral("Creat DelTrg for ") + T, g.TriggerD({T, n.DelTrigger, n.DelTable, 1}, cols()));
    taskStep(R, QStringLiteral("Create DelTask for ") + T, n.DelTask, n.DelTable,
             AdminSchema::IfDeleteDests::DeleteOnly, 2, QString(), 1);
    const int override = options_.SQLSetIdentityInsertOn ? 1 : 0;
    if (options_.ExecMode == TAutoTaskOptions::ColumnMode) {
        const QString addLog = QStringLiteral("AddFld for ") + T;
        if (step(R, addLog)) {
            const TAddColumnArgs args = flagArgs(R);
            const QList<TScriptColumn> before = cols();
            // The drop script must remove the column this step adds, which
            // the table's catalogue does not show yet.
            QList<TScriptColumn> after = before;
            if (std::none_of(before.cbegin(), before.cend(),
                             [&](const TScriptColumn& c) { return c.Name.compare(n.Flag, Qt::CaseInsensitive) == 0; }))
                after << g.AddedColumn(args);
            procedureStep(R, addLog, g.AddColumn(args, before), g.AddColumn(args, after).Drop);
            R.FlagAdded = !options_.ExecSQL;
            resetFlag(R, addLog);
        }
        if (step(R, QStringLiteral("Create ModTrg for ") + T))
            procedureStep(R, QStringLiteral("Create ModTrg for ") + T,
                          g.TriggerU({T, n.FlagTrigger, n.Flag, QStringLiteral("1"), 0}, cols()));
        if (step(R, QStringLiteral("Create VMod for ") + T))
            procedureStep(R, QStringLiteral("Create VMod for ") + T,
                          g.CreateViewSql({T, n.View, n.Flag, QStringLiteral("1"), 0}, cols()));
        taskStep(R, QStringLiteral("Create tskVInsMod for ") + T, n.ViewTask, n.View,
                 AdminSchema::IfDeleteDests::InsertOrUpdate, 1, n.Flag + QStringLiteral("=0"), override, n.Flag);
    } else {
        if (step(R, QStringLiteral("Create InsModTab for ") + T))
            procedureStep(R, QStringLiteral("Create InsModTab for ") + T, g.CreateTabSql({T, n.ChangeTable}, cols()));
        if (step(R, QStringLiteral("Create InsModTrg for ") + T))
            procedureStep(R, QStringLiteral("Create InsModTrg for ") + T,
                          g.TriggerIU({T, n.ChangeTrigger, n.ChangeTable, 1}, cols()));
        taskStep(R, QStringLiteral("Create tskTInsMod for ") + T, n.ChangeTask, n.ChangeTable,
                 AdminSchema::IfDeleteDests::InsertOrUpdate, 2, QString(), override);
    }
}

// True when the step is to be done; a table of the system's own only logs.
bool TAutoTaskCreator::step(const TTableRun& R, const QString& Log, const QString& BypassLog) {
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
    if (c.isEmpty()) fail(R, QStringLiteral("reading its columns"), QStringLiteral("the table has no columns"));
    // Without executing, the flag column is only in the scripts; later
    // scripts must still see it.
    if (R.FlagAdded) c << generator_->AddedColumn(flagArgs(R));
    return c;
}

TAddColumnArgs TAutoTaskCreator::flagArgs(const TTableRun& R) {
    return {R.Table, R.Names.Flag, QStringLiteral("int"), QStringLiteral("20"), 0, QStringLiteral("1"),
            QStringLiteral("Halvard Falg. 1=ToBeHVed.")};
}

void TAutoTaskCreator::procedureStep(TTableRun& R, const QString& Log, const TScripts& S, const QString& RecordedDrop) {
    if (S.ErrNo != 0) fail(R, Log, S.Error);
    recordDrop(RecordedDrop.isNull() ? S.Drop : RecordedDrop);
    recordCreate(S.Create);
    if (!options_.ExecSQL) return;
    QStringList pieces;
    for (const QString& p : {S.Drop, S.Create})
        if (!p.trimmed().isEmpty()) pieces << p;
    if (pieces.isEmpty()) return;
    try {
        generator_->ExecSqls(*source_, pieces);
    } catch (const TDbError& e) {
        log(8, QStringLiteral("Exception."));
        fail(R, Log, e.Description());
    }
}

// Rows that are already at the destination are not sent again.
void TAutoTaskCreator::resetFlag(TTableRun& R, const QString& Log) {
    if (!options_.Synced || !options_.ExecSQL) return;
    if (!SqlNames::IsPlainName(R.Table))
        fail(R, Log, QStringLiteral("its flags cannot be reset: the name is not plain"));
    TDbQuery q(source_.get());
    q.SetSql(QStringLiteral("UPDATE ") + R.Table + QStringLiteral(" SET ") + R.Names.Flag + QStringLiteral("=0"));
    try {
        q.ExecSql();
    } catch (const TDbError& e) {
        log(8, QStringLiteral("Exception."));
        fail(R, Log, e.Description());
    }
}

// The task row and its field rows, one per column of the table as the
// catalogue gives it now (key flags from the primary key).
void TAutoTaskCreator::taskStep(TTableRun& R, const QString& Log, const QString& Name, const QString& Source,
                                int IfDeleteDest, int UpdSrc, const QString& UpdSrcStr, int Override,
                                const QString& OmitColumn) {
    if (!step(R, Log) || !options_.ExecSQL) return;
    TNewTask t;
    t.TaskName = Name;
    t.ContentType = AdminSchema::ContentTypes::Table;
    t.ExecType = options_.ExecCycle + 1;
    t.Details = QString::number(options_.Details.trimmed().toInt());
    t.LocalDB = options_.LocalName;
    t.RemoteDB = options_.RemoteName;
    t.SrcName = Source;
    t.DestName = R.Table;
    t.ScheduleDT = dueAtOnce();
    t.ExecDirect = options_.ExecDirect;
    t.IfDeleteDest = IfDeleteDest;
    t.SubIDX = 1;
    t.UpdSrc = UpdSrc;
    t.UpdSrcStr = UpdSrcStr;
    t.Override = Override;
    try {
        TDbQuery q(source_.get());
        q.SetSql(source_->Dialect()->ColumnListSql(TColumnList::Tracking));
        q.ParamString(QStringLiteral("TableName"), R.Table);
        for (q.Open(); !q.Eof(); q.Next()) {
            const QString column = q.FieldAsString(QStringLiteral("name"));
            if (!OmitColumn.isEmpty() && column.compare(OmitColumn, Qt::CaseInsensitive) == 0) continue;
            t.Fields.append({column, column, q.FieldAsString(QStringLiteral("type")),
                             int(q.FieldAsInteger(QStringLiteral("isKey")))});
        }
    } catch (const TDbError& e) {
        log(8, QStringLiteral("Exception."));
        fail(R, Log, e.Description());
    }
    R.Tasks.append(t);
}

// Create statements in the order they ran; drop statements in the reverse
// order, so that a view or trigger goes before the column or table it uses.
void TAutoTaskCreator::recordCreate(const QString& Text) const {
    if (!options_.WrSQL || Text.trimmed().isEmpty()) return;
    // The server's own tools split batches at GO; psql and sqlite3 read the
    // statements' own semicolons and take the marker as a comment.
    const QString go = generator_->DialectKind() == SqlDialect::Kind::SqlServer ? QStringLiteral("GO")
                                                                                : QStringLiteral("-- GO");
    QFile f(CreateScriptFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write((Text + kCrLf + go + kCrLf + kCrLf).toUtf8());
}

void TAutoTaskCreator::recordDrop(const QString& Text) {
    if (!options_.WrSQL || Text.trimmed().isEmpty()) return;
    drops_.prepend(Text + kCrLf + kCrLf);
    QFile f(DropScriptFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(drops_.join(QString()).toUtf8());
}

void TAutoTaskCreator::log(int Number, const QString& Text) const {
    if (options_.WrLog) TTool::WriteLogLine(RunLogFile(), Number, Text);
}

void TAutoTaskCreator::fail(const TTableRun& R, const QString& Log, const QString& Why) const {
    throw TAdminError(
        QStringLiteral("table %1, step \"%2\": %3").arg(R.Table, Log, TAdminError::OneLine(Why)));
}
