/*
 * Runs the application password dialog. The constructor builds the form, writes a settings
 * template when asked, opens the language section and applies the texts; BtnOKClick checks the
 * typed password against the digest TAppPassword derives from Common. No digest rejects at once
 * with an error, a match accepts, and each miss clears the field and counts toward
 * TAppPassword::Attempts, after which the dialog is rejected.
 */
#include "ULogin.h"

#include "Messages.h"
#include "HVCommon.h"
#include "Tool.h"
#include "WindowTexts.h"
#include "admin/AppPassword.h"
#include "ui_ULogin.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

const TTextKey kBadPwd{QStringLiteral("msg_BadPwd"), QStringLiteral("Bad Application Password.")};
const TTextKey kRetry{QStringLiteral("msg_BadPwdAndRetry"),
                      QStringLiteral("Password input is not correct. Please Retry.")};
const TTextKey kOver3{QStringLiteral("msg_BadPwdOver3"),
                      QStringLiteral("Bad Password Retry for 3 times. System Exits.")};

}  // namespace

TFrmLogin::TFrmLogin(const THVCommon& Common, const QString& SettingsFolder, const QString& Section, QWidget* Parent,
                     bool WriteTemplate)
    : QDialog(Parent), common_(Common), ui_(std::make_unique<Ui::FrmLogin>()) {
    ui_->setupUi(this);
    ui_->EdtPwd->setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(ui_->BtnOK, &QPushButton::clicked, this, &TFrmLogin::BtnOKClick);
    connect(ui_->BtnExit, &QPushButton::clicked, this, &QDialog::reject);

    // A fresh installation gets its settings file before the texts are read.
    if (WriteTemplate)
        TLanguage::WriteSettingsTemplate(
            SettingsFolder + QLatin1Char('/') + TTool::SettingsFileName(),
            {TLanguage::TabwrightSection(), TLanguage::HalvardSrvcSection(), TLanguage::HVAdminSection()});
    // The language is opened after the template is written and before applyTexts, which reads
    // every text from it.
    language_.Open(SettingsFolder, Section);
    applyTexts();
}

TFrmLogin::~TFrmLogin() = default;

void TFrmLogin::applyTexts() {
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmLogin"), QStringLiteral("Login"))
        .Text(ui_->lblPwdPrompt, QStringLiteral("lblPwdPrompt"), QStringLiteral("Password: "))
        .Text(ui_->BtnOK, QStringLiteral("BtnOK"), QStringLiteral("OK"))
        .Text(ui_->BtnExit, QStringLiteral("BtnExit"), QStringLiteral("Exit"))
        // The hint is the console's text in both programs.
        .Step([this] {
            ui_->lblDefPwd->setText(language_.SectionText(TLanguage::HVAdminSection(), QStringLiteral("lblDefPwd"),
                                                          QStringLiteral("Default password is empty")));
        })
        .Apply();
}

void TFrmLogin::BtnOKClick() {
    const std::optional<qint32> expected = TAppPassword(common_).ExpectedDigest();
    if (!expected) {
        Messages::Show(this, language_, kBadPwd, {}, QMessageBox::Critical);
        reject();
        return;
    }
    if (TAppPassword::Matches(ui_->EdtPwd->text(), *expected)) {
        accept();
        return;
    }
    // The field is cleared on every miss, the last one included.
    ui_->EdtPwd->clear();
    // The count goes up before the comparison: with Attempts of N, misses 1 to N-1 ask again and
    // miss N rejects, so N = 3 gives two retries.
    if (++attempts_ < TAppPassword::Attempts) {
        Messages::Show(this, language_, kRetry, {}, QMessageBox::Critical);
        ui_->EdtPwd->setFocus();
        return;
    }
    Messages::Show(this, language_, kOver3, {}, QMessageBox::Critical);
    reject();
}
