#include "HelpPage.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace HelpPage {

QString Path(const QString& ProgramFolder) {
    return QFileInfo(ProgramFolder + QStringLiteral("/Halvard.html")).absoluteFilePath();
}

bool Open(const QString& ProgramFolder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Path(ProgramFolder)));
}

QWidget* ShowInWindow(QWidget* Parent, const QString& ProgramFolder, const QString& Caption) {
    const QString page = Path(ProgramFolder);
    if (!QFileInfo(page).isFile()) return nullptr;
    auto* window = new QDialog(Parent, Qt::Window);
    window->setObjectName(QStringLiteral("FrmHelp"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(Caption);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links to other pages and sites go to the desktop, where there is one.
    browser->setOpenExternalLinks(true);
    browser->setSource(QUrl::fromLocalFile(page));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    window->resize(860, 640);
    window->show();
    return window;
}

bool DesktopOpensPages() {
    // The launcher is started and not waited for: where no desktop session
    // runs, it fails after the fact with a line on stderr and nothing opens.
    return QGuiApplication::platformName() != QLatin1String("offscreen") &&
           (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP") || !qEnvironmentVariableIsEmpty("DESKTOP_SESSION"));
}

bool Show(QWidget* Parent, const QString& ProgramFolder, const QString& Caption) {
    if (!QFileInfo(Path(ProgramFolder)).isFile()) return false;
    if (DesktopOpensPages() && Open(ProgramFolder)) return true;
    return ShowInWindow(Parent, ProgramFolder, Caption) != nullptr;
}

}  // namespace HelpPage
