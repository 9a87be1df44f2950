/*
 * Reaches past Qt's ODBC result to its raw statement handle to read one diagnostic record into a
 * TDbErrorInfo, and compares column types against ODBC's bit type.
 */
#include "OdbcDiagnostics.h"

#include <QList>
#include <QSqlResult>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

bool OdbcFirstRecord(const QSqlResult* result, TDbErrorInfo& info) {
    if (!result) return false;
    const QVariant handle = result->handle();
    // Only a variant holding a void* is read as the statement handle; any other handle gives
    // false.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "void*") != 0) return false;
    SQLHANDLE stmt = *static_cast<SQLHANDLE const*>(handle.constData());
    if (!stmt) return false;
    SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    QList<SQLWCHAR> message(1024);
    SQLSMALLINT length = 0;
    SQLRETURN r =
        SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &native, message.data(), SQLSMALLINT(message.size()), &length);
    // A message longer than the 1024-character buffer comes back cut short with its full length in
    // length; the buffer grows to length plus one for the terminator and the record is read again.
    if (SQL_SUCCEEDED(r) && length >= message.size()) {
        message.resize(length + 1);
        r = SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &native, message.data(), SQLSMALLINT(message.size()),
                           &length);
    }
    if (!SQL_SUCCEEDED(r)) return false;
    const QString sqlState = QString::fromUtf16(reinterpret_cast<const char16_t*>(state));
    // The native error number when the driver gives a nonzero one, else the SQLSTATE text.
    info.Number = native != 0 ? QString::number(native) : sqlState;
    info.Description = DbErrorDescription(QString::fromUtf16(reinterpret_cast<const char16_t*>(message.constData()),
                                                             qMin<qsizetype>(length, message.size())),
                                          false);
    return true;
}

bool OdbcIsBit(int SqlType) { return SqlType == SQL_BIT; }
