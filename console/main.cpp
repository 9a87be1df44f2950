// hvadmin: the admin console. Start-up: one console per user, the data
// module connects to the admin database, the login asks for the application
// password, then the main window.
#include "DesktopOptions.h"
#include "Messages.h"
#include "SingleInstance.h"
#include "Tool.h"
#include "UDM_BM.h"
#include "UHVAdmin.h"
#include "ULogSet.h"
#include "ULogin.h"
#include "ScreenshotFiles.h"
#include "Screenshots.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    const DesktopOptions::TProgram program{
        "hvadmin", "the Halvard admin console",
        "Where the admin database is, the named connections, the tasks and their field\n"
        "mappings, automatic task creation, the run log switches, the console's and the\n"
        "daemon's language, the application password and the sync service.",
        HALVARD_VERSION, TLanguage::HVAdminSection()};
    // DesktopOptions::Answer reads the command line before any QApplication exists. When its
    // result holds a code, main returns that code at once and no window is made.
    if (const auto code = DesktopOptions::Answer(argc, argv, program)) return *code;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HVAdmin"));
    QApplication::setApplicationVersion(QStringLiteral(HALVARD_VERSION));

    // One settings folder feeds both the language file for the already-running message and the
    // data module.
    const QString folder = TTool::SettingsFolder();
    TSingleInstance instance(QStringLiteral("TFrmAdmin"));
    // When RaiseOther reports true, this second start prints the message to stderr, with the
    // English text given beside its key, and ends with exit code 0.
    if (instance.RaiseOther()) {
        const TLanguage language(folder, TLanguage::HVAdminSection());
        QTextStream(stderr) << language.Text(QStringLiteral("msgAlreadyRun"),
                                             QStringLiteral("Halvard Admin Console Already Run."))
                            << Qt::endl;
        return 0;
    }

    TDM_BM dm(folder);
    // DataModuleCreate runs before the login is built, because the login is handed dm.Common().
    dm.DataModuleCreate();
    TFrmLogin login(dm.Common(), folder, TLanguage::HVAdminSection());
    ScreenshotFiles::PassLoginWhenAsked(login);
    // A login that is not accepted also ends with 0, before the main window exists.
    if (login.exec() != QDialog::Accepted) return 0;
    TFrmAdmin admin(dm);
    admin.show();
    Screenshots::TakeWhenAsked(admin, dm);
    return app.exec();
}
