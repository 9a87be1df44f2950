// The checks a task passes before it is saved, whoever saves it: the
// console's task window and "halvard task add/change" refuse the same tasks,
// each in its own words.
#pragma once

#include "AdminError.h"

#include <QDateTime>
#include <QList>
#include <QString>

struct TFieldRow;
struct TTaskRecord;

namespace TaskValidation {

// The value a failed check is about, so that the caller names it its own
// way (a box to focus, an option to correct).
enum class TValue { TaskName, SrcName, DestName, Details, RemoteDB, SubIDX, LocalDB, UpdSrcStr, Notes, OrgIDFld, Modes };

// Why a value is refused.
enum class TReason {
    Blank,             // a name, connection or path left empty
    ControlCharacter,  // a line break would split a line of the run log or of "halvard task list"
    TooLong,           // longer than its column holds (Detail: the width)
    NotWholeNumber,
    OutOfRange,        // Detail: "MIN to MAX"
    NotDateTime,
    BadName,           // a table or column name the daemon cannot write (Detail: why)
    ModePair,          // destination mode and source write-back (Detail: why)
};

struct TRefusal {
    TValue Value;
    TReason Reason;
    QString Detail;
};

// Every rule a stored task meets, in check order; empty when the task may
// be stored. The stores apply it on every insert and update, so no front
// end can store what another refuses or the daemon cannot run; each front
// end words a refusal its own way. The cycle value of a task run once is not
// checked; a table task needs its local connection.
QList<TRefusal> Refusals(const TTaskRecord& Task);
// The values of Refusals, in order.
QList<TValue> Problems(const TTaskRecord& Task);
// A refusal in English words, naming the column.
QString RefusalText(const TRefusal& Refusal);
// Raises TTaskRefused when Refusals finds any.
void Refuse(const TTaskRecord& Task);

// The most minutes a periodic task waits between runs (a hundred years).
inline constexpr int MaxPeriodMinutes = 52560000;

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

// A task a store refused: the refusals, and their English words as the message.
class TTaskRefused : public TAdminError {
public:
    explicit TTaskRefused(const QList<TRefusal>& Refusals);
    QList<TRefusal> Refusals;
};

}  // namespace TaskValidation
