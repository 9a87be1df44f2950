// TServiceManager: installs, removes, starts, stops and watches the sync
// daemon for the console, the command-line tool and "ferrowind /install".
// Two back ends do the work: systemd where it runs the machine, and a small
// pid-file manager for hosts without it. HALVARD_SERVICE_BACKEND
// ("systemd" or "pidfile") forces one.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Run states, numbered as the service control window shows them.
enum TServiceState : int {
    ServiceStateUnknown = 0, // the state could not be read; LastError() says why
    ServiceStopped = 1,
    ServiceStartPending = 2,
    ServiceStopPending = 3,
    ServiceRunning = 4,
    ServiceContinuePending = 5,
    ServicePausePending = 6,
    ServicePaused = 7,
};

// What a back end needs to run the daemon.
struct TServiceRegistration {
    QString ExecutablePath;   // absolute
    QStringList Arguments;
    QString WorkingDirectory; // the executable's folder
    QStringList WritableFolders; // what the daemon writes besides its state and log directories
    QString User;                // the account it runs under; empty for root
    QString Registry;            // the settings store when it is not the default one
    QString KeyFile;             // the cipher key file when HALVARD_KEYFILE names one
};

// One way of keeping a daemon registered and running. Each call names the
// service; on failure it returns false (or ServiceStateUnknown) and sets Error.
class TServiceBackend {
public:
    virtual ~TServiceBackend() = default;
    virtual bool IsInstalled(const QString& Name, bool& Installed, QString& Error) = 0;
    virtual bool Install(const QString& Name, const QString& DisplayName, const TServiceRegistration& Reg,
                         QString& Error) = 0;
    virtual bool Uninstall(const QString& Name, QString& Error) = 0;
    virtual bool Start(const QString& Name, QString& Error) = 0;
    virtual bool Stop(const QString& Name, QString& Error) = 0;
    virtual int Status(const QString& Name, QString& Error) = 0;
};

class TServiceManager {
public:
    static QString ServiceName() { return QStringLiteral("VelmoorFerrowind"); }
    static QString DisplayName() { return QStringLiteral("TolvikHalvard"); }
    static QString ActiveDatabase() { return QStringLiteral("ServicesActive"); }
    static constexpr quint32 ScManagerAllAccess = 0xF003F;

    TServiceManager();
    ~TServiceManager();
    TServiceManager(const TServiceManager&) = delete;
    TServiceManager& operator=(const TServiceManager&) = delete;

    // Only the local machine can be managed: MachineName must be empty or name
    // this host. DatabaseName is empty or "ServicesActive". Access is accepted
    // as given; the system checks the caller's rights on each action.
    bool Connect(const QString& MachineName, const QString& DatabaseName, quint32 Access);
    // True only when the named service is registered; it is then the one that
    // StartService, StopService and QueryStatus act on.
    bool OpenServiceConnection(const QString& ServiceName);
    void CloseServiceConnection();
    bool HasServiceConnection() const { return !service_.isEmpty(); }

    // Returns once the daemon has been launched.
    bool StartService();
    // Asks the daemon to end and waits as long as the unit allows it to
    // finish its running task; false (with the stop still under way) when it
    // takes longer. A daemon that does not run counts as stopped.
    bool StopService();
    // 1 to 7 (TServiceState), or 0 when the state cannot be read.
    int QueryStatus();

    // Registers the daemon under ServiceName(): the absolute executable path,
    // its folder as working directory, restart on failure, started at boot,
    // run as root or (systemd only) as the account User.
    bool Install(const QString& ExecutablePath, const QStringList& Arguments = {}, const QString& User = {});
    // Stops the daemon if it runs, then removes its registration and the
    // manager's folders that are left empty.
    bool Uninstall();

    QString LastError() const { return error_; }

    // ---- pure helpers, public for the tests
    static bool IsLocalMachineName(const QString& MachineName);
    // The run state as the console and "halvard service" show it
    // ("STOPPED", "RUNNING", ...); empty for ServiceStateUnknown.
    static QString RunStateName(int State);
    // The daemon of an installation: "ferrowind" in the folder of the
    // programs that install it (a build tree), else in the sbin/ beside
    // their bin/ (an installed prefix), else the path beside them.
    static QString DaemonExecutable(const QString& ProgramFolder);
    // A name that is safe as a unit name and as a file name.
    static bool IsValidServiceName(const QString& Name);
    // How long a stop may take: the daemon finishes the task it runs first.
    static constexpr int StopTimeoutSec = 600;
    // The daemon's log folder: LogFolder, else its default for ExecutableFolder.
    static QString DaemonLogFolder(const QString& ExecutableFolder);
    // Where the pid-file manager appends the daemon's standard error (what
    // the journal shows under systemd): ferrowind.stderr in the log folder.
    static QString DaemonStderrFile(const QString& ExecutableFolder);
    // The folders the daemon writes that the settings name: the settings
    // store's folder, the log folder (default: ExecutableFolder), a
    // configured work folder (the default one is the state directory) and
    // the folder of an SQLite admin database.
    static QStringList DaemonWritableFolders(const QString& ExecutableFolder);
    // What Install registers for ExecutablePath: its absolute path, its
    // folder as working directory, the folders the daemon writes.
    static TServiceRegistration Registration(const QString& ExecutablePath, const QStringList& Arguments = {},
                                             const QString& User = {});
    // The systemd unit of the daemon.
    static QString SystemdUnitText(const QString& DisplayName, const TServiceRegistration& Reg);
    // One word of an ExecStart= line, quoted and escaped for systemd.
    static QString SystemdWord(const QString& Word);
    // systemd's ActiveState, SubState and FreezerState as one of the seven states
    // (0 for a combination systemd does not report).
    static int SystemdRunState(const QString& ActiveState, const QString& SubState, const QString& FreezerState);

private:
    bool fail(const QString& Message);
    bool needConnection();
    bool needService();

    std::unique_ptr<TServiceBackend> backend_;
    QString service_;
    QString error_;
};
