/*
 * Builds the data module around a settings folder and reconnects its admin database.
 * DataModuleCreate opens the console language first, then reads the admin location from the
 * settings. It then reports unreadable settings, missing settings or a refused connection in that
 * language, each time leaving the connection closed.
 */
#include "UDM_BM.h"

#include "Messages.h"
#include "admin/AdminError.h"
#include "admin/AdminSetup.h"

TDM_BM::TDM_BM(const QString& SettingsFolder) : settingsFolder_(SettingsFolder) {}

namespace {

// The settings messages: three lines under one caption each.
const QList<TTextKey> kNotSet = {
    {QStringLiteral("msgDM000"), QStringLiteral("Admin DB Configuration Data Not Set.")},
    {QStringLiteral("msgDM001"), QStringLiteral("Halvard Service Can not work without the data.")},
    {QStringLiteral("msgDM002"), QStringLiteral("When entered, finish setting these data FIRST!")}};
// Each message group has its own caption key; both captions default to the same English text.
const TTextKey kNotSetCaption{QStringLiteral("msgDM009"), QStringLiteral("Configuration Error")};
const QList<TTextKey> kBadData = {
    {QStringLiteral("msgDM010"), QStringLiteral("Admin DB Configuration Data Error.")},
    {QStringLiteral("msgDM011"), QStringLiteral("Halvard Service Can not work with BAD config data.")},
    {QStringLiteral("msgDM012"), QStringLiteral("Pls call your System Administrator to correct these.")}};
const TTextKey kBadDataCaption{QStringLiteral("msgDM019"), QStringLiteral("Configuration Error")};
const TTextKey kNoConnection{QStringLiteral("msgDM020"),
                             QStringLiteral("Pls check your Admin DB Config Data, or make sure of the DB Available.")};
const TTextKey kNoConnectionCaption{QStringLiteral("msgDM029"), QStringLiteral("DB Connection Error")};

// Messages::Lines turns the keyed lines into one text in the current language; the caption is
// looked up the same way.
void settingsMessage(QWidget* Parent, const TLanguage& Language, const QList<TTextKey>& Lines,
                     const TTextKey& Caption) {
    Messages::ShowText(Parent, Messages::Lines(Language, Lines), Caption.In(Language), QMessageBox::Information);
}

}  // namespace

// The language is opened first so every message below uses it. The connection is closed before any
// check, so each early return leaves the console unconnected.
void TDM_BM::DataModuleCreate(QWidget* Parent) {
    language_.Open(settingsFolder_, TLanguage::HVAdminSection());
    ADOCSql_.Close();
    TAdminLocation location;
    try {
        location = TAdminSetup(common_).Location();
    } catch (const TAdminError&) {
        settingsMessage(Parent, language_, kBadData, kBadDataCaption);
        return;
    }
    // An unsupported location type returns with no message.
    if (!location.IsSupportedType()) return;
    if (!location.IsConfigured()) {
        settingsMessage(Parent, language_, kNotSet, kNotSetCaption);
        return;
    }
    // ConnectAdminLocation returns true on success; only the false path reads the connection's
    // first error.
    if (common_.ConnectAdminLocation(ADOCSql_, location)) return;
    // The database's own reason follows, so the administrator knows what to fix.
    const TDbErrorInfo e = ADOCSql_.FirstError();
    Messages::ShowText(Parent, kNoConnection.In(language_) + u'\n' + TAdminError::OneLine(e.Description),
                       kNoConnectionCaption.In(language_), QMessageBox::Critical);
}
