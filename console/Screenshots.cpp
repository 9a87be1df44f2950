/*
 * Takes the console's documentation pictures in one timed pass: half a second after TakeWhenAsked,
 * the first menu is opened and shot with the main window, then each window is built on the stack,
 * shown, saved and hidden in turn, and the application quits at the end. dialog() shoots a window
 * at its own size; filling() first stretches it over the screen's available area and waits longer
 * for painting.
 */
#include "Screenshots.h"

#include "ScreenshotFiles.h"
#include "UAutoTaskDef.h"
#include "UDM_BM.h"
#include "UHVAdmin.h"
#include "ULogSet.h"
#include "ULogView.h"
#include "UResetPwd.h"
#include "USetDB.h"
#include "USetRemoteDB.h"
#include "USrvcConsole.h"
#include "UTaskAdmin.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace ScreenshotFiles;

void dialog(QWidget& Window, const QString& Name) {
    Window.show();
    Wait(400);
    Save(Window, Window.frameGeometry(), Name);
    Window.hide();
}

// A window an operator keeps open beside the work fills the screen.
void filling(QWidget& Window, const QString& Name) {
    Window.show();
    Window.setGeometry(Window.screen()->availableGeometry());
    Wait(600);
    Save(Window, Window.frameGeometry(), Name);
    Window.hide();
}

}  // namespace

namespace Screenshots {

void TakeWhenAsked(TFrmAdmin& Admin, TDM_BM& DM) {
    if (Folder().isEmpty()) return;
    QTimer::singleShot(500, &Admin, [&Admin, &DM] {
        QDir().mkpath(Folder());
        QMenu* mnu1 = Admin.findChild<QMenu*>(QStringLiteral("mnu1"));
        // Activating the menu's action in the menu bar drops the menu open; the saved area is
        // united with the menu's geometry so the part hanging below the frame is in the picture.
        Admin.menuBar()->setActiveAction(mnu1->menuAction());
        Wait(400);
        Save(Admin, Admin.frameGeometry().united(mnu1->geometry()), QStringLiteral("hvadmin-main.png"));
        mnu1->close();
        TfrmSetDB setDB(DM, &Admin);
        dialog(setDB, QStringLiteral("hvadmin-setdb.png"));
        TFrmSetRemoteDB connections(DM, 0, &Admin);
        dialog(connections, QStringLiteral("hvadmin-connections.png"));
        // The log settings window comes from Admin instead of being built here like the others.
        dialog(*Admin.LogSet(), QStringLiteral("hvadmin-logset.png"));
        TFrmResetPwd password(DM, &Admin);
        dialog(password, QStringLiteral("hvadmin-password.png"));
        TFrmTaskAdmin tasks(DM, &Admin);
        filling(tasks, QStringLiteral("hvadmin-tasks.png"));
        TFrmRunLog runLog(DM, &Admin);
        filling(runLog, QStringLiteral("hvadmin-runlog.png"));
        TfrmAutoTaskDef autoTasks(DM, &Admin);
        dialog(autoTasks, QStringLiteral("hvadmin-autotask.png"));
        TFrmSrvcConsole service(DM, &Admin);
        dialog(service, QStringLiteral("hvadmin-service.png"));
        QApplication::quit();
    });
}

}  // namespace Screenshots
