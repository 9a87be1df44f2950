#include "UResetPwd.h"

#include "Controls.h"
#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/AppPassword.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const TTextKey kNoCaption{};

QLineEdit* passwordBox(QWidget* Parent, const char* Name) { return Controls::TextBox(Parent, Name, "", true); }

QLabel* label(QWidget* Parent, const char* Name, const char* Text) {
    QLabel* l = Controls::Label(Parent, Name, Text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

}  // namespace

TFrmResetPwd::TFrmResetPwd(TDM_BM& DM, QWidget* Parent) : QDialog(Parent), dm_(DM) {
    setObjectName(QStringLiteral("FrmResetPwd"));
    Label1_ = label(this, "Label1", "Old Pwd");
    Label2_ = label(this, "Label2", "New Pwd");
    Label3_ = label(this, "Label3", "ReEnter");
    eU_IniPwd_ = passwordBox(this, "eU_IniPwd");
    eU_NewPwd_ = passwordBox(this, "eU_NewPwd");
    eU_CheckPwd_ = passwordBox(this, "eU_CheckPwd");
    BtnOK_ = Controls::Button(this, "BtnOK", "OK");
    BtnOK_->setDefault(true);
    BtnExit_ = Controls::Button(this, "BtnExit", "Cancel");

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1_, 0, 0);
    grid->addWidget(eU_IniPwd_, 0, 1, 1, 2);
    grid->addWidget(Label2_, 1, 0);
    grid->addWidget(eU_NewPwd_, 1, 1, 1, 2);
    grid->addWidget(Label3_, 2, 0);
    grid->addWidget(eU_CheckPwd_, 2, 1, 1, 2);
    grid->addWidget(BtnOK_, 3, 1);
    grid->addWidget(BtnExit_, 3, 2);
    connect(BtnOK_, &QPushButton::clicked, this, &TFrmResetPwd::BtnOKClick);
    connect(BtnExit_, &QPushButton::clicked, this, &QDialog::reject);

    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmResetPwd"), QStringLiteral("Change Password"))
        .Text(Label1_, QStringLiteral("P_lblOldPwd"), QStringLiteral("Old Pwd"))
        .Text(Label2_, QStringLiteral("P_lblNewPwd"), QStringLiteral("New Pwd"))
        .Text(Label3_, QStringLiteral("P_lblReEnterPwd"), QStringLiteral("ReEnter"))
        .Text(BtnOK_, QStringLiteral("P_BtnOK"), QStringLiteral("OK"))
        .Text(BtnExit_, QStringLiteral("P_BtnExit"), QStringLiteral("Cancel"))
        .Apply();
}

void TFrmResetPwd::BtnOKClick() {
    const auto show = [this](const char* Key, const char* Default, QMessageBox::Icon Icon) {
        Messages::Show(this, language_, {QLatin1String(Key), QLatin1String(Default)}, kNoCaption, Icon);
    };
    const TAppPassword password(dm_.Common());
    const std::optional<qint32> expected = password.ExpectedDigest();
    if (!expected) {
        show("P_Msg001", "Invalid Password in RegTable. Exit.", QMessageBox::Critical);
        reject();
        return;
    }
    if (!TAppPassword::Matches(eU_IniPwd_->text(), *expected)) {
        if (++attempts_ >= TAppPassword::Attempts) {
            show("P_Msg003", "Bad Password 3 times. Exit.", QMessageBox::Critical);
            reject();
            return;
        }
        show("P_Msg002", "You've provided a bad Password. Retry.", QMessageBox::Critical);
        eU_IniPwd_->setFocus();
        return;
    }
    if (eU_NewPwd_->text() != eU_CheckPwd_->text()) {
        show("P_Msg004", "Input Error, [New Pwd]<>[ReEnter]. Retry.", QMessageBox::Critical);
        eU_CheckPwd_->setFocus();
        return;
    }
    try {
        password.Change(eU_NewPwd_->text());
    } catch (const TAdminError& e) {
        // The old password stays; say why instead of "Password Changed."
        Messages::ShowText(this, e.Message(), QString(), QMessageBox::Critical);
        return;
    }
    show("P_Msg005", "Password Changed.", QMessageBox::Information);
    accept();
}
