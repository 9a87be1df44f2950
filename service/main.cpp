// ferrowind: the Halvard sync daemon. Runs in the foreground until SIGTERM or
// SIGINT; "/install" and "/uninstall" register or remove it as a service.
#include "ServiceManager.h"
#include "UFerrowind.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
    // The running tick sees the flag between tasks; the event loop sees the byte.
    TVelmoorFerrowind::RequestStop();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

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

// A period in ms from the environment (tests shorten the timers), else Default.
int intervalFromEnvironment(const char* Name, int Default) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(Name, &ok);
    return ok && ms > 0 ? ms : Default;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Halvard"));
    const QStringList args = QCoreApplication::arguments();
    const bool silent = hasSwitch(args, QStringLiteral("SILENT"));
    if (hasSwitch(args, QStringLiteral("install"))) return registration(true, silent);
    if (hasSwitch(args, QStringLiteral("uninstall"))) return registration(false, silent);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        std::perror("ferrowind: socketpair");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    TVelmoorFerrowind service;
    service.SetIntervals(intervalFromEnvironment("HALVARD_TICK_MS", service.Timer1.interval()),
                         intervalFromEnvironment("HALVARD_WATCHDOG_MS", service.Timer2.interval()));
    QString why;
    if (!service.TakeInstanceLock(why)) {
        std::fprintf(stderr, "ferrowind: %s\n", qPrintable(why));
        return 1;
    }
    QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &service, [&] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &byte, 1);
        service.ServiceStop();
    });
    service.ServiceExecute();
    return app.exec();
}
