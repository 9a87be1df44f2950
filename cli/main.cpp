// halvard: headless administration of a Halvard installation. It does what
// the desktop console's dialogs do, with the same statements and stored
// forms, for servers without a display and for scripts.
#include "CliSupport.h"

#include "db/DbError.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <cstdio>
#include <functional>

namespace {

// One entry of the command table: run() compares the first word with Name, hands the remaining
// words to Run, and prints Help when a group is called with no words or asks for help.
struct TGroup {
    const char* Name;
    const char* Summary;
    std::function<int(const QStringList&)> Run;
    std::function<QString()> Help;
    bool Bare = false;  // a command of its own: runs without further words
};

// Built once, on the first call; this order is both the listing order in mainHelp and the search
// order in run(), where the first matching Name wins.
const QList<TGroup>& groups() {
    static const QList<TGroup> list = {
        {"admin", "where the admin database is; rebuild its tables", RunAdmin, AdminHelp},
        {"setting", "the daemon's hand-set values (delays, folders, ...)", RunSetting, SettingHelp},
        {"conn", "the named database connections (local and remote)", RunConn, ConnHelp},
        {"task", "the tasks: list, show, add, change, delete, pause, resume", RunTask, TaskHelp},
        {"field", "the field mapping of a table task", RunField, FieldHelp},
        {"track", "prepare a source database for change-based sync", RunTrack, TrackHelp},
        {"log", "the eleven log switches of the daemon's run log", RunLog, LogHelp},
        {"password", "change the application password", RunPassword, PasswordHelp},
        {"language", "the language of the console, the daemon and the assistant", RunLanguage, LanguageHelp},
        {"service", "install, uninstall, start, stop the ferrowind daemon; its status", RunService, ServiceHelp},
        {"crypt", "encipher, decipher or digest a value", RunCrypt, CryptHelp},
        {"status", "the daemon's last tick and every task's last run; exit code for monitoring", RunStatus,
         StatusHelp, true},
    };
    return list;
}

QString mainHelp() {
    QString text = QStringLiteral("Usage: halvard <group> <command> [options]\n"
                                  "\n"
                                  "Administers a Halvard installation without a display: the admin database,\n"
                                  "the connection list, the tasks and their field mappings, the log switches,\n"
                                  "the application password and the ferrowind daemon.\n"
                                  "\n"
                                  "Groups:\n");
    // Names are padded to 10 columns so the summaries line up; leftJustified does not cut a longer
    // name, it only loses the padding.
    for (const TGroup& g : groups())
        text += QStringLiteral("  %1%2\n")
                    .arg(QString::fromLatin1(g.Name).leftJustified(10), QString::fromLatin1(g.Summary));
    text += QStringLiteral("\n"
                           "\"halvard <group> --help\" describes the commands of a group;\n"
                           "\"halvard <group> --commands\" lists its commands (for shell completion);\n"
                           "\"halvard --version\" prints the version.\n"
                           "\n"
                           "Commands that change anything first ask for the application password on\n"
                           "the terminal (three attempts); scripts set HALVARD_APP_PASSWORD instead.\n"
                           "The settings store is $HALVARD_REGISTRY, else /etc/halvard/registry.ini.\n"
                           "Every failure prints one line on stderr and exits with a non-zero code\n"
                           "(2 for a mistake in the command line); nothing is then changed.\n");
    return text;
}

bool isHelp(const QString& Word) {
    return Word == QLatin1String("--help") || Word == QLatin1String("-h") || Word == QLatin1String("help");
}

// Args holds the words after the program name; the exit code is 0 for help that was asked for and
// 2 for a command line with nothing to do.
int run(const QStringList& Args) {
    // Help asked for goes to stdout; help after a misuse (no command) to stderr.
    if (Args.isEmpty() || isHelp(Args.first())) {
        std::fputs(mainHelp().toUtf8().constData(), Args.isEmpty() ? stderr : stdout);
        return Args.isEmpty() ? 2 : 0;
    }
    if (Args.first() == QLatin1String("--version")) {
        std::printf("halvard %s\n", HALVARD_VERSION);
        return 0;
    }
    for (const TGroup& g : groups()) {
        if (Args.first() != QLatin1String(g.Name)) continue;
        const QStringList rest = Args.mid(1);
        // A bare group such as "status" runs even with no further words, and only --help or -h
        // anywhere stop it; a lone "help" word is passed to its Run.
        if (g.Bare && !rest.contains(QStringLiteral("--help")) && !rest.contains(QStringLiteral("-h"))) return g.Run(rest);
        // For other groups, no words at all is a misuse (help on stderr, exit 2), while --help or
        // -h anywhere, or "help" as the first word, prints help on stdout and exits 0.
        if (rest.isEmpty() || rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h")) ||
            isHelp(rest.first())) {
            std::fputs(g.Help().toUtf8().constData(), rest.isEmpty() ? stderr : stdout);
            return rest.isEmpty() ? 2 : 0;
        }
        return g.Run(rest);
    }
    // Reached only when no group name matched; main's handlers turn the thrown error into one
    // stderr line.
    throw TUsageError(QStringLiteral("unknown group \"%1\" (see halvard --help)").arg(Args.first()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("halvard"));
    // Stays 1 when a std::exception ends the run, since that handler sets no code.
    int code = 1;
    QString failure;
    try {
        // A byte that is no UTF-8 would become U+FFFD: a path of another name.
        for (int i = 1; i < argc; ++i) {
            // A fresh decoder for each argument, because an error flag left by one argument must
            // not be blamed on the next.
            QStringDecoder utf8(QStringDecoder::Utf8);
            (void)QString(utf8.decode(QByteArrayView(argv[i])));
            if (utf8.hasError())
                throw TUsageError(QStringLiteral("argument %1 is not valid UTF-8; nothing was changed").arg(i));
        }
        // mid(1) drops the program name, leaving the group as the first word.
        code = run(QCoreApplication::arguments().mid(1));
    } catch (const TCliError& e) {
        failure = e.Message();
        code = e.ExitCode();
    } catch (const TAdminError& e) {
        failure = e.Message();
        code = 1;
    } catch (const TDbError& e) {
        failure = QStringLiteral("admin database error: %1 (%2); nothing was changed")
                      .arg(Cli::OneLine(e.Description()), e.Number());
        const QString d = e.Description();
        // The hint is added only when the description mentions "hv" and uses one of the
        // missing-table phrases, whose wording differs between database engines.
        if (d.contains(QLatin1String("hv"), Qt::CaseInsensitive) &&
            (d.contains(QLatin1String("no such table")) || d.contains(QLatin1String("does not exist")) ||
             d.contains(QLatin1String("Invalid object name"))))
            failure += QStringLiteral("; are the admin tables made? (halvard admin rebuild)");
    } catch (const std::exception& e) {
        failure = Cli::OneLine(QString::fromUtf8(e.what()));
    }
    // Flushed first, so output that is already printed comes before the error line when both
    // streams go to the same place.
    std::fflush(stdout);
    // Every failure becomes one line with a "halvard: " prefix; messages are flattened again here,
    // because some handlers build them from several parts.
    if (!failure.isEmpty()) std::fputs(("halvard: " + Cli::OneLine(failure) + '\n').toUtf8().constData(), stderr);
    return code;
}
