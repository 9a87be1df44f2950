/*
 * Maps each language menu item to the language file it selects, and saves that file as the
 * language of one program section through TLanguage, raising TAdminError with the reported reason
 * when saving fails.
 */
#include "LanguageChoice.h"

#include "AdminError.h"
#include "Language.h"

namespace LanguageChoice {

QString FileOf(TItem Item) {
    switch (Item) {
    case TItem::SChinese: return TLanguage::SChineseMenuFile();
    case TItem::TChinese: return TLanguage::TChineseMenuFile();
    case TItem::English: return TLanguage::EnglishFile();
    case TItem::UserDefined: return TLanguage::UserDefLangFile();
    }
    return {};
}

void Switch(const QString& SettingsFolder, const QString& Section, TItem Item) {
    QString error;
    if (!TLanguage::SwitchLanguage(SettingsFolder, Section, FileOf(Item), &error))
        throw TAdminError(QStringLiteral("the language of %1 cannot be saved: %2").arg(Section, error));
}

}  // namespace LanguageChoice
