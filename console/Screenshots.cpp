#include "Screenshots.h"

#include "ShownTexts.h"
#include "UAutoTaskDef.h"
#include "UDM_BM.h"
#include "UHVAdmin.h"
#include "ULogSet.h"
#include "UResetPwd.h"
#include "USetDB.h"
#include "USetRemoteDB.h"
#include "USrvcConsole.h"
#include "UTaskAdmin.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

QString folder() { return qEnvironmentVariable("HALVARD_SCREENSHOTS"); }

void wait(int Ms) {
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What is on the screen over Area (menus included); the widget alone where
// the platform has no screen to read.
QPixmap picture(QWidget& Window, const QRect& Area) {
    const QPixmap shot = Window.screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
    return shot.isNull() ? Window.grab() : shot;
}

void save(const QPixmap& Picture, const QString& Name) {
    Picture.save(QDir(folder()).filePath(Name));
}

void dialog(QWidget& Window, const QString& Name) {
    Window.show();
    wait(400);
    save(picture(Window, Window.frameGeometry()), Name);
    ShownTexts::Record(Window, Name);
    Window.hide();
}

}  // namespace

namespace Screenshots {

void PassLoginWhenAsked(QDialog& Login) {
    if (folder().isEmpty()) return;
    QTimer::singleShot(300, &Login, [&Login] {
        if (auto* ok = Login.findChild<QPushButton*>(QStringLiteral("BtnOK"))) ok->click();
    });
}

void TakeWhenAsked(TFrmAdmin& Admin, TDM_BM& DM) {
    if (folder().isEmpty()) return;
    QTimer::singleShot(500, &Admin, [&Admin, &DM] {
        QDir().mkpath(folder());
        QMenu* mnu1 = Admin.findChild<QMenu*>(QStringLiteral("mnu1"));
        Admin.menuBar()->setActiveAction(mnu1->menuAction());
        wait(400);
        save(picture(Admin, Admin.frameGeometry().united(mnu1->geometry())), QStringLiteral("hvadmin-main.png"));
        ShownTexts::Record(Admin, QStringLiteral("hvadmin-main.png"));
        mnu1->close();
        TfrmSetDB setDB(DM, &Admin);
        dialog(setDB, QStringLiteral("hvadmin-setdb.png"));
        TFrmSetRemoteDB connections(DM, 0, &Admin);
        dialog(connections, QStringLiteral("hvadmin-connections.png"));
        dialog(*Admin.LogSet(), QStringLiteral("hvadmin-logset.png"));
        TFrmResetPwd password(DM, &Admin);
        dialog(password, QStringLiteral("hvadmin-password.png"));
        TFrmTaskAdmin tasks(DM, &Admin);
        dialog(tasks, QStringLiteral("hvadmin-tasks.png"));
        TfrmAutoTaskDef autoTasks(DM, &Admin);
        dialog(autoTasks, QStringLiteral("hvadmin-autotask.png"));
        TFrmSrvcConsole service(DM, &Admin);
        dialog(service, QStringLiteral("hvadmin-service.png"));
        QApplication::quit();
    });
}

}  // namespace Screenshots
