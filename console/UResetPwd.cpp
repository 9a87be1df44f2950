/*
 * Lets the user change the application password in a dialog. BtnOKClick checks the old password
 * against the digest read through TAppPassword and counts wrong tries in attempts_, rejecting the
 * dialog once TAppPassword::Attempts is reached. It then requires New and ReEnter to agree before
 * calling Change. A failed Change keeps the dialog open and shows its error; a success shows a
 * message and accepts.
 */
#include "UResetPwd.h"

#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/AppPassword.h"
#include "ui_UResetPwd.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// Passed as the caption of every keyed message that BtnOKClick shows.
const TTextKey kNoCaption{};

}  // namespace

TFrmResetPwd::TFrmResetPwd(TDM_BM& DM, QWidget* Parent)
    : QDialog(Parent), dm_(DM), ui_(std::make_unique<Ui::FrmResetPwd>()) {
    ui_->setupUi(this);
    for (QLineEdit* box : {ui_->eU_IniPwd, ui_->eU_NewPwd, ui_->eU_CheckPwd})
        box->setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(ui_->BtnOK, &QPushButton::clicked, this, &TFrmResetPwd::BtnOKClick);
    connect(ui_->BtnExit, &QPushButton::clicked, this, &QDialog::reject);

    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmResetPwd"), QStringLiteral("Change Password"))
        .Text(ui_->Label1, QStringLiteral("P_lblOldPwd"), QStringLiteral("Old Pwd"))
        .Text(ui_->Label2, QStringLiteral("P_lblNewPwd"), QStringLiteral("New Pwd"))
        .Text(ui_->Label3, QStringLiteral("P_lblReEnterPwd"), QStringLiteral("ReEnter"))
        .Text(ui_->BtnOK, QStringLiteral("P_BtnOK"), QStringLiteral("OK"))
        .Text(ui_->BtnExit, QStringLiteral("P_BtnExit"), QStringLiteral("Cancel"))
        .Apply();
}

TFrmResetPwd::~TFrmResetPwd() = default;

void TFrmResetPwd::BtnOKClick() {
    const auto show = [this](const char* Key, const char* Default, QMessageBox::Icon Icon) {
        Messages::Show(this, language_, {QLatin1String(Key), QLatin1String(Default)}, kNoCaption, Icon);
    };
    const TAppPassword password(dm_.Common());
    // No digest means the stored password cannot be read, and the dialog closes without any
    // change.
    const std::optional<qint32> expected = password.ExpectedDigest();
    if (!expected) {
        show("P_Msg001", "Invalid Password in RegTable. Exit.", QMessageBox::Critical);
        reject();
        return;
    }
    if (!TAppPassword::Matches(ui_->eU_IniPwd->text(), *expected)) {
        // attempts_ starts at zero only with a new dialog; for example, with Attempts of 3, tries
        // one and two show P_Msg002 and the third closes the dialog.
        if (++attempts_ >= TAppPassword::Attempts) {
            show("P_Msg003", "Bad Password 3 times. Exit.", QMessageBox::Critical);
            reject();
            return;
        }
        show("P_Msg002", "You've provided a bad Password. Retry.", QMessageBox::Critical);
        ui_->eU_IniPwd->setFocus();
        return;
    }
    // The comparison is exact and case-sensitive, and it runs only after the old password matched.
    if (ui_->eU_NewPwd->text() != ui_->eU_CheckPwd->text()) {
        show("P_Msg004", "Input Error, [New Pwd]<>[ReEnter]. Retry.", QMessageBox::Critical);
        ui_->eU_CheckPwd->setFocus();
        return;
    }
    try {
        password.Change(ui_->eU_NewPwd->text());
    } catch (const TAdminError& e) {
        // The old password stays; say why instead of "Password Changed."
        Messages::ShowText(this, e.Message(), QString(), QMessageBox::Critical);
        return;
    }
    show("P_Msg005", "Password Changed.", QMessageBox::Information);
    accept();
}
