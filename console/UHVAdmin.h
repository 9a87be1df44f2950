// TFrmAdmin: the console's main window, a frame with the menu that opens
// every other console window and switches the console's and the daemon's
// language.
#pragma once

#include "Language.h"
#include "admin/LanguageChoice.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class TDM_BM;
class TFrmLogSet;
namespace Ui {
class FrmHVAdmin;
}

class TFrmAdmin : public QMainWindow {
    Q_OBJECT

public:
    explicit TFrmAdmin(TDM_BM& DM, QWidget* Parent = nullptr);
    ~TFrmAdmin() override;

    // The log switch window; it lives as long as the main window and is made
    // anew whenever the texts are applied.
    TFrmLogSet* LogSet() const { return logSet_; }

    // Writes the console's (Service false) or the daemon's language; the
    // console's is applied to this window at once.
    void SwitchLanguage(bool Service, LanguageChoice::TItem Item);

private:
    void connectMenu();
    // Caption, font and every menu text; then a new log switch window.
    void applyTexts();

    void openSetDB();
    void openConnections(int RecType);
    void openResetPwd();
    void openTaskAdmin();
    void openSrvcConsole();
    void openAutoTaskDef();
    void showLogSet();
    void openHelp();
    void openAbout();

    TDM_BM& dm_;
    std::unique_ptr<Ui::FrmHVAdmin> ui_;
    // Every menu and item with its design text, the English default of its key.
    TLanguage language_;
    QPointer<TFrmLogSet> logSet_;
};
