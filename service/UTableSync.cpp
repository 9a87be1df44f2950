// The table sync engine: copies the rows of a task's source table to its
// destination table by key, then marks or deletes each copied source row.
#include "UFerrowind.h"

#include "ServiceMessages.h"
#include "TableStatements.h"

#include <vector>

namespace {

TDbType typeOf(QChar letter) {
    switch (letter.unicode()) {
    case 'D': return TDbType::DateTime;
    case 'I': return TDbType::LargeInt;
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

// The value of one column of the current source row, typed by its letter.
// Raises TDbError when it cannot be read as that type.
TRowValue readValue(const TDbQuery& q, const TFieldEntry& f) {
    const QString c = f.SourceColumn();
    TRowValue v;
    v.Type = typeOf(f.Type);
    if (q.FieldIsNull(c)) return v;
    v.IsNull = false;
    switch (f.Type.unicode()) {
    case 'D': v.Value = q.FieldAsDateTime(c); break;
    case 'I':
        v.IsBoolean = q.FieldIsBoolean(c);
        v.Value = v.IsBoolean ? QVariant(q.FieldAsBoolean(c) ? 1 : 0) : QVariant(q.FieldAsInteger(c));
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

struct TSourceRow {
    QList<TRowValue> Values;  // in field list order; unselected columns stay NULL
    QString Problem;          // why the row cannot be copied
};

// The current source row; with KeysOnly the other columns were not selected.
TSourceRow readRow(const TDbQuery& q, const QList<TFieldEntry>& fields, bool KeysOnly) {
    TSourceRow row;
    for (const TFieldEntry& f : fields) {
        TRowValue v;
        if (!KeysOnly || f.Key) {
            try {
                v = readValue(q, f);
            } catch (const TDbError& e) {
                row.Problem = QStringLiteral("column %1: %2").arg(f.SourceColumn(), e.Description());
            }
        }
        row.Values.append(v);
    }
    return row;
}

} // namespace

void TVelmoorFerrowind::RunTableTask(const TTaskRow& Task) {
    Log("msg006", {Task.TaskName()});
    const bool outward = Task.Integer(QStringLiteral("ExecDirect")) == 0;
    BindDirection(outward ? 0 : 1);
    const TSide& src = outward ? local_ : remote_;
    const TSide& dst = outward ? remote_ : local_;
    TDbConnection& destConnection = outward ? ADOCRemote : ADOCLocal;
    const QString srcDb = DatabaseName(outward ? ADOCLocal : ADOCRemote, src);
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

    int mode = int(Task.Integer(QStringLiteral("IfDeleteDest")));
    if (mode < 0 || mode > 3) mode = 1;
    TOrgFilter org{int(Task.Integer(QStringLiteral("OrgIDOp"))), Task.Text(QStringLiteral("OrgIDFld")), localOrgCode_,
                   orgTable_, orgCodeColumn_, orgUpColumn_};
    const TBoundSql select = st.SourceSelect(mode == 3, orgMode_ ? &org : nullptr);
    std::vector<TSourceRow> rows;
    try {
        select.BindTo(ADOQSrc);
        ADOQSrc.Open();
        for (const TFieldEntry& f : fields) {
            if ((mode == 3 && !f.Key) || ADOQSrc.HasField(f.SourceColumn())) continue;
            LogText(LogError, QStringLiteral("Task [%1]: the source statement returns no column %2; "
                                             "check FldFrom in HV_Flds. SQL = %3")
                                  .arg(Task.TaskName(), f.SourceColumn(), select.Text));
            ADOQSrc.Close();
            return;
        }
        for (; !ADOQSrc.Eof(); ADOQSrc.Next()) rows.push_back(readRow(ADOQSrc, fields, mode == 3));
        ADOQSrc.Close();
        runCounts_.Read = qint64(rows.size());
    } catch (const TDbError&) {
        Log("msg015", {srcDb, select.Text});
        return;
    }

    if (mode == 2) {
        try {
            ADOQDest.SetSql(st.DeleteAll());
            ADOQDest.ClearParams();
            ADOQDest.ExecSql();
        } catch (const TDbError&) {
            Log("msg021", {destDb, st.DeleteAll()});
        }
    }

    const bool identityInsert = Task.Integer(QStringLiteral("Override")) == 1;
    const QString updSrc = Task.Text(QStringLiteral("UpdSrc"));
    const QString updSrcStr = Task.Text(QStringLiteral("UpdSrcStr"));
    for (const TSourceRow& row : rows) {
        if (!row.Problem.isEmpty()) {
            // Never copy part of a row, nor mark one that was not copied.
            LogText(LogError, QStringLiteral("Task [%1]: a source row was skipped, its value cannot be copied (%2).")
                                  .arg(Task.TaskName(), row.Problem));
            ++runCounts_.Skipped;
            continue;
        }
        const TBoundSql count = st.Count(row.Values);
        qint64 cnt = 0;
        try {
            count.BindTo(ADOQDest);
            ADOQDest.Open();
            cnt = ADOQDest.FieldAsInteger(QStringLiteral("cnt"));
            ADOQDest.Close();
        } catch (const TDbError&) {
            Log("msg019", {destDb, count.Text});
            return;
        }
        if (!ApplyRow(st, row.Values, cnt, mode, identityInsert, destConnection, destDb)) {
            ++runCounts_.Skipped;
            continue;
        }
        ++runCounts_.Copied;
        WriteBackSource(st, row.Values, updSrc, updSrcStr);
        Pause(delayBetweenRecord_);
    }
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
        for (; !ADOQuery1.Eof(); ADOQuery1.Next()) {
            TFieldEntry f;
            f.SrcName = Src.OpenBracket + ADOQuery1.FieldAsString(QStringLiteral("FldFrom")).toUpper() + Src.CloseBracket;
            f.DestName = Dst.OpenBracket + ADOQuery1.FieldAsString(QStringLiteral("FldTo")).toUpper() + Dst.CloseBracket;
            const QString type = ADOQuery1.FieldAsString(QStringLiteral("FldType")).trimmed().toUpper();
            f.Type = type.isEmpty() ? QChar(u'X') : type.at(0);
            f.Key = ADOQuery1.FieldAsInteger(QStringLiteral("AsIndex")) == 1;
            Fields.append(f);
        }
        ADOQuery1.Close();
        return true;
    } catch (const TDbError& e) {
        LogText(LogError, QStringLiteral("Task [%1]: its fields cannot be read from HV_Flds: %2")
                              .arg(Task.TaskName(), e.Description()));
        return false;
    }
}

bool TVelmoorFerrowind::ExecDest(const TBoundSql& Sql, const std::function<void(const TDbErrorInfo&)>& OnFailure) {
    LogText(LogDebug, QStringLiteral("Dest ExecSQL: ") + Sql.Text);
    try {
        Sql.BindTo(ADOQDest);
        ADOQDest.ExecSql();
        return true;
    } catch (const TDbError& e) {
        OnFailure(e.Info());
        return false;
    }
}

bool TVelmoorFerrowind::ApplyRow(const TTableStatements& St, const QList<TRowValue>& Row, qint64 Cnt, int Mode,
                                 bool IdentityInsert, TDbConnection& Dest, const QString& DestDb) {
    if (Cnt < 1) {
        if (Mode == 3) return true;
        const TBoundSql insert = St.Insert(Row, IdentityInsert);
        return ExecDest(insert, [&](const TDbErrorInfo& e) {
            LogText(LogDebug, QStringLiteral("Here"));
            Log("msg025", {DestDb, insert.Text, e.Number, e.Description});
        });
    }
    if (Mode == 3) {
        const TBoundSql del = St.Delete(Row, QStringLiteral("Delete FROM "));
        return ExecDest(del, [&](const TDbErrorInfo&) { Log("msg021", {DestDb, del.Text}); });
    }
    if (Mode == 0 || Mode == 2) {
        const TBoundSql update = St.Update(Row);
        // Every mapped column is a key and the row is there: nothing to change.
        if (update.Text.isEmpty()) return true;
        return ExecDest(update, [&](const TDbErrorInfo&) { Log("msg020", {DestDb, update.Text}); });
    }
    // Delete and re-insert as one transaction, so a failing insert never
    // leaves the destination without the row.
    QSqlDatabase db = Dest.Database();
    const bool transaction = db.transaction();
    const TBoundSql del = St.Delete(Row, QStringLiteral("DELETE FROM "));
    const TBoundSql insert = St.Insert(Row, IdentityInsert);
    const bool ok = ExecDest(del, [&](const TDbErrorInfo&) { Log("msg021", {DestDb, del.Text}); }) &&
                    ExecDest(insert, [&](const TDbErrorInfo&) { Log("msg024", {DestDb, insert.Text}); });
    if (!transaction) return ok;
    if (ok && db.commit()) return true;
    db.rollback();
    return false;
}

void TVelmoorFerrowind::WriteBackSource(const TTableStatements& St, const QList<TRowValue>& Row,
                                        const QString& UpdSrc, const QString& UpdSrcStr) {
    const QChar first = UpdSrc.isEmpty() ? QChar() : UpdSrc.at(0);
    if (first != u'1' && first != u'2') return;
    const TBoundSql sql = first == u'1' ? St.UpdateSource(Row, UpdSrcStr) : St.DeleteSource(Row);
    try {
        sql.BindTo(ADOQSrc1);
        ADOQSrc1.ExecSql();
        ++runCounts_.WrittenBack;
    } catch (const TDbError&) {
        Log(first == u'1' ? "msg046" : "msg047", {sql.Text});
    }
}

QString TVelmoorFerrowind::DatabaseName(const TDbConnection& Connection, const TSide& Side) {
    const QString name = Connection.DefaultDatabase();
    return name.isEmpty() ? Side.Name : name;
}
