/*
 * Runs the console's main window: a menu bar whose items open modal dialogs that share the data
 * module, plus one modeless log-switch window. The constructor wires the menu, opens the console
 * language and applies the texts; applyTexts also builds the log-switch window. The language items
 * write the chosen language through LanguageChoice; a console choice reopens the language and
 * reapplies every text at once.
 */
#include "UHVAdmin.h"

#include "UAutoTaskDef.h"
#include "UDM_BM.h"
#include "ULogSet.h"
#include "UResetPwd.h"
#include "USetDB.h"
#include "USetRemoteDB.h"
#include "USrvcConsole.h"
#include "UTaskAdmin.h"
#include "HelpPage.h"
#include "Messages.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "ui_UHVAdmin.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>

namespace {

// The menus and items in the order their texts are applied; the key is "M_"
// and the control's name.
const TTextKey kMenuItems[] = {
    {QStringLiteral("M_mnu1"), QStringLiteral("Essential Control")},
    {QStringLiteral("M_mnu12"), QStringLiteral("Admin DB Config")},
    {QStringLiteral("M_mnu13"), QStringLiteral("LogSet Control")},
    {QStringLiteral("M_mnu15"), QStringLiteral("Change Password")},
    {QStringLiteral("M_mnu19"), QStringLiteral("Console Language")},
    {QStringLiteral("M_mnu41"), QStringLiteral("Simplified Chinese")},
    {QStringLiteral("M_mnu42"), QStringLiteral("Traditional Chinese")},
    {QStringLiteral("M_mnu43"), QStringLiteral("English")},
    {QStringLiteral("M_mnu44"), QStringLiteral("User Define")},
    {QStringLiteral("M_mnu18"), QStringLiteral("E&xit")},
    {QStringLiteral("M_mnu2"), QStringLiteral("Tasks Admin")},
    {QStringLiteral("M_mnu21"), QStringLiteral("Local DB Config")},
    {QStringLiteral("M_mnu22"), QStringLiteral("Remote DB Config")},
    {QStringLiteral("M_mnu23"), QStringLiteral("Tasks Admin")},
    {QStringLiteral("M_mnu24"), QStringLiteral("Auto Task Creating")},
    {QStringLiteral("M_mnu25"), QStringLiteral("Service Control")},
    {QStringLiteral("M_mnu26"), QStringLiteral("Service Language")},
    {QStringLiteral("M_mnu51"), QStringLiteral("Simplified Chinese")},
    {QStringLiteral("M_mnu52"), QStringLiteral("Traditional Chinese")},
    {QStringLiteral("M_mnu53"), QStringLiteral("English")},
    {QStringLiteral("M_mnu54"), QStringLiteral("User Define")},
    {QStringLiteral("M_mnu3"), QStringLiteral("Others")},
    {QStringLiteral("M_mnu31"), QStringLiteral("Help")},
    {QStringLiteral("M_mnu32"), QStringLiteral("About")}};

}  // namespace

// connectMenu runs before applyTexts, and applyTexts creates logSet_, so LogSet() is non-null once
// construction ends.
TFrmAdmin::TFrmAdmin(TDM_BM& DM, QWidget* Parent)
    : QMainWindow(Parent), dm_(DM), ui_(std::make_unique<Ui::FrmHVAdmin>()) {
    ui_->setupUi(this);
    // Menus keep the desktop's font; the window's font is for its dialogs' look.
    menuBar()->setFont(QApplication::font(menuBar()));
    connectMenu();
    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
}

// A deleted child leaves its parent's children, so the window's own cleanup does not reach the log
// window again.
TFrmAdmin::~TFrmAdmin() { delete logSet_; }

void TFrmAdmin::connectMenu() {
    using LanguageChoice::TItem;
    // A top-level menu opens with its shortcut; a submenu pops up.
    const auto openWith = [this](QMenu* Menu, const char* Shortcut, bool TopLevel) {
        // The opener belongs to the menu, but it is added to the window so its shortcut works
        // anywhere in the window.
        QAction* opener = new QAction(Menu);
        opener->setShortcut(QKeySequence(QLatin1String(Shortcut)));
        addAction(opener);
        connect(opener, &QAction::triggered, this, [this, Menu, TopLevel] {
            if (TopLevel)
                menuBar()->setActiveAction(Menu->menuAction());
            else
                Menu->popup(mapToGlobal(rect().center()));
        });
    };
    // Ctrl+F1 to Ctrl+F3 open the three top menus; Ctrl+F4 and Ctrl+F5 pop up the two language
    // submenus.
    openWith(ui_->mnu1, "Ctrl+F1", true);
    openWith(ui_->mnu2, "Ctrl+F2", true);
    openWith(ui_->mnu3, "Ctrl+F3", true);
    openWith(ui_->mnu19, "Ctrl+F4", false);
    openWith(ui_->mnu26, "Ctrl+F5", false);

    connect(ui_->mnu12, &QAction::triggered, this, &TFrmAdmin::openSetDB);
    connect(ui_->mnu13, &QAction::triggered, this, &TFrmAdmin::showLogSet);
    connect(ui_->mnu15, &QAction::triggered, this, &TFrmAdmin::openResetPwd);
    connect(ui_->mnu18, &QAction::triggered, this, &QWidget::close);
    // The dialog gets record type 0 from one item and 1 from the other.
    connect(ui_->mnu21, &QAction::triggered, this, [this] { openConnections(0); });
    connect(ui_->mnu22, &QAction::triggered, this, [this] { openConnections(1); });
    connect(ui_->mnu23, &QAction::triggered, this, &TFrmAdmin::openTaskAdmin);
    connect(ui_->mnu24, &QAction::triggered, this, &TFrmAdmin::openAutoTaskDef);
    connect(ui_->mnu25, &QAction::triggered, this, &TFrmAdmin::openSrvcConsole);
    connect(ui_->mnu31, &QAction::triggered, this, &TFrmAdmin::openHelp);
    connect(ui_->mnu32, &QAction::triggered, this, &TFrmAdmin::openAbout);
    const QList<QAction*> console = {ui_->mnu41, ui_->mnu42, ui_->mnu43, ui_->mnu44};
    const QList<QAction*> service = {ui_->mnu51, ui_->mnu52, ui_->mnu53, ui_->mnu54};
    // Item i of each four-item list switches to TItem(i + 1), so the first item maps to 1.
    for (int i = 0; i < 4; ++i) {
        connect(console[i], &QAction::triggered, this, [this, i] { SwitchLanguage(false, TItem(i + 1)); });
        connect(service[i], &QAction::triggered, this, [this, i] { SwitchLanguage(true, TItem(i + 1)); });
    }
}

// Changing the language recreates the log-switch window; it is shown again only if it was visible.
void TFrmAdmin::applyTexts() {
    TWindowTexts texts(language_);
    texts.Window(this, QStringLiteral("FrmHVAdmin"), QStringLiteral("Halvard Admin Console"));
    for (const TTextKey& item : kMenuItems)
        if (QObject* control = findChild<QObject*>(item.Key.mid(2))) texts.Text(control, item.Key, item.Default);
    texts.Apply();
    const bool visible = logSet_ && logSet_->isVisible();
    delete logSet_;
    logSet_ = new TFrmLogSet(dm_, this);
    if (visible) logSet_->show();
}

// A TAdminError leaves the stored setting and this window unchanged.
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

// Each dialog lives on the stack for one exec(), so every opening starts fresh and sees the
// current connection.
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

void TFrmAdmin::openTaskAdmin() {
    TFrmTaskAdmin dialog(dm_, this);
    dialog.exec();
}

void TFrmAdmin::openSrvcConsole() {
    TFrmSrvcConsole dialog(dm_, this);
    dialog.exec();
}

void TFrmAdmin::openAutoTaskDef() {
    TfrmAutoTaskDef dialog(dm_, this);
    dialog.exec();
}

// The window is modeless: showing it again only raises and activates the existing one.
void TFrmAdmin::showLogSet() {
    logSet_->show();
    logSet_->raise();
    logSet_->activateWindow();
}

// Show returns false when the page cannot be shown; the warning then fills %s with the page's
// path.
void TFrmAdmin::openHelp() {
    if (HelpPage::Show(this, dm_.SettingsFolder(), language_.Text(QStringLiteral("M_mnu31"), QStringLiteral("Help"))))
        return;
    Messages::Show(this, language_,
                   {QStringLiteral("M_Msg011"), QStringLiteral("The help page %s is missing; reinstall the program.")},
                   {QStringLiteral("M_mnu31"), QStringLiteral("Help")}, QMessageBox::Warning, QMessageBox::Ok,
                   QMessageBox::NoButton, {HelpPage::Path(dm_.SettingsFolder())});
}

// The text is the window title, which applyTexts has already translated, followed by the
// application version.
void TFrmAdmin::openAbout() {
    QMessageBox::about(this, language_.Text(QStringLiteral("M_mnu32"), QStringLiteral("About")),
                       QStringLiteral("%1 %2").arg(windowTitle(), QApplication::applicationVersion()));
}
