/*
 * Manages one daemon of this machine through one of two backends: systemd, driven only by running
 * systemctl, or a pid-file backend that keeps an INI registration, starts the executable detached
 * and records its pid. Connect picks the backend and must succeed first; OpenServiceConnection
 * then checks a name and keeps it, and StartService, StopService and QueryStatus pass that name to
 * the backend, which writes any failure text straight into error_. Install and Uninstall always
 * act on ServiceName(), not on the open service. The static helpers build the systemd unit text,
 * quote its words and map systemd's reported states to run-state codes.
 */
#include "ServiceManager.h"

#include "HVCommon.h"
#include "Tool.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A little longer than the unit's stop timeout, after which systemd kills.
constexpr int kStopWaitMs = (TServiceManager::StopTimeoutSec + 10) * 1000;
// Upper bound for each systemctl call; a call still running after 30 s is killed and reported as a
// failure.
constexpr int kSystemctlWaitMs = 30000;

// An unset variable and an empty one both give an empty string, which every caller treats as "not
// given".
QString envValue(const char* name) { return qEnvironmentVariable(name); }

bool isLoopbackAddress(const QString& text) {
    const QByteArray a = text.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, a.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, a.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// A newline, tab or DEL in a path or argument is refused, because a unit file or INI registration
// is line based and such a character could break a value across lines.
bool hasControlCharacter(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

// A plain account name that the password database knows.
bool isAccount(const QString& name) {
    // A lowercase letter or underscore, then at most 31 more of [a-z0-9_-]; "Root" or "a b" is
    // refused before getpwnam is ever asked, and the ASCII-only pattern keeps the Latin-1
    // conversion lossless.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_-]{0,31}$"));
    return plain.match(name).hasMatch() && ::getpwnam(name.toLatin1().constData()) != nullptr;
}

// A path for a unit setting that expands specifiers: "%" doubled, quoted
// when it holds blanks, quotes or backslashes.
QString systemdPath(const QString& path) {
    // "%" is doubled before anything else, so a literal percent sign is never read as a specifier.
    // Example: "/srv/50% data" becomes "/srv/50%% data", which holds a blank and so is returned as
    // "\"/srv/50%% data\"".
    QString p = path;
    p.replace('%', QStringLiteral("%%"));
    static const QRegularExpression needsQuotes(QStringLiteral("[\\s\"'\\\\]"));
    if (!p.contains(needsQuotes)) return p;
    p.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    return '"' + p + '"';
}

// Path when it could be made a private file to append to (the daemon's start,
// stop, errors and faults), else the null device.
QString privateAppendFile(const QString& path) {
    // Creates a missing log folder; if that fails, the open below fails and the null device is
    // used.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // O_NOFOLLOW refuses a symbolic link as the last path component and O_APPEND keeps earlier
    // output; mode 0600 applies only when the file is created, so fchmod narrows an existing file
    // too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return QProcess::nullDevice();
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    // Any failure still lets the daemon start, with its error output discarded instead of logged.
    return ok ? path : QProcess::nullDevice();
}

// ---------------------------------------------------------------- systemd

// Runs systemctl directly (never through a shell) and waits a bounded time.
bool runSystemctl(const QStringList& args, QByteArray& out, QString& error, int waitMs = kSystemctlWaitMs) {
    // Program and argument list go to QProcess separately, so a unit name with blanks or
    // semicolons stays one argument.
    QProcess p;
    p.start(QStringLiteral("systemctl"), args);
    // Five seconds to start; failing here usually means no systemctl on the PATH.
    if (!p.waitForStarted(5000)) {
        error = QStringLiteral("systemctl could not be run: %1").arg(p.errorString());
        return false;
    }
    // On timeout the process is killed and briefly reaped, so no systemctl is left running, and
    // the message gives the limit in whole seconds.
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished(1000);
        error = QStringLiteral("systemctl %1 did not finish within %2 s.").arg(args.join(' ')).arg(waitMs / 1000);
        return false;
    }
    // Standard output is stored even when the exit check below fails, so the caller's buffer is
    // only meaningful when true is returned.
    out = p.readAllStandardOutput();
    // A crash or any nonzero exit code fails; systemctl's own error text is preferred, and
    // QProcess's error string is used only when that is empty.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        error = QStringLiteral("systemctl %1 failed: %2").arg(args.join(' '), why.isEmpty() ? p.errorString() : why);
        return false;
    }
    return true;
}

// Each line is split at its first "=", and the value is trimmed. Lines without "=" or starting
// with it, such as the empty line after the final newline, are skipped, and a repeated key keeps
// its last value. Example: "ActiveState=active\nSubState=running\n" gives two entries.
QHash<QString, QString> parseProperties(const QByteArray& text) {
    QHash<QString, QString> props;
    for (const QByteArray& line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) props.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return props;
}

// Every operation addresses the unit "<name>.service", whose file this backend writes under
// /etc/systemd/system.
class TSystemdBackend : public TServiceBackend {
public:
    // Only a LoadState of exactly "loaded" counts as installed; any other value, e.g. "not-found",
    // sets installed to false while the call itself succeeds.
    bool IsInstalled(const QString& name, bool& installed, QString& error) override {
        QByteArray out;
        if (!runSystemctl({QStringLiteral("show"), QStringLiteral("--property=LoadState"), unit(name)}, out, error))
            return false;
        installed = parseProperties(out).value(QStringLiteral("LoadState")) == QLatin1String("loaded");
        return true;
    }

    // Order matters: an existing unit is refused first, the unit file is then written,
    // daemon-reload makes systemd read it, and enable comes last so that it finds the new unit.
    bool Install(const QString& name, const QString& displayName, const TServiceRegistration& reg,
                 QString& error) override {
        bool installed = false;
        if (!IsInstalled(name, installed, error)) return false;
        if (installed) {
            error = QStringLiteral("The service %1 is already installed; uninstall it first.").arg(name);
            return false;
        }
        const QString path = unitPath(name);
        // QSaveFile writes to a temporary file and renames it on commit, so a failed write never
        // leaves a partial unit under the final name.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(TServiceManager::SystemdUnitText(displayName, reg).toUtf8()) < 0 ||
            !f.commit()) {
            error = QStringLiteral("The unit file %1 could not be written: %2").arg(path, f.errorString());
            return false;
        }
        QByteArray out;
        return runSystemctl({QStringLiteral("daemon-reload")}, out, error) &&
               runSystemctl({QStringLiteral("enable"), unit(name)}, out, error);
    }

    bool Uninstall(const QString& name, QString& error) override {
        bool installed = false;
        if (!IsInstalled(name, installed, error)) return false;
        if (!installed) {
            error = QStringLiteral("The service %1 is not installed.").arg(name);
            return false;
        }
        // Any state other than stopped, an unknown one included, leads to a stop; a failed stop
        // returns before the unit is disabled or its file touched.
        if (Status(name, error) != ServiceStopped && !Stop(name, error)) return false;
        QByteArray out;
        if (!runSystemctl({QStringLiteral("disable"), unit(name)}, out, error)) return false;
        // The removal is skipped when no unit file is there, so a unit loaded from elsewhere still
        // uninstalls.
        if (QFileInfo::exists(unitPath(name)) && !QFile::remove(unitPath(name))) {
            error = QStringLiteral("The unit file %1 could not be removed.").arg(unitPath(name));
            return false;
        }
        return runSystemctl({QStringLiteral("daemon-reload")}, out, error);
    }

    // Blocks until systemctl returns, at most kSystemctlWaitMs.
    bool Start(const QString& name, QString& error) override {
        QByteArray out;
        return runSystemctl({QStringLiteral("start"), unit(name)}, out, error);
    }

    // Queues the stop and watches it, so a slow stop never leaves a killed
    // systemctl behind.
    bool Stop(const QString& name, QString& error) override {
        QByteArray out;
        // --no-block returns as soon as the stop job is queued; the loop below does the waiting,
        // in this process, in 200 ms steps.
        if (!runSystemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), unit(name)}, out, error))
            return false;
        // kStopWaitMs is StopTimeoutSec plus 10 s, so systemd's own kill has happened before this
        // gives up.
        const QDeadlineTimer deadline(kStopWaitMs);
        for (;;) {
            const int state = Status(name, error);
            if (state == ServiceStopped) return true;
            // An unknown state ends the wait with the reason Status already wrote into error.
            if (state == ServiceStateUnknown) return false;
            if (deadline.hasExpired()) {
                error = QStringLiteral("The service %1 is still stopping after %2 s.").arg(name).arg(kStopWaitMs / 1000);
                return false;
            }
            QThread::msleep(200);
        }
    }

    // Asks systemd for three properties and maps them with SystemdRunState; an unrecognised
    // combination puts the raw reply, collapsed to one line, into error.
    int Status(const QString& name, QString& error) override {
        QByteArray out;
        if (!runSystemctl({QStringLiteral("show"), QStringLiteral("--property=ActiveState,SubState,FreezerState"),
                           unit(name)},
                          out, error))
            return ServiceStateUnknown;
        const auto p = parseProperties(out);
        const int state = TServiceManager::SystemdRunState(p.value(QStringLiteral("ActiveState")),
                                                           p.value(QStringLiteral("SubState")),
                                                           p.value(QStringLiteral("FreezerState")));
        if (state == ServiceStateUnknown)
            error = QStringLiteral("systemd reports an unknown state: %1").arg(QString::fromUtf8(out).simplified());
        return state;
    }

private:
    static QString unit(const QString& name) { return name + QStringLiteral(".service"); }
    static QString unitPath(const QString& name) { return QStringLiteral("/etc/systemd/system/") + unit(name); }
};

// ---------------------------------------------------------------- pid file

// The registration lives in a state folder, the pid file in a run folder;
// HALVARD_SERVICE_DIR puts both in one folder (tests).
class TPidFileBackend : public TServiceBackend {
public:
    // An empty override selects the fixed state and run folders; otherwise both paths are the
    // override with exactly one trailing slash ensured, so file names can be appended directly.
    TPidFileBackend() {
        const QString over = envValue("HALVARD_SERVICE_DIR");
        stateDir_ = over.isEmpty() ? QStringLiteral("/etc/halvard/services/") : withSlash(over);
        runDir_ = over.isEmpty() ? QStringLiteral("/run/halvard/") : withSlash(over);
    }

    // Installed means the registration file exists; this check never fails.
    bool IsInstalled(const QString& name, bool& installed, QString&) override {
        installed = QFileInfo::exists(regPath(name));
        return true;
    }

    bool Install(const QString& name, const QString& displayName, const TServiceRegistration& reg,
                 QString& error) override {
        const QString path = regPath(name);
        if (QFileInfo::exists(path)) {
            error = QStringLiteral("The service %1 is already installed (%2); uninstall it first.").arg(name, path);
            return false;
        }
        // This backend starts the daemon as whoever calls Start, so a requested account is refused
        // instead of being silently ignored.
        if (!reg.User.isEmpty()) {
            error = QStringLiteral("A service account (%1) needs systemd; without it the daemon runs as the user who starts it.")
                        .arg(reg.User);
            return false;
        }
        if (!QDir().mkpath(stateDir_)) {
            error = QStringLiteral("The folder %1 could not be created.").arg(stateDir_);
            return false;
        }
        // QSettings writes only on sync(); on any error the possibly partial registration is
        // removed, so a later Install is not refused as "already installed".
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("DisplayName"), displayName);
        s.setValue(QStringLiteral("ExecutablePath"), reg.ExecutablePath);
        s.setValue(QStringLiteral("Arguments"), reg.Arguments);
        s.setValue(QStringLiteral("WorkingDirectory"), reg.WorkingDirectory);
        // Registry and KeyFile are written only when set; readRegistration reads a missing key
        // back as an empty string, which again means "not given".
        if (!reg.Registry.isEmpty()) s.setValue(QStringLiteral("Registry"), reg.Registry);
        if (!reg.KeyFile.isEmpty()) s.setValue(QStringLiteral("KeyFile"), reg.KeyFile);
        s.sync();
        if (s.status() != QSettings::NoError) {
            QFile::remove(path);
            error = QStringLiteral("The registration %1 could not be written.").arg(path);
            return false;
        }
        return true;
    }

    // Fails as "not installed" when there is no readable registration; a running daemon is stopped
    // first, and its pid file and stop marker go before the registration itself.
    bool Uninstall(const QString& name, QString& error) override {
        TServiceRegistration reg;
        if (!readRegistration(name, reg, error)) return false;
        if (runningPid(name, reg) != 0 && !Stop(name, error)) return false;
        QFile::remove(pidPath(name));
        QFile::remove(stopPath(name));
        if (!QFile::remove(regPath(name))) {
            error = QStringLiteral("The registration %1 could not be removed.").arg(regPath(name));
            return false;
        }
        // Only an empty folder goes; another service's files keep it.
        QDir().rmdir(runDir_);
        // Fails harmlessly while the folder still holds another service's registration.
        QDir().rmdir(stateDir_);
        return true;
    }

    bool Start(const QString& name, QString& error) override {
        TServiceRegistration reg;
        if (!readRegistration(name, reg, error)) return false;
        // A recorded pid counts only while it is alive and still the registered executable, so a
        // stale pid file does not block a start.
        if (const qint64 pid = runningPid(name, reg)) {
            error = QStringLiteral("The service %1 is already running (process %2).").arg(name).arg(pid);
            return false;
        }
        // Open the pid file first: a daemon we cannot record could never be stopped.
        QDir().mkpath(runDir_);
        // The real pid file appears only at commit; until then a reader finds the old file or
        // none, never an empty one.
        QSaveFile pidFile(pidPath(name));
        if (!pidFile.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("The pid file %1 could not be written: %2").arg(pidPath(name), pidFile.errorString());
            return false;
        }
        QProcess p;
        p.setProgram(reg.ExecutablePath);
        p.setArguments(reg.Arguments);
        p.setWorkingDirectory(reg.WorkingDirectory);
        // Whoever starts it (a package upgrade too) starts it on the store it was installed with.
        if (!reg.Registry.isEmpty() || !reg.KeyFile.isEmpty()) {
            // The inherited environment plus the store variables; when neither is registered the
            // daemon simply inherits the caller's environment.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (!reg.Registry.isEmpty()) env.insert(QStringLiteral("HALVARD_REGISTRY"), reg.Registry);
            if (!reg.KeyFile.isEmpty()) env.insert(QStringLiteral("HALVARD_KEYFILE"), reg.KeyFile);
            p.setProcessEnvironment(env);
        }
        // Standard input and output go to the null device; standard error is appended to a private
        // file in the daemon's log folder, chosen from the registered executable's folder.
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(
            privateAppendFile(TServiceManager::DaemonStderrFile(QFileInfo(reg.ExecutablePath).absolutePath())),
            QIODevice::Append);
        qint64 pid = 0;
        // A reported pid of zero or less is treated as a failed start too, because it could never
        // be recorded or signalled.
        if (!p.startDetached(&pid) || pid <= 0) {
            error = QStringLiteral("%1 could not be started: %2").arg(reg.ExecutablePath, p.errorString());
            return false;
        }
        // A marker left by an earlier stop would make Status report the new process as stopping.
        QFile::remove(stopPath(name));
        pidFile.write(QByteArray::number(pid) + '\n');
        // Without a committed pid file runningPid would return 0 and Stop could never reach the
        // process, so it is sent SIGTERM at once.
        if (!pidFile.commit()) {
            ::kill(pid_t(pid), SIGTERM);
            error = QStringLiteral("The pid file %1 could not be written; the service was stopped again.").arg(pidPath(name));
            return false;
        }
        return true;
    }

    // Stopping a service that is not running only clears its pid file and marker. Otherwise the
    // stop marker is created before the signal, so Status reports a pending stop while the daemon
    // shuts down.
    bool Stop(const QString& name, QString& error) override {
        TServiceRegistration reg;
        if (!readRegistration(name, reg, error)) return false;
        const qint64 pid = runningPid(name, reg);
        if (pid == 0) {  // as systemctl: stopping a stopped service succeeds
            QFile::remove(pidPath(name));
            QFile::remove(stopPath(name));
            return true;
        }
        QFile marker(stopPath(name));
        marker.open(QIODevice::WriteOnly);
        marker.close();
        // E.g. EPERM when the process belongs to another user; the marker is removed so Status
        // does not stay at a pending stop.
        if (::kill(pid_t(pid), SIGTERM) != 0) {
            error = QStringLiteral("The service %1 (process %2) could not be signalled: %3")
                        .arg(name).arg(pid).arg(QString::fromLocal8Bit(strerror(errno)));
            QFile::remove(stopPath(name));
            return false;
        }
        // Polls every 50 ms until the pid no longer names the registered executable, which covers
        // both an exit and the pid being reused. On timeout the pid file and marker stay, so
        // Status keeps reporting a pending stop.
        const QDeadlineTimer deadline(kStopWaitMs);
        while (isServiceProcess(pid, reg.ExecutablePath)) {
            if (deadline.hasExpired()) {
                error = QStringLiteral("The service %1 is still stopping after %2 s.").arg(name).arg(kStopWaitMs / 1000);
                return false;
            }
            QThread::msleep(50);
        }
        QFile::remove(pidPath(name));
        QFile::remove(stopPath(name));
        return true;
    }

    // Unknown only when the registration cannot be read; otherwise a live recorded pid plus the
    // marker is StopPending, a live pid alone is Running, and no live pid is Stopped.
    int Status(const QString& name, QString& error) override {
        TServiceRegistration reg;
        if (!readRegistration(name, reg, error)) return ServiceStateUnknown;
        if (runningPid(name, reg) == 0) return ServiceStopped;
        return QFileInfo::exists(stopPath(name)) ? ServiceStopPending : ServiceRunning;
    }

private:
    static QString withSlash(const QString& dir) { return dir.endsWith('/') ? dir : dir + '/'; }
    QString regPath(const QString& name) const { return stateDir_ + name + QStringLiteral(".ini"); }
    QString pidPath(const QString& name) const { return runDir_ + name + QStringLiteral(".pid"); }
    QString stopPath(const QString& name) const { return runDir_ + name + QStringLiteral(".stopping"); }

    // The existence check comes first, so a missing file reports "not installed" instead of the
    // generic read error; an empty executable path also counts as unreadable.
    bool readRegistration(const QString& name, TServiceRegistration& reg, QString& error) const {
        if (!QFileInfo::exists(regPath(name))) {
            error = QStringLiteral("The service %1 is not installed.").arg(name);
            return false;
        }
        QSettings s(regPath(name), QSettings::IniFormat);
        reg.ExecutablePath = s.value(QStringLiteral("ExecutablePath")).toString();
        reg.Arguments = s.value(QStringLiteral("Arguments")).toStringList();
        reg.WorkingDirectory = s.value(QStringLiteral("WorkingDirectory")).toString();
        reg.Registry = s.value(QStringLiteral("Registry")).toString();
        reg.KeyFile = s.value(QStringLiteral("KeyFile")).toString();
        if (s.status() != QSettings::NoError || reg.ExecutablePath.isEmpty()) {
            error = QStringLiteral("The registration %1 cannot be read.").arg(regPath(name));
            return false;
        }
        return true;
    }

    // The recorded pid when it is alive and really the registered executable;
    // a pid the system has since given to another program counts as 0.
    qint64 runningPid(const QString& name, const TServiceRegistration& reg) const {
        // At most 32 bytes are read and trimmed; "1234\n" gives 1234, while a missing file or text
        // that is not a number gives 0.
        QFile f(pidPath(name));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        bool ok = false;
        const qint64 pid = f.read(32).trimmed().toLongLong(&ok);
        return ok && isServiceProcess(pid, reg.ExecutablePath) ? pid : 0;
    }

    // A zombie has no readable exe link and so never counts as the daemon.
    static bool isServiceProcess(qint64 pid, const QString& executable) {
        // Zero, negative values and pid 1 never count, so a bad pid file can never lead to
        // signalling init or a process group.
        if (pid <= 1) return false;
        char buf[4096];
        const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
        // readlink does not add a terminator and reports how many bytes it wrote; a result that
        // fills the whole buffer may be cut short, so it is rejected below.
        const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
        // The daemon makes itself non-dumpable, which hides its exe link from
        // a manager without root; it was started by its absolute path.
        if (n < 0 && errno == EACCES) return startedAs(pid, executable);
        if (n <= 0 || n == ssize_t(sizeof buf)) return false;
        QString target = QFile::decodeName(QByteArray(buf, int(n)));
        // An executable replaced on disk while running reads "<path> (deleted)".
        if (target.endsWith(QLatin1String(" (deleted)"))) target.chop(10);
        const QFileInfo expected(executable);
        // The link target has symbolic links resolved, so it matches the canonical path when the
        // registered path goes through a link; the absolute form matters when the file is gone and
        // canonicalFilePath returns empty.
        return target == expected.canonicalFilePath() || target == expected.absoluteFilePath();
    }

    // The first word of the process's command line is the executable path.
    static bool startedAs(qint64 pid, const QString& executable) {
        // cmdline holds the arguments separated by NUL bytes; the first field is compared with the
        // absolute form only, the form the registration stores and Start passes as the program.
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray first = f.read(4096).split('\0').value(0);
        return !first.isEmpty() && QFile::decodeName(first) == QFileInfo(executable).absoluteFilePath();
    }

    QString stateDir_, runDir_;
};

} // namespace

// ---------------------------------------------------------------- TServiceManager

TServiceManager::TServiceManager() = default;
TServiceManager::~TServiceManager() = default;

// Stores the message and returns false, so callers can write return fail(...).
bool TServiceManager::fail(const QString& message) {
    error_ = message;
    return false;
}

bool TServiceManager::needConnection() {
    return backend_ ? true : fail(QStringLiteral("Not connected to the service manager; call Connect first."));
}

bool TServiceManager::needService() {
    return !service_.isEmpty() || fail(QStringLiteral("No service is open; call OpenServiceConnection first."));
}

// The access argument is ignored. Backend, open service and error are cleared first, so a failed
// Connect leaves no usable connection behind.
bool TServiceManager::Connect(const QString& machineName, const QString& databaseName, quint32 access) {
    Q_UNUSED(access);
    backend_.reset();
    service_.clear();
    error_.clear();
    if (!IsLocalMachineName(machineName))
        return fail(QStringLiteral("Only the services of this machine can be managed, not those of \"%1\".").arg(machineName));
    // An empty database name is accepted; any other must equal ActiveDatabase() ignoring case.
    if (!databaseName.isEmpty() && databaseName.compare(ActiveDatabase(), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("Unknown service database \"%1\"; use \"%2\".").arg(databaseName, ActiveDatabase()));
    // The variable forces a backend; otherwise /run/systemd/system existing as a folder, the usual
    // sign that systemd manages the machine, selects systemd.
    QString kind = envValue("HALVARD_SERVICE_BACKEND");
    if (kind.isEmpty())
        kind = QFileInfo(QStringLiteral("/run/systemd/system")).isDir() ? QStringLiteral("systemd") : QStringLiteral("pidfile");
    if (kind == QLatin1String("systemd"))
        backend_ = std::make_unique<TSystemdBackend>();
    else if (kind == QLatin1String("pidfile"))
        backend_ = std::make_unique<TPidFileBackend>();
    else
        return fail(QStringLiteral("HALVARD_SERVICE_BACKEND must be \"systemd\" or \"pidfile\", not \"%1\".").arg(kind));
    return true;
}

// Clears the open service first, so a failed call leaves none open; the name is checked before the
// backend sees it, because it becomes part of unit and file names.
bool TServiceManager::OpenServiceConnection(const QString& serviceName) {
    service_.clear();
    if (!needConnection()) return false;
    if (!IsValidServiceName(serviceName)) return fail(QStringLiteral("\"%1\" is not a valid service name.").arg(serviceName));
    bool installed = false;
    if (!backend_->IsInstalled(serviceName, installed, error_)) return false;
    if (!installed) return fail(QStringLiteral("The service %1 is not installed.").arg(serviceName));
    service_ = serviceName;
    return true;
}

void TServiceManager::CloseServiceConnection() { service_.clear(); }

// Short-circuit order: each check fills error_ and stops the chain before the backend is reached.
bool TServiceManager::StartService() {
    return needConnection() && needService() && backend_->Start(service_, error_);
}

bool TServiceManager::StopService() {
    return needConnection() && needService() && backend_->Stop(service_, error_);
}

int TServiceManager::QueryStatus() {
    if (!needConnection() || !needService()) return ServiceStateUnknown;
    return backend_->Status(service_, error_);
}

// Checks run cheapest first: empty path, control characters, an executable file (isFile follows
// links; isExecutable is for the current user), then the account; only after these is the
// registration built and the backend asked.
bool TServiceManager::Install(const QString& executablePath, const QStringList& arguments, const QString& user) {
    if (!needConnection()) return false;
    if (executablePath.isEmpty()) return fail(QStringLiteral("No executable was given to install."));
    if (hasControlCharacter(executablePath) || std::any_of(arguments.begin(), arguments.end(), hasControlCharacter))
        return fail(QStringLiteral("The executable path and its arguments must not contain control characters."));
    const QFileInfo exe(executablePath);
    if (!exe.isFile() || !exe.isExecutable())
        return fail(QStringLiteral("%1 is not an executable file.").arg(exe.absoluteFilePath()));
    if (!user.isEmpty() && !isAccount(user))
        return fail(QStringLiteral("\"%1\" is not an account of this machine.").arg(user));
    const TServiceRegistration reg = Registration(executablePath, arguments, user);
    // Folder names end up as unit lines, so the same control-character rule applies to them.
    if (std::any_of(reg.WritableFolders.begin(), reg.WritableFolders.end(), hasControlCharacter))
        return fail(QStringLiteral("The settings, log and work folders must not contain control characters."));
    // The daemon may not write the store: an installation without an archive
    // password gets its own now.
    try {
        (void)THVCommon().ArchivePassword();
    } catch (const std::exception&) {
        // A damaged value is the daemon's to report.
    }
    // The service is registered under ServiceName() and DisplayName(), whatever service may be
    // open.
    return backend_->Install(ServiceName(), DisplayName(), reg, error_);
}

TServiceRegistration TServiceManager::Registration(const QString& executablePath, const QStringList& arguments,
                                                   const QString& user) {
    // The working folder is the executable's own folder. The store is passed on only when it
    // differs from the default path and the key file only when HALVARD_KEYFILE is set, both made
    // absolute so the daemon resolves them like the caller.
    const QFileInfo exe(executablePath);
    // A store other than the default one is named to the daemon.
    const QString store = QFileInfo(TTool::RegistryFilePath()).absoluteFilePath();
    const QString keyFile = envValue("HALVARD_KEYFILE");
    return {exe.absoluteFilePath(),
            arguments,
            exe.absolutePath(),
            DaemonWritableFolders(exe.absolutePath()),
            user,
            store == QLatin1String("/etc/halvard/registry.ini") ? QString() : store,
            keyFile.isEmpty() ? QString() : QFileInfo(keyFile).absoluteFilePath()};
}

bool TServiceManager::Uninstall() {
    if (!needConnection()) return false;
    if (!backend_->Uninstall(ServiceName(), error_)) return false;
    // The open service is forgotten only when it was the one just removed.
    if (service_ == ServiceName()) service_.clear();
    return true;
}

// ---------------------------------------------------------------- pure helpers

bool TServiceManager::IsLocalMachineName(const QString& machineName) {
    // Example: "\\\\HOST" loses its leading backslashes and becomes "HOST"; empty, "." and
    // "localhost" in any case all mean this machine.
    QString name = machineName.trimmed();
    while (name.startsWith('\\')) name.remove(0, 1); // "\\HOST"
    if (name.isEmpty() || name == QLatin1String(".") || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (isLoopbackAddress(name)) return true;
    // The host name matches whole or by its first label, ignoring case: for "srv1.lan", both
    // "SRV1" and "srv1.lan" are local.
    const QString host = QSysInfo::machineHostName();
    return !host.isEmpty() && (name.compare(host, Qt::CaseInsensitive) == 0 ||
                               name.compare(host.section('.', 0, 0), Qt::CaseInsensitive) == 0);
}

// Any code without a case here, ServiceStateUnknown included, gives an empty string.
QString TServiceManager::RunStateName(int state) {
    switch (state) {
    case ServiceStopped: return QStringLiteral("STOPPED");
    case ServiceStartPending: return QStringLiteral("START_PENDING");
    case ServiceStopPending: return QStringLiteral("STOP_PENDING");
    case ServiceRunning: return QStringLiteral("RUNNING");
    case ServiceContinuePending: return QStringLiteral("CONTINUE_PENDING");
    case ServicePausePending: return QStringLiteral("PAUSE_PENDING");
    case ServicePaused: return QStringLiteral("PAUSED");
    default: return QString();
    }
}

QString TServiceManager::DaemonExecutable(const QString& programFolder) {
    // The daemon beside the program wins; otherwise "<folder>/../sbin" is tried, e.g. "/usr/bin"
    // leads to "/usr/sbin". If neither exists the path beside the program is returned anyway.
    const QString beside = QDir(programFolder).filePath(QStringLiteral("ferrowind"));
    if (QFileInfo::exists(beside)) return beside;
    // An installed prefix keeps the daemon in sbin/, the other programs in bin/.
    const QString system = QDir::cleanPath(programFolder + QStringLiteral("/../sbin/ferrowind"));
    return QFileInfo::exists(system) ? system : beside;
}

bool TServiceManager::IsValidServiceName(const QString& name) {
    // One to 100 characters, starting with a letter or digit and then only letters, digits, "_"
    // and "-"; no "." or "/", so a name never leaves the folder it is joined to.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,99}$"));
    return re.match(name).hasMatch();
}

namespace {

// A word of a unit line, quoted when needed. Specifiers (and on ExecStart=
// variables) are expanded even inside quotes; Environment= expands no variables.
QString systemdQuoted(const QString& word, bool ExpandsVariables) {
    // Examples: "a b" becomes "\"a b\""; on ExecStart "$HOME" becomes "$$HOME"; an empty word
    // becomes "\"\"" so it still counts as an argument. Backslashes and quotes are escaped only
    // inside the added quotes.
    QString w = word;
    w.replace('%', QStringLiteral("%%"));
    if (ExpandsVariables) w.replace('$', QStringLiteral("$$"));
    static const QRegularExpression needsQuotes(QStringLiteral("[\\s\"'\\\\;]"));
    if (!w.isEmpty() && !w.contains(needsQuotes)) return w;
    w.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    return '"' + w + '"';
}

} // namespace

// For ExecStart= words, where variables are expanded, so "$" is doubled too.
QString TServiceManager::SystemdWord(const QString& word) { return systemdQuoted(word, true); }

// The admin setting LogFolder, falling back to the tool's default log folder for this executable
// folder.
QString TServiceManager::DaemonLogFolder(const QString& executableFolder) {
    return THVCommon().AdminValue(QStringLiteral("LogFolder"), TTool::DefaultLogFolder(executableFolder));
}

QString TServiceManager::DaemonStderrFile(const QString& executableFolder) {
    return QDir(DaemonLogFolder(executableFolder)).filePath(QStringLiteral("ferrowind.stderr"));
}

// Trailing slashes are trimmed before duplicates are removed, so "/data/" and "/data" become one
// entry; "/" alone is kept. An empty work folder adds nothing.
QStringList TServiceManager::DaemonWritableFolders(const QString& executableFolder) {
    const THVCommon common;
    // The store file, not its folder: that may be /etc itself, and the daemon
    // only reads the store (the archive password is made at install).
    QStringList folders{QFileInfo(TTool::RegistryFilePath()).absoluteFilePath(), DaemonLogFolder(executableFolder)};
    const QString work = common.AdminValue(QStringLiteral("WorkFolder"), QString());
    if (!work.isEmpty()) folders << work;
    // An SQLite admin database is written at every tick, its journal beside it.
    try {
        // Reading the admin location can throw; the SQLite folder is then left out.
        const TAdminLocation admin = common.ReadAdminLocation();
        if (admin.Type == QLatin1String("SQLite") && !admin.Database.isEmpty())
            folders << QFileInfo(admin.Database).absolutePath();
    } catch (const std::exception&) {
        // Keys that cannot decipher it leave the daemon without an admin database anyway.
    }
    for (QString& f : folders)
        while (f.size() > 1 && f.endsWith('/')) f.chop(1);
    folders.removeDuplicates();
    return folders;
}

// One arg() call fills exec, timeout, user and environment lines, and writable paths in a single
// pass, so "%%" in the substituted text is not scanned again as a placeholder.
QString TServiceManager::SystemdUnitText(const QString& displayName, const TServiceRegistration& reg) {
    Q_UNUSED(displayName); // the unit's description says what the daemon is, in words
    QStringList exec{SystemdWord(reg.ExecutablePath)};
    for (const QString& a : reg.Arguments) exec << SystemdWord(a);
    // The whole file system is read-only to the daemon but for what it must
    // write; "-" lets the unit start while a path is still missing.
    QString writable;
    // Example: "/srv/work" becomes "ReadWritePaths=-/srv/work"; a path with a blank is quoted as a
    // whole, the "-" included.
    for (const QString& f : reg.WritableFolders) writable += QStringLiteral("ReadWritePaths=") + systemdPath('-' + f) + '\n';
    // A User= line only for a service account; without one systemd runs the unit as root.
    QString user = reg.User.isEmpty() ? QString() : QStringLiteral("User=%1\n").arg(reg.User);
    // The daemon must read the store halvard wrote.
    if (!reg.Registry.isEmpty())
        user += QStringLiteral("Environment=") + systemdQuoted(QStringLiteral("HALVARD_REGISTRY=") + reg.Registry, false) + '\n';
    // The whole "KEY=value" is quoted as one word, and "$" is left single because Environment=
    // expands no variables.
    if (!reg.KeyFile.isEmpty())
        user += QStringLiteral("Environment=") + systemdQuoted(QStringLiteral("HALVARD_KEYFILE=") + reg.KeyFile, false) + '\n';
    // Everything the daemon does not need is taken away: it reads and writes
    // files and databases, speaks TCP, UDP (server search) and local sockets,
    // and as root it must reach and keep the owners and modes of others' files.
    return QStringLiteral("[Unit]\n"
                          "Description=Halvard sync daemon\n"
                          "Wants=network-online.target\n"
                          "After=network-online.target\n"
                          "\n"
                          "[Service]\n"
                          "Type=simple\n"
                          "ExecStart=%1\n"
                          "WorkingDirectory=/var/lib/halvard\n"
                          "Restart=on-failure\n"
                          "RestartSec=5\n"
                          "KillSignal=SIGTERM\n"
                          "TimeoutStopSec=%2\n"
                          "%3"
                          "StateDirectory=halvard\n"
                          "LogsDirectory=halvard\n"
                          "ProtectSystem=strict\n"
                          "%4"
                          "NoNewPrivileges=yes\n"
                          "LimitCORE=0\n"
                          "UMask=0077\n"
                          "PrivateTmp=yes\n"
                          "PrivateDevices=yes\n"
                          "DevicePolicy=closed\n"
                          "ProtectHome=read-only\n"
                          "ProtectKernelTunables=yes\n"
                          "ProtectKernelModules=yes\n"
                          "ProtectKernelLogs=yes\n"
                          "ProtectControlGroups=yes\n"
                          "ProtectClock=yes\n"
                          "ProtectHostname=yes\n"
                          "ProtectProc=invisible\n"
                          "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
                          "RestrictNamespaces=yes\n"
                          "RestrictRealtime=yes\n"
                          "RestrictSUIDSGID=yes\n"
                          "LockPersonality=yes\n"
                          "KeyringMode=private\n"
                          "RemoveIPC=yes\n"
                          "SystemCallArchitectures=native\n"
                          "SystemCallFilter=@system-service\n"
                          "SystemCallErrorNumber=EPERM\n"
                          "CapabilityBoundingSet=CAP_CHOWN CAP_DAC_OVERRIDE CAP_DAC_READ_SEARCH CAP_FOWNER CAP_FSETID\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=multi-user.target\n")
        .arg(exec.join(' '), QString::number(StopTimeoutSec), user, writable);
}

// Examples: active with sub-state running gives Running, active/exited gives Stopped, frozen gives
// Paused, activating gives StartPending. Any other ActiveState, including an empty one when the
// property is missing, gives Unknown.
int TServiceManager::SystemdRunState(const QString& active, const QString& sub, const QString& freezer) {
    if (active == QLatin1String("active") || active == QLatin1String("reloading") || active == QLatin1String("refreshing")) {
        if (freezer == QLatin1String("frozen")) return ServicePaused;
        if (freezer == QLatin1String("freezing")) return ServicePausePending;
        if (freezer == QLatin1String("thawing")) return ServiceContinuePending;
        // Left active after its process ended: nothing runs.
        return sub == QLatin1String("exited") ? ServiceStopped : ServiceRunning;
    }
    if (active == QLatin1String("activating")) return ServiceStartPending;
    if (active == QLatin1String("deactivating")) return ServiceStopPending;
    if (active == QLatin1String("inactive") || active == QLatin1String("failed") || active == QLatin1String("maintenance"))
        return ServiceStopped;
    return ServiceStateUnknown;
}
