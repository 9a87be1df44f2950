/*
 * Finds the language file a program's section names, opens it as a TIniFile and answers text
 * lookups from it, falling back to the compiled default. Open asks Choice for the file name,
 * checking the per-user or machine-wide choice file before the settings folder's own file.
 * FindLanguageFile then matches the folder and the file without regard to case, and the file is
 * read in the legacy code page its name calls for. SwitchLanguage writes a new choice to the file
 * Choice reads first. TTextApplier runs window-text steps in order under one catch.
 */
#include "Language.h"

#include "Tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The settings file names a file in LANGRES, never a path elsewhere.
bool isBareFileName(const QString& name) {
    // Rejects empty names, "." and "..", either slash and NUL, so joining the name to the language
    // folder cannot reach another folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

// The entry Name of Folder, matched without regard to case when the exact
// spelling is not there (an exact match wins over other spellings).
QString findEntry(const QString& folder, const QString& name, QDir::Filters kind) {
    const QString exact = folder + QLatin1Char('/') + name;
    const QFileInfo info(exact);
    // The exact spelling costs one stat; the folder listing is scanned only when it misses, in
    // name order, so the first case-insensitive match in that order wins.
    if (kind == QDir::Dirs ? info.isDir() : info.isFile()) return exact;
    const QStringList entries = QDir(folder).entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (sameName(entry, name)) return folder + QLatin1Char('/') + entry;
    return {};
}

// When HALVARD_TEXTS_RECORD names a file, every lookup is appended to it as
// "section TAB key TAB default" (backslash, tab and line ends escaped), so
// that the shipped language files can be made from the keys the programs ask.
void record(const QString& section, const QString& key, const QString& def) {
    // Read once per process: setting the variable after the first lookup has no effect.
    static const QString path = qEnvironmentVariable("HALVARD_TEXTS_RECORD");
    if (path.isEmpty()) return;
    static QMutex lock;
    const QMutexLocker hold(&lock);
    static QFile file(path);
    // A failed open is tried again on the next lookup; once open, the file stays open for the
    // process.
    if (!file.isOpen() && !file.open(QIODevice::Append | QIODevice::Text)) return;
    QString escaped = def;
    // Backslashes are escaped first, so the backslashes the later escapes add are not doubled: a
    // tab becomes "\t", while a literal backslash followed by t becomes "\\t".
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'\t', QLatin1String("\\t"));
    escaped.replace(u'\r', QLatin1String("\\r")).replace(u'\n', QLatin1String("\\n"));
    file.write((section + u'\t' + key + u'\t' + escaped + u'\n').toUtf8());
    file.flush();
}

QString settingsPath(const QString& folder) {
    return folder + QLatin1Char('/') + TTool::SettingsFileName();
}

} // namespace

TLanguage::TLanguage(const QString& SettingsFolder, const QString& Section) {
    Open(SettingsFolder, Section);
}

void TLanguage::Open(const QString& SettingsFolder, const QString& Section) {
    section_ = Section;
    // Cleared first, so an Open that finds no file leaves none from an earlier call.
    file_.reset();
    const QString name = Choice(SettingsFolder, Section);
    const QString path = FindLanguageFile(SettingsFolder, name);
    if (path.isEmpty()) return;
    file_.emplace(path);
    // Set before Encoding is asked, so a file that is not UTF-8 is judged against the code page of
    // this name; other names get none.
    file_->SetLegacyEncoding(LegacyEncoding(name));
    const QByteArray encoding = file_->Encoding();
    if (encoding == "UTF-8") return;
    // Said once per opening, on standard error (the journal for the daemon).
    if (encoding == LegacyEncoding(name))
        qInfo("The language file %s is not UTF-8; it is read as %s.", qPrintable(path), encoding.constData());
    else
        qWarning("The language file %s is not UTF-8 and has no known code page; save it as UTF-8.", qPrintable(path));
}

QString TLanguage::Choice(const QString& SettingsFolder, const QString& Section, QString* From) {
    const QString own = TLanguage::LanguageChoiceFile(SettingsFolder, Section);
    // Value tells a missing key from an empty one: an empty LanguageFile in the choice file still
    // wins over the settings folder's file and selects no file.
    const auto value = TIniFile(own).Value(Section, LanguageFileKey());
    const QString file = value ? own : settingsPath(SettingsFolder);
    if (From) *From = file;
    return value ? *value : TIniFile(file).ReadString(Section, LanguageFileKey(), QString());
}

QByteArray TLanguage::LegacyEncoding(const QString& FileName) {
    if (sameName(FileName, TChineseFile())) return "Big5";
    if (sameName(FileName, SChineseFile()) || sameName(FileName, UserDefLangFile())) return "GB18030";
    return {};
}

QString TLanguage::FindLanguageFile(const QString& SettingsFolder, const QString& FileName) {
    // Checked before any file-system access, so a bad name never reaches findEntry.
    if (!isBareFileName(FileName)) return {};
    const QString folder = findEntry(SettingsFolder, TTool::LanguageFolderName(), QDir::Dirs);
    return folder.isEmpty() ? QString() : findEntry(folder, FileName, QDir::Files);
}

QString TTextKey::In(const TLanguage& Language) const { return Language.Text(Key, Default); }

QString TLanguage::Text(const QString& Key, const QString& Default) const {
    return SectionText(section_, Key, Default);
}

QString TLanguage::SectionText(const QString& Section, const QString& Key, const QString& Default) const {
    // Recorded even when no language file is open, so every key asked is listed.
    record(Section, Key, Default);
    return file_ ? file_->ReadString(Section, Key, Default) : Default;
}

QString TLanguage::Format(const QString& Key, const QString& Default, const QStringList& Args) const {
    return FillPlaceholders(Text(Key, Default), Args);
}

QString TLanguage::FontName(const QString& CaptionKey) const {
    return Text(CaptionKey + QStringLiteral("_FontName"), QStringLiteral("Courier New"));
}

int TLanguage::FontSize(const QString& CaptionKey) const {
    const QString key = CaptionKey + QStringLiteral("_FontSize");
    const QString text = Text(key, QStringLiteral("9"));
    bool ok = false;
    // With the default "9" this gives 9; a stored "9pt" fails the parse and throws.
    const int size = text.toInt(&ok, 10);
    if (!ok)
        throw TLanguageError(
            QStringLiteral("The font size %1 of %2 is not a whole number.").arg(text, key).toStdString());
    return size;
}

QString TLanguage::FillPlaceholders(const QString& Text, const QStringList& Args) {
    QString result;
    qsizetype from = 0;
    for (const QString& arg : Args) {
        // The search resumes after the last placeholder filled, so text inside an argument is
        // never taken as one: "%s of %s" with the single argument "a%s" gives "a%s of %s".
        const qsizetype at = Text.indexOf(QLatin1String("%s"), from);
        if (at < 0) break;
        result += QStringView(Text).mid(from, at - from);
        result += arg;
        from = at + 2;
    }
    // The rest after the last fill, with any unfilled placeholders; with no arguments the text
    // comes back unchanged.
    result += QStringView(Text).mid(from);
    return result;
}

bool TLanguage::SwitchLanguage(const QString& SettingsFolder, const QString& Section, const QString& FileName,
                               QString* Error) {
    const QString path = TLanguage::LanguageChoiceFile(SettingsFolder, Section);
    TIniFile settings(path);
    const QString folder = QFileInfo(path).absolutePath();
    QString error;
    // The checks run in order and the first failure's message is kept; the key is deleted first so
    // that no older duplicate line of it stays beside the new one.
    if (!isBareFileName(FileName))
        error = QStringLiteral("\"%1\" is not the name of a file in the folder %2.").arg(FileName, TTool::LanguageFolderName());
    else if (!QDir().mkpath(folder))
        error = QStringLiteral("The folder %1 could not be made.").arg(folder);
    else if (!settings.DeleteKey(Section, LanguageFileKey()) ||
             !settings.WriteString(Section, LanguageFileKey(), FileName))
        error = settings.ErrorString();
    // Error is set to empty on success, so a reused string holds no stale reason.
    if (Error) *Error = error;
    return error.isEmpty();
}

TTextApplier& TTextApplier::Add(Step S) {
    steps_.push_back(std::move(S));
    return *this;
}

bool TTextApplier::Run() const {
    try {
        // Steps run in the order added; an exception of any type ends the run.
        for (const Step& step : steps_) step();
    } catch (...) {
        return false;
    }
    return true;
}

QString TLanguage::LanguageChoiceFile(const QString& SettingsFolder, const QString& Section) {
    const QString name = TTool::SettingsFileName();
    // Outside an installed share, the choice lives in the settings folder's own file.
    if (!TTool::IsInstalledShare(SettingsFolder)) return SettingsFolder + u'/' + name;
    if (Section.compare(HalvardSrvcSection(), Qt::CaseInsensitive) == 0)
        return QFileInfo(TTool::RegistryFilePath()).absolutePath() + u'/' + name;
    // A desktop program's choice goes to the user's configuration folder, under "halvard".
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/halvard/") + name;
}
