// One row of HV_Tasks as a pass read it: the pass works from this copy, so
// changes other programs make to the task while it runs are not seen.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

class TDbQuery;

class TTaskRow {
public:
    // The current row of Query.
    static TTaskRow FromQuery(const TDbQuery& Query);

    QVariant Value(const QString& Column) const { return values_.value(Column.toLower()); }
    bool IsNull(const QString& Column) const { return Value(Column).isNull(); }
    QString Text(const QString& Column) const { return Value(Column).toString(); }
    qint64 Integer(const QString& Column) const { return Value(Column).toLongLong(); }
    // A NULL ScheduleDT reads as 30 December 1899, midnight: always due.
    QDateTime ScheduleDT() const;

    qint64 Idx() const { return Integer(QStringLiteral("IDX")); }
    QString TaskName() const { return Text(QStringLiteral("TaskName")); }

    static QDateTime ZeroDateTime();

private:
    QHash<QString, QVariant> values_;  // lower-case column name -> value
    QDateTime scheduleDT_;
};
