// ferrowind: the Halvard sync daemon. Runs in the foreground until SIGTERM or
// SIGINT; "/install" and "/uninstall" register or remove it as a service.
#include "ServiceManager.h"
#include "UFerrowind.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Byte channel from the signal handler to the event loop: onSignal writes to [1] and the notifier
// in main reads [0]. main creates the pair before installing the handlers, so the handler never
// writes to -1.
int gSignalPipe[2] = {-1, -1};

// Does no Qt work itself. The byte only wakes the event loop, and the notifier's slot then calls
// ServiceStop from ordinary code.
void onSignal(int) {
    // The running tick sees the flag between tasks; the event loop sees the byte.
    TVelmoorFerrowind::RequestStop();
    const char byte = 1;
    // The result is ignored: if the write fails, only the stop flag is set.
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// Looks at every argument after the program name and compares it without regard to case, so for
// name "SILENT" the arguments "/silent", "--SILENT" and "--Silent" all match. A single dash never
// matches here.
bool hasSwitch(const QStringList& args, const QString& name) {
    for (const QString& a : args.mid(1)) {
        if (a.compare(QLatin1Char('/') + name, Qt::CaseInsensitive) == 0 ||
            a.compare(QStringLiteral("--") + name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Registers or removes the service; the outcome goes to the terminal unless
// /SILENT is given.
int registration(bool install, bool silent) {
    TServiceManager manager;
    // Install or Uninstall runs only after Connect succeeds, so LastError reports whichever step
    // failed. Install registers the path of the running executable.
    const bool ok = manager.Connect({}, {}, TServiceManager::ScManagerAllAccess) &&
                    (install ? manager.Install(QCoreApplication::applicationFilePath()) : manager.Uninstall());
    if (!silent) {
        const QString what = install ? QStringLiteral("installed") : QStringLiteral("uninstalled");
        if (ok)
            std::printf("Service %s %s successfully.\n", qPrintable(TServiceManager::ServiceName()), qPrintable(what));
        else
            std::fprintf(stderr, "Service %s could not be %s: %s\n", qPrintable(TServiceManager::ServiceName()),
                         qPrintable(what), qPrintable(manager.LastError()));
    }
    return ok ? 0 : 1;
}

// Starts or stops the installed service, for package upgrades and removals
// (no application password: only root may do it for a service of root).
// Stopping exits 3 when there was nothing to stop.
int control(bool start, bool silent) {
    const QString name = TServiceManager::ServiceName();
    TServiceManager manager;
    if (!manager.Connect({}, {}, TServiceManager::ScManagerAllAccess)) {
        std::fprintf(stderr, "Service %s: %s\n", qPrintable(name), qPrintable(manager.LastError()));
        return 1;
    }
    // A service that cannot be opened is an error when starting (stderr, exit 1). When stopping it
    // means there is nothing to stop: the message goes to stdout unless silent, and the exit code
    // is 3.
    if (!manager.OpenServiceConnection(name)) {
        if (start || !silent)
            std::fprintf(start ? stderr : stdout, "Service %s: %s\n", qPrintable(name), qPrintable(manager.LastError()));
        return start ? 1 : 3;
    }
    const int state = manager.QueryStatus();
    // The service is already in the wanted state. For start that counts as success (0); for stop
    // it is the "nothing to stop" case (3). Example: --stop-service on a stopped service prints
    // its state and exits 3.
    if (state == (start ? ServiceRunning : ServiceStopped)) {
        if (!silent) std::printf("Service %s: %s\n", qPrintable(name), qPrintable(TServiceManager::RunStateName(state)));
        return start ? 0 : 3;
    }
    const QString what = start ? QStringLiteral("started") : QStringLiteral("stopped");
    // An unknown state is not acted on. It fails like a refused start or stop, and the failure is
    // printed even with silent.
    if (state == ServiceStateUnknown || !(start ? manager.StartService() : manager.StopService())) {
        std::fprintf(stderr, "Service %s could not be %s: %s\n", qPrintable(name), qPrintable(what),
                     qPrintable(manager.LastError()));
        return 1;
    }
    if (!silent) std::printf("Service %s %s.\n", qPrintable(name), qPrintable(what));
    return 0;
}

const char kHelp[] =
    "Usage: ferrowind [--once] | --install | --uninstall | --start-service | --stop-service [--SILENT]\n"
    "       ferrowind --help | --version\n"
    "\n"
    "The Halvard sync daemon. Without options it runs in the foreground: every five\n"
    "seconds it reads the task list from the admin database named in the settings store\n"
    "($HALVARD_REGISTRY, else /etc/halvard/registry.ini) and runs the due tasks, until\n"
    "SIGTERM or SIGINT.\n"
    "\n"
    "  --once        run one tick and exit: 0 when the admin database was reached and\n"
    "                every task run of the tick succeeded, 1 otherwise\n"
    "  --install     register and enable the daemon as a service (/install works too)\n"
    "  --uninstall   remove the service (/uninstall works too)\n"
    "  --start-service\n"
    "                start the installed service\n"
    "  --stop-service\n"
    "                stop the installed service and wait while it finishes its task;\n"
    "                exits 3 when it does not run or is not installed\n"
    "  --SILENT      with --install or --uninstall: no outcome line; with --start-service\n"
    "                or --stop-service: none on success (failures are still said)\n"
    "  --help        this text\n"
    "  --version     the version\n";

// The arguments that are not switches ferrowind knows; "/x" and "--x" are the same.
QStringList unknownArguments(const QStringList& args) {
    // Kept in lower case, because each argument's name is lowered before the lookup.
    static const QStringList known = {QStringLiteral("install"), QStringLiteral("uninstall"), QStringLiteral("silent"),
                                      QStringLiteral("start-service"), QStringLiteral("stop-service"),
                                      QStringLiteral("once"),    QStringLiteral("help"),      QStringLiteral("version")};
    QStringList unknown;
    for (const QString& a : args.mid(1)) {
        // Only "--x", "/x" and "-h" yield a name. Anything else is cleared to "", which is not
        // known, so "install" without a prefix, "-x" or a bare "--" is reported.
        QString name = a;
        if (name.startsWith(QStringLiteral("--")))
            name = name.mid(2);
        else if (name.startsWith(u'/'))
            name = name.mid(1);
        else if (a == QLatin1String("-h"))
            name = QStringLiteral("help");
        else
            name.clear();
        // The argument keeps its own spelling for the error message.
        if (!known.contains(name.toLower())) unknown << a;
    }
    return unknown;
}

// A period in ms from the environment (tests shorten the timers), else Default.
int intervalFromEnvironment(const char* Name, int Default) {
    bool ok = false;
    // ok is false when the variable is unset or not an integer. Together with the ms > 0 test,
    // "0", "-5" or "abc" all give Default.
    const int ms = qEnvironmentVariableIntValue(Name, &ok);
    return ok && ms > 0 ? ms : Default;
}

} // namespace

int main(int argc, char** argv) {
    // The daemon holds deciphered database passwords: no core dump, and no
    // other process of the same user may read its memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Halvard"));
    const QStringList args = QCoreApplication::arguments();
    // Unknown arguments are refused before any action, with exit code 2; only the first one is
    // named.
    if (const QStringList unknown = unknownArguments(args); !unknown.isEmpty()) {
        std::fprintf(stderr, "ferrowind: unknown argument \"%s\" (see ferrowind --help)\n", qPrintable(unknown.first()));
        return 2;
    }
    // The checks run in this order, so "--help --install" prints help, and "--install --uninstall"
    // installs.
    if (hasSwitch(args, QStringLiteral("help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (hasSwitch(args, QStringLiteral("version"))) {
        std::printf("ferrowind %s\n", HALVARD_VERSION);
        return 0;
    }
    // Silent affects only the four service actions; the foreground run and --once ignore it.
    const bool silent = hasSwitch(args, QStringLiteral("SILENT"));
    if (hasSwitch(args, QStringLiteral("install"))) return registration(true, silent);
    if (hasSwitch(args, QStringLiteral("uninstall"))) return registration(false, silent);
    if (hasSwitch(args, QStringLiteral("start-service"))) return control(true, silent);
    if (hasSwitch(args, QStringLiteral("stop-service"))) return control(false, silent);

    // Created before the handlers are installed. SOCK_CLOEXEC keeps both ends out of any program
    // the daemon starts.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        std::perror("ferrowind: socketpair");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    TVelmoorFerrowind service;
    // The defaults are the timers' current intervals, so only a valid variable changes the tick or
    // watchdog period.
    service.SetIntervals(intervalFromEnvironment("HALVARD_TICK_MS", service.Timer1.interval()),
                         intervalFromEnvironment("HALVARD_WATCHDOG_MS", service.Timer2.interval()));
    QString why;
    // The lock is taken before the --once branch, so a one-tick run also refuses while another
    // instance holds it. why receives the reason.
    if (!service.TakeInstanceLock(why)) {
        std::fprintf(stderr, "ferrowind: %s\n", qPrintable(why));
        return 1;
    }
    // RunOnce's result becomes the exit code; the event loop and notifier are never set up. A
    // signal during the tick still sets the stop flag.
    if (hasSwitch(args, QStringLiteral("once"))) return service.RunOnce();
    QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &service, [&] {
        char byte;
        // Reading the byte drains it, so the notifier does not fire again for the same signal.
        // Each signal that writes a byte leads to one ServiceStop call.
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &byte, 1);
        service.ServiceStop();
    });
    service.ServiceExecute();
    return app.exec();
}
