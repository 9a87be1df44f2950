#include "TaskRow.h"

#include "db/DbQuery.h"

TTaskRow TTaskRow::FromQuery(const TDbQuery& Query) {
    TTaskRow row;
    for (int i = 0; i < Query.FieldCount(); ++i) {
        const QString name = Query.FieldName(i);
        row.values_.insert(name.toLower(), Query.FieldValue(name));
    }
    const QString schedule = QStringLiteral("ScheduleDT");
    row.scheduleDT_ = Query.HasField(schedule) && !Query.FieldIsNull(schedule) ? Query.FieldAsDateTime(schedule)
                                                                              : ZeroDateTime();
    return row;
}

QDateTime TTaskRow::ScheduleDT() const { return scheduleDT_; }

QDateTime TTaskRow::ZeroDateTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }
