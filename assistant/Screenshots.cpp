/*
 * Drives the assistant's window through its pages, finding controls by object name, and saves a
 * picture of each page when a screenshot folder is set. Half a second after the call, it presses
 * the admin connect and new task buttons and selects a table with its first column as key. It then
 * visits every tab, generating and saving fields on the seventh. Last it presses BtnGenSQL1 on the
 * third tab before closing the window. Each press waits briefly so the window can react.
 */
#include "Screenshots.h"

#include "RadioGroup.h"
#include "ScreenshotFiles.h"
#include "UIniCreator.h"

#include <QDir>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace {

using namespace ScreenshotFiles;

void press(QWidget& Window, const char* Name) {
    if (auto* b = Window.findChild<QPushButton*>(QLatin1String(Name))) b->click();
    Wait(200);
}

void save(QWidget& Window, const QString& Name) {
    Wait(300);
    Save(Window, Window.frameGeometry(), Name);
}

}  // namespace

namespace TabwrightScreenshots {

void TakeWhenAsked(TFrmIniCreator& Window) {
    if (Folder().isEmpty()) return;
    QTimer::singleShot(500, &Window, [&Window] {
        QDir().mkpath(Folder());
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
        // names needs an entry for each tab of PC_Top, in tab order.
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
