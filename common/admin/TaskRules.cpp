#include "TaskRules.h"

#include "AdminSchema.h"

namespace TaskRules {

QString ModePairProblem(int IfDeleteDest, const QString& UpdSrc) {
    using namespace AdminSchema;
    // Refill empties the destination at every run; with the copied source rows
    // deleted, the next run would find nothing to put back.
    if (IfDeleteDest == IfDeleteDests::EmptyThenInsert && UpdSrc.startsWith(QString::number(UpdSrcs::Delete)))
        return QStringLiteral("a destination that is refilled (emptied at every run) cannot go with source rows "
                              "that are deleted once copied: the next run would leave the destination empty");
    return {};
}

} // namespace TaskRules
