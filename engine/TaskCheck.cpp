/*
 * Checks what the next run of a task would meet without writing any data. It reads the task's
 * HV_Tasks row. A table task then opens both named connections and loads the mapped columns from
 * HV_Flds. It runs the source select and a row count, probes the destination with WHERE 1=0
 * queries, and collects the statement texts a run would send. Any other content type only has its
 * source and destination paths checked on disk. Every finding lands in TTaskCheck.Problems, and
 * the later table steps are skipped once a side fails to open or no column is mapped.
 */
#include "TaskCheck.h"

#include "AdminSchema.h"
#include "TableStatements.h"
#include "TaskRow.h"
#include "admin/ConnectionCheck.h"
#include "admin/TaskRules.h"
#include "admin/ConnectionRecords.h"
#include "admin/RunHistory.h"
#include "admin/TaskRules.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QFileInfo>

#include <memory>
#include <unistd.h>

using namespace AdminSchema;

namespace {

// One end of a table task as the check sees it: Open is set only by a successful OpenRecord, and
// Dialect stays null when the connection record is missing.
struct TSide {
    TDbConnection Connection;
    std::unique_ptr<SqlDialect> Dialect;
    bool Brackets = false;
    bool Open = false;
};

// Problems gets one line when the record is missing or the connection fails to open; either way
// Side.Open stays false, which makes checkTable stop before it uses Dialect.
void openSide(const THVCommon& Common, TDbConnection& Admin, int RecType, const QString& Name, TSide& Side,
              QStringList& Problems) {
    const QString kind = RecType == RecTypes::Local ? QStringLiteral("local") : QStringLiteral("remote");
    const std::optional<TConnectionRecord> r = TConnectionRecords(Admin).Read(RecType, Name);
    if (!r) {
        Problems << QStringLiteral("there is no %1 connection named \"%2\"").arg(kind, Name);
        return;
    }
    Side.Dialect = SqlDialect::ForConnection(r->DBType, r->DBRealType);
    // Only SQL Server sides get bracketed names; this also decides which columns reservedNames
    // leaves out.
    Side.Brackets = r->DBType == DBTypes::SqlServer;
    bool attempted = false;
    Side.Open = ConnectionCheck::OpenRecord(Common, Side.Connection, r->DBType, r->LinkStr, r->DBRealType, r->DefDB,
                                            attempted);
    if (!Side.Open)
        Problems << QStringLiteral("the %1 connection \"%2\" fails: %3")
                        .arg(kind, Name, RunHistory::CleanErrorText(Side.Connection.FirstError().Description));
}

// The HV_Flds rows come in IDX order, and that order matters: TTableStatements matches each Row
// value to its field by index.
QList<TFieldEntry> fieldsOf(TDbConnection& Admin, qint64 TaskId, const TSide& Src, const TSide& Dst) {
    TDbQuery q(&Admin);
    q.SetSql(QStringLiteral("SELECT * FROM HV_Flds WHERE TaskID=:TaskID ORDER BY IDX"));
    q.ParamInteger(QStringLiteral("TaskID"), int(TaskId));
    QList<TFieldEntry> fields;
    const auto bracket = [](const TSide& S, const QString& Name) {
        // For example FldFrom "order_no" becomes "[ORDER_NO]" on a SQL Server side and "ORDER_NO"
        // on any other.
        return S.Brackets ? u'[' + Name.toUpper() + u']' : Name.toUpper();
    };
    for (q.Open(); !q.Eof(); q.Next()) {
        TFieldEntry f;
        f.SrcName = bracket(Src, q.FieldAsString(HV_Flds::FldFrom));
        f.DestName = bracket(Dst, q.FieldAsString(HV_Flds::FldTo));
        const QString type = q.FieldAsString(HV_Flds::FldType).trimmed().toUpper();
        // An empty FldType becomes 'X', so such a key column is never a comparable key.
        f.Type = type.isEmpty() ? QChar(u'X') : type.at(0);
        f.Key = q.FieldAsInteger(HV_Flds::AsIndex) == AsIndexes::Key;
        fields.append(f);
    }
    return fields;
}

// True when Sql runs on Connection; the reason goes to Why otherwise.
bool runs(TDbConnection& Connection, const QString& Sql, QString* Why = nullptr) {
    // The result set is opened and then dropped; only whether Open raises TDbError matters.
    TDbQuery q(&Connection);
    q.SetSql(Sql);
    try {
        q.Open();
        return true;
    } catch (const TDbError& e) {
        if (Why) *Why = RunHistory::CleanErrorText(e.Description());
        return false;
    }
}

// Builds the select a run would use, with no organisation filter, then checks that each needed
// column comes back. A failure in either query leaves RowsToRead at -1.
void checkSource(TSide& Src, const TTableStatements& St, bool KeysOnly, TTaskCheck& Check) {
    const TBoundSql select = St.SourceSelect(KeysOnly, nullptr);
    TDbQuery q(&Src.Connection);
    try {
        select.BindTo(q);
        q.Open();
        // Columns are looked up by their stripped names, e.g. "[ORDER_NO]" is found as ORDER_NO;
        // with KeysOnly only key columns are required.
        for (const TFieldEntry& f : St.Fields())
            if ((!KeysOnly || f.Key) && !q.HasField(f.SourceColumn()))
                Check.Problems << QStringLiteral("the source returns no column %1").arg(f.SourceColumn());
        q.Close();
        TDbQuery count(&Src.Connection);
        // The select is wrapped as a derived table aliased hv_check, so the count works whatever
        // the select's conditions are.
        count.SetSql(QStringLiteral("SELECT count(*) AS n FROM (") + select.Text + QStringLiteral(") hv_check"));
        count.Open();
        Check.RowsToRead = count.FieldAsInteger(QStringLiteral("n"));
    } catch (const TDbError& e) {
        Check.Problems << QStringLiteral("the source statement fails: %1").arg(RunHistory::CleanErrorText(e.Description()));
    }
}

// Probes the destination with queries that return no rows: all columns at once, then the table
// alone, then one column at a time. Example: with columns A and B where B is missing, the first
// probe fails, "SELECT 1" passes, and only B is reported.
void checkDest(TSide& Dst, const QString& Table, const QList<TFieldEntry>& Fields, TTaskCheck& Check) {
    QStringList columns;
    for (const TFieldEntry& f : Fields) columns << f.DestName;
    const QString probe = QStringLiteral("SELECT %1 FROM %2 WHERE 1=0");
    QString why;
    // When all columns read together, nothing else is probed and no problem is added.
    if (runs(Dst.Connection, probe.arg(columns.join(u','), Table), &why)) return;
    if (!runs(Dst.Connection, probe.arg(QStringLiteral("1"), Table))) {
        Check.Problems << QStringLiteral("the destination table %1 cannot be read: %2").arg(Table, why);
        return;
    }
    for (const QString& c : columns)
        if (!runs(Dst.Connection, probe.arg(c, Table)))
            Check.Problems << QStringLiteral("the destination table %1 has no column %2").arg(Table, c);
}

// The names the daemon refuses for standing unquoted as reserved words:
// table names on every side, columns on all but SQL Server's.
void reservedNames(const TTaskRow& Task, const QList<TFieldEntry>& Fields, const TSide& Src, const TSide& Dst,
                   TTaskCheck& Check) {
    // Table names are always checked on their own side. Columns are added only for sides without
    // brackets, source columns by their stripped names.
    QList<std::pair<QString, const TSide*>> names = {{Task.Text(HV_Tasks::SrcName), &Src},
                                                     {Task.Text(HV_Tasks::DestName), &Dst}};
    for (const TFieldEntry& f : Fields) {
        if (!Src.Brackets) names.append({f.SourceColumn(), &Src});
        if (!Dst.Brackets) names.append({f.DestName, &Dst});
    }
    for (const auto& [name, side] : names)
        if (const QString p = TaskRules::ReservedNameProblem(name, side->Dialect->DialectKind()); !p.isEmpty())
            Check.Problems << p;
}

void checkTable(const THVCommon& Common, TDbConnection& Admin, const TTaskRow& Task, TTaskCheck& Check) {
    TSide local, remote;
    openSide(Common, Admin, RecTypes::Local, Task.Text(HV_Tasks::LocalDB), local, Check.Problems);
    openSide(Common, Admin, RecTypes::Remote, Task.Text(HV_Tasks::RemoteDB), remote, Check.Problems);
    // Both sides are opened and reported before either result is tested, so one check can report
    // two failing connections.
    if (!local.Open || !remote.Open) return;
    // Outward makes the local connection the source and the remote one the destination; any other
    // ExecDirect value reverses them.
    const bool outward = Task.Integer(HV_Tasks::ExecDirect) == ExecDirects::Outward;
    TSide& src = outward ? local : remote;
    TSide& dst = outward ? remote : local;
    const QList<TFieldEntry> fields = fieldsOf(Admin, Task.Idx(), src, dst);
    const TTableStatements st(fields, Task.Text(HV_Tasks::SrcName), Task.Text(HV_Tasks::DestName), *src.Dialect,
                              *dst.Dialect);
    if (fields.isEmpty()) {
        Check.Problems << QStringLiteral("no column is mapped (halvard field add)");
        return;
    }
    // Only a missing comparable key is reported here; the remaining checks still run.
    if (!st.HasUsableKey()) Check.Problems << QStringLiteral("no key column that can be compared (types C, D, I, F)");
    reservedNames(Task, fields, src, dst, Check);
    // WriteBackRefusal gets the key columns by their source names; any refusal it returns becomes
    // a problem.
    if (const auto refusal = TaskRules::WriteBackRefusal(Task.Text(HV_Tasks::UpdSrc), Task.Text(HV_Tasks::UpdSrcStr),
                                                         KeySourceColumns(fields)))
        Check.Problems << refusal.Text();
    int mode = int(Task.Integer(HV_Tasks::IfDeleteDest));
    // Any IfDeleteDest outside 0 to 3 is checked as DeleteAndInsert.
    if (mode < 0 || mode > 3) mode = IfDeleteDests::DeleteAndInsert;
    checkSource(src, st, mode == IfDeleteDests::DeleteOnly, Check);
    checkDest(dst, Task.Text(HV_Tasks::DestName), fields, Check);

    // A row of values that are not NULL: the statements as most rows get them.
    QList<TRowValue> row(fields.size());
    // Every value is non-NULL, so key conditions come out as "= :param" and not "IS NULL".
    for (TRowValue& v : row) {
        v.IsNull = false;
        v.Value = QString();
    }
    // Count uses the destination key condition of this row.
    Check.Statements << st.SourceSelect(mode == IfDeleteDests::DeleteOnly, nullptr).Text << st.Count(row).Text;
    if (mode == IfDeleteDests::EmptyThenInsert) Check.Statements << st.DeleteAll();
    // DeleteOnly shows a delete by key in place of the insert; every other mode shows the insert,
    // with identity insert when Override equals OverrideOn.
    if (mode == IfDeleteDests::DeleteOnly) Check.Statements << st.Delete(row, QStringLiteral("Delete FROM ")).Text;
    else Check.Statements << st.Insert(row, Task.Integer(HV_Tasks::Override) == OverrideOn).Text;
    // Update is listed only for InsertOrUpdate and EmptyThenInsert.
    if (mode == IfDeleteDests::InsertOrUpdate || mode == IfDeleteDests::EmptyThenInsert)
        Check.Statements << st.Update(row).Text;
    const QString updSrc = Task.Text(HV_Tasks::UpdSrc);
    // Only the first character of UpdSrc is read: '1' adds a write-back update with UpdSrcStr as
    // its assignments, and '2' adds a delete from the source.
    if (updSrc.startsWith(u'1')) Check.Statements << st.UpdateSource(row, Task.Text(HV_Tasks::UpdSrcStr)).Text;
    if (updSrc.startsWith(u'2')) Check.Statements << st.DeleteSource(row).Text;
    // Drops empty texts, e.g. the Update of a task whose mapped columns are all keys.
    Check.Statements.removeAll(QString());
}

// A Folder task needs a directory as source, and any other content type needs a regular file. The
// destination must be a directory that the process's real user can write into and enter.
void checkFiles(const TTaskRow& Task, TTaskCheck& Check) {
    const QString source = Task.Text(HV_Tasks::SrcName), dest = Task.Text(HV_Tasks::DestName);
    const QFileInfo s(source), d(dest);
    const bool folder = Task.Integer(HV_Tasks::ContentType) == ContentTypes::Folder;
    if (folder ? !s.isDir() : !s.isFile())
        Check.Problems << QStringLiteral("the source %1 is not %2").arg(source, folder ? "a folder" : "a file");
    if (!d.isDir())
        Check.Problems << QStringLiteral("the destination folder %1 does not exist").arg(dest);
    else if (::access(QFile::encodeName(dest).constData(), W_OK | X_OK) != 0)
        Check.Problems << QStringLiteral("the destination folder %1 cannot be written by this user").arg(dest);
}

} // namespace

TTaskCheck CheckTask(const THVCommon& Common, TDbConnection& Admin, qint64 TaskId) {
    TDbQuery q(&Admin);
    q.SetSql(QStringLiteral("SELECT * FROM HV_Tasks WHERE IDX=:IDX"));
    q.ParamInteger(QStringLiteral("IDX"), int(TaskId));
    q.Open();
    TTaskCheck check;
    // An unknown id yields this one problem, no statements and RowsToRead -1.
    if (q.Eof()) {
        check.Problems << QStringLiteral("there is no task number %1").arg(TaskId);
        return check;
    }
    // The task is copied out of the query before it closes, so later reads use the copy.
    const TTaskRow task = TTaskRow::FromQuery(q);
    q.Close();
    // Only ContentType Table takes the database path; every other value is checked as files.
    if (task.Integer(HV_Tasks::ContentType) == ContentTypes::Table)
        checkTable(Common, Admin, task, check);
    else
        checkFiles(task, check);
    return check;
}
