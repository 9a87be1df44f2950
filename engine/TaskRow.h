// One row of HV_Tasks as a pass read it: the pass works from this copy, so
// changes other programs make to the task while it runs are not seen. The
// row is the store's own record; what the engine adds is derived from it.
#pragma once

#include "admin/TaskStore.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class TDbQuery;

class TTaskRow {
public:
    // The current row of Query, a SELECT * of HV_Tasks.
    static TTaskRow FromQuery(const TDbQuery& Query);

    const TTaskRecord& Record() const { return record_; }

    // A column's value by its name (any letter case); invalid for a name that
    // is no column of HV_Tasks.
    QVariant Value(const QString& Column) const;
    bool IsNull(const QString& Column) const { return Value(Column).isNull(); }
    QString Text(const QString& Column) const { return Value(Column).toString(); }
    qint64 Integer(const QString& Column) const { return Value(Column).toLongLong(); }
    // A NULL ScheduleDT reads as 30 December 1899, midnight: always due.
    QDateTime ScheduleDT() const;

    qint64 Idx() const { return record_.Idx; }
    QString TaskName() const { return record_.TaskName; }

    static QDateTime ZeroDateTime();

private:
    TTaskRecord record_;
};
