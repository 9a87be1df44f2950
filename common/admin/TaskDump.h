// Task dump files: every task of HV_Tasks (or those named) and its field rows
// as two SQL scripts, "HV_Tasks.data.sql" and "HV_Flds.data.sql", from which
// the task tables of another admin database are filled again. Values are
// quoted literals with their quotes doubled; field rows name their task by
// its place in the dump. A task is the store's own record with its field
// rows (TTaskWithFields).
//
// Loading never runs the file's text as SQL: the statements are read as data
// (only the three statement forms the dump writes are accepted) and written
// with bound values, in one transaction, each task getting its own new number
// and its field rows pointed at it.
#pragma once

#include "TaskStore.h"

#include <QList>
#include <QString>
#include <QStringList>

class TDbConnection;

class TTaskDump {
public:
    static const QString TasksFile;  // "HV_Tasks.data.sql"
    static const QString FieldsFile; // "HV_Flds.data.sql"

    explicit TTaskDump(TDbConnection& Admin) : admin_(Admin) {}

    // Every task in number order, or the tasks named (in the order given);
    // raises TAdminError for a name that names no task.
    QList<TTaskWithFields> Read(const QStringList& Names = {}) const;

    // The two files' texts, lines ended by CR LF.
    static QString TasksText(const QList<TTaskWithFields>& Tasks);
    static QString FieldsText(const QList<TTaskWithFields>& Tasks);
    // Writes one file, replacing it; raises TAdminError when it cannot.
    static void WriteFile(const QString& Path, const QString& Text);

    // The tasks of dump text (a tasks file, a fields file after it, or both
    // joined). Raises TAdminError naming the line of the first fault.
    static QList<TTaskWithFields> Parse(const QString& Text);

    enum class OnExisting { Refuse, Replace };
    // Inserts the tasks with their field rows in one transaction and returns
    // their new numbers in order. A name that a task of the database has
    // already is refused (nothing is written) or, with Replace, that task
    // and its field rows are deleted first, in the same transaction.
    QList<qint64> Load(const QList<TTaskWithFields>& Tasks, OnExisting Existing = OnExisting::Refuse) const;

private:
    TDbConnection& admin_;
};
