// "halvard service": installs, removes, starts and stops the ferrowind daemon
// and shows its state, through the service manager the console uses.
#include "CliSupport.h"

#include "ServiceManager.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace Cli;

namespace {

// The exit status of "status", as systemctl gives it: 0 when the daemon is
// active (paused counts), 3 when it is not, 4 when it is not installed or its
// state is unknown.
enum TStatusExit { StatusActive = 0, StatusInactive = 3, StatusUnknown = 4 };

// Maps a service state to the exit code of "status". A paused or pausing service counts as active
// (0). Stopped, starting and stopping give 3, and anything else gives 4.
int statusExit(int State) {
    switch (State) {
    case ServiceRunning:
    case ServiceContinuePending:
    case ServicePausePending:
    case ServicePaused: return StatusActive;
    case ServiceStopped:
    case ServiceStartPending:
    case ServiceStopPending: return StatusInactive;
    default: return StatusUnknown;
    }
}

void connect(TServiceManager& Manager) {
    // Connects to the active service database with full access. A failure throws with the
    // manager's last error on one line.
    if (!Manager.Connect({}, TServiceManager::ActiveDatabase(), TServiceManager::ScManagerAllAccess))
        throw TCliError(QStringLiteral("Failure when connecting to Srvc: %1").arg(OneLine(Manager.LastError())));
}

void open(TServiceManager& Manager) {
    // Connects, then opens the service by its fixed name. start and stop need this; install,
    // uninstall and status only connect.
    connect(Manager);
    if (!Manager.OpenServiceConnection(TServiceManager::ServiceName()))
        throw TCliError(QStringLiteral("Failure when opening connect to Srvc: %1").arg(OneLine(Manager.LastError())));
}

// The daemon a command names, by default the one delivered with this program
// (beside it, or in the sbin/ of its installation).
QString daemonPath(const TArgs& Args) {
    // One positional argument at most. Without one, the daemon is found from the directory of the
    // running program; a given path is made absolute.
    Args.AtMostPositionals(1);
    return Args.Positionals().isEmpty() ? TServiceManager::DaemonExecutable(QCoreApplication::applicationDirPath())
                                        : AbsolutePath(Args.Positionals().first());
}

int install(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("user"), true}});
    const QString path = daemonPath(args);
    // The path is worked out before the password is asked, but it is checked only afterwards.
    RequireAppPassword();
    const QFileInfo exe(path);
    // The path must be an existing regular file with execute permission. The absolute path is what
    // gets registered.
    if (!exe.isFile() || !exe.isExecutable())
        throw TCliError(QStringLiteral("%1 is not an executable file; give the path of ferrowind").arg(path));
    TServiceManager manager;
    connect(manager);
    // Without --user, an empty account name is passed.
    if (!manager.Install(exe.absoluteFilePath(), {}, args.Value(QStringLiteral("user"), QString())))
        throw TCliError(QStringLiteral("the service cannot be installed: %1").arg(OneLine(manager.LastError())));
    Out(QStringLiteral("Service %1 installed: %2").arg(TServiceManager::ServiceName(), exe.absoluteFilePath()));
    return 0;
}

// What "install" would write for systemd, with today's settings; changes nothing.
int unitText(const QStringList& Words) {
    // Needs no password and no connection to the service manager. It only builds the text from the
    // same registration install would use.
    TArgs args(Words, {{QStringLiteral("user"), true}});
    const QString path = daemonPath(args);
    // The unit text is written as it is, with fputs adding no newline.
    std::fputs(TServiceManager::SystemdUnitText(
                   TServiceManager::DisplayName(),
                   TServiceManager::Registration(path, {}, args.Value(QStringLiteral("user"), QString())))
                   .toUtf8()
                   .constData(),
               stdout);
    return 0;
}

int uninstall(const QStringList& Words) {
    TArgs(Words, {}).AtMostPositionals(0);
    RequireAppPassword();
    TServiceManager manager;
    connect(manager);
    // Uninstall goes through a manager that is only connected; the service itself is not opened
    // here.
    if (!manager.Uninstall())
        throw TCliError(QStringLiteral("the service cannot be uninstalled: %1").arg(OneLine(manager.LastError())));
    Out(QStringLiteral("Service %1 uninstalled.").arg(TServiceManager::ServiceName()));
    return 0;
}

int start(const QStringList& Words) {
    TArgs(Words, {}).AtMostPositionals(0);
    RequireAppPassword();
    TServiceManager manager;
    open(manager);
    if (!manager.StartService())
        throw TCliError(
            QStringLiteral("Failure when starting Srvc: %1. For detail, open your log file in setup folder.")
                .arg(OneLine(manager.LastError())));
    // After a successful start, the state is queried once and printed. It may still be a pending
    // state.
    Out(QStringLiteral("Service %1: %2")
            .arg(TServiceManager::ServiceName(), TServiceManager::RunStateName(manager.QueryStatus())));
    return 0;
}

int stop(const QStringList& Words) {
    TArgs(Words, {}).AtMostPositionals(0);
    RequireAppPassword();
    TServiceManager manager;
    open(manager);
    if (!manager.StopService())
        throw TCliError(QStringLiteral("Failure when stoping Srvc: %1").arg(OneLine(manager.LastError())));
    Out(QStringLiteral("Service %1: %2")
            .arg(TServiceManager::ServiceName(), TServiceManager::RunStateName(manager.QueryStatus())));
    return 0;
}

int status(const QStringList& Words) {
    // Needs no application password, so monitoring can call it.
    TArgs(Words, {}).AtMostPositionals(0);
    TServiceManager manager;
    connect(manager);
    // A service that cannot be opened is reported as Unconnected with exit code 4, not as an
    // error.
    if (!manager.OpenServiceConnection(TServiceManager::ServiceName())) {
        PrintTable({{QStringLiteral("Service"), QStringLiteral("Unconnected")}, {QStringLiteral("Run"), QString()}});
        return StatusUnknown;
    }
    const int state = manager.QueryStatus();
    // An unreadable state throws, but still exits with 4, like the not-installed case.
    if (state == ServiceStateUnknown)
        throw TCliError(
            QStringLiteral("the state of the service cannot be read: %1").arg(OneLine(manager.LastError())),
            StatusUnknown);
    PrintTable({{QStringLiteral("Service"), QStringLiteral("Installed")},
                {QStringLiteral("Run"), TServiceManager::RunStateName(state)}});
    return statusExit(state);
}

}  // namespace

int RunService(const QStringList& Args) {
    return Dispatch(QStringLiteral("service"), Args,
                    {{QStringLiteral("install"), install},
                     {QStringLiteral("uninstall"), uninstall},
                     {QStringLiteral("start"), start},
                     {QStringLiteral("stop"), stop},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("unit"), unitText}});
}

QString ServiceHelp() {
    return QStringLiteral("Usage: halvard service <command>\n"
                          "\n"
                          "The ferrowind daemon as the service VelmoorFerrowind (systemd where it runs\n"
                          "the machine, else a pid-file manager; HALVARD_SERVICE_BACKEND forces one).\n"
                          "\n"
                          "  install [PATH] [--user NAME]\n"
                          "                   register ferrowind (default: the one beside halvard, or\n"
                          "                   in the sbin/ beside its bin/ when installed),\n"
                          "                   started at boot and restarted after a failure; as root\n"
                          "                   unless --user names its account (systemd only)\n"
                          "  unit [PATH] [--user NAME]\n"
                          "                   print the systemd unit that install would write with\n"
                          "                   the settings as they are now; changes nothing\n"
                          "  uninstall        stop it if it runs and remove the registration\n"
                          "  start            start it\n"
                          "  stop             ask it to stop and wait while it finishes its task;\n"
                          "                   a stopped service stays stopped and that succeeds\n"
                          "  status           Installed or Unconnected, and the run state (STOPPED,\n"
                          "                   START_PENDING, STOP_PENDING, RUNNING, ...); exits 0\n"
                          "                   when it runs, 3 when it does not, 4 when not installed\n");
}
