// The rules a table task must meet, shared by halvard, the console and the
// daemon, so that all three refuse the same tasks with the same words.
#pragma once

#include "db/SqlDialect.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace TaskRules {

// Why the destination mode IfDeleteDest cannot go with the source
// write-back UpdSrc (as its decimal text, judged by the first character as
// the daemon does); empty when the pair is sound.
QString ModePairProblem(int IfDeleteDest, const QString& UpdSrc);

// Why Name, written unquoted in the statements of a database of kind Kind,
// makes each of them fail there: it is a reserved word of it. Empty when not.
QString ReservedNameProblem(const QString& Name, SqlDialect::Kind Kind);

// Why a table or column name (What: "its name", "its column"...) cannot
// stand unquoted in the statements of a task reading a source of kind
// Source and writing a destination of kind Dest, as the daemon writes them:
// it is not a plain name, is a reserved word of either side, or holds
// capital letters on a PostgreSQL source (an unquoted name means its lower
// case there). Empty when it can.
QString BareNameProblem(const QString& What, const QString& Name, SqlDialect::Kind Source,
                        std::optional<SqlDialect::Kind> Dest);
// The columns an assignment list such as UpdSrcStr sets ("a=1, [b]='x,y'"),
// in order, as written but without their quotes or brackets (a qualified
// name gives its last part).
QStringList AssignedColumns(const QString& Assignments);

// A refusal of a task's source write-back: what is wrong and the column.
struct TWriteBackRefusal {
    enum class TCode { None, AssignsKey };
    TCode Code = TCode::None;
    QString Column;  // the key column the write-back assigns, as the task maps it

    explicit operator bool() const { return Code != TCode::None; }
    // The same words wherever the task is refused.
    QString Text() const;
};

// A write-back that marks the copied row (UpdSrc 1, by its first
// character) must not assign a key column of the task (KeyColumns, the
// source names, FldFrom): each copied row would get another key, so the
// next copy would make a second row at the destination. Names compare
// without letter case, quotes or brackets.
TWriteBackRefusal WriteBackRefusal(const QString& UpdSrc, const QString& UpdSrcStr, const QStringList& KeyColumns);

} // namespace TaskRules
