// Writing a new task with its field rows: one transaction, values bound, and
// the new task's number taken from the inserted row itself, so that tasks
// written side by side (or of the same name) never get each other's number.
// Every task goes through TTaskStore and so meets the one task rule.
#pragma once

#include "TaskStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TDbConnection;
class TDbQuery;

struct TWrittenTask {
    qint64 Idx = -1;
    bool Replaced = false; // a stored task of the same name was replaced
};

class TTaskRecords {
public:
    explicit TTaskRecords(TDbConnection& Admin) : admin_(Admin) {}

    // Writes the tasks and their field rows in one transaction under the
    // rule that task names are unique: a stored task of the same name is
    // replaced in place (it keeps its IDX and its pause; its values and field
    // rows are the new ones), any other is inserted. Raises as Insert does;
    // nothing is then written.
    QList<TWrittenTask> Write(const QList<TTaskWithFields>& Tasks) const;

    // Inserts the tasks (whatever their names) and their field rows in one transaction and returns
    // the tasks' IDX in order. Raises TaskValidation::TTaskRefused for a task
    // the rule refuses, TAdminError for field rows it refuses or when the
    // database cannot tell a new number, TDbError when a statement fails;
    // nothing is then written.
    QList<qint64> Insert(const QList<TTaskWithFields>& Tasks) const;

    // Runs the INSERT INTO HV_Tasks statement Sql with the values Bind sets
    // and returns the new row's own IDX (never the highest number, which a
    // task written beside it could have). Raises TDbError, or TAdminError
    // when the database cannot tell.
    static qint64 InsertTaskRow(TDbConnection& Admin, const QStringList& Sql,
                                const std::function<void(TDbQuery&)>& Bind);

private:
    qint64 insertTask(const TTaskWithFields& Task) const;
    qint64 replaceTask(qint64 Idx, const TTaskWithFields& Task) const;
    void insertFields(qint64 Idx, const TTaskWithFields& Task) const;

    TDbConnection& admin_;
};
