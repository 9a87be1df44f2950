// The table sync engine: copies the rows of a task's source table to its
// destination table by key, then marks or deletes each copied source row.
#include "UFerrowind.h"

#include "ServiceMessages.h"
#include "TableStatements.h"
#include "admin/AdminSchema.h"
#include "admin/AutoTaskCreation.h"
#include "admin/TaskRules.h"
#include "db/DbTransaction.h"
#include "db/SqlDialect.h"
#include "db/SqlNames.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlError>

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace AdminSchema;

namespace {

TDbType typeOf(QChar letter) {
    switch (letter.unicode()) {
    case 'D': return TDbType::DateTime;
    case 'I': return TDbType::LargeInt;  // bigint: 32 bits would cut it
    case 'F': return TDbType::Float;
    case 'T': return TDbType::Memo;
    case 'P': return TDbType::Blob;
    default: return TDbType::String;
    }
}

// A value of type X goes as the driver returned it.
TDbType typeOfVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QByteArray: return TDbType::Blob;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool: return TDbType::LargeInt;
    case QMetaType::Double: return TDbType::Float;
    case QMetaType::QDateTime:
    case QMetaType::QDate: return TDbType::DateTime;
    default: return TDbType::String;
    }
}

// The name the source select gives the row id when it reads by key.
const QString kRowIdName = QStringLiteral("HVROWID");

// A value read from the source, bound as it was read.
TRowValue boundAsRead(const QVariant& Value) {
    TRowValue v;
    v.Value = Value;
    v.Type = typeOfVariant(Value);
    v.IsNull = Value.isNull();
    v.Read = true;
    return v;
}

TDbError notExact(const QString& Column, const QString& What) {
    return TDbError(QStringLiteral("-1"), QStringLiteral("The field %1 does not hold %2.").arg(Column, What));
}

// The value of one column of the current source row, typed by its letter.
// Raises TDbError when it cannot be read as that type without a change.
TRowValue readValue(const TDbQuery& q, const TFieldEntry& f, const QString& c) {
    TRowValue v;
    v.Type = typeOf(f.Type);
    v.Read = true;
    if (q.FieldIsNull(c)) return v;
    v.IsNull = false;
    switch (f.Type.unicode()) {
    case 'D': {
        // Date-times that arrive as text go across as they are: no cut
        // fraction, no other zone, no other form.
        const QVariant raw = q.FieldValue(c);
        if (raw.typeId() != QMetaType::QString && raw.typeId() != QMetaType::QByteArray) {
            v.Value = q.FieldAsDateTime(c);
        } else if (TDbQuery::IsDateTimeText(raw.toString().trimmed())) {
            v.Value = raw.toString();
            v.Type = TDbType::String;
        } else {
            throw notExact(c, QStringLiteral("a date and time"));
        }
        break;
    }
    case 'I':
        v.IsBoolean = q.FieldIsBoolean(c);
        if (v.IsBoolean) {
            v.Value = q.FieldAsBoolean(c);
            v.Type = TDbType::Boolean;
        } else {
            v.Value = q.FieldAsInteger(c);
        }
        break;
    case 'F': v.Value = q.FieldAsFloat(c); break;
    case 'P': v.Value = q.FieldAsBytes(c); break;
    case 'X':
        v.Value = q.FieldValue(c);
        v.Type = typeOfVariant(v.Value);
        break;
    default: v.Value = q.FieldAsString(c); break;
    }
    return v;
}

// The key values of the current row, as read; rendered only when a row is logged.
std::vector<std::optional<QVariant>> keyValues(const TDbQuery& q, const QList<TFieldEntry>& fields,
                                               const QStringList& Columns) {
    std::vector<std::optional<QVariant>> values;
    values.reserve(size_t(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (!fields[i].Key) continue;
        try {
            values.push_back(q.FieldValue(Columns[i]));
        } catch (const TDbError&) {
            values.push_back(std::nullopt);
        }
    }
    return values;
}

// About what a row's values take in memory: texts as UTF-16, bytes as they are.
qint64 rowBytes(const TSourceRow& Row) {
    qint64 bytes = 0;
    for (const TRowValue& v : Row.Values) {
        switch (v.Value.typeId()) {
        case QMetaType::QString: bytes += static_cast<const QString*>(v.Value.constData())->size() * 2; break;
        case QMetaType::QByteArray: bytes += static_cast<const QByteArray*>(v.Value.constData())->size(); break;
        default: bytes += 16; break;
        }
    }
    return bytes;
}

// The current source row; with KeysOnly the other columns were not selected.
// A value the destination cannot hold unchanged makes the row a problem.
// Fingerprints holds, per field, the name of its fingerprint's column (or none).
TSourceRow readRow(const TDbQuery& q, const QList<TFieldEntry>& fields, const QStringList& Columns,
                   const QStringList& Fingerprints, bool KeysOnly, const SqlDialect& Dest) {
    TSourceRow row;
    row.KeyValues = keyValues(q, fields, Columns);
    row.Values.reserve(fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        TRowValue v;
        if (!KeysOnly || fields[i].Key) {
            try {
                v = readValue(q, fields[i], Columns[i]);
            } catch (const TDbError& e) {
                row.Problem = QStringLiteral("column %1: %2").arg(Columns[i], e.Description());
            }
            if (!v.IsNull && !Fingerprints[i].isEmpty()) v.Fingerprint = q.FieldValue(Fingerprints[i]);
            const QString held = row.Problem.isEmpty() && !v.IsNull ? Dest.ValueProblem(v.Value) : QString();
            if (!held.isEmpty()) row.Problem = QStringLiteral("column %1: %2").arg(Columns[i], held);
        }
        row.Values.append(v);
    }
    return row;
}

} // namespace

// One table task while it runs. Each kind of statement keeps its own query,
// prepared once for the whole task: a row costs one round trip for the count
// and one for the change.
struct TTableRun {
    TTableRun(const TTableStatements& Statements, TDbConnection& Source, TDbConnection& Destination)
        : St(Statements), Src(Source), Dest(Destination) {
        for (TDbQuery* q : {&Count, &Insert, &Update, &Delete, &Lookup, &LookupRest, &InsertMany, &InsertRest})
            q->SetConnection(&Destination);
        WriteBack.SetConnection(&Source);
        // One statement per text, whatever a name or UpdSrcStr holds.
        for (TDbQuery* q : {&Count, &Insert, &Update, &Delete, &WriteBack, &Lookup, &LookupRest, &InsertMany, &InsertRest})
            q->SetAlwaysPrepare(true);
    }

    const TTableStatements& St;
    TDbConnection& Src;
    TDbConnection& Dest;
    QString TaskName, DestDb, UpdSrc, UpdSrcStr;
    int Mode = 0;
    bool IdentityInsert = false;
    // A destination transaction is open (a batch or a refill).
    bool InTransaction = false;
    // The last failed statement was refused by a site that stops at
    // conflicts (its triggers' refusal).
    bool Conflicted = false;
    // Rows of the next write-back transaction through an SQLite view.
    size_t WriteBackSlice = 32;
    // A failing row is not logged: the batch it belongs to is replayed row by
    // row, and the row is logged then.
    bool Quiet = false;
    // A failure that every further row would meet too (disk full, read-only,
    // connection lost): the task ends at it, with one line.
    std::optional<TDbErrorInfo> Fatal;
    QString FatalSql;
    TDbQuery Count, Insert, Update, Delete, WriteBack;
    // The write-back texts, one per pattern of the row.
    std::optional<TWriteBackTexts> WriteBacks;

    // Batches by sets: which rows the destination holds is asked once for
    // many rows, and new rows go in INSERTs of many rows.
    bool SetBased = false;
    QList<qsizetype> Keys;      // the fields that find a destination row
    size_t LookupRows = 0;      // rows one lookup may carry
    size_t InsertRows = 0;      // rows one INSERT may carry; 0: one INSERT per row
    size_t SetRows = 0;         // rows of the next batch: fewer when one took longer than BatchMillis
    // Full-sized statements keep their own query, so that the last, shorter
    // statement of a batch does not make them be prepared again.
    TDbQuery Lookup, LookupRest, InsertMany, InsertRest;

    // ---- destination transactions. Where the destination tells the
    // daemon's writes apart by a mark (SQLite, see SqlDialect), each holds
    // the mark from its start until just before its commit; a shop program
    // never sees it. Raises TDbError.
    // The conflicts a write overwrote are taken out in its transaction and,
    // once it is committed, handed to OnConflicts as "table key" texts.
    void FindTrackingTables() {
        const auto dialect = Dest.Dialect();
        if (!dialect || dialect->TableFoundSql().isEmpty()) return;
        const auto found = [&](const char* Table) {
            TDbQuery q(&Dest);
            q.SetSql(dialect->TableFoundSql());
            q.ParamString(QStringLiteral("Name"), QLatin1String(Table));
            q.Open();
            return q.FieldAsInteger(QStringLiteral("n")) > 0;
        };
        if (!dialect->WriterMarkSql().isEmpty() && found(SqlDialect::WriterMarkTable)) {
            mark_ = dialect->WriterMarkSql();
            unmark_ = dialect->WriterUnmarkSql();
        }
        if (found(SqlDialect::ConflictTable)) takeConflicts_ = dialect->TakeConflictsSql();
    }
    bool Marked() const { return !mark_.isEmpty(); }
    bool BeginWrite() {
        if (!TDbTransaction::TryBegin(Dest)) return false;
        if (execMark(mark_)) return true;
        TDbTransaction::Rollback(Dest);
        return false;
    }
    // False (the transaction still open) when the commit fails.
    bool CommitWrite() {
        QStringList conflicts;
        if (!takeConflicts(conflicts) || !execMark(unmark_) || !TDbTransaction::TryCommit(Dest)) return false;
        if (!conflicts.isEmpty() && OnConflicts) OnConflicts(conflicts);
        return true;
    }
    // The conflicts of writes outside a transaction.
    void SweepConflicts() {
        QStringList conflicts;
        if (takeConflicts(conflicts) && !conflicts.isEmpty() && OnConflicts) OnConflicts(conflicts);
    }
    std::function<void(const QStringList&)> OnConflicts;

private:
    bool takeConflicts(QStringList& Conflicts) {
        if (takeConflicts_.isEmpty()) return true;
        try {
            TDbQuery q(&Dest);
            q.SetSql(takeConflicts_);
            for (q.Open(); !q.Eof(); q.Next())
                Conflicts << q.FieldAsString(QStringLiteral("TabName")) + QStringLiteral(" key ") +
                                 q.FieldAsString(QStringLiteral("KeyText"));
            return true;
        } catch (const TDbError&) {
            return false;
        }
    }
    bool execMark(const QString& Sql) {
        if (Sql.isEmpty()) return true;
        try {
            TDbQuery q(&Dest);
            q.SetSql(Sql);
            q.ExecSql();
            return true;
        } catch (const TDbError&) {
            return false;
        }
    }
    QString mark_, unmark_, takeConflicts_;
};

// What one batch did before its commit.
struct TBatch {
    std::vector<const TSourceRow*> Copied, Skipped;
    size_t Next = 0;     // the index after the batch's last row
    bool Failed = false; // a statement failed: the batch is undone and replayed row by row
    int PauseAfter = 0;  // milliseconds to pause once the batch is committed
};

namespace {

// What the apply steps return when a failure ends the task.
constexpr size_t kTaskEnds = std::numeric_limits<size_t>::max();

// An integer key value as a whole number; none when it is no whole number.
std::optional<qint64> wholeKey(const QVariant& Value) {
    bool whole = false;
    const qint64 n = Value.toLongLong(&whole);
    return whole ? std::optional<qint64>(n) : std::nullopt;
}

// A key value as text, so that texts that differ tell values the database
// holds apart: integers by value, texts as they are. A value that is no
// whole number gives a text no integer key has.
QString exactKeyText(const TFieldEntry& Field, const QVariant& Value) {
    if (Field.Type != u'I') return Value.toString();
    const std::optional<qint64> n = wholeKey(Value);
    return n ? QString::number(*n) : u'?' + Value.toString();
}

// Whole numbers below this a double carries exactly.
constexpr double kExactWholeDouble = 9e15;

// A key value as text, so that values a database may hold equal give equal
// texts: numbers by value (a text column may compare with a number column),
// other texts without case, accents, width or trailing blanks, as collations
// and padded columns compare.
QString looseKeyText(const TFieldEntry& Field, const QVariant& Value) {
    bool number = Field.Type == u'I';
    double d = number ? double(Value.toLongLong()) : Value.toString().trimmed().toDouble(&number);
    if (number && std::isfinite(d)) {
        // Whole numbers that a double carries exactly print fast and alike.
        if (d == std::trunc(d) && std::fabs(d) < kExactWholeDouble) return u'#' + QString::number(qint64(d));
        return u'#' + QString::number(d, 'g', 17);
    }
    QString text = Value.toString().normalized(QString::NormalizationForm_KD);
    text.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    text = text.toCaseFolded();
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return u'$' + text;
}

// Adds one part to a key made of several, so that no two lists of parts give the same text.
void addKeyPart(QString& Key, const QString& Part) {
    Key += QString::number(Part.size());
    Key += u':';
    Key += Part;
}

// The key of a source row as text for the run log, on one line.
QString keyText(const TTableStatements& St, const TSourceRow& Row) {
    QString text;
    size_t k = 0;
    for (const TFieldEntry& f : St.Fields()) {
        if (!f.Key) continue;
        const std::optional<QVariant>& raw = Row.KeyValues[k++];
        QString value = !raw ? QStringLiteral("?")
                        : raw->isNull() ? QStringLiteral("NULL")
                                        : u'\'' + TDbQuery::ValueAsString(*raw) + u'\'';
        value.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n")).replace(QChar(0), QStringLiteral("\\0"));
        if (!text.isEmpty()) text += QLatin1StringView(", ");
        text += f.SourceColumn() + u'=' + value;
    }
    return text;
}

// UpdSrc 1 marks the copied source row, 2 deletes it.
bool writesBack(const QString& UpdSrc) { return UpdSrc.startsWith(u'1') || UpdSrc.startsWith(u'2'); }

// The write-back statement of Row as the run log shows it.
TBoundSql writeBackSql(const TTableRun& Run, const TSourceRow& Row) { return Run.WriteBacks->Statement(Row.Values); }

} // namespace

void TVelmoorFerrowind::RunTableTask(const TTaskRow& Task) {
    // The task's statements end with it, as they did when its sites closed
    // after every task: a result left pending keeps the connection busy.
    const auto release = qScopeGuard([this] {
        for (TDbQuery* q : {&ADOQSrc, &ADOQSrc1, &ADOQDest}) q->Release();
    });
    Log("msg006", {Task.TaskName()});
    const bool outward = Task.Integer(QStringLiteral("ExecDirect")) == ExecDirects::Outward;
    BindDirection(outward ? 0 : 1);
    for (TDbQuery* q : {&ADOQSrc, &ADOQSrc1, &ADOQDest}) q->SetAlwaysPrepare(true);
    const TSide& src = outward ? local_ : remote_;
    const TSide& dst = outward ? remote_ : local_;
    TDbConnection& sourceConnection = outward ? ADOCLocal : ADOCRemote;
    TDbConnection& destConnection = outward ? ADOCRemote : ADOCLocal;
    const QString srcDb = DatabaseName(sourceConnection, src);
    const QString destDb = DatabaseName(destConnection, dst);

    Log("msg049");
    QList<TFieldEntry> fields;
    if (!LoadFields(Task, src, dst, fields)) return;
    const TTableStatements st(fields, Task.Text(QStringLiteral("SrcName")), Task.Text(QStringLiteral("DestName")),
                              *src.Dialect, *dst.Dialect);
    if (!st.HasUsableKey()) {
        // A key of text, picture or other columns only would match every row.
        Log("msg0491", {Task.TaskName()});
        return;
    }
    const QString updSrc = Task.Text(QStringLiteral("UpdSrc"));
    const int storedMode = int(Task.Integer(QStringLiteral("IfDeleteDest")));
    QString problem = TaskNameProblem(Task, src, dst);
    if (problem.isEmpty()) problem = TaskRules::ModePairProblem(storedMode, updSrc);
    if (problem.isEmpty())
        problem = TaskRules::WriteBackRefusal(updSrc, Task.Text(QStringLiteral("UpdSrcStr")), KeySourceColumns(fields))
                      .Text();
    if (!problem.isEmpty()) {
        Log("msg154", {Task.TaskName(), problem});
        return;
    }

    const int mode = storedMode < IfDeleteDests::InsertOrUpdate || storedMode > IfDeleteDests::DeleteOnly
                         ? IfDeleteDests::DeleteAndInsert
                         : storedMode;
    WarnTrackingDrift(Task, sourceConnection);
    sourceIsSqliteView_ = false;
    try {
        // Asked once per task, so the per-row write-back pays only for views.
        sourceIsSqliteView_ =
            IsSqliteView(*ADOQSrc1.Connection(), st.SourceDialect(), Task.Text(QStringLiteral("SrcName")));
    } catch (const TDbError&) {
    }
    TOrgFilter org{int(Task.Integer(QStringLiteral("OrgIDOp"))), Task.Text(QStringLiteral("OrgIDFld")), localOrgCode_,
                   orgTable_, orgCodeColumn_, orgUpColumn_};
    // Where a reader keeps writers out, each batch is a read of its own,
    // ended before its rows are applied: the shop's programs commit between
    // batches. A refill reads all rows at once anyway.
    // Rows of one key are told apart by the row id. A view (the flagged rows
    // of a tracked table) has none: it goes on by its key alone, so rows of
    // one key that a batch's end divides wait, still flagged, for the next run.
    const SqlDialect& srcDialect = st.SourceDialect();
    const qsizetype byKey = mode != IfDeleteDests::EmptyThenInsert && srcDialect.ReadersBlockWriters() ? batchRows_ : 0;
    const QString rowId = byKey > 0 && !sourceIsSqliteView_ &&
                                  HasColumn(*ADOQSrc1.Connection(), Task.Text(QStringLiteral("SrcName")),
                                            srcDialect.RowIdColumn())
                              ? srcDialect.RowIdColumn()
                              : QString();
    const TOrgFilter* orgFilter = orgMode_ ? &org : nullptr;
    CountNullKeys(st, Task.TaskName(), orgFilter);
    const TBoundSql select = st.SourceSelect(mode == IfDeleteDests::DeleteOnly, orgFilter, byKey, {}, rowId);
    QString readSql = select.Text;
    // The source rows are read as they are applied, a batch at a time, so
    // memory follows the batch, not the table. SQLite reads on the source
    // connection itself (a second one would lock out the write-back); other
    // databases read on a second connection, which the write-back leaves
    // alone. Without a write-back nothing else runs on the source connection:
    // no second login.
    TDbConnection reader;
    TDbQuery readQuery;
    TDbQuery* cursor = &ADOQSrc;
    try {
        if (st.SourceDialect().DialectKind() != SqlDialect::Kind::Sqlite && writesBack(updSrc)) {
            OpenLike(reader, sourceConnection);
            readQuery.SetConnection(&reader);
            readQuery.SetAlwaysPrepare(true);
            cursor = &readQuery;
        }
        select.BindTo(*cursor);
        cursor->Open();
        for (const TFieldEntry& f : fields) {
            if ((mode == IfDeleteDests::DeleteOnly && !f.Key) || cursor->HasField(f.SourceColumn())) continue;
            LogText(LogError, QStringLiteral("Task [%1]: the source statement returns no column %2; "
                                             "check FldFrom in HV_Flds. SQL = %3")
                                  .arg(Task.TaskName(), f.SourceColumn(), select.Text));
            cursor->Close();
            return;
        }
    } catch (const TDbError& e) {
        LogDbFailure("msg015", {srcDb, select.Text}, e.Info());
        return;
    }
    QStringList columns, fingerprints;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        columns << fields[i].SourceColumn();
        fingerprints << st.FingerprintName(i);
    }
    QVariant lastRowId;  // of the last row read, when read by key
    // Up to Limit rows, and values of up to BatchBytes, from the cursor;
    // false (logged) when reading fails.
    const auto readRows = [&](std::vector<TSourceRow>& Rows, size_t Limit, qint64 ByteLimit) {
        Rows.clear();
        try {
            for (qint64 bytes = 0; Rows.size() < Limit && bytes < ByteLimit && !cursor->Eof(); cursor->Next()) {
                Rows.push_back(readRow(*cursor, fields, columns, fingerprints, mode == IfDeleteDests::DeleteOnly, st.DestDialect()));
                if (!rowId.isEmpty()) lastRowId = cursor->FieldValue(kRowIdName);
                bytes += rowBytes(Rows.back());
            }
        } catch (const TDbError& e) {
            LogDbFailure("msg015", {srcDb, readSql}, e.Info());
            cursor->Close();
            return false;
        }
        runCounts_.Read += qint64(Rows.size());
        return true;
    };
    // Opens the read of the next batch: the rows after Last's key.
    const auto readAfter = [&](const TSourceRow& Last) {
        QList<TRowValue> after;
        for (const std::optional<QVariant>& key : Last.KeyValues) {
            if (!key) return false;
            after.append(boundAsRead(*key));
        }
        if (!rowId.isEmpty()) after.append(boundAsRead(lastRowId));
        const TBoundSql next = st.SourceSelect(mode == IfDeleteDests::DeleteOnly, orgFilter, byKey, after, rowId);
        readSql = next.Text;
        try {
            next.BindTo(*cursor);
            cursor->Open();
            return true;
        } catch (const TDbError& e) {
            LogDbFailure("msg015", {srcDb, readSql}, e.Info());
            return false;
        }
    };

    TTableRun run(st, sourceConnection, destConnection);
    run.TaskName = Task.TaskName();
    run.DestDb = destDb;
    run.UpdSrc = updSrc;
    run.UpdSrcStr = Task.Text(QStringLiteral("UpdSrcStr"));
    run.WriteBacks.emplace(st, run.UpdSrc, run.UpdSrcStr);
    run.Mode = mode;
    run.IdentityInsert = Task.Integer(QStringLiteral("Override")) == OverrideOn;
    try {
        run.FindTrackingTables();
    } catch (const TDbError& e) {
        LogDbFailure("msg015", {destDb, destConnection.Dialect()->TableFoundSql()}, e.Info());
        cursor->Close();
        return;
    }
    qint64 conflicts = 0;
    run.OnConflicts = [&](const QStringList& Conflicts) {
        conflicts += Conflicts.size();
        runCounts_.Conflicts += Conflicts.size();
        for (const QString& c : Conflicts)
            LogText(LogWarning, QStringLiteral("Task [%1]: %2 was changed at both sites since the last exchange; "
                                               "the values of the source were kept at both")
                                    .arg(run.TaskName, c));
    };
    // However the run ends: the conflicts of writes outside a transaction, and how many there were.
    const auto conflictSummary = qScopeGuard([&] {
        run.SweepConflicts();
        if (conflicts > 0)
            LogText(LogWarning, QStringLiteral("Task [%1]: %2 rows were changed at both sites since the last exchange; "
                                               "the values of the source were kept (each row is named in the run log)")
                                    .arg(run.TaskName)
                                    .arg(conflicts));
    });
    PlanSetBatches(run);
    std::vector<TSourceRow> rows;
    // False when the task ends early (a count failed).
    const auto applyRows = [&] {
        for (size_t next = 0; next < rows.size();) {
            next = ApplyBatch(run, rows, next);
            if (next == kTaskEnds) return false;
        }
        return true;
    };
    if (mode == IfDeleteDests::EmptyThenInsert) {
        // A refill writes every row back after its one commit: it holds them all.
        if (!readRows(rows, std::numeric_limits<size_t>::max(), std::numeric_limits<qint64>::max())) return;
        cursor->Close();
        if (!RunRefill(run, rows)) applyRows();
        return;
    }
    while (readRows(rows, size_t(batchRows_), batchBytes_)) {
        // A read by key stops at its LIMIT: a full batch may have more after it.
        const bool more = !cursor->Eof() || (byKey > 0 && rows.size() == size_t(byKey));
        if (byKey > 0) cursor->Close();
        if (!applyRows() || !more || (byKey > 0 && !readAfter(rows.back()))) break;
    }
    cursor->Close();
}

// A refill is one transaction where the database allows: a run that is
// stopped half way leaves the destination as it was. Source rows are written
// back only once it is committed. False when the destination cannot take a
// transaction: the rows then go one by one.
bool TVelmoorFerrowind::RunRefill(TTableRun& Run, const std::vector<TSourceRow>& Rows) {
    const bool refill = Run.BeginWrite();
    try {
        ADOQDest.SetSql(Run.St.DeleteAll());
        ADOQDest.ClearParams();
        ADOQDest.ExecSql();
    } catch (const TDbError& e) {
        if (refill) TDbTransaction::Rollback(Run.Dest);
        LogDbFailure("msg021", {Run.DestDb, Run.St.DeleteAll()}, e.Info());
        return false;
    }
    if (!refill) return false;
    Run.InTransaction = true;
    std::vector<const TSourceRow*> copied;
    for (const TSourceRow& row : Rows) {
        if (!row.Problem.isEmpty()) {
            SkipUnreadable(Run, row);
            continue;
        }
        const TRowOutcome outcome = ApplyRow(Run, row);
        if (outcome != TRowOutcome::Copied) {
            // All or nothing: the destination keeps its rows, none is written back.
            undoRefill(Run.Dest, Run.TaskName);
            if (Run.Fatal) EndOnFatal(Run);
            return true;
        }
        ++runCounts_.Copied;
        copied.push_back(&row);
    }
    if (!Run.CommitWrite()) {
        LogDbFailure("msg021", {Run.DestDb, Run.St.DeleteAll()},
                     {QStringLiteral("-1"), TDbTransaction::LastErrorText(Run.Dest).simplified()});
        undoRefill(Run.Dest, Run.TaskName);
        return true;
    }
    for (size_t first = 0; first < copied.size(); first += size_t(batchRows_)) {
        const auto from = copied.begin() + qsizetype(first);
        WriteBackRows(Run, {from, from + qsizetype(std::min(copied.size() - first, size_t(batchRows_)))});
        Pause(delayBetweenRecord_);
    }
    return true;
}

size_t TVelmoorFerrowind::ApplyBatch(TTableRun& Run, const std::vector<TSourceRow>& Rows, size_t First) {
    if (batchRows_ <= 1 || !Run.BeginWrite()) return ApplySingly(Run, Rows, First, First + 1);
    Run.InTransaction = Run.Quiet = true;
    TBatch batch;
    if (!Run.SetBased || !ApplySetBatch(Run, Rows, First, batch)) ApplyRowBatch(Run, Rows, First, batch);
    Run.InTransaction = Run.Quiet = false;
    if (batch.Failed || !Run.CommitWrite()) {
        // A failed statement spoils the whole transaction on some databases:
        // undo the batch and take its rows one by one, each with its own outcome.
        TDbTransaction::Rollback(Run.Dest);
        if (Run.Fatal) return EndOnFatal(Run);
        return ApplySingly(Run, Rows, First, batch.Next);
    }
    for (const TSourceRow* row : batch.Skipped) SkipUnreadable(Run, *row);
    runCounts_.Copied += qint64(batch.Copied.size());
    // Written back only now that the destination holds the rows: a stop in
    // between sends them again, which finds and updates them.
    WriteBackRows(Run, batch.Copied);
    Pause(batch.PauseAfter);
    return batch.Next;
}

void TVelmoorFerrowind::ApplyRowBatch(TTableRun& Run, const std::vector<TSourceRow>& Rows, size_t First,
                                      TBatch& Batch) {
    QElapsedTimer clock;
    clock.start();
    size_t next = First;
    while (next < Rows.size() && next - First < size_t(batchRows_)) {
        const TSourceRow& row = Rows[next++];
        if (!row.Problem.isEmpty()) {
            Batch.Skipped.push_back(&row);
            continue;
        }
        Batch.Failed = ApplyRow(Run, row) != TRowOutcome::Copied;
        if (Batch.Failed) break;
        Batch.Copied.push_back(&row);
        // The pause between rows never runs inside a transaction that has
        // held its locks for BatchMillis: the batch ends first.
        if (clock.elapsed() + delayBetweenRecord_ >= batchMillis_) {
            Batch.PauseAfter = delayBetweenRecord_;
            break;
        }
        Pause(delayBetweenRecord_);
    }
    Batch.Next = next;
}

// Only where the client can tell which source row a destination row belongs
// to: keys of text and whole numbers, and modes that change rows by key.
void TVelmoorFerrowind::PlanSetBatches(TTableRun& Run) {
    Run.Keys = Run.St.KeyColumns();
    // When BatchMillis leaves no time for a second row, each row is its own transaction.
    Run.SetBased = batchRows_ > 1 && delayBetweenRecord_ < batchMillis_ && !Run.IdentityInsert &&
                   !Run.Keys.isEmpty() && (Run.Mode == IfDeleteDests::InsertOrUpdate || Run.Mode == IfDeleteDests::DeleteAndInsert ||
                    Run.Mode == IfDeleteDests::DeleteOnly);
    Run.SetRows = size_t(batchRows_);
    for (const qsizetype k : Run.Keys) {
        const QChar type = Run.St.Fields()[k].Type;
        if (type != u'C' && type != u'I') Run.SetBased = false;
    }
    const SqlDialect& dest = Run.St.DestDialect();
    Run.LookupRows = size_t(std::max<qsizetype>(1, dest.MaxParameters() / Run.Keys.size()));
    Run.InsertRows =
        dest.MultiRowInsert() ? size_t(std::max<qsizetype>(1, dest.MaxParameters() / Run.St.Fields().size())) : 0;
}

bool TVelmoorFerrowind::ApplySetBatch(TTableRun& Run, const std::vector<TSourceRow>& Rows, size_t First,
                                      TBatch& Batch) {
    QElapsedTimer clock;
    clock.start();
    // With a pause between rows, a batch takes no more rows than its pauses
    // let pass in BatchMillis; they are all paused once it is committed.
    size_t limit = Run.SetRows;
    if (delayBetweenRecord_ > 0) limit = std::clamp<size_t>(size_t(batchMillis_ / delayBetweenRecord_), 1, limit);
    const size_t end = First + std::min(Rows.size() - First, limit);
    std::vector<const TSourceRow*> rows, skipped;
    for (size_t i = First; i < end; ++i) (Rows[i].Problem.isEmpty() ? rows : skipped).push_back(&Rows[i]);
    std::vector<char> held;
    const TSetOutcome found = FindHeldRows(Run, rows, held);
    if (found == TSetOutcome::NotSure) return false;
    Batch.Next = end;
    Batch.Skipped = std::move(skipped);
    Batch.Failed = found == TSetOutcome::Failed;
    std::vector<const QList<TRowValue>*> fresh;
    for (size_t i = 0; i < rows.size() && !Batch.Failed; ++i) {
        if (held[i])
            Batch.Failed = !ApplyChange(Run, rows[i]->Values, 1);
        else if (Run.Mode != IfDeleteDests::DeleteOnly)
            fresh.push_back(&rows[i]->Values);
    }
    Batch.Failed = Batch.Failed || !InsertFresh(Run, fresh);
    if (Batch.Failed) return true;
    // A batch that held its locks longer than BatchMillis makes the next
    // ones smaller; quick ones let them grow again.
    const qint64 took = clock.elapsed();
    if (took > batchMillis_)
        Run.SetRows = std::max<size_t>(1, size_t(qint64(rows.size()) * batchMillis_ / took));
    else if (took * 2 < batchMillis_)
        Run.SetRows = std::min(size_t(batchRows_), Run.SetRows * 2);
    Batch.PauseAfter = delayBetweenRecord_ * int(rows.size());
    Batch.Copied = std::move(rows);
    return true;
}

// The database decides which values are equal (collations, padding, numbers
// stored as text), the client cannot: when two rows of the batch might be
// equal to it, or it returns a key that is no row's exact key, the batch is
// left to the count of each row.
TVelmoorFerrowind::TSetOutcome TVelmoorFerrowind::FindHeldRows(TTableRun& Run,
                                                               const std::vector<const TSourceRow*>& Rows,
                                                               std::vector<char>& Held) {
    const QList<TFieldEntry>& fields = Run.St.Fields();
    for (const TSourceRow* row : Rows) {
        // A NULL in any key makes the count look for NULL: left to the count.
        for (qsizetype k = 0; k < fields.size(); ++k)
            if (fields[k].Key && row->Values[k].IsNull) return TSetOutcome::NotSure;
        for (const qsizetype k : Run.Keys)
            if (row->Values[k].IsBoolean || !row->Values[k].Read) return TSetOutcome::NotSure;
    }
    // Whole numbers that a double carries exactly are loosely equal only when
    // they are equal: then the numbers themselves tell, and no text is needed.
    bool looseNeeded = false;
    for (size_t i = 0; i < Rows.size() && !looseNeeded; ++i)
        for (const qsizetype k : Run.Keys)
            if (fields[k].Type != u'I' || std::fabs(double(Rows[i]->Values[k].Value.toLongLong())) >= kExactWholeDouble)
                looseNeeded = true;
    if (looseNeeded) {
        QSet<QString> loose;
        loose.reserve(qsizetype(Rows.size()));
        for (const TSourceRow* row : Rows) {
            QString looseKey;
            for (const qsizetype k : Run.Keys) addKeyPart(looseKey, looseKeyText(fields[k], row->Values[k].Value));
            if (loose.contains(looseKey)) return TSetOutcome::NotSure;
            loose.insert(looseKey);
        }
    }
    QStringList names;
    for (qsizetype j = 0; j < Run.Keys.size(); ++j) names << QStringLiteral("HVK%1").arg(j + 1);
    // Matches the keys the destination returns with those of Rows; SourceKey
    // gives a source row's key, ReturnedKey that of a returned row (none when
    // it cannot be one of a source row).
    const auto match = [&](const auto& SourceKey, const auto& ReturnedKey) {
        QHash<std::decay_t<decltype(*ReturnedKey(Run.Lookup))>, size_t> byKey;
        byKey.reserve(qsizetype(Rows.size()));
        for (size_t i = 0; i < Rows.size(); ++i) {
            const auto key = SourceKey(*Rows[i]);
            if (byKey.contains(key)) return TSetOutcome::NotSure;
            byKey.insert(key, i);
        }
        Held.assign(Rows.size(), 0);
        for (size_t first = 0; first < Rows.size(); first += Run.LookupRows) {
            const size_t n = std::min(Run.LookupRows, Rows.size() - first);
            std::vector<const QList<TRowValue>*> chunk;
            chunk.reserve(n);
            for (size_t i = first; i < first + n; ++i) chunk.push_back(&Rows[i]->Values);
            const TBoundSql sql = Run.St.ExistingKeys(chunk);
            TDbQuery& q = n == Run.LookupRows ? Run.Lookup : Run.LookupRest;
            try {
                sql.BindTo(q);
                q.Open();
            } catch (const TDbError&) {
                return TSetOutcome::Failed;
            }
            try {
                for (; !q.Eof(); q.Next()) {
                    for (const QString& name : names)
                        if (q.FieldIsNull(name)) throw TDbError(QStringLiteral("-1"), QStringLiteral("a NULL key"));
                    const auto key = ReturnedKey(q);
                    const auto it = key ? byKey.constFind(*key) : byKey.cend();
                    if (it == byKey.cend()) throw TDbError(QStringLiteral("-1"), QStringLiteral("no exact key"));
                    Held[*it] = 1;
                }
            } catch (const TDbError&) {
                q.Close();
                return TSetOutcome::NotSure;
            }
            q.Close();
        }
        return TSetOutcome::Found;
    };
    if (!looseNeeded) {
        // Every key is a whole number: matched by the numbers.
        using TWholeKey = QVarLengthArray<qint64, 2>;
        return match(
            [&](const TSourceRow& Row) {
                TWholeKey key;
                for (const qsizetype k : Run.Keys) key.append(Row.Values[k].Value.toLongLong());
                return key;
            },
            [&](const TDbQuery& Q) -> std::optional<TWholeKey> {
                TWholeKey key;
                for (const QString& name : names) {
                    const std::optional<qint64> n = wholeKey(Q.FieldValue(name));
                    if (!n) return std::nullopt;
                    key.append(*n);
                }
                return key;
            });
    }
    const auto exactKey = [&](const auto& ValueOf) {
        QString key;
        for (qsizetype j = 0; j < Run.Keys.size(); ++j) addKeyPart(key, exactKeyText(fields[Run.Keys[j]], ValueOf(j)));
        return key;
    };
    return match([&](const TSourceRow& Row) { return exactKey([&](qsizetype j) { return Row.Values[Run.Keys[j]].Value; }); },
                 [&](const TDbQuery& Q) {
                     return std::optional<QString>(exactKey([&](qsizetype j) { return Q.FieldValue(names[j]); }));
                 });
}

// The rows the destination does not hold, in INSERTs of as many rows as the
// database takes; false when one fails.
bool TVelmoorFerrowind::InsertFresh(TTableRun& Run, const std::vector<const QList<TRowValue>*>& Rows) {
    if (Run.InsertRows == 0) {
        for (const QList<TRowValue>* row : Rows)
            if (!ApplyChange(Run, *row, 0)) return false;
        return true;
    }
    for (size_t first = 0; first < Rows.size(); first += Run.InsertRows) {
        const size_t n = std::min(Run.InsertRows, Rows.size() - first);
        const auto from = Rows.begin() + qsizetype(first);
        const TBoundSql sql = Run.St.InsertRows({from, from + qsizetype(n)});
        // Inside a batch a failure is logged when its rows are replayed one by one.
        if (!ExecDest(Run, n == Run.InsertRows ? Run.InsertMany : Run.InsertRest, sql, [](const TDbErrorInfo&) {}))
            return false;
    }
    return true;
}

// Never copy part of a row or a changed value, nor mark a row that was not copied.
// The select passes over rows with a NULL key: no key finds their copy.
// They stay in the source, counted and said once a run.
void TVelmoorFerrowind::CountNullKeys(const TTableStatements& St, const QString& TaskName, const TOrgFilter* Org) {
    const TBoundSql count = St.NullKeyCount(Org);
    qint64 rows = 0;
    try {
        count.BindTo(ADOQSrc1);
        ADOQSrc1.Open();
        rows = ADOQSrc1.FieldAsInteger(QStringLiteral("cnt"));
        ADOQSrc1.Close();
    } catch (const TDbError&) {
        // The source statement meets the same failure and says it.
        return;
    }
    if (rows <= 0) return;
    Log("msg157", {TaskName, QString::number(rows)});
    runCounts_.Skipped += rows;
}

void TVelmoorFerrowind::SkipUnreadable(const TTableRun& Run, const TSourceRow& Row) {
    Log("msg151", {Run.TaskName, keyText(Run.St, Row), Row.Problem});
    ++runCounts_.Skipped;
}

// A row on its own: in a transaction of its own where the destination
// marks the daemon's writes.
TVelmoorFerrowind::TRowOutcome TVelmoorFerrowind::applyMarked(TTableRun& Run, const TSourceRow& Row) {
    if (!Run.Marked() || !Run.BeginWrite()) return ApplyRow(Run, Row);
    Run.InTransaction = true;
    TRowOutcome outcome = ApplyRow(Run, Row);
    Run.InTransaction = false;
    if (outcome == TRowOutcome::Copied && !Run.CommitWrite()) outcome = TRowOutcome::Failed;
    if (outcome != TRowOutcome::Copied) TDbTransaction::Rollback(Run.Dest);
    return outcome;
}

// A site that stops at conflicts refused the row: named by its key, counted.
void TVelmoorFerrowind::noteRefusedConflict(TTableRun& Run, const TSourceRow& Row) {
    Run.Conflicted = false;
    ++runCounts_.Conflicts;
    LogText(LogWarning, QStringLiteral("Task [%1]: the row of key %2 was changed at both sites since the last exchange; "
                                       "%3 refused it and both keep their values until one gives way")
                            .arg(Run.TaskName, keyText(Run.St, Row), Run.DestDb));
}

size_t TVelmoorFerrowind::ApplySingly(TTableRun& Run, const std::vector<TSourceRow>& Rows, size_t First, size_t End) {
    for (size_t i = First; i < End; ++i) {
        const TSourceRow& row = Rows[i];
        if (!row.Problem.isEmpty()) {
            SkipUnreadable(Run, row);
            continue;
        }
        const TRowOutcome outcome = applyMarked(Run, row);
        if (outcome == TRowOutcome::CountFailed) return kTaskEnds;
        if (outcome == TRowOutcome::Failed) {
            if (Run.Fatal) return EndOnFatal(Run);
            ++runCounts_.Skipped;
            if (Run.Conflicted) noteRefusedConflict(Run, row);
            continue;
        }
        ++runCounts_.Copied;
        WriteBackSource(Run, row);
        Pause(delayBetweenRecord_);
    }
    return End;
}

QString TVelmoorFerrowind::TaskNameProblem(const TTaskRow& Task, const TSide& Src, const TSide& Dst) const {
    QString problem = SqlNames::NameProblem(Task.Text(QStringLiteral("SrcName")), true);
    if (problem.isEmpty()) problem = SqlNames::NameProblem(Task.Text(QStringLiteral("DestName")), true);
    // Table names stand unquoted on every side.
    if (problem.isEmpty())
        problem = TaskRules::ReservedNameProblem(Task.Text(QStringLiteral("SrcName")), Src.Dialect->DialectKind());
    if (problem.isEmpty())
        problem = TaskRules::ReservedNameProblem(Task.Text(QStringLiteral("DestName")), Dst.Dialect->DialectKind());
    const int orgOp = int(Task.Integer(QStringLiteral("OrgIDOp")));
    if (problem.isEmpty() && orgMode_ && orgOp >= 1 && orgOp <= 4) {
        problem = SqlNames::NameProblem(Task.Text(QStringLiteral("OrgIDFld")));
        if (orgOp >= 3) {
            if (problem.isEmpty()) problem = SqlNames::NameProblem(orgTable_, true);
            if (problem.isEmpty()) problem = SqlNames::NameProblem(orgCodeColumn_);
            if (problem.isEmpty()) problem = SqlNames::NameProblem(orgUpColumn_);
        }
    }
    return problem;
}

bool TVelmoorFerrowind::LoadFields(const TTaskRow& Task, const TSide& Src, const TSide& Dst,
                                   QList<TFieldEntry>& Fields) {
    try {
        ADOQuery1.SetSql(QStringLiteral("SELECT * FROM HV_Flds WHERE TaskID=:TaskID AND AsIndex=1"));
        ADOQuery1.ParamInteger(QStringLiteral("TaskID"), int(Task.Idx()));
        ADOQuery1.Open();
        const bool hasKey = !ADOQuery1.Eof();
        ADOQuery1.Close();
        if (!hasKey) {
            Log("msg0491", {Task.TaskName()});
            return false;
        }
        ADOQuery1.SetSql(QStringLiteral("SELECT * FROM HV_Flds WHERE TaskID=:TaskID"));
        ADOQuery1.Open();
        QString problem;
        for (; !ADOQuery1.Eof(); ADOQuery1.Next()) {
            TFieldEntry f;
            const QString from = ADOQuery1.FieldAsString(QStringLiteral("FldFrom"));
            const QString to = ADOQuery1.FieldAsString(QStringLiteral("FldTo"));
            for (const QString& name : {from, to})
                if (problem.isEmpty()) problem = SqlNames::NameProblem(name);
            // Columns stand unquoted on every side but SQL Server's.
            for (const auto& [name, side] : {std::pair(from, &Src), std::pair(to, &Dst)})
                if (problem.isEmpty() && side->OpenBracket.isEmpty())
                    problem = TaskRules::ReservedNameProblem(name, side->Dialect->DialectKind());
            f.SrcName = Src.OpenBracket + from.toUpper() + Src.CloseBracket;
            f.DestName = Dst.OpenBracket + to.toUpper() + Dst.CloseBracket;
            const QString type = ADOQuery1.FieldAsString(QStringLiteral("FldType")).trimmed().toUpper();
            f.Type = type.isEmpty() ? QChar(u'X') : type.at(0);
            f.Key = ADOQuery1.FieldAsInteger(QStringLiteral("AsIndex")) == AsIndexes::Key;
            Fields.append(f);
        }
        ADOQuery1.Close();
        if (problem.isEmpty()) return true;
        Log("msg154", {Task.TaskName(), problem});
        return false;
    } catch (const TDbError& e) {
        LogText(LogError, QStringLiteral("Task [%1]: its fields cannot be read from HV_Flds: %2")
                              .arg(Task.TaskName(), e.Description()));
        return false;
    }
}

bool TVelmoorFerrowind::ExecDest(TTableRun& Run, TDbQuery& Query, const TBoundSql& Sql,
                                 const std::function<void(const TDbErrorInfo&)>& OnFailure) {
    LogText(LogDebug, QStringLiteral("Dest ExecSQL: ") + Sql.Text);
    try {
        Sql.BindTo(Query);
        Query.ExecSql();
        return true;
    } catch (const TDbError& e) {
        Run.Conflicted = e.Description().contains(QLatin1String(SqlDialect::ConflictRefusal));
        if (Run.St.DestDialect().FailsEveryRow(e.Info())) {
            Run.Fatal = e.Info();
            Run.FatalSql = Sql.Text;
        } else if (!Run.Quiet) {
            OnFailure(e.Info());
        }
        return false;
    }
}

// Says once why the destination takes no row, and ends the task.
size_t TVelmoorFerrowind::EndOnFatal(const TTableRun& Run) {
    // The statement's start says which one it was; its many-row tail would flood the line.
    constexpr qsizetype kShown = 160;
    QString sql = Run.FatalSql.simplified();
    if (sql.size() > kShown) sql = sql.left(kShown) + QStringLiteral("...");
    Log("msg156", {Run.TaskName, Run.DestDb, Run.Fatal->Number, Run.Fatal->Description, sql,
                   QString::number(runCounts_.Copied)});
    return kTaskEnds;
}

TVelmoorFerrowind::TRowOutcome TVelmoorFerrowind::ApplyRow(TTableRun& Run, const TSourceRow& Row) {
    const TBoundSql count = Run.St.Count(Row.Values);
    qint64 cnt = 0;
    try {
        count.BindTo(Run.Count);
        Run.Count.Open();
        cnt = Run.Count.FieldAsInteger(QStringLiteral("cnt"));
        Run.Count.Close();
    } catch (const TDbError& e) {
        if (!Run.Quiet) LogDbFailure("msg019", {Run.DestDb, count.Text}, e.Info());
        return TRowOutcome::CountFailed;
    }
    return ApplyChange(Run, Row.Values, cnt) ? TRowOutcome::Copied : TRowOutcome::Failed;
}

bool TVelmoorFerrowind::ApplyChange(TTableRun& Run, const QList<TRowValue>& Row, qint64 Cnt) {
    const QString& destDb = Run.DestDb;
    if (Cnt < 1) {
        if (Run.Mode == IfDeleteDests::DeleteOnly) return true;
        const TBoundSql insert = Run.St.Insert(Row, Run.IdentityInsert);
        return ExecDest(Run, Run.Insert, insert, [&](const TDbErrorInfo& e) {
            LogText(LogDebug, QStringLiteral("Here"));
            Log("msg025", {destDb, insert.Text, e.Number, e.Description});
        });
    }
    if (Run.Mode == IfDeleteDests::DeleteOnly) {
        const TBoundSql del = Run.St.Delete(Row, QStringLiteral("Delete FROM "));
        return ExecDest(Run, Run.Delete, del,
                        [&](const TDbErrorInfo& e) { LogDbFailure("msg021", {destDb, del.Text}, e); });
    }
    if (Run.Mode == IfDeleteDests::InsertOrUpdate || Run.Mode == IfDeleteDests::EmptyThenInsert) {
        const TBoundSql update = Run.St.Update(Row);
        // Every mapped column is a key and the row is there: nothing to change.
        if (update.Text.isEmpty()) return true;
        const auto failed = [&](const TDbErrorInfo& e) { LogDbFailure("msg020", {destDb, update.Text}, e); };
        if (!ExecDest(Run, Run.Update, update, failed)) return false;
        if (Run.Update.RowsAffected() != 0) return true;
        // The row went away after it was counted: nothing was copied.
        if (!Run.Quiet)
            failed({QStringLiteral("0"), QStringLiteral("no destination row was changed; the source row is copied "
                                                        "again at the next run")});
        return false;
    }
    // Delete and re-insert as one transaction (the batch's, or one of their
    // own), so a failing insert never leaves the destination without the row.
    const bool transaction = !Run.InTransaction && Run.BeginWrite();
    const TBoundSql del = Run.St.Delete(Row, QStringLiteral("DELETE FROM "));
    const TBoundSql insert = Run.St.Insert(Row, Run.IdentityInsert);
    const bool ok =
        ExecDest(Run, Run.Delete, del, [&](const TDbErrorInfo& e) { LogDbFailure("msg021", {destDb, del.Text}, e); }) &&
        ExecDest(Run, Run.Insert, insert,
                 [&](const TDbErrorInfo& e) { LogDbFailure("msg024", {destDb, insert.Text}, e); });
    if (!transaction) return ok;
    if (ok && Run.CommitWrite()) return true;
    TDbTransaction::Rollback(Run.Dest);
    return false;
}

// Through an SQLite view each row is a statement of its own, which its
// INSTEAD OF trigger makes slow, and the shop's programs cannot commit while
// the write-back's transaction lasts: the rows go in slices, each its own
// transaction of at most about a quarter of BatchMillis (a slice grows while
// it takes less, and shrinks when it took more).
void TVelmoorFerrowind::WriteBackRows(TTableRun& Run, const std::vector<const TSourceRow*>& Rows) {
    if (!writesBack(Run.UpdSrc) || Rows.empty()) return;
    if (!sourceIsSqliteView_) return writeBackTogether(Run, Rows);
    const qint64 limit = std::max(10, batchMillis_ / 4);
    for (size_t first = 0; first < Rows.size();) {
        const size_t end = std::min(Rows.size(), first + Run.WriteBackSlice);
        QElapsedTimer clock;
        clock.start();
        writeBackTogether(Run, {Rows.begin() + qsizetype(first), Rows.begin() + qsizetype(end)});
        const qint64 took = clock.elapsed();
        if (took > limit)
            Run.WriteBackSlice = std::max<size_t>(1, Run.WriteBackSlice / 2);
        else if (took < limit / 2 && end - first == Run.WriteBackSlice)
            Run.WriteBackSlice *= 2;
        first = end;
        // A shop program waiting to write polls now and then: a moment
        // without any lock lets it in before the next slice.
        if (first < Rows.size()) Pause(int(std::clamp<qint64>(took / 4, 5, 50)));
    }
}

void TVelmoorFerrowind::writeBackTogether(TTableRun& Run, const std::vector<const TSourceRow*>& Rows) {
    if (Rows.size() > 1 && TDbTransaction::TryBegin(Run.Src)) {
        std::vector<int> affected;
        try {
            affected = ExecWriteBacks(Run, Rows);
        } catch (const TDbError&) {
            affected.clear();
        }
        if (affected.size() == Rows.size() && TDbTransaction::TryCommit(Run.Src)) {
            for (size_t i = 0; i < Rows.size(); ++i) NoteWriteBack(Run, *Rows[i], affected[i]);
            return;
        }
        TDbTransaction::Rollback(Run.Src);
    }
    // One by one, so each failure is logged and the others still land.
    for (const TSourceRow* row : Rows) WriteBackSource(Run, *row);
}

void TVelmoorFerrowind::WriteBackSource(TTableRun& Run, const TSourceRow& Row) {
    if (!writesBack(Run.UpdSrc)) return;
    const QChar first = Run.UpdSrc.at(0);
    int affected = 0;
    try {
        affected = ExecWriteBack(Run, Row);
    } catch (const TDbError& e) {
        LogDbFailure(first == u'1' ? "msg046" : "msg047", {writeBackSql(Run, Row).Text}, e.Info());
        return;
    }
    NoteWriteBack(Run, Row, affected);
}

// Rows of one pattern share their text and run together (PostgreSQL sends
// them in one go), each with its own count.
std::vector<int> TVelmoorFerrowind::ExecWriteBacks(TTableRun& Run, const std::vector<const TSourceRow*>& Rows) {
    std::vector<int> affected;
    if (sourceIsSqliteView_) {
        for (const TSourceRow* row : Rows) affected.push_back(ExecWriteBack(Run, *row));
        return affected;
    }
    TWriteBackTexts& texts = *Run.WriteBacks;
    std::vector<int> patterns;
    patterns.reserve(Rows.size());
    for (const TSourceRow* row : Rows) patterns.push_back(texts.Pattern(row->Values));
    for (size_t first = 0; first < Rows.size();) {
        const int pattern = patterns[first];
        QList<QList<QPair<TDbType, QVariant>>> runs;
        size_t next = first;
        for (; next < Rows.size() && patterns[next] == pattern; ++next)
            texts.AddValues(pattern, Rows[next]->Values, runs.emplaceBack());
        Run.WriteBack.SetSql(texts.Text(pattern));
        for (const int n : Run.WriteBack.ExecSqlEach(runs)) affected.push_back(n);
        first = next;
    }
    return affected;
}

int TVelmoorFerrowind::ExecWriteBack(TTableRun& Run, const TSourceRow& Row) {
    TWriteBackTexts& texts = *Run.WriteBacks;
    const int pattern = texts.Pattern(Row.Values);
    QList<QPair<TDbType, QVariant>> values;
    texts.AddValues(pattern, Row.Values, values);
    // SQLite leaves rows changed through a view's INSTEAD OF trigger out of
    // the statement's count; the connection's running total has them.
    const bool viaView = sourceIsSqliteView_;
    const qint64 changesBefore = viaView ? SqliteTotalChanges(Run.Src) : 0;
    Run.WriteBack.SetSql(texts.Text(pattern));
    Run.WriteBack.SetParamsInOrder(values);
    Run.WriteBack.ExecSql();
    int affected = Run.WriteBack.RowsAffected();
    try {
        if (affected == 0 && viaView && SqliteTotalChanges(Run.Src) > changesBefore) affected = 1;
    } catch (const TDbError&) {
    }
    return affected;
}

// The statement finds the row by every value that was copied: none means it
// changed meanwhile and stays for the next run.
void TVelmoorFerrowind::NoteWriteBack(TTableRun& Run, const TSourceRow& Row, int Affected) {
    if (Affected > 0) ++runCounts_.WrittenBack;
    if (Affected == 0) Log("msg152", {Run.TaskName, keyText(Run.St, Row), writeBackSql(Run, Row).Text});
    if (Affected > 1)
        Log("msg153", {Run.TaskName, QString::number(Affected), keyText(Run.St, Row), writeBackSql(Run, Row).Text});
}

void TVelmoorFerrowind::OpenLike(TDbConnection& Copy, const TDbConnection& Of) {
    Copy.SetProvider(Of.Provider());
    Copy.SetConnectionString(Of.ConnectionString());
    Copy.SetDefaultDatabase(Of.DefaultDatabase());
    Copy.SetLoginTimeout(Of.LoginTimeout());
    Copy.SetRealType(Of.RealType());
    Copy.Open();
}

bool TVelmoorFerrowind::IsSqliteView(TDbConnection& Connection, const SqlDialect& Dialect, const QString& Name) {
    if (Dialect.ViewFoundSql().isEmpty()) return false;
    QString bare = Name.section(u'.', -1);
    bare.remove(u'[').remove(u']');
    TDbQuery q(&Connection);
    q.SetSql(Dialect.ViewFoundSql());
    q.ParamString(QStringLiteral("Name"), bare);
    q.Open();
    return !q.Eof();
}

bool TVelmoorFerrowind::HasColumn(TDbConnection& Connection, const QString& Table, const QString& Column) {
    if (Column.isEmpty()) return false;
    TDbQuery q(&Connection);
    q.SetSql(QStringLiteral("SELECT ") + Column + QStringLiteral(" FROM ") + Table + QStringLiteral(" WHERE 1=0"));
    try {
        q.Open();
        return true;
    } catch (const TDbError&) {
        return false;
    }
}

void TVelmoorFerrowind::WarnTrackingDrift(const TTaskRow& Task, TDbConnection& Source) {
    TTrackingDrift drift;
    try {
        drift = TrackingDrift(Source, Task.Text(QStringLiteral("SrcName")), Task.Text(QStringLiteral("DestName")));
    } catch (const TDbError&) {
        return; // the read of the rows says what is wrong with the source
    }
    if (drift.IsEmpty()) return;
    const QString none = QStringLiteral("-");
    Log("msg160", {Task.TaskName(), Task.Text(QStringLiteral("DestName")), Task.Text(QStringLiteral("SrcName")),
                   drift.Untracked.isEmpty() ? none : drift.Untracked.join(QStringLiteral(", ")),
                   drift.Gone.isEmpty() ? none : drift.Gone.join(QStringLiteral(", "))});
}

qint64 TVelmoorFerrowind::SqliteTotalChanges(TDbConnection& Connection) {
    TDbQuery q(&Connection);
    q.SetSql(QStringLiteral("SELECT total_changes() AS n"));
    q.Open();
    return q.FieldAsInteger(QStringLiteral("n"));
}

void TVelmoorFerrowind::undoRefill(TDbConnection& Dest, const QString& TaskName) {
    TDbTransaction::Rollback(Dest);
    runCounts_.Copied = 0;
    Log("msg155", {TaskName});
}

void TVelmoorFerrowind::LogDbFailure(const char* Key, const QStringList& Args, const TDbErrorInfo& Error) {
    LogText(ServiceMessage(Key).Category,
            TLanguage::FillPlaceholders(Text(Key), Args) +
                TLanguage::FillPlaceholders(Text("msg150"), {Error.Number, Error.Description}));
}

QString TVelmoorFerrowind::DatabaseName(const TDbConnection& Connection, const TSide& Side) {
    const QString name = Connection.DefaultDatabase();
    return name.isEmpty() ? Side.Name : name;
}
