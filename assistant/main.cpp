// tabwright: the configuration assistant. Start-up: one assistant per user,
// the data module (nothing connected), the login asks for the application
// password, then the main window; connections are made when the user asks.
#include "DesktopOptions.h"
#include "Messages.h"
#include "SingleInstance.h"
#include "Tool.h"
#include "AssistantData.h"
#include "UIniCreator.h"
#include "ULogin.h"
#include "ScreenshotFiles.h"
#include "Screenshots.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    const DesktopOptions::TProgram program{
        "tabwright", "the Halvard task definition assistant",
        "Defines table tasks page by page against the databases' catalogues: connections\n"
        "by admin database records, typed credentials or a server search, the tables,\n"
        "key columns, columns and source rows of a task, and its field list.",
        HALVARD_VERSION, TLanguage::TabwrightSection()};
    // When Answer returns an exit code, the program ends with it before a QApplication is made.
    if (const auto code = DesktopOptions::Answer(argc, argv, program)) return *code;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tabwright"));
    QApplication::setApplicationDisplayName(QStringLiteral("Halvard Tabwright - task definition assistant"));
    QApplication::setApplicationVersion(QStringLiteral(HALVARD_VERSION));

    const QString folder = TTool::SettingsFolder();
    TSingleInstance instance(QStringLiteral("TFrmIniCreator"));
    // RaiseOther being true means another instance under this key already runs; this one shows a
    // warning in the language read from the settings folder, with the given default texts, and
    // exits with 0.
    if (instance.RaiseOther()) {
        const TLanguage language(folder, TLanguage::TabwrightSection());
        Messages::Show(nullptr, language,
                       {QStringLiteral("msgAlreadyRun"), QStringLiteral("Halvard Tabwright Already Run.")},
                       {QStringLiteral("FrmIniCreator"), QStringLiteral("Halvard Tabwright")}, QMessageBox::Warning);
        return 0;
    }

    TAssistantData dm(folder);
    TFrmLogin login(dm.Common(), folder, TLanguage::TabwrightSection(), nullptr, false);
    ScreenshotFiles::PassLoginWhenAsked(login);
    // Refusing or closing the login ends the program with 0 and no main window.
    if (login.exec() != QDialog::Accepted) return 0;
    login.hide();
    TFrmIniCreator window(dm);
    TabwrightScreenshots::TakeWhenAsked(window);
    // The exit code is 0 however the main window closes.
    window.exec();
    return 0;
}
