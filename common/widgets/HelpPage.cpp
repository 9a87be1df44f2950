#include "HelpPage.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace HelpPage {

QString Path(const QString& ProgramFolder) {
    return QFileInfo(ProgramFolder + QStringLiteral("/Halvard.html")).absoluteFilePath();
}

bool Open(const QString& ProgramFolder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Path(ProgramFolder)));
}

}  // namespace HelpPage
