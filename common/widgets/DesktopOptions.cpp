/*
 * Answers the informational options on the terminal and screens every other argument before Qt
 * sees it. Answer walks argv in order: the first of --help, --paths or --version prints and gives
 * exit code 0, Qt's own options are stepped over with their value, and anything else is reported
 * on stderr with code 2. No value means the program goes on to make its application. PrintPaths
 * finds each path through the same helpers the program uses while it runs.
 */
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

// The Files list is fixed text; --paths prints the places actually found.
void PrintHelp(const TProgram& Program) {
    std::printf(
        "Usage: %s [--help | --version | --paths] [Qt options]\n"
        "%s\n"
        "\n"
        "%s\n"
        "\n"
        "Options:\n"
        "  -h, --help    this text\n"
        "  -V, --version the version\n"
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

// An empty choice prints "(none)", an empty language file "(none: English texts)"; the help page
// and the daemon are marked "(missing)" when absent.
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
                qPrintable(TLanguage::LanguageChoiceFile(folder, section)), qPrintable(help), found(help),
                qPrintable(daemon), found(daemon), qPrintable(TTool::UserFilesFolder(folder)),
                qPrintable(TTool::RegistryFilePath()));
}

// Qt's own options ("-style fusion", "--style=fusion", "-reverse"), which
// Qt takes from the command line once the application is made.
bool qtOption(const char* Arg, bool& TakesNext) {
    static const char* const valued[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                         "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
                                         "geometry", "style", "stylesheet", "name", "title", "visual", "qmljsdebugger"};
    static const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    // Skips two dashes, else one: "--style=fusion" leaves "style=fusion", whose name length up to
    // "=" is 5.
    const char* name = Arg + (std::strncmp(Arg, "--", 2) == 0 ? 2 : 1);
    const char* equals = std::strchr(name, '=');
    const size_t length = equals ? size_t(equals - name) : std::strlen(name);
    // Whole-name match only, so "-styles" matches nothing.
    const auto is = [&](const char* Known) { return std::strlen(Known) == length && std::strncmp(name, Known, length) == 0; };
    for (const char* known : valued)
        if (is(known)) {
            // "-style fusion" takes the next argument as its value; "--style=fusion" carries it
            // and takes none.
            TakesNext = !equals;
            return true;
        }
    for (const char* known : flags)
        if (is(known) && !equals) return true;
    return false;
}

}  // namespace

// Arguments are checked left to right, so an unknown argument before an informational one wins:
// "hvadmin -x --help" gives 2 without printing help.
std::optional<int> Answer(int argc, char* argv[], const TProgram& Program) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            PrintHelp(Program);
            return 0;
        }
        if (std::strcmp(arg, "--paths") == 0) {
            PrintPaths(Program);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
            std::printf("%s %s\n", Program.Name, Program.Version);
            return 0;
        }
        bool takesNext = false;
        // An argument without a leading dash, such as a file name, is always unknown.
        if (arg[0] == '-' && qtOption(arg, takesNext)) {
            // A valued option in last place pushes i past argc, which ends the loop.
            i += takesNext ? 1 : 0;
            continue;
        }
        // Said here, before a display is needed: Qt would abort without one.
        std::fprintf(stderr, "%s: unknown argument %s\nTry '%s --help'.\n", Program.Name, arg, Program.Name);
        return 2;
    }
    return std::nullopt;
}

}  // namespace DesktopOptions
