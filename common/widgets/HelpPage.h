// The administrators' help page, shipped beside the programs as Halvard.html
// with its pictures in Halvard-help/.
#pragma once

#include <QString>

class QWidget;

namespace HelpPage {

QString Path(const QString& ProgramFolder);
// Opens the page in the desktop's browser; false when nothing could open it.
bool Open(const QString& ProgramFolder);
// The page in a window of the program (non-modal, deleted when closed),
// titled Caption; null when the page is not there.
QWidget* ShowInWindow(QWidget* Parent, const QString& ProgramFolder, const QString& Caption);
// Whether a desktop session runs whose launcher opens a page.
bool DesktopOpensPages();
// Open where DesktopOpensPages, else (or when Open fails) ShowInWindow;
// false when the page is not there.
bool Show(QWidget* Parent, const QString& ProgramFolder, const QString& Caption);

}  // namespace HelpPage
