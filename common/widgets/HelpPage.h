// The administrators' help page, shipped beside the programs as Halvard.html
// with its pictures in Halvard-help/.
#pragma once

#include <QString>

namespace HelpPage {

QString Path(const QString& ProgramFolder);
// Opens the page in the desktop's browser; false when nothing could open it.
bool Open(const QString& ProgramFolder);

}  // namespace HelpPage
