// Language resources: every user-visible text has an English default compiled
// into the program and may be replaced by the text of the same key in the
// program's section of a language file. "Halvard.ini" names each program's
// language file; the files lie in the folder "LANGRES" beside it.
#pragma once

#include "IniFile.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

// Raised by a text that cannot be applied, such as a font size that is not a
// whole number.
class TLanguageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLanguage;

// A text by key with its English default. Windows keep their keys in tables
// of these, which scripts/language-files.py reads for the shipped files.
struct TTextKey {
    QString Key;
    QString Default;

    QString In(const TLanguage& Language) const;
};

class TLanguage {
public:
    // ---- the language files the programs know
    static QString SChineseFile() { return QStringLiteral("S_CHINESE.ini"); }
    static QString TChineseFile() { return QStringLiteral("T_CHINESE.ini"); }
    static QString EnglishFile() { return QStringLiteral("English.ini"); }
    static QString UserDefLangFile() { return QStringLiteral("UserDefLang.ini"); }
    // The forms the language menus write; the same files, as names are
    // compared without regard to case.
    static QString SChineseMenuFile() { return QStringLiteral("S_Chinese.ini"); }
    static QString TChineseMenuFile() { return QStringLiteral("T_Chinese.ini"); }

    // ---- the program sections of the settings file and of the language files
    static QString TabwrightSection() { return QStringLiteral("Tabwright"); }
    static QString HalvardSrvcSection() { return QStringLiteral("HalvardSrvc"); }
    static QString HVAdminSection() { return QStringLiteral("HVAdmin"); }

    // The Halvard.ini that a language choice of Section is written to and read
    // from first: the one in SettingsFolder, except an installed
    // share/halvard (the package's, read-only to users). There a desktop
    // program's choice is the user's own ($XDG_CONFIG_HOME/halvard), and the
    // daemon's lies beside the settings store (/etc/halvard), machine-wide
    // like the daemon, which runs without the administrator's home.
    static QString LanguageChoiceFile(const QString& SettingsFolder, const QString& Section);
    // Writes the template of the settings file unless a file exists at FilePath.
    static void WriteSettingsTemplate(const QString& FilePath, const QStringList& Sections);

    static QString LanguageFileKey() { return QStringLiteral("LanguageFile"); }

    // No language file: every lookup gives its default.
    TLanguage() = default;
    // Opens the language file that "Halvard.ini" in SettingsFolder names for
    // Section (see Open).
    TLanguage(const QString& SettingsFolder, const QString& Section);

    // Reads the language choice of Section (see Choice) and opens that file
    // in SettingsFolder + "/LANGRES". An empty value, a value that is not a
    // bare file name, or a missing file leaves no file open.
    void Open(const QString& SettingsFolder, const QString& Section);

    // LanguageFile of Section: from TLanguage::LanguageChoiceFile when it has the
    // key, else from SettingsFolder + "/Halvard.ini"; empty when neither has
    // it. From, when given, gets the path of the file the value came from.
    static QString Choice(const QString& SettingsFolder, const QString& Section, QString* From = nullptr);

    // The code page the Windows installations wrote a language file in, read
    // when the file is not UTF-8: Big5 for T_CHINESE, GB18030 (a superset of
    // GBK) for S_CHINESE and UserDefLang; none for others.
    static QByteArray LegacyEncoding(const QString& FileName);
    // What the open language file reads in (see TIniFile::Encoding).
    QByteArray Encoding() const { return file_ ? file_->Encoding() : QByteArray("UTF-8"); }

    // The language file in use; empty when there is none.
    QString FilePath() const { return file_ ? file_->FileName() : QString(); }
    QString Section() const { return section_; }

    // The text of Key in the program's section. A value found replaces the
    // default even when it is empty.
    QString Text(const QString& Key, const QString& Default) const;
    // The same from another section of the same file.
    QString SectionText(const QString& Section, const QString& Key, const QString& Default) const;
    // Text with its "%s" placeholders filled in order.
    QString Format(const QString& Key, const QString& Default, const QStringList& Args) const;

    // Font of a window whose caption key is CaptionKey.
    QString FontName(const QString& CaptionKey) const;
    // Throws TLanguageError when the size is not a whole number.
    int FontSize(const QString& CaptionKey) const;

    // Replaces each "%s" by the next argument; placeholders beyond the
    // arguments stay as they are, and arguments are never scanned again.
    static QString FillPlaceholders(const QString& Text, const QStringList& Args);

    // Writes FileName as the language file of Section into
    // TLanguage::LanguageChoiceFile (made with its folder when missing): the key
    // is deleted and written anew; the rest of the file stays as it is.
    // False, with the reason in Error, on failure.
    static bool SwitchLanguage(const QString& SettingsFolder, const QString& Section, const QString& FileName,
                               QString* Error = nullptr);

    // The path of FileName in the LANGRES folder of SettingsFolder, folder and
    // file found without regard to case; empty when there is no such file.
    static QString FindLanguageFile(const QString& SettingsFolder, const QString& FileName);

private:
    QString section_;
    std::optional<TIniFile> file_;
};

// Sets the texts of a window in a fixed order under one guard: the first step
// that fails (throws) ends the run silently, and later steps are not done.
class TTextApplier {
public:
    using Step = std::function<void()>;

    TTextApplier& Add(Step S);
    // True when every step ran.
    bool Run() const;

private:
    std::vector<Step> steps_;
};

// ---- the default language of a fresh settings file
// The Windows language id of a locale: zh_CN 2052, zh_TW 1028, zh_HK 3076,
// zh_SG 4100, zh_MO 5124, English with a low byte of 9 (en_US 1033, en_GB
// 2057), other languages their primary id with the default sublanguage.
int LanguageIdOf(const QLocale& Locale);
// The id of the process locale; the C locale counts as en_US.
int SystemLanguageId();
// The language file a fresh settings file names for a language id.
QString DefaultLanguageFile(int LanguageId);
// TLanguage::WriteSettingsTemplate with the language id given.
void WriteSettingsTemplate(const QString& FilePath, const QStringList& Sections, int LanguageId);
