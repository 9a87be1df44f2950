// The rules a table task must meet, shared by halvard, the console and the
// daemon, so that all three refuse the same tasks with the same words.
#pragma once

#include <QString>

namespace TaskRules {

// Why the destination mode IfDeleteDest cannot go with the source
// write-back UpdSrc (as its decimal text, judged by the first character as
// the daemon does); empty when the pair is sound.
QString ModePairProblem(int IfDeleteDest, const QString& UpdSrc);

} // namespace TaskRules
