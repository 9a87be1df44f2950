#include "DesktopOptions.h"

#include "HelpPage.h"
#include "Language.h"
#include "ServiceManager.h"
#include "Tool.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace DesktopOptions {

namespace {

void PrintHelp(const TProgram& Program) {
    std::printf(
        "Usage: %s [--help | --version | --paths] [Qt options]\n"
        "%s\n"
        "\n"
        "%s\n"
        "\n"
        "Options:\n"
        "  -h, --help    this text\n"
        "  --version     the version\n"
        "  --paths       the files and folders the program reads and writes, as found\n"
        "  Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n"
        "\n"
        "Files:\n"
        "  Halvard.ini and LANGRES/ beside the program, else in PREFIX/share/halvard of\n"
        "  an installation: the language choices and files\n"
        "  ~/.config/halvard/Halvard.ini: the user's language choice in an installation\n"
        "  ~/.local/share/halvard/: the files the program writes in an installation\n"
        "  /etc/halvard/registry.ini, or $HALVARD_REGISTRY: the settings store\n",
        Program.Name, Program.Summary, Program.Description);
}

void PrintPaths(const TProgram& Program) {
    const QString folder = TTool::SettingsFolder();
    const QString& section = Program.Section;
    QString from;
    const QString choice = TLanguage::Choice(folder, section, &from);
    const QString language = TLanguage(folder, section).FilePath();
    const QString help = HelpPage::Path(folder);
    const QString daemon = TServiceManager::DaemonExecutable(TTool::ProgramFolder(folder));
    const auto found = [](const QString& Path) { return QFileInfo::exists(Path) ? "" : " (missing)"; };
    std::printf("Settings folder: %s\n"
                "Language choice: %s, read from %s\n"
                "Language file:   %s\n"
                "Choice saved in: %s\n"
                "Help page:       %s%s\n"
                "Daemon:          %s%s\n"
                "User files:      %s\n"
                "Settings store:  %s\n",
                qPrintable(folder), qPrintable(choice.isEmpty() ? QStringLiteral("(none)") : choice), qPrintable(from),
                qPrintable(language.isEmpty() ? QStringLiteral("(none: English texts)") : language),
                qPrintable(TTool::LanguageChoiceFile(folder, section)), qPrintable(help), found(help),
                qPrintable(daemon), found(daemon), qPrintable(TTool::UserFilesFolder(folder)),
                qPrintable(TTool::RegistryFilePath()));
}

}  // namespace

std::optional<int> Answer(int argc, char* argv[], const TProgram& Program) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp(Program);
            return 0;
        }
        if (std::strcmp(argv[i], "--paths") == 0) {
            PrintPaths(Program);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", Program.Name, Program.Version);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace DesktopOptions
