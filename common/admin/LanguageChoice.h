// The language a program shows, chosen by the language menus: the entry
// LanguageFile of the program's section of "Halvard.ini".
#pragma once

#include <QString>

namespace LanguageChoice {

// Items of a language menu, in menu order.
enum class TItem { SChinese = 1, TChinese, English, UserDefined };

// The file name the menu item writes.
QString FileOf(TItem Item);
// Writes Item as the language of Section ("HVAdmin", "HalvardSrvc",
// "Tabwright") in SettingsFolder + "/Halvard.ini"; raises TAdminError when
// the file cannot be written.
void Switch(const QString& SettingsFolder, const QString& Section, TItem Item);

}  // namespace LanguageChoice
