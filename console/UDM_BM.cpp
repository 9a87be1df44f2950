#include "UDM_BM.h"

#include "Messages.h"
#include "admin/AdminError.h"
#include "admin/AdminSetup.h"

TDM_BM::TDM_BM(const QString& SettingsFolder) : settingsFolder_(SettingsFolder) {}

void TDM_BM::DataModuleCreate(QWidget* Parent) {
    language_.Open(settingsFolder_, TLanguage::HVAdminSection());
    ADOCSql_.Close();
    TAdminLocation location;
    try {
        location = TAdminSetup(common_).Location();
    } catch (const TAdminError&) {
        Messages::ShowText(
            Parent,
            Messages::Lines(
                language_,
                {{QStringLiteral("msgDM010"), QStringLiteral("Admin DB Configuration Data Error.")},
                 {QStringLiteral("msgDM011"), QStringLiteral("Halvard Service Can not work with BAD config data.")},
                 {QStringLiteral("msgDM012"), QStringLiteral("Pls call your System Administrator to correct these.")}}),
            language_.Text(QStringLiteral("msgDM019"), QStringLiteral("Configuration Error")),
            QMessageBox::Information);
        return;
    }
    if (!location.IsSupportedType()) return;
    if (!location.IsConfigured()) {
        Messages::ShowText(
            Parent,
            Messages::Lines(
                language_,
                {{QStringLiteral("msgDM000"), QStringLiteral("Admin DB Configuration Data Not Set.")},
                 {QStringLiteral("msgDM001"), QStringLiteral("Halvard Service Can not work without the data.")},
                 {QStringLiteral("msgDM002"), QStringLiteral("When entered, finish setting these data FIRST!")}}),
            language_.Text(QStringLiteral("msgDM009"), QStringLiteral("Configuration Error")),
            QMessageBox::Information);
        return;
    }
    if (common_.ConnectAdminLocation(ADOCSql_, location)) return;
    // The database's own reason follows, so the administrator knows what to fix.
    const TDbErrorInfo e = ADOCSql_.FirstError();
    Messages::ShowText(Parent,
                       language_.Text(QStringLiteral("msgDM020"),
                                      QStringLiteral("Pls check your Admin DB Config Data, or make sure of the DB "
                                                     "Available.")) +
                           u'\n' + TAdminError::OneLine(e.Description),
                       language_.Text(QStringLiteral("msgDM029"), QStringLiteral("DB Connection Error")),
                       QMessageBox::Critical);
}
