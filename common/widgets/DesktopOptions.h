#pragma once
// The command line of a desktop program: --help, --version and --paths are
// answered on the terminal before any window or display is needed (the
// manual pages are written from this help at build time); every other
// argument is left to Qt (-platform, -style, ...).
#include <QString>

#include <optional>

namespace DesktopOptions {

struct TProgram {
    const char* Name;         // "hvadmin"
    const char* Summary;      // one line, for the manual page's NAME
    const char* Description;  // what the program administers, a few lines
    const char* Version;
    QString Section;          // its section of Halvard.ini and the language files
};

// The exit code when an argument was answered, nothing otherwise.
std::optional<int> Answer(int argc, char* argv[], const TProgram& Program);

}  // namespace DesktopOptions
