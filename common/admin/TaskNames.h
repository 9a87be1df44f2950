// Task names: a task is found by its name (halvard task show NAME), so two
// tasks may not share one.
#pragma once

#include <QString>

class TDbConnection;

namespace TaskNames {

// The IDX of another task (not ExceptIdx) named Name, or 0. Raises TDbError.
qint64 OtherTaskNamed(TDbConnection& Admin, const QString& Name, qint64 ExceptIdx);

} // namespace TaskNames
