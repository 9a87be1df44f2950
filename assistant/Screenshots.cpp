#include "Screenshots.h"

#include "RadioGroup.h"
#include "ShownTexts.h"
#include "UIniCreator.h"

#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

namespace {

QString folder() { return qEnvironmentVariable("HALVARD_SCREENSHOTS"); }

void wait(int Ms) {
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void press(QWidget& Window, const char* Name) {
    if (auto* b = Window.findChild<QPushButton*>(QLatin1String(Name))) b->click();
    wait(200);
}

void save(QWidget& Window, const QString& Name) {
    wait(300);
    const QRect area = Window.frameGeometry();
    QPixmap shot = Window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.isNull()) shot = Window.grab();
    shot.save(QDir(folder()).filePath(Name));
    ShownTexts::Record(Window, Name);
}

}  // namespace

namespace TabwrightScreenshots {

void PassLoginWhenAsked(QDialog& Login) {
    if (folder().isEmpty()) return;
    QTimer::singleShot(300, &Login, [&Login] {
        if (auto* ok = Login.findChild<QPushButton*>(QStringLiteral("BtnOK"))) ok->click();
    });
}

void TakeWhenAsked(TFrmIniCreator& Window) {
    if (folder().isEmpty()) return;
    QTimer::singleShot(500, &Window, [&Window] {
        QDir().mkpath(folder());
        auto* pages = Window.findChild<QTabWidget*>(QStringLiteral("PC_Top"));
        press(Window, "Btn_ByAdminDB");
        press(Window, "BtnNewTask");
        Window.findChild<QLineEdit*>(QStringLiteral("EdtTaskName"))->setText(QStringLiteral("shop orders"));
        Window.findChild<QLineEdit*>(QStringLiteral("EdtDetails"))->setText(QStringLiteral("10"));
        // The columns of the first table, its first column the key, all copied.
        press(Window, "BtnSelectTab");
        if (auto* keys = Window.findChild<QTreeWidget*>(QStringLiteral("lsvIndexes")); keys && keys->topLevelItemCount())
            keys->topLevelItem(0)->setCheckState(0, Qt::Checked);
        press(Window, "BtnFieldSelectAll");
        const char* const names[] = {"basic", "databases", "table", "keys", "columns", "source-rows", "fields"};
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            if (i == 6) {
                press(Window, "BtnGenerate");
                press(Window, "BtnSave2DB");
            }
            save(Window, QStringLiteral("tabwright-%1.png").arg(QLatin1String(names[i])));
        }
        // The workbench with the scripts of a delete copy of the table.
        pages->setCurrentIndex(2);
        for (auto [group, item] : {std::pair{"RG_AssDB", 0}, std::pair{"RGATabUse4", 1}})
            if (auto* g = Window.findChild<TRadioGroup*>(QLatin1String(group))) g->Item(item)->click();
        press(Window, "BtnGenSQL1");
        save(Window, QStringLiteral("tabwright-workbench.png"));
        Window.accept();
    });
}

}  // namespace TabwrightScreenshots
