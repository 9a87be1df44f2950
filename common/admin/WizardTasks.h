// The task writes of the assistant's wizard: field rows staged under task
// number 0 until a save attaches them, and the save of the task itself.
// One shared staged set per admin database, as the wizards expect.
#pragma once

#include "TaskStore.h"

#include <QList>
#include <QStringList>

class TDbConnection;

class TWizardTasks {
public:
    explicit TWizardTasks(TDbConnection& Admin) : admin_(Admin) {}

    // The task number of staged rows.
    static constexpr qint64 StagedTask = 0;

    // Replaces the staged rows by Rows in one transaction. Raises TDbError.
    void Stage(const QList<TFieldRow>& Rows) const;
    QList<TFieldRow> Staged() const;

    // The column a write-back marks copied rows in, proposed among a
    // table's Columns: its tracking flag column (HVFlag_...), else none,
    // never a column that may be a key.
    static QString DefaultFlagColumn(const QStringList& Columns);

    // Inserts the task (Idx below 1) or updates it, then replaces its field
    // rows by the staged ones, all in one transaction: on failure nothing is
    // written and the staged rows stay. A new task's number is its own row's.
    // An update keeps the columns the wizard does not edit (organisation
    // filter, override, pause). Returns the task's number; raises TDbError,
    // or TAdminError when the task to update is gone or the name is taken.
    qint64 Save(const TTaskRecord& Task) const;

private:
    TDbConnection& admin_;
};
