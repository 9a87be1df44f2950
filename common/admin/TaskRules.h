// The rules a table task must meet, shared by halvard, the console and the
// daemon, so that all three refuse the same tasks with the same words.
#pragma once

#include "db/SqlDialect.h"

#include <QString>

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

} // namespace TaskRules
