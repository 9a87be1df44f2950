// The checks a task passes before it is saved, whoever saves it: the
// console's task window and "halvard task add/change" refuse the same tasks,
// each in its own words.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

struct TFieldRow;
struct TTaskRecord;

namespace TaskValidation {

// The value a failed check is about, so that the caller names it its own
// way (a box to focus, an option to correct).
enum class TValue { TaskName, SrcName, DestName, Details, RemoteDB, SubIDX };

// Every failed check, in check order; empty when the task may be saved. The
// local connection and the cycle value of a task run once are not checked.
// A name or path is refused when blank or when it holds a control character
// (a line break would split a line of the run log or of "halvard task list").
QList<TValue> Problems(const TTaskRecord& Task);

// True when Text holds a control character (C0, DEL, C1).
bool HasControlCharacter(const QString& Text);

// A whole number as typed, with an optional sign, that fits an int.
bool IsWholeNumber(const QString& Text);
// A date and time as typed: "YYYY-MM-DD HH:MM[:SS]" (or with "T"), a date
// alone (midnight), a time alone (today), or "now"; invalid when none.
QDateTime ParseDateTime(const QString& Text);

// Why a field row cannot be stored: its type letter, then its two column
// names; empty when it can.
QString FieldProblem(const TFieldRow& Row);
// The first source column mapped twice (any letter case); empty when none.
QString TwiceMapped(const QList<TFieldRow>& Rows);

}  // namespace TaskValidation
