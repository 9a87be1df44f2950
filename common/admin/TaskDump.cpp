/*
 * Turns tasks and their field rows into two SQL dump texts and back again. TasksText and
 * FieldsText build, through fileText and addInsert, a DELETE head and one INSERT per row with
 * quoted values. Parse runs TDumpReader over a text, checks each statement with valuesIn and
 * checkValue, and rebuilds records with recordOf, joining field rows to tasks by their place in
 * the dump. Load writes parsed tasks with values bound through bindValue inside one transaction,
 * and the kTaskColumns order ties valuesOf, recordOf, bindValue and the text together.
 */
#include "TaskDump.h"

#include "AdminError.h"
#include "TaskNames.h"
#include "TaskRecords.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

const QString TTaskDump::TasksFile = QStringLiteral("HV_Tasks.data.sql");
const QString TTaskDump::FieldsFile = QStringLiteral("HV_Flds.data.sql");

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// A date-time as the dump writes it and reads it back.
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The dumped columns, in the order of the dump's statements: every column of
// HV_Tasks but IDX (a loaded task gets a number of its own), so that a paused
// task, its identity insert and its organisation filter come back as they were.
const QStringList kTaskColumns = {
    QStringLiteral("TaskName"),   QStringLiteral("ContentType"),  QStringLiteral("ExecType"),
    QStringLiteral("Details"),    QStringLiteral("CurrentStatus"), QStringLiteral("ScheduleDT"),
    QStringLiteral("ExecDirect"), QStringLiteral("IfDeleteDest"), QStringLiteral("SrcName"),
    QStringLiteral("DestName"),   QStringLiteral("SubIDX"),       QStringLiteral("LocalDB"),
    QStringLiteral("RemoteDB"),   QStringLiteral("UpdSrc"),       QStringLiteral("UpdSrcStr"),
    QStringLiteral("Notes"),      QStringLiteral("OrgIDFld"),     QStringLiteral("OrgIDOp"),
    QStringLiteral("Override"),   QStringLiteral("IfPaused")};
// Dumps of earlier versions name only the first 16; the others take the
// values a new task has.
constexpr int kEarlierTaskColumns = 16;
// Appended to the 16 values of an earlier dump's task row, in place of OrgIDFld, OrgIDOp, Override
// and IfPaused, so that recordOf always gets 20 values.
const QStringList kLaterDefaults = {QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
// In a dump, TaskID holds the task's place in the dump counted from 1, not its IDX; Load binds the
// new IDX there.
const QStringList kFieldColumns = {QStringLiteral("TaskID"), QStringLiteral("TaskName"), QStringLiteral("FldFrom"),
                                   QStringLiteral("FldTo"),  QStringLiteral("FldType"),  QStringLiteral("AsIndex")};
// Integer columns: those that may be NULL are read back from empty text as NULL.
const QSet<QString> kNotNullNumbers = {QStringLiteral("ContentType"),  QStringLiteral("ExecType"),
                                       QStringLiteral("CurrentStatus"), QStringLiteral("ExecDirect"),
                                       QStringLiteral("IfDeleteDest"), QStringLiteral("UpdSrc"),
                                       QStringLiteral("AsIndex"),      QStringLiteral("TaskID"),
                                       QStringLiteral("OrgIDOp"),      QStringLiteral("Override"),
                                       QStringLiteral("IfPaused")};
// SubIDX is kept as text but bound as an integer, NULL when empty; ScheduleDT is NULL when empty
// and otherwise must match kDateTimeFormat.
const QString kSubIdx = QStringLiteral("SubIDX"), kScheduleDT = QStringLiteral("ScheduleDT");

QString insertHead(const QString& Table, const QStringList& Columns) {
    return QStringLiteral("INSERT INTO ") + Table + u'(' + Columns.join(u',') + QStringLiteral(") VALUES(");
}

// The bound form of the same statement.
QStringList insertBound(const QString& Table, const QStringList& Columns) {
    // Each parameter is named after its column, so bindValue can bind by column name; the head and
    // the parameter list are handed on as two lines of one statement.
    QStringList params;
    for (const QString& c : Columns) params << u':' + c;
    return {insertHead(Table, Columns), params.join(u',') + u')'};
}

// O'Brien becomes 'O''Brien'; TDumpReader::literal turns the doubled quote back into one.
QString quoted(QString Value) { return u'\'' + Value.replace(u'\'', QStringLiteral("''")) + u'\''; }

// The statement's lines: the head, then one value a line.
void addInsert(QStringList& Lines, const QString& Table, const QStringList& Columns, const QStringList& Values) {
    Lines << insertHead(Table, Columns);
    // With values a, b, c the lines are " 'a'", ",'b'" and ",'c')": the first value is led by a
    // space, the others by a comma, and the last closes the list.
    for (int i = 0; i < Values.size(); ++i)
        Lines << (i == 0 ? u' ' : u',') + quoted(Values.at(i)) + (i == Values.size() - 1 ? QStringLiteral(")") : QString());
}

QString fileText(const QString& Table, const std::function<void(QStringList&)>& Body) {
    // A file reads DELETE FROM, GO, a blank line, the INSERT statements and a last GO, with every
    // line ended by CR LF, the last one too.
    QStringList lines = {QStringLiteral("DELETE FROM ") + Table, QStringLiteral("GO"), QString()};
    Body(lines);
    lines << QStringLiteral("GO");
    return lines.join(kCrLf) + kCrLf;
}

QStringList valuesOf(const TTaskRecord& R) {
    const auto n = [](int V) { return QString::number(V); };
    // Values come in kTaskColumns order; an unset ScheduleDT becomes empty text, which checkValue
    // accepts and bindValue binds as NULL.
    return {R.TaskName,  n(R.ContentType),
            n(R.ExecType), R.Details,
            n(R.CurrentStatus), R.ScheduleDT.isValid() ? R.ScheduleDT.toString(kDateTimeFormat) : QString(),
            n(R.ExecDirect), n(R.IfDeleteDest),
            R.SrcName, R.DestName,
            R.SubIDX, R.LocalDB,
            R.RemoteDB, n(R.UpdSrc),
            R.UpdSrcStr, R.Notes,
            R.OrgIDFld, n(R.OrgIDOp),
            n(R.Override), n(R.IfPaused)};
}

// The inverse of valuesOf: texts of the dumped columns checked by checkValue.
TTaskRecord recordOf(const QStringList& V) {
    // Indexes are kTaskColumns positions; toInt gives 0 for bad text, so the texts must be checked
    // first, as Parse does through valuesIn.
    const auto n = [&](int I) { return V.at(I).trimmed().toInt(); };
    TTaskRecord r;
    r.TaskName = V.at(0);
    r.ContentType = n(1);
    r.ExecType = n(2);
    r.Details = V.at(3);
    r.CurrentStatus = n(4);
    r.ScheduleDT = V.at(5).isEmpty() ? QDateTime() : QDateTime::fromString(V.at(5), kDateTimeFormat);
    r.ExecDirect = n(6);
    r.IfDeleteDest = n(7);
    r.SrcName = V.at(8);
    r.DestName = V.at(9);
    r.SubIDX = V.at(10);
    r.LocalDB = V.at(11);
    r.RemoteDB = V.at(12);
    r.UpdSrc = n(13);
    r.UpdSrcStr = V.at(14);
    r.Notes = V.at(15);
    r.OrgIDFld = V.at(16);
    r.OrgIDOp = n(17);
    r.Override = n(18);
    r.IfPaused = n(19);
    return r;
}

// ---- reading dump text as data

struct TStatement {
    int Line = 0;
    QString Table;
    QStringList Columns, Values;
};

// A cursor over the dump text. pos_ only moves forward, and line_ counts each line feed passed, in
// spaces or inside quoted values, for fail's messages. The text is held by reference and must
// outlive the reader.
class TDumpReader {
public:
    explicit TDumpReader(const QString& Text) : s_(Text) {}

    // The INSERT statements in order; GO and the DELETE heads are passed over.
    QList<TStatement> Inserts() {
        QList<TStatement> inserts;
        // skipSpace runs before each statement, so trailing blank lines end the loop rather than
        // failing in word().
        for (skipSpace(); pos_ < s_.size(); skipSpace()) {
            const int line = line_;
            const QString verb = word().toUpper();
            if (verb == QLatin1String("GO")) continue;
            // A DELETE head is only checked to name one of the two tables; it deletes nothing
            // here.
            if (verb == QLatin1String("DELETE")) {
                expectWord(QStringLiteral("FROM"));
                table();
                continue;
            }
            if (verb != QLatin1String("INSERT")) fail(QStringLiteral("\"%1\" is not a statement of a task dump").arg(verb));
            expectWord(QStringLiteral("INTO"));
            TStatement st;
            st.Line = line;
            st.Table = table();
            st.Columns = list([this] { return word(); });
            expectWord(QStringLiteral("VALUES"));
            // Values must all be quoted: an unquoted 5 fails with "'" expected.
            st.Values = list([this] { return literal(); });
            if (st.Values.size() != st.Columns.size())
                fail(QStringLiteral("%1 columns but %2 values").arg(st.Columns.size()).arg(st.Values.size()));
            inserts << st;
        }
        return inserts;
    }

    [[noreturn]] void fail(const QString& Why) const { throw TAdminError(atLine(line_, Why)); }
    static QString atLine(int Line, const QString& Why) {
        return QStringLiteral("line %1 of the dump: %2; nothing was imported").arg(Line).arg(Why);
    }

private:
    void skipSpace() {
        while (pos_ < s_.size() && s_.at(pos_).isSpace()) {
            if (s_.at(pos_) == u'\n') ++line_;
            ++pos_;
        }
    }
    QString word() {
        skipSpace();
        const int start = pos_;
        while (pos_ < s_.size() && (s_.at(pos_).isLetterOrNumber() || s_.at(pos_) == u'_')) ++pos_;
        // An empty word is a fault: either another character stands here or the text has ended.
        if (pos_ == start) fail(pos_ < s_.size() ? QStringLiteral("unexpected \"%1\"").arg(s_.at(pos_))
                                                 : QStringLiteral("the text ends inside a statement"));
        return s_.mid(start, pos_ - start);
    }
    void expectWord(const QString& Word) {
        if (word().compare(Word, Qt::CaseInsensitive) != 0) fail(QStringLiteral("\"%1\" expected").arg(Word));
    }
    // Returns the known spelling, so Parse can compare the table with HV_Tasks exactly, whatever
    // case the dump uses; fail does not return.
    QString table() {
        const QString t = word();
        for (const QString& known : {QStringLiteral("HV_Tasks"), QStringLiteral("HV_Flds")})
            if (t.compare(known, Qt::CaseInsensitive) == 0) return known;
        fail(QStringLiteral("\"%1\" is not HV_Tasks or HV_Flds").arg(t));
    }
    void expect(QChar C) {
        skipSpace();
        if (pos_ >= s_.size() || s_.at(pos_) != C) fail(QStringLiteral("\"%1\" expected").arg(C));
        ++pos_;
    }
    bool next(QChar C) {
        skipSpace();
        if (pos_ < s_.size() && s_.at(pos_) == C) {
            ++pos_;
            return true;
        }
        return false;
    }
    // "(" item {"," item} ")"
    QStringList list(const std::function<QString()>& Item) {
        expect(u'(');
        QStringList items;
        do items << Item();
        while (next(u','));
        expect(u')');
        return items;
    }
    // A quoted value; a doubled quote is one quote, line breaks are kept.
    QString literal() {
        expect(u'\'');
        QString value;
        for (;;) {
            if (pos_ >= s_.size()) fail(QStringLiteral("a quoted value is not closed"));
            const QChar c = s_.at(pos_++);
            if (c == u'\n') ++line_;
            if (c != u'\'') {
                value += c;
            } else if (pos_ < s_.size() && s_.at(pos_) == u'\'') {
                value += c;
                ++pos_;
            } else {
                return value;
            }
        }
    }

    const QString& s_;
    int pos_ = 0;
    int line_ = 1;
};

// Runs before recordOf and bindValue turn texts into numbers with toInt, which would give 0 for a
// bad text without any notice.
void checkValue(const TStatement& St, const QString& Column, const QString& Value) {
    const auto bad = [&](const QString& What) {
        throw TAdminError(TDumpReader::atLine(St.Line, QStringLiteral("%1 \"%2\" is not %3").arg(Column, Value, What)));
    };
    bool ok = true;
    // ok stays true for columns that are not numbers. An empty ContentType fails here, while an
    // empty SubIDX is skipped; numbers may have spaces around them.
    if (kNotNullNumbers.contains(Column) || (Column == kSubIdx && !Value.isEmpty())) Value.trimmed().toInt(&ok);
    if (!ok) bad(QStringLiteral("a whole number"));
    if (Column == kScheduleDT && !Value.isEmpty() && !QDateTime::fromString(Value, kDateTimeFormat).isValid())
        bad(QStringLiteral("a date and time (%1)").arg(kDateTimeFormat));
}

// The statement's values in the order of Columns; its own column order may
// differ, but it must name exactly these columns (or, with Earlier, the
// first Earlier of them).
QStringList valuesIn(const TStatement& St, const QStringList& Columns, qsizetype Earlier = -1) {
    // With the default Earlier of -1 no statement counts as earlier, so field rows must name all
    // six columns; task rows may name 16 or 20.
    const bool earlier = St.Columns.size() == Earlier;
    if (!earlier && St.Columns.size() != Columns.size())
        throw TAdminError(TDumpReader::atLine(
            St.Line, QStringLiteral("the columns of %1 must be %2").arg(St.Table, Columns.join(u','))));
    QStringList values;
    for (const QString& c : Columns.first(St.Columns.size())) {
        int found = -1;
        for (int i = 0; i < St.Columns.size(); ++i)
            if (St.Columns.at(i).compare(c, Qt::CaseInsensitive) == 0) found = i;
        // As the counts are equal, a column named twice leaves another one unfound and is refused
        // here.
        if (found < 0)
            throw TAdminError(TDumpReader::atLine(
                St.Line, QStringLiteral("the columns of %1 must be %2").arg(St.Table, Columns.join(u','))));
        checkValue(St, c, St.Values.at(found));
        values << St.Values.at(found);
    }
    return values;
}

// ---- binding

void bindValue(TDbQuery& Q, const QString& Column, const QString& Value) {
    if (Column == kScheduleDT) {
        if (Value.isEmpty())
            Q.ParamNull(Column, TDbType::DateTime);
        else
            Q.ParamDateTime(Column, QDateTime::fromString(Value, kDateTimeFormat));
    } else if (Column == kSubIdx && Value.isEmpty()) {
        Q.ParamNull(Column, TDbType::Integer);
    } else if (kNotNullNumbers.contains(Column) || Column == kSubIdx) {
        Q.ParamInteger(Column, Value.trimmed().toInt());
    } else {
        // A null QString, such as the OrgIDFld from kLaterDefaults, is bound as an empty string
        // rather than NULL.
        Q.ParamString(Column, Value.isNull() ? QStringLiteral("") : Value);
    }
}

}  // namespace

QList<TTaskWithFields> TTaskDump::Read(const QStringList& Names) const {
    const TTaskStore store(admin_);
    QList<TTaskRecord> records;
    // An empty Names reads every task; otherwise the names are looked up in order, and a name
    // given twice gives its task twice.
    if (Names.isEmpty())
        records = store.List();
    else
        for (const QString& name : Names) records << store.Find(name);
    QList<TTaskWithFields> tasks;
    for (const TTaskRecord& r : records) tasks.append({r, store.Fields(r.Idx)});
    return tasks;
}

QString TTaskDump::TasksText(const QList<TTaskWithFields>& Tasks) {
    return fileText(QStringLiteral("HV_Tasks"), [&](QStringList& Lines) {
        for (const TTaskWithFields& t : Tasks) addInsert(Lines, QStringLiteral("HV_Tasks"), kTaskColumns, valuesOf(t.Task));
    });
}

QString TTaskDump::FieldsText(const QList<TTaskWithFields>& Tasks) {
    return fileText(QStringLiteral("HV_Flds"), [&](QStringList& Lines) {
        // The third task's field rows carry TaskID '3', which Parse maps back to that task; the
        // task's name is written alongside.
        for (int i = 0; i < Tasks.size(); ++i)
            for (const TFieldRow& f : Tasks.at(i).Fields)
                addInsert(Lines, QStringLiteral("HV_Flds"), kFieldColumns,
                          {QString::number(i + 1), Tasks.at(i).Task.TaskName, f.From, f.To, f.Type,
                           QString::number(f.AsIndex)});
    });
}

void TTaskDump::WriteFile(const QString& Path, const QString& Text) {
    // The user's files folder of an installation may not be made yet.
    (void)QDir().mkpath(QFileInfo(Path).absolutePath());
    // QSaveFile writes to a temporary file and replaces Path only on commit, so a failed write
    // leaves any earlier file whole; if mkpath failed, open or commit reports it.
    QSaveFile f(Path);
    if (!f.open(QIODevice::WriteOnly) || f.write(Text.toUtf8()) < 0 || !f.commit())
        throw TAdminError(QStringLiteral("cannot write %1: %2").arg(Path, f.errorString()));
}

QList<TTaskWithFields> TTaskDump::Parse(const QString& Text) {
    QList<TTaskWithFields> tasks;
    // Field rows are held until every statement is read, so their task positions are checked
    // against the whole dump's task count.
    QList<std::pair<TStatement, QStringList>> fields;
    for (const TStatement& st : TDumpReader(Text).Inserts()) {
        if (st.Table == QLatin1String("HV_Tasks"))
            tasks.append({recordOf(valuesIn(st, kTaskColumns, kEarlierTaskColumns) +
                                   (st.Columns.size() == kEarlierTaskColumns ? kLaterDefaults : QStringList())),
                          {}});
        else
            fields.append({st, valuesIn(st, kFieldColumns)});
    }
    for (const auto& [st, v] : fields) {
        const int position = v.at(0).trimmed().toInt();
        // With two tasks in the dump, a field row naming task 3 is refused; the row's TaskName is
        // not used for the match.
        if (position < 1 || position > tasks.size())
            throw TAdminError(TDumpReader::atLine(
                st.Line, QStringLiteral("the field row names task %1, but the dump holds %2 task(s)")
                             .arg(v.at(0).trimmed())
                             .arg(tasks.size())));
        tasks[position - 1].Fields.append({v.at(2), v.at(3), v.at(4), v.at(5).trimmed().toInt()});
    }
    return tasks;
}

QList<qint64> TTaskDump::Load(const QList<TTaskWithFields>& Tasks, OnExisting Existing) const {
    // Duplicate names in the dump are refused before anything touches the database.
    QSet<QString> seen;
    for (const TTaskWithFields& t : Tasks) {
        if (seen.contains(t.Task.TaskName))
            throw TAdminError(
                QStringLiteral("the dump holds two tasks named \"%1\"; task names are unique; nothing was imported")
                    .arg(t.Task.TaskName));
        seen.insert(t.Task.TaskName);
    }
    TDbTransaction transaction(admin_);
    const TTaskStore store(admin_);
    QStringList taken;
    for (const TTaskWithFields& t : Tasks) {
        // OtherTaskNamed returns the lowest matching IDX, so with Replace the loop deletes
        // same-named tasks one at a time until none is left; with Refuse it notes the name once
        // and moves on.
        for (qint64 other; (other = TaskNames::OtherTaskNamed(admin_, t.Task.TaskName, 0)) != 0;) {
            if (Existing == OnExisting::Refuse) {
                taken << u'"' + t.Task.TaskName + u'"';
                break;
            }
            store.DeleteFields(other);
            TDbQuery q(&admin_);
            q.SetSql(QStringLiteral("DELETE FROM HV_Tasks WHERE IDX=:IDX"));
            q.ParamLargeInt(QStringLiteral("IDX"), other);
            q.ExecSql();
        }
    }
    // Every taken name is listed; in Refuse mode no statement has written anything by now.
    if (!taken.isEmpty())
        throw TAdminError(QStringLiteral("the admin database has tasks named %1 already; nothing was imported")
                              .arg(taken.join(QStringLiteral(", "))));
    QList<qint64> numbers;
    TDbQuery fields(&admin_);
    fields.SetSql(insertBound(QStringLiteral("HV_Flds"), kFieldColumns));
    for (const TTaskWithFields& t : Tasks) {
        try {
            const QStringList values = valuesOf(t.Task);
            // InsertTaskRow hands back the inserted row's own IDX; the values are bound in
            // kTaskColumns order, the order valuesOf gives them.
            numbers << TTaskRecords::InsertTaskRow(admin_, insertBound(QStringLiteral("HV_Tasks"), kTaskColumns),
                                                   [&](TDbQuery& Q) {
                                                       for (int i = 0; i < kTaskColumns.size(); ++i)
                                                           bindValue(Q, kTaskColumns.at(i), values.at(i));
                                                   });
            for (const TFieldRow& f : t.Fields) {
                // TaskID now holds the task's new IDX, not its place in the dump.
                const QStringList v = {QString::number(numbers.last()), t.Task.TaskName, f.From, f.To, f.Type,
                                       QString::number(f.AsIndex)};
                for (int i = 0; i < kFieldColumns.size(); ++i) bindValue(fields, kFieldColumns.at(i), v.at(i));
                fields.ExecSql();
            }
        } catch (const TDbError& e) {
            throw TAdminError(QStringLiteral("task \"%1\" of the dump cannot be written: %2; nothing was imported")
                                  .arg(t.Task.TaskName, TAdminError::OneLine(e.Description())));
        }
    }
    transaction.Commit();
    return numbers;
}
