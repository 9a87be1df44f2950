// TFrmLogin: the application password window of the desktop programs. Three
// wrong passwords, or a stored digest that is not a number, end the program
// (the dialog is rejected); the right one accepts it.
#pragma once

#include "Language.h"

#include <QDialog>

#include <memory>

class THVCommon;
namespace Ui {
class FrmLogin;
}

class TFrmLogin : public QDialog {
    Q_OBJECT

public:
    // Section: the program's section of the language file; SettingsFolder
    // holds "Halvard.ini" and LANGRES. WriteTemplate: a missing settings
    // file is written first (the console does; the assistant never writes it).
    TFrmLogin(const THVCommon& Common, const QString& SettingsFolder, const QString& Section,
              QWidget* Parent = nullptr, bool WriteTemplate = true);
    ~TFrmLogin() override;

    int FailedAttempts() const { return attempts_; }

private slots:
    void BtnOKClick();

private:
    void applyTexts();

    const THVCommon& common_;
    TLanguage language_;
    int attempts_ = 0;

    std::unique_ptr<Ui::FrmLogin> ui_;
};
