// The rule for the table and column names that statements are built from.
// halvard, the desktop programs and the daemon all check names through it,
// so a name that one accepts the other can use.
#pragma once

#include <QString>

namespace SqlNames {

// A column or table name that may stand bare in a statement. Only ASCII:
// the daemon upper-cases names and every database folds them its own way,
// so other letters would not name the same column on both sides.
bool IsPlainName(const QString& Name);
// A table name: up to three dot-separated parts, each plain or bracketed.
bool IsTableName(const QString& Name);

// Why Name cannot be used as a column (or, with Table, a table) name;
// empty when it can.
QString NameProblem(const QString& Name, bool Table = false);

} // namespace SqlNames
