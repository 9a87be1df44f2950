/*
 * Finds the lowest IDX of a task named Name (trimmed) other than ExceptIdx, or 0 when the query
 * returns no row.
 */
#include "TaskNames.h"

#include "db/DbQuery.h"

namespace TaskNames {

qint64 OtherTaskNamed(TDbConnection& Admin, const QString& Name, qint64 ExceptIdx) {
    TDbQuery q(&Admin);
    q.SetSql(QStringLiteral("SELECT IDX FROM HV_Tasks WHERE TaskName=:TaskName AND IDX<>:IDX ORDER BY IDX"));
    q.ParamString(QStringLiteral("TaskName"), Name.trimmed());
    q.ParamInteger(QStringLiteral("IDX"), int(ExceptIdx));
    q.Open();
    return q.Eof() ? 0 : q.FieldAsInteger(QStringLiteral("IDX"));
}

} // namespace TaskNames
