// Folder and file tasks.
#include "UFerrowind.h"

void TVelmoorFerrowind::RunFolderTask(const QString& Source, const QString& Dest, bool Override) {
    Q_UNUSED(Override);
    Log("msg055", {Source, Dest});
}

void TVelmoorFerrowind::RunFileTask(const QString& Source, const QString& Dest) { Log("msg058", {Source, Dest}); }
