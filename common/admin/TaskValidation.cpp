/*
 * Finds what is wrong with a task before it is stored. Refusals collects one TRefusal for each
 * failed check, naming the value, a reason code and an optional detail. Refuse throws them all as
 * one TTaskRefused, whose text joins the words of RefusalText. Private helpers check text columns,
 * the run cycle and the names a table task writes into its statements. Public helpers test control
 * characters, whole numbers, date parsing, field rows and duplicate columns.
 */
#include "TaskValidation.h"

#include "AdminSchema.h"
#include "TaskRules.h"
#include "TaskStore.h"
#include "db/SqlNames.h"

#include <QRegularExpression>

#include <algorithm>

namespace TaskValidation {

namespace {

namespace Tasks = AdminSchema::HV_Tasks;

// Modes names two columns joined by "and" and is used only as a label; checkText also passes this
// text to ColumnWidth.
QString columnOf(TValue Value) {
    switch (Value) {
    case TValue::TaskName: return Tasks::TaskName;
    case TValue::SrcName: return Tasks::SrcName;
    case TValue::DestName: return Tasks::DestName;
    case TValue::Details: return Tasks::Details;
    case TValue::RemoteDB: return Tasks::RemoteDB;
    case TValue::SubIDX: return Tasks::SubIDX;
    case TValue::LocalDB: return Tasks::LocalDB;
    case TValue::UpdSrcStr: return Tasks::UpdSrcStr;
    case TValue::Notes: return Tasks::Notes;
    case TValue::OrgIDFld: return Tasks::OrgIDFld;
    case TValue::Modes: return Tasks::IfDeleteDest + QStringLiteral(" and ") + Tasks::UpdSrc;
    }
    return {};
}

// Appends the first thing wrong with a text value: blank (when Required),
// a control character (when Plain), longer than its column.
void checkText(QList<TRefusal>& Out, TValue Value, const QString& Text, bool Required, bool Plain = true) {
    // At most one refusal per call, in this order: required text that is blank is reported as
    // Blank and is not measured.
    if (Required && Text.trimmed().isEmpty()) {
        Out.append({Value, TReason::Blank, {}});
    } else if (Plain && HasControlCharacter(Text)) {
        Out.append({Value, TReason::ControlCharacter, {}});
    } else if (const int width = AdminSchema::ColumnWidth(Tasks::Table, columnOf(Value)); width > 0 && Text.size() > width) {
        Out.append({Value, TReason::TooLong, QString::number(width)});
    }
}

void checkCycle(QList<TRefusal>& Out, const TTaskRecord& Task) {
    // A periodic task needs whole minutes from 0 to MaxPeriodMinutes: "+15" passes and "1.5" is
    // NotWholeNumber. A daily task needs text that ParseDateTime accepts. Other exec types are not
    // checked here.
    if (Task.ExecType == AdminSchema::ExecTypes::Periodic) {
        if (!IsWholeNumber(Task.Details.trimmed()))
            Out.append({TValue::Details, TReason::NotWholeNumber, {}});
        else if (const int n = Task.Details.trimmed().toInt(); n < 0 || n > MaxPeriodMinutes)
            Out.append({TValue::Details, TReason::OutOfRange, QStringLiteral("0 to %1").arg(MaxPeriodMinutes)});
    } else if (Task.ExecType == AdminSchema::ExecTypes::Daily && !ParseDateTime(Task.Details).isValid()) {
        Out.append({TValue::Details, TReason::NotDateTime, {}});
    }
}

// The names a table task writes into its statements.
void checkTableTask(QList<TRefusal>& Out, const TTaskRecord& Task) {
    // Names that are blank or hold control characters are skipped here, since checkText already
    // reported them.
    for (const auto& [value, name] : {std::pair{TValue::SrcName, Task.SrcName}, std::pair{TValue::DestName, Task.DestName}})
        if (!name.trimmed().isEmpty() && !HasControlCharacter(name))
            if (const QString problem = SqlNames::NameProblem(name, true); !problem.isEmpty())
                Out.append({value, TReason::BadName, problem});
    if (const QString problem = TaskRules::ModePairProblem(Task.IfDeleteDest, QString::number(Task.UpdSrc));
        !problem.isEmpty())
        Out.append({TValue::Modes, TReason::ModePair, problem});
}

}  // namespace

// Refusals appear in the order of the checks, and that order carries into the message. LocalDB is
// required only for table tasks. Details can collect two refusals, one from checkCycle and one
// from checkText.
QList<TRefusal> Refusals(const TTaskRecord& Task) {
    const bool table = Task.ContentType == AdminSchema::ContentTypes::Table;
    QList<TRefusal> out;
    checkText(out, TValue::TaskName, Task.TaskName, true);
    checkText(out, TValue::SrcName, Task.SrcName, true);
    checkText(out, TValue::DestName, Task.DestName, true);
    checkCycle(out, Task);
    checkText(out, TValue::Details, Task.Details, false);
    checkText(out, TValue::RemoteDB, Task.RemoteDB, true);
    // SubIDX has only the whole-number test and no width test.
    if (!IsWholeNumber(Task.SubIDX.trimmed())) out.append({TValue::SubIDX, TReason::NotWholeNumber, {}});
    checkText(out, TValue::LocalDB, Task.LocalDB, table);
    // UpdSrcStr and Notes may hold control characters; NotesText stores notes with CR LF line
    // ends.
    checkText(out, TValue::UpdSrcStr, Task.UpdSrcStr, false, false);
    checkText(out, TValue::Notes, Task.Notes, false, false);
    checkText(out, TValue::OrgIDFld, Task.OrgIDFld, false);
    // OrgIDFld is optional; its name check runs only when it is not empty and has passed the
    // control-character test.
    if (!Task.OrgIDFld.isEmpty() && !HasControlCharacter(Task.OrgIDFld))
        if (const QString problem = SqlNames::NameProblem(Task.OrgIDFld); !problem.isEmpty())
            out.append({TValue::OrgIDFld, TReason::BadName, problem});
    if (table) checkTableTask(out, Task);
    return out;
}

// The values keep the order of Refusals, and one value can appear more than once.
QList<TValue> Problems(const TTaskRecord& Task) {
    QList<TValue> values;
    for (const TRefusal& r : Refusals(Task))
        values << r.Value;
    return values;
}

// Detail holds the width, the allowed range or the problem text, depending on the reason.
QString RefusalText(const TRefusal& R) {
    const QString column = columnOf(R.Value);
    switch (R.Reason) {
    case TReason::Blank: return QStringLiteral("%1 is blank").arg(column);
    case TReason::ControlCharacter:
        return QStringLiteral("%1 holds a control character (a line break, tab or the like)").arg(column);
    case TReason::TooLong: return QStringLiteral("%1 is longer than %2 characters").arg(column, R.Detail);
    case TReason::NotWholeNumber: return QStringLiteral("%1 is not a whole number").arg(column);
    case TReason::OutOfRange: return QStringLiteral("%1 must be from %2").arg(column, R.Detail);
    case TReason::NotDateTime: return QStringLiteral("%1 is not a date and time").arg(column);
    case TReason::BadName:
    case TReason::ModePair: return QStringLiteral("%1: %2").arg(column, R.Detail);
    }
    return column;
}

void Refuse(const TTaskRecord& Task) {
    if (const QList<TRefusal> refusals = Refusals(Task); !refusals.isEmpty()) throw TTaskRefused(refusals);
}

namespace {

QString refusedText(const QList<TRefusal>& Refusals) {
    QStringList words;
    for (const TRefusal& r : Refusals)
        words << RefusalText(r);
    return QStringLiteral("the task cannot be stored: %1; nothing was changed").arg(words.join(QStringLiteral("; ")));
}

}  // namespace

TTaskRefused::TTaskRefused(const QList<TRefusal>& List) : TAdminError(refusedText(List)), Refusals(List) {}

// Control characters are those below 0x20, which includes tab, CR and LF, plus DEL and the range
// 0x80 to 0x9F.
bool HasControlCharacter(const QString& Text) {
    return std::any_of(Text.cbegin(), Text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u < 0xA0);
    });
}

// The pattern allows a sign, and toInt then rejects values outside the int range, so "99999999999"
// fails.
bool IsWholeNumber(const QString& Text) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    if (re.match(Text).hasMatch()) Text.toInt(&ok);
    return ok;
}

// Formats are tried in order: full date and time, date alone at the start of the day, then time
// alone on today's date. "08:30" gives today at 08:30:00. "now" is cut to whole seconds.
QDateTime ParseDateTime(const QString& Text) {
    const QString t = Text.trimmed();
    if (t.compare(QLatin1String("now"), Qt::CaseInsensitive) == 0) {
        const QDateTime now = QDateTime::currentDateTime();
        return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    }
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) return dt;
    }
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) return d.startOfDay();
    for (const char* f : {"HH:mm:ss", "HH:mm"}) {
        const QTime time = QTime::fromString(t, QLatin1String(f));
        if (time.isValid()) return QDateTime(QDate::currentDate(), time);
    }
    return {};
}

// The type must be exactly one of seven letters. From is checked before To, and the first problem
// found is returned.
QString FieldProblem(const TFieldRow& Row) {
    if (Row.Type.size() != 1 || !QStringLiteral("CDIFTPX").contains(Row.Type))
        return QStringLiteral("the type must be one of the letters C, D, I, F, T, P, X");
    for (const QString& column : {Row.From, Row.To})
        if (const QString problem = SqlNames::NameProblem(column); !problem.isEmpty()) return problem;
    return {};
}

// Only From is compared, without case, with each earlier row; the later spelling is returned, so
// rows "Id" then "ID" give "ID".
QString TwiceMapped(const QList<TFieldRow>& Rows) {
    for (int i = 0; i < Rows.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (Rows.at(i).From.compare(Rows.at(j).From, Qt::CaseInsensitive) == 0) return Rows.at(i).From;
    return {};
}

}  // namespace TaskValidation
