#include "ULogin.h"

#include "Messages.h"
#include "Controls.h"
#include "HVCommon.h"
#include "Tool.h"
#include "WindowTexts.h"
#include "admin/AppPassword.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const TTextKey kBadPwd{QStringLiteral("msg_BadPwd"), QStringLiteral("Bad Application Password.")};
const TTextKey kRetry{QStringLiteral("msg_BadPwdAndRetry"),
                      QStringLiteral("Password input is not correct. Please Retry.")};
const TTextKey kOver3{QStringLiteral("msg_BadPwdOver3"), QStringLiteral("Bad Password Retry for 3 times. System Exits.")};

}  // namespace

TFrmLogin::TFrmLogin(const THVCommon& Common, const QString& SettingsFolder, const QString& Section, QWidget* Parent)
    : QDialog(Parent), common_(Common) {
    setObjectName(QStringLiteral("FrmLogin"));
    lblPwdPrompt_ = Controls::Label(this, "lblPwdPrompt", "Password: ");
    EdtPwd_ = Controls::TextBox(this, "EdtPwd", "", true);
    BtnOK_ = Controls::Button(this, "BtnOK", "OK");
    BtnOK_->setDefault(true);
    BtnExit_ = Controls::Button(this, "BtnExit", "Exit");
    lblDefPwd_ = Controls::Label(this, "lblDefPwd", "Default password is empty");

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblPwdPrompt_, 0, 0);
    grid->addWidget(EdtPwd_, 0, 1, 1, 2);
    grid->addWidget(lblDefPwd_, 1, 0, 1, 3);
    grid->addWidget(BtnOK_, 2, 1);
    grid->addWidget(BtnExit_, 2, 2);

    connect(BtnOK_, &QPushButton::clicked, this, &TFrmLogin::BtnOKClick);
    connect(BtnExit_, &QPushButton::clicked, this, &QDialog::reject);

    // A fresh installation gets its settings file before the texts are read.
    TTool::WriteSettingsTemplate(SettingsFolder + QLatin1Char('/') + THVCommon::SettingsFileName(),
                                 {TLanguage::TabwrightSection(), TLanguage::HalvardSrvcSection(),
                                  TLanguage::HVAdminSection()});
    language_.Open(SettingsFolder, Section);
    applyTexts();
}

void TFrmLogin::applyTexts() {
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmLogin"), QStringLiteral("Login"))
        .Text(lblPwdPrompt_, QStringLiteral("lblPwdPrompt"), QStringLiteral("Password: "))
        .Text(BtnOK_, QStringLiteral("BtnOK"), QStringLiteral("OK"))
        .Text(BtnExit_, QStringLiteral("BtnExit"), QStringLiteral("Exit"))
        .Text(lblDefPwd_, QStringLiteral("lblDefPwd"), QStringLiteral("Default password is empty"))
        .Apply();
}

void TFrmLogin::BtnOKClick() {
    const std::optional<qint32> expected = TAppPassword(common_).ExpectedDigest();
    if (!expected) {
        Messages::Show(this, language_, kBadPwd, {}, QMessageBox::Critical);
        reject();
        return;
    }
    if (TAppPassword::Matches(EdtPwd_->text(), *expected)) {
        accept();
        return;
    }
    EdtPwd_->clear();
    if (++attempts_ < TAppPassword::Attempts) {
        Messages::Show(this, language_, kRetry, {}, QMessageBox::Critical);
        EdtPwd_->setFocus();
        return;
    }
    Messages::Show(this, language_, kOver3, {}, QMessageBox::Critical);
    reject();
}
