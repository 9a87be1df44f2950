// The rule for the table and column names that statements are built from.
// halvard, the desktop programs and the daemon all check names through it,
// so a name that one accepts the other can use.
#pragma once

#include "SqlDialect.h"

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

// True when Name, in any letter case, is a word that statements of a
// database of kind Kind cannot hold unquoted as a table or column name
// ("order", "select", "group"). The daemon writes names unquoted on every
// side but SQL Server's, and the SQL Server scripts of the tracking objects
// write them unquoted too. ODBC and Oracle sources: the words of any kind.
bool IsReservedWord(const QString& Name, SqlDialect::Kind Kind);

} // namespace SqlNames
