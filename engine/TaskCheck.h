// "task check": what the next run of a task would meet, found without
// changing anything: both connections, the mapped columns on both sides, the
// statements and the number of source rows.
#pragma once

#include <QString>
#include <QStringList>

class THVCommon;
class TDbConnection;

struct TTaskCheck {
    QStringList Problems;    // each one stops the run or loses rows
    QStringList Statements;  // as the run would send them (values as parameters)
    qint64 RowsToRead = -1;  // -1 when the source could not be read
};

// Raises TDbError when the task cannot be read from the admin database.
TTaskCheck CheckTask(const THVCommon& Common, TDbConnection& Admin, qint64 TaskId);
