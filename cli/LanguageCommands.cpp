// "halvard language": the language of the console, the daemon and the
// assistant, as the console's language menus write it into Halvard.ini.
#include "CliSupport.h"

#include "Language.h"
#include "Tool.h"
#include "admin/LanguageChoice.h"

using namespace Cli;

namespace {

using LanguageChoice::TItem;

const QList<QPair<QString, QString>>& programs() {
    // The static list is built once. Its order, console then service then assistant, sets both the
    // rows of show and the order in which set writes the sections, and each first word is also an
    // option name of set.
    static const QList<QPair<QString, QString>> list = {{QStringLiteral("console"), TLanguage::HVAdminSection()},
                                                        {QStringLiteral("service"), TLanguage::HalvardSrvcSection()},
                                                        {QStringLiteral("assistant"), TLanguage::TabwrightSection()}};
    return list;
}

// The folder of Halvard.ini: --folder, else the one of the programs.
QString settingsFolder(const TArgs& Args) {
    const auto folder = Args.Value(QStringLiteral("folder"));
    // A typed --folder is made absolute relative to the current folder; otherwise the programs'
    // own settings folder is used.
    return folder ? AbsolutePath(*folder) : TTool::SettingsFolder();
}

int languageShow(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("folder"), true}, JsonOption()});
    args.AtMostPositionals(0);
    const QString folder = settingsFolder(args);
    // The shown path is only the folder joined with the file name; the file itself is not read
    // here.
    const QString file = folder + QLatin1Char('/') + TTool::SettingsFileName();
    const QList<TColumn> columns = {{QStringLiteral("Program"), QStringLiteral("program")},
                                    {QStringLiteral("Section"), QStringLiteral("section")},
                                    {QStringLiteral("LanguageFile"), QStringLiteral("languageFile")},
                                    {QStringLiteral("ReadFrom"), QStringLiteral("readFrom")}};
    QList<QList<TCell>> rows;
    for (const auto& [program, section] : programs()) {
        QString from;
        // Choice gives the value and reports through from where it was read, which fills the
        // ReadFrom column.
        const QString value = TLanguage::Choice(folder, section, &from);
        rows.append({program, section, value, from});
    }
    // JSON output wraps the rows in an object along with the settings file path, instead of the
    // bare array that PrintRows would print.
    if (WantsJson(args)) {
        PrintJson(QJsonObject{{QStringLiteral("settingsFile"), file},
                              {QStringLiteral("programs"), JsonRows(columns, rows)}});
        return 0;
    }
    Out(QStringLiteral("Settings file: %1").arg(file));
    PrintRows(columns, rows, false);
    return 0;
}

int languageSet(const QStringList& Words) {
    QList<TOptionDef> options = {{QStringLiteral("folder"), true}};
    // Each program word becomes a flag, so --console, --service and --assistant can be combined in
    // one call.
    for (const auto& p : programs())
        options.append({p.first, false});
    TArgs args(Words, options);
    // At most one positional word, the language, is allowed, and the Positional call below makes
    // it required.
    args.AtMostPositionals(1);
    QStringList sections;
    for (const auto& [program, section] : programs())
        if (args.Has(program)) sections << section;
    if (sections.isEmpty()) throw TUsageError(QStringLiteral("give --console, --service or --assistant"));
    const QString language = args.Positional(0, QStringLiteral("the language"));
    // The language is matched case-insensitively by name or given by its number, e.g. "English"
    // gives TItem::English.
    const TItem item = TItem(ParseCode(QStringLiteral("the language"), language,
                                       {{QStringLiteral("schinese"), int(TItem::SChinese)},
                                        {QStringLiteral("tchinese"), int(TItem::TChinese)},
                                        {QStringLiteral("english"), int(TItem::English)},
                                        {QStringLiteral("user"), int(TItem::UserDefined)}}));
    // The password is asked for only after the program flags and the language have been checked.
    RequireAppPassword();
    const QString folder = settingsFolder(args);
    // The sections are switched and reported one by one in the order of programs(); if a later
    // Switch raises, the earlier sections stay written.
    for (const QString& section : sections) {
        LanguageChoice::Switch(folder, section, item);
        // The reported file is the one LanguageChoiceFile names for that section, which can differ
        // from the Halvard.ini in the folder.
        Out(QStringLiteral("[%1] LanguageFile=%2 in %3")
                .arg(section, LanguageChoice::FileOf(item), TLanguage::LanguageChoiceFile(folder, section)));
    }
    // The note is printed once, after all the sections, whichever programs were chosen.
    Out(QStringLiteral("The daemon takes its language at its next start."));
    return 0;
}

}  // namespace

int RunLanguage(const QStringList& Args) {
    return Dispatch(QStringLiteral("language"), Args,
                    {{QStringLiteral("show"), languageShow}, {QStringLiteral("set"), languageSet}});
}

QString LanguageHelp() {
    return QStringLiteral("Usage: halvard language <command> [options]\n"
                          "\n"
                          "The language files the programs show their texts in, as the console's\n"
                          "language menus choose them: LanguageFile of each program's section of\n"
                          "Halvard.ini, a file of the LANGRES folder beside it. In an installation\n"
                          "(PREFIX/share/halvard, which users cannot write) a choice is saved in\n"
                          "~/.config/halvard/Halvard.ini ($XDG_CONFIG_HOME) for the console and the\n"
                          "assistant, and in Halvard.ini beside the settings store (/etc/halvard)\n"
                          "for the daemon; what they lack is read from the installed Halvard.ini.\n"
                          "\n"
                          "  show [--json]                             each program's language file\n"
                          "  set --console|--service|--assistant LANGUAGE\n"
                          "                                            choose one: schinese, tchinese,\n"
                          "                                            english or user (UserDefLang.ini)\n"
                          "      --folder DIR        the folder of Halvard.ini (default: the folder of\n"
                          "                          halvard and ferrowind when it holds Halvard.ini or\n"
                          "                          LANGRES, else PREFIX/share/halvard of an installation)\n"
                          "\n"
                          "The daemon reads its language when it starts; restart it after a change.\n"
                          "Example:\n"
                          "  halvard language set --service english\n");
}
