/*
 * Holds one HV_Tasks record read from a query and gives its columns by name as QVariant, turning
 * an unset schedule or SubIDX into an invalid variant.
 */
#include "TaskRow.h"

#include "admin/AdminSchema.h"

TTaskRow TTaskRow::FromQuery(const TDbQuery& Query) {
    TTaskRow row;
    row.record_ = TTaskStore::RecordOf(Query);
    return row;
}

QVariant TTaskRow::Value(const QString& Column) const {
    namespace T = AdminSchema::HV_Tasks;
    const TTaskRecord& r = record_;
    // Case-insensitive, so "taskname" and "TASKNAME" both find TaskName.
    const auto is = [&](QLatin1String Name) { return Column.compare(Name, Qt::CaseInsensitive) == 0; };
    if (is(T::IDX)) return r.Idx;
    if (is(T::TaskName)) return r.TaskName;
    if (is(T::ContentType)) return r.ContentType;
    if (is(T::ExecType)) return r.ExecType;
    if (is(T::Details)) return r.Details;
    if (is(T::LocalDB)) return r.LocalDB;
    if (is(T::RemoteDB)) return r.RemoteDB;
    if (is(T::SrcName)) return r.SrcName;
    if (is(T::DestName)) return r.DestName;
    if (is(T::CurrentStatus)) return r.CurrentStatus;
    // An invalid ScheduleDT returns an invalid QVariant, so IsNull("ScheduleDT") is true for it.
    if (is(T::ScheduleDT)) return r.ScheduleDT.isValid() ? QVariant(r.ScheduleDT) : QVariant();
    if (is(T::ExecDirect)) return r.ExecDirect;
    if (is(T::IfDeleteDest)) return r.IfDeleteDest;
    if (is(T::SubIDX)) return r.SubIDX.isNull() ? QVariant() : QVariant(r.SubIDX.toLongLong());
    if (is(T::UpdSrc)) return r.UpdSrc;
    if (is(T::UpdSrcStr)) return r.UpdSrcStr;
    if (is(T::Notes)) return r.Notes;
    if (is(T::OrgIDFld)) return r.OrgIDFld;
    if (is(T::OrgIDOp)) return r.OrgIDOp;
    if (is(T::Override)) return r.Override;
    if (is(T::IfPaused)) return r.IfPaused;
    // Unknown names give an invalid QVariant, which Text reads as empty and Integer as 0.
    return {};
}

QDateTime TTaskRow::ScheduleDT() const { return record_.ScheduleDT.isValid() ? record_.ScheduleDT : ZeroDateTime(); }

QDateTime TTaskRow::ZeroDateTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }
