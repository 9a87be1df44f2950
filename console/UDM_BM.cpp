#include "UDM_BM.h"

#include "Messages.h"
#include "admin/AdminError.h"
#include "admin/AdminSetup.h"

TDM_BM::TDM_BM(const QString& SettingsFolder) : settingsFolder_(SettingsFolder) {}

namespace {

// The three lines of a settings message, msgDM<Ten>0 to msgDM<Ten>2, under
// the caption msgDM<Ten>9.
void settingsMessage(QWidget* Parent, const TLanguage& Language, int Ten, const QStringList& Defaults) {
    QList<TTextKey> lines;
    for (int i = 0; i < Defaults.size(); ++i)
        lines.append({QStringLiteral("msgDM%1%2").arg(Ten).arg(i), Defaults[i]});
    Messages::ShowText(Parent, Messages::Lines(Language, lines),
                       Language.Text(QStringLiteral("msgDM%19").arg(Ten), QStringLiteral("Configuration Error")),
                       QMessageBox::Information);
}

}  // namespace

void TDM_BM::DataModuleCreate(QWidget* Parent) {
    language_.Open(settingsFolder_, TLanguage::HVAdminSection());
    ADOCSql_.Close();
    TAdminLocation location;
    try {
        location = TAdminSetup(common_).Location();
    } catch (const TAdminError&) {
        settingsMessage(Parent, language_, 1,
                        {QStringLiteral("Admin DB Configuration Data Error."),
                         QStringLiteral("Halvard Service Can not work with BAD config data."),
                         QStringLiteral("Pls call your System Administrator to correct these.")});
        return;
    }
    if (!location.IsSupportedType()) return;
    if (!location.IsConfigured()) {
        settingsMessage(Parent, language_, 0,
                        {QStringLiteral("Admin DB Configuration Data Not Set."),
                         QStringLiteral("Halvard Service Can not work without the data."),
                         QStringLiteral("When entered, finish setting these data FIRST!")});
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
