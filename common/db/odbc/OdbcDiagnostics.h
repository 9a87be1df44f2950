// What Qt's ODBC driver leaves out: the first diagnostic record of a failed
// statement on its own, and the column type behind a field. Used by the
// query on connections through ODBC (SQL Server's among them).
#pragma once

#include "db/DbError.h"

class QSqlResult;

// The first diagnostic record of the statement handle of Result into Info
// (Qt joins them all); false when there is none to read.
bool OdbcFirstRecord(const QSqlResult* Result, TDbErrorInfo& Info);
// True when an ODBC column type is a bit column: Qt's ODBC driver reports
// those as integers.
bool OdbcIsBit(int SqlType);
