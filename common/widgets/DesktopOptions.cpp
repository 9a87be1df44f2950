#include "DesktopOptions.h"

#include <cstdio>
#include <cstring>

namespace DesktopOptions {

namespace {

void PrintHelp(const TProgram& Program) {
    std::printf(
        "Usage: %s [--help | --version] [Qt options]\n"
        "%s\n"
        "\n"
        "%s\n"
        "\n"
        "Options:\n"
        "  -h, --help    this text\n"
        "  --version     the version\n"
        "  Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n"
        "\n"
        "Files:\n"
        "  Halvard.ini and LANGRES/ beside the program: the language choices and files\n"
        "  /etc/halvard/registry.ini, or $HALVARD_REGISTRY: the settings store\n",
        Program.Name, Program.Summary, Program.Description);
}

}  // namespace

std::optional<int> Answer(int argc, char* argv[], const TProgram& Program) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp(Program);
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
