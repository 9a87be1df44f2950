// The settings file template and the default language it names.
#include "Language.h"
#include "Tool.h"

#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// The answer for the C locale and for any English territory absent from the table below.
constexpr int EnglishUs = 0x0409;
// What Windows reports for a language it has no id for.
constexpr int UnknownLanguageId = 0x1000;

// Puts the sublanguage from bit 10 up over the primary id; e.g. makeId(0x09, 2) is 2048 + 9 =
// 2057.
int makeId(int primary, int sublanguage) {
    return (sublanguage << 10) | primary;
}

// The territory decides first; a Chinese locale of any other territory falls back to its script,
// giving 1028 for Traditional Han and 2052 otherwise.
int chineseId(const QLocale& locale) {
    switch (locale.territory()) {
    case QLocale::Taiwan: return 1028;
    case QLocale::China: return 2052;
    case QLocale::HongKong: return 3076;
    case QLocale::Singapore: return 4100;
    case QLocale::Macao: return 5124;
    default: return locale.script() == QLocale::TraditionalHanScript ? 1028 : 2052;
    }
}

// Linear search; an unlisted territory gives EnglishUs, the same value as the UnitedStates entry,
// since makeId(0x09, 1) is 1024 + 9 = 1033.
int englishId(QLocale::Territory territory) {
    struct Entry {
        QLocale::Territory territory;
        int sublanguage;
    };
    static const Entry table[] = {
        {QLocale::UnitedStates, 1}, {QLocale::UnitedKingdom, 2}, {QLocale::Australia, 3},
        {QLocale::Canada, 4},       {QLocale::NewZealand, 5},    {QLocale::Ireland, 6},
        {QLocale::SouthAfrica, 7},  {QLocale::Jamaica, 8},       {QLocale::Belize, 10},
        {QLocale::TrinidadAndTobago, 11}, {QLocale::Zimbabwe, 12}, {QLocale::Philippines, 13},
        {QLocale::India, 16},       {QLocale::Malaysia, 17},     {QLocale::Singapore, 18},
    };
    for (const Entry& e : table)
        if (e.territory == territory) return makeId(0x09, e.sublanguage);
    return EnglishUs;
}

// Primary language ids with the default sublanguage.
int otherId(QLocale::Language language) {
    struct Entry {
        QLocale::Language language;
        int id;
    };
    static const Entry table[] = {
        {QLocale::Arabic, 0x0401},     {QLocale::Bulgarian, 0x0402},  {QLocale::Catalan, 0x0403},
        {QLocale::Czech, 0x0405},      {QLocale::Danish, 0x0406},     {QLocale::German, 0x0407},
        {QLocale::Greek, 0x0408},      {QLocale::Spanish, 0x0c0a},    {QLocale::Finnish, 0x040b},
        {QLocale::French, 0x040c},     {QLocale::Hebrew, 0x040d},     {QLocale::Hungarian, 0x040e},
        {QLocale::Icelandic, 0x040f},  {QLocale::Italian, 0x0410},    {QLocale::Japanese, 0x0411},
        {QLocale::Korean, 0x0412},     {QLocale::Dutch, 0x0413},      {QLocale::NorwegianBokmal, 0x0414},
        {QLocale::NorwegianNynorsk, 0x0814}, {QLocale::Polish, 0x0415}, {QLocale::Portuguese, 0x0416},
        {QLocale::Romanian, 0x0418},   {QLocale::Russian, 0x0419},    {QLocale::Croatian, 0x041a},
        {QLocale::Serbian, 0x0c1a},    {QLocale::Slovak, 0x041b},     {QLocale::Albanian, 0x041c},
        {QLocale::Swedish, 0x041d},    {QLocale::Thai, 0x041e},       {QLocale::Turkish, 0x041f},
        {QLocale::Urdu, 0x0420},       {QLocale::Indonesian, 0x0421}, {QLocale::Ukrainian, 0x0422},
        {QLocale::Belarusian, 0x0423}, {QLocale::Slovenian, 0x0424},  {QLocale::Estonian, 0x0425},
        {QLocale::Latvian, 0x0426},    {QLocale::Lithuanian, 0x0427}, {QLocale::Persian, 0x0429},
        {QLocale::Vietnamese, 0x042a}, {QLocale::Armenian, 0x042b},   {QLocale::Basque, 0x042d},
        {QLocale::Macedonian, 0x042f}, {QLocale::Afrikaans, 0x0436},  {QLocale::Georgian, 0x0437},
        {QLocale::Hindi, 0x0439},      {QLocale::Malay, 0x043e},      {QLocale::Kazakh, 0x043f},
        {QLocale::Swahili, 0x0441},    {QLocale::Bengali, 0x0445},    {QLocale::Tamil, 0x0449},
    };
    // The first matching language wins; any other gives UnknownLanguageId, whose low byte is 0, so
    // DefaultLanguageFile sends it to the user-defined file.
    for (const Entry& e : table)
        if (e.language == language) return e.id;
    return UnknownLanguageId;
}

// Lines end in CRLF and text is UTF-8; after the header each section gets the same file, e.g.
// Sections {"Admin"} with "English.ini" adds "[Admin]\r\nLanguageFile=English.ini\r\n\r\n". Empty
// Sections leaves only the header.
QByteArray templateText(const QStringList& Sections, const QString& languageFile) {
    QByteArray text = ";-------- Available Language Set Options:\r\n"
                      ";--------   S_CHINESE.ini    for Simplified Chinese\r\n"
                      ";--------   T_CHINESE.ini    for Traditional Chinese\r\n"
                      ";--------   English.ini      for English\r\n"
                      ";--------   UserDefLang.ini  for other Language Sets, \r\n"
                      ";             User Translate this when necessary\r\n"
                      "\r\n";
    for (const QString& section : Sections)
        text += "[" + section.toUtf8() + "]\r\nLanguageFile=" + languageFile.toUtf8() + "\r\n\r\n";
    return text;
}

} // namespace

// The C locale is treated as US English; Chinese and English need territory or script, other
// languages only the language.
int LanguageIdOf(const QLocale& Locale) {
    switch (Locale.language()) {
    case QLocale::C: return EnglishUs;
    case QLocale::Chinese: return chineseId(Locale);
    case QLocale::English: return englishId(Locale.territory());
    default: return otherId(Locale.language());
    }
}

// Read from the system locale at each call, not from any saved choice.
int SystemLanguageId() {
    return LanguageIdOf(QLocale::system());
}

// The listed Chinese ids are tested before the English test, which looks only at the low byte:
// e.g. 2057 & 0xff is 0x09, so English.
QString DefaultLanguageFile(int LanguageId) {
    if (LanguageId == 1028 || LanguageId == 3076 || LanguageId == 4100) return TLanguage::TChineseFile();
    if (LanguageId == 2052) return TLanguage::SChineseFile();
    if ((LanguageId & 0xff) == 0x09) return TLanguage::EnglishFile();
    return TLanguage::UserDefLangFile();
}

// The file appears whole or not at all, and never replaces one that came
// into being meanwhile; a failed attempt leaves nothing behind, so the next
// start tries again.
void WriteSettingsTemplate(const QString& FilePath, const QStringList& Sections, int LanguageId) {
    // exists() follows links, so a dangling link reads as missing; the isSymLink test leaves such
    // a link in place too.
    if (QFileInfo::exists(FilePath) || QFileInfo(FilePath).isSymLink()) return;
    const QByteArray text = templateText(Sections, DefaultLanguageFile(LanguageId));
    // The temporary file lies in the target's folder, so the final rename stays within one file
    // system.
    QTemporaryFile file(FilePath + QStringLiteral(".XXXXXX"));
    // Returning here lets the QTemporaryFile destructor delete the partial temporary file.
    if (!file.open() || file.write(text) != text.size() || !file.flush()) return;
    // Widens the temporary file's owner-only mode so group and others can read the settings file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    // Once renamed, the file is the settings file and must outlive this object.
    if (file.rename(FilePath)) file.setAutoRemove(false);
}

// The template names the default language file for the system locale's id.
void TLanguage::WriteSettingsTemplate(const QString& FilePath, const QStringList& Sections) {
    ::WriteSettingsTemplate(FilePath, Sections, SystemLanguageId());
}
