#include "UHVAdmin.h"

#include "UDM_BM.h"
#include "ULogSet.h"
#include "UResetPwd.h"
#include "USetDB.h"
#include "USetRemoteDB.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

namespace {

// Every menu entry: object name, key and English default, in menu order.
struct TMenuText {
    const char* Name;
    const char* Default;
};

const TMenuText kMenuTexts[] = {
    {"mnu1", "Essential Control"},    {"mnu12", "Admin DB Config"},     {"mnu13", "LogSet Control"},
    {"mnu15", "Change Password"},     {"mnu19", "Console Language"},    {"mnu41", "Simplified Chinese"},
    {"mnu42", "Traditional Chinese"}, {"mnu43", "English"},             {"mnu44", "User Define"},
    {"mnu18", "E&xit"},               {"mnu2", "Tasks Admin"},          {"mnu21", "Local DB Config"},
    {"mnu22", "Remote DB Config"},    {"mnu23", "Tasks Admin"},         {"mnu24", "Auto Task Creating"},
    {"mnu25", "Service Control"},     {"mnu26", "Service Language"},    {"mnu51", "Simplified Chinese"},
    {"mnu52", "Traditional Chinese"}, {"mnu53", "English"},             {"mnu54", "User Define"},
    {"mnu3", "Others"},               {"mnu31", "Help"},                {"mnu32", "About"},
};

QString defaultText(const char* Name) {
    for (const TMenuText& t : kMenuTexts)
        if (qstrcmp(t.Name, Name) == 0) return QString::fromLatin1(t.Default);
    return {};
}

}  // namespace

TFrmAdmin::TFrmAdmin(TDM_BM& DM, QWidget* Parent) : QMainWindow(Parent), dm_(DM) {
    setObjectName(QStringLiteral("FrmHVAdmin"));
    resize(640, 360);
    // Menus keep the desktop's font; the window's font is for its dialogs' look.
    menuBar()->setFont(QApplication::font(menuBar()));
    buildMenu();
    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
}

TFrmAdmin::~TFrmAdmin() { delete logSet_; }

QMenu* TFrmAdmin::addMenu(QMenu* Parent, const char* Name) {
    QMenu* menu = Parent ? Parent->addMenu(defaultText(Name)) : menuBar()->addMenu(defaultText(Name));
    menu->setObjectName(QLatin1String(Name));
    menu->menuAction()->setObjectName(QLatin1String(Name) + QStringLiteral("Action"));
    return menu;
}

QAction* TFrmAdmin::addItem(QMenu* Menu, const char* Name, const QKeySequence& Shortcut) {
    QAction* action = Menu->addAction(defaultText(Name));
    action->setObjectName(QLatin1String(Name));
    action->setShortcut(Shortcut);
    return action;
}

void TFrmAdmin::buildMenu() {
    using LanguageChoice::TItem;
    const auto key = [](const char* Text) { return QKeySequence(QLatin1String(Text)); };
    // A top-level menu opens with its shortcut; a submenu pops up.
    const auto openWith = [this, key](QMenu* Menu, const char* Shortcut, bool TopLevel) {
        QAction* opener = new QAction(Menu);
        opener->setShortcut(key(Shortcut));
        addAction(opener);
        connect(opener, &QAction::triggered, this, [this, Menu, TopLevel] {
            if (TopLevel)
                menuBar()->setActiveAction(Menu->menuAction());
            else
                Menu->popup(mapToGlobal(rect().center()));
        });
    };

    QMenu* mnu1 = addMenu(nullptr, "mnu1");
    openWith(mnu1, "Ctrl+F1", true);
    connect(addItem(mnu1, "mnu12", key("Shift+F2")), &QAction::triggered, this, &TFrmAdmin::openSetDB);
    connect(addItem(mnu1, "mnu13", key("Shift+F3")), &QAction::triggered, this, &TFrmAdmin::showLogSet);
    mnu1->addSeparator();
    connect(addItem(mnu1, "mnu15", key("Shift+F4")), &QAction::triggered, this, &TFrmAdmin::openResetPwd);
    mnu1->addSeparator();
    QMenu* mnu19 = addMenu(mnu1, "mnu19");
    openWith(mnu19, "Ctrl+F4", false);
    const char* const console[] = {"mnu41", "mnu42", "mnu43", "mnu44"};
    const char* const consoleKeys[] = {"Ctrl+Shift+F1", "Ctrl+Shift+F2", "Ctrl+Shift+F3", "Ctrl+Shift+F4"};
    for (int i = 0; i < 4; ++i)
        connect(addItem(mnu19, console[i], key(consoleKeys[i])), &QAction::triggered, this,
                [this, i] { SwitchLanguage(false, TItem(i + 1)); });
    mnu1->addSeparator();
    connect(addItem(mnu1, "mnu18", key("Ctrl+X")), &QAction::triggered, this, &QWidget::close);

    QMenu* mnu2 = addMenu(nullptr, "mnu2");
    openWith(mnu2, "Ctrl+F2", true);
    connect(addItem(mnu2, "mnu21", key("F2")), &QAction::triggered, this, [this] { openConnections(0); });
    connect(addItem(mnu2, "mnu22", key("F3")), &QAction::triggered, this, [this] { openConnections(1); });
    // Task administration, automatic task creation and service control
    // come with their own windows; until then their items are disabled.
    addItem(mnu2, "mnu23", key("F4"))->setEnabled(false);
    mnu2->addSeparator();
    addItem(mnu2, "mnu24", key("F5"))->setEnabled(false);
    mnu2->addSeparator();
    addItem(mnu2, "mnu25", key("F6"))->setEnabled(false);
    QMenu* mnu26 = addMenu(mnu2, "mnu26");
    openWith(mnu26, "Ctrl+F5", false);
    const char* const service[] = {"mnu51", "mnu52", "mnu53", "mnu54"};
    const char* const serviceKeys[] = {"Ctrl+Shift+F5", "Ctrl+Shift+F6", "Ctrl+Shift+F7", "Ctrl+Shift+F8"};
    for (int i = 0; i < 4; ++i)
        connect(addItem(mnu26, service[i], key(serviceKeys[i])), &QAction::triggered, this,
                [this, i] { SwitchLanguage(true, TItem(i + 1)); });

    QMenu* mnu3 = addMenu(nullptr, "mnu3");
    openWith(mnu3, "Ctrl+F3", true);
    connect(addItem(mnu3, "mnu31", key("F1")), &QAction::triggered, this, &TFrmAdmin::openHelp);
    connect(addItem(mnu3, "mnu32", key("Ctrl+A")), &QAction::triggered, this, &TFrmAdmin::openAbout);
}

void TFrmAdmin::applyTexts() {
    TWindowTexts texts(language_);
    texts.Window(this, QStringLiteral("FrmHVAdmin"), QStringLiteral("Halvard Admin Console"));
    for (const TMenuText& t : kMenuTexts) {
        QObject* control = findChild<QMenu*>(QLatin1String(t.Name));
        if (!control) control = findChild<QAction*>(QLatin1String(t.Name));
        texts.Text(control, QStringLiteral("M_") + QLatin1String(t.Name), QLatin1String(t.Default));
    }
    texts.Apply();
    const bool visible = logSet_ && logSet_->isVisible();
    delete logSet_;
    logSet_ = new TFrmLogSet(dm_, this);
    if (visible) logSet_->show();
}

void TFrmAdmin::SwitchLanguage(bool Service, LanguageChoice::TItem Item) {
    try {
        LanguageChoice::Switch(dm_.SettingsFolder(),
                               Service ? TLanguage::HalvardSrvcSection() : TLanguage::HVAdminSection(), Item);
    } catch (const TAdminError&) {
        return;  // the menu keeps its language
    }
    if (Service) return;  // the daemon reads it at its next start
    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
}

void TFrmAdmin::openSetDB() {
    TfrmSetDB dialog(dm_, this);
    dialog.exec();
}

void TFrmAdmin::openConnections(int RecType) {
    TFrmSetRemoteDB dialog(dm_, RecType, this);
    dialog.exec();
}

void TFrmAdmin::openResetPwd() {
    TFrmResetPwd dialog(dm_, this);
    dialog.exec();
}

void TFrmAdmin::showLogSet() {
    logSet_->show();
    logSet_->raise();
    logSet_->activateWindow();
}

void TFrmAdmin::openHelp() {
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFileInfo(dm_.SettingsFolder() + QStringLiteral("/Halvard.html")).absoluteFilePath()));
}

void TFrmAdmin::openAbout() {
    QMessageBox::about(this, language_.Text(QStringLiteral("M_mnu32"), QStringLiteral("About")),
                       QStringLiteral("%1 %2").arg(windowTitle(), QApplication::applicationVersion()));
}
