// Installing, starting, stopping and watching the daemon: the pid-file
// manager end to end with a stand-in daemon, and the systemd unit and state
// rules as tables.
#include "HVCommon.h"
#include "RealFiles.h"
#include "ServiceManager.h"
#include "Tool.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// Set only by the SIGTERM handler below, and checked after every test, so a stop that signalled
// the test process itself is reported as a failure instead of ending the run; volatile
// sig_atomic_t keeps the write from a signal handler well defined.
volatile std::sig_atomic_t termReceived = 0;
// C linkage so it can be installed with sigaction; it only records the signal and does nothing
// that is unsafe inside a handler.
extern "C" void onTerm(int) { termReceived = 1; }

// Resolves the process's executable through /proc; an empty result means no such process (or one
// whose link cannot be read), which the tests use as "the daemon has exited".
QString exeOf(qint64 pid) { return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)); }

// Yields 0 both when the file cannot be opened and when its trimmed text is not a number, because
// toLongLong returns 0 on failure.
qint64 readPid(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

// The NUL-separated arguments after argv[0].
QStringList argumentsOf(qint64 pid) {
    // Every argument in cmdline ends with a NUL, so the split leaves one empty tail element, which
    // is dropped before argv[0] is. For example "ferrowind\0--tick\0two words\0" splits into four
    // parts and ends as ["--tick", "two words"], with the blank inside an argument kept. An
    // unreadable file gives an empty list.
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList parts = QString::fromLocal8Bit(f.readAll()).split(QChar(0));
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    if (!parts.isEmpty()) parts.removeFirst();
    return parts;
}

} // namespace

// Test fixture: all rows share one temporary folder, and initTestCase points the service manager
// at it through environment variables, so every test runs on the pid-file back end.
class TestServiceManager : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Folder handed to the manager through HALVARD_SERVICE_DIR; lifecycle expects it to vanish
    // again once the last installed service is removed.
    QString stateDir_;
    QString daemon_;    // the stand-in daemon, copied into a folder with a blank in its name
    // The pid-file back end's record of the running daemon; tests read it to find the process and
    // write it to fake a left-over file.
    QString pidFile_;

    // Connects to the local machine (empty name) and the active database with full access, which
    // connectMachine shows must succeed. As a member named connect it hides QObject::connect
    // inside this class.
    bool connect(TServiceManager& m) { return m.Connect(QString(), TServiceManager::ActiveDatabase(), TServiceManager::ScManagerAllAccess); }

private slots:
    // Runs once before all tests. The two variables choose the pid-file back end and keep its
    // state under the temporary folder, so nothing here needs systemd.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        stateDir_ = dir_.filePath(QStringLiteral("services"));
        // Tests expect the pid file to be named after the service, inside the state folder.
        pidFile_ = stateDir_ + QStringLiteral("/VelmoorFerrowind.pid");
        qputenv("HALVARD_SERVICE_BACKEND", "pidfile");
        qputenv("HALVARD_SERVICE_DIR", stateDir_.toLocal8Bit());
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("opt halvard"))));
        daemon_ = dir_.filePath(QStringLiteral("opt halvard/ferrowind"));
        // Install rejects files that are not executable, so the copy must keep the source's
        // execute permission.
        QVERIFY(QFile::copy(QStringLiteral(HALVARD_SLEEPER), daemon_));
        // A stop that wrongly hit this process must show as a failure, not end the run.
        struct sigaction sa {};
        // A zeroed sigaction has no flags and an empty mask; replacing the default action keeps a
        // stray SIGTERM from killing the test binary.
        sa.sa_handler = onTerm;
        sigaction(SIGTERM, &sa, nullptr);
    }

    // Runs after every test function and every data row, so each one starts with nothing
    // installed. Uninstall's result is ignored because most tests leave nothing behind.
    void cleanup() {
        TServiceManager m;
        if (connect(m)) m.Uninstall();
        QVERIFY(!termReceived);
    }

    // The backend column is empty when the default pid-file back end is kept. The error column is
    // a substring that LastError must contain, and empty means Connect must succeed.
    void connectMachine_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("error"); // empty: Connect succeeds

        // Read at run time so the "own host" rows match whichever machine runs the test; toUpper
        // shows the host comparison ignores case.
        const QString host = QSysInfo::machineHostName();
        QTest::newRow("empty name") << "" << "" << "ServicesActive" << "";
        QTest::newRow("empty database") << "" << "" << "" << "";
        QTest::newRow("dot") << "" << "." << "servicesactive" << "";
        QTest::newRow("localhost") << "" << "LocalHost" << "ServicesActive" << "";
        QTest::newRow("loopback v4") << "" << "127.0.0.1" << "ServicesActive" << "";
        QTest::newRow("loopback v6") << "" << "::1" << "ServicesActive" << "";
        QTest::newRow("own host") << "" << host.toUpper() << "ServicesActive" << "";
        // The literal is two backslashes, so the name reads as \\host.
        QTest::newRow("own host, UNC form") << "" << "\\\\" + host << "ServicesActive" << "";
        // Names that are not this machine make Connect fail, and the error names the rejected
        // machine.
        QTest::newRow("remote host") << "" << "db-server.example.com" << "ServicesActive" << "db-server.example.com";
        QTest::newRow("remote address") << "" << "10.1.2.3" << "ServicesActive" << "10.1.2.3";
        QTest::newRow("other database") << "" << "" << "ServicesFailed" << "ServicesFailed";
        // An unknown back end named in the environment also fails Connect, with the name in the
        // error.
        QTest::newRow("unknown back end") << "launchd" << "" << "ServicesActive" << "launchd";
    }

    void connectMachine() {
        QFETCH(QString, backend);
        QFETCH(QString, machine);
        QFETCH(QString, database);
        QFETCH(QString, error);
        // The environment is switched only for this Connect and restored on the next line, before
        // any QCOMPARE can return early, so a failing row cannot leave later tests on the wrong
        // back end.
        if (!backend.isEmpty()) qputenv("HALVARD_SERVICE_BACKEND", backend.toLocal8Bit());
        TServiceManager m;
        const bool ok = m.Connect(machine, database, TServiceManager::ScManagerAllAccess);
        qputenv("HALVARD_SERVICE_BACKEND", "pidfile");
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            // After a failed Connect, the later calls must fail too, and Install's error must
            // point back to Connect.
            QVERIFY2(m.LastError().contains(error), qPrintable(m.LastError()));
            // Nothing may act after a failed Connect.
            QVERIFY(!m.OpenServiceConnection(TServiceManager::ServiceName()));
            QVERIFY(!m.Install(daemon_));
            QVERIFY(m.LastError().contains(QLatin1String("Connect")));
        }
    }

    // Before Connect every action fails and the status is unknown. Even after Connect the status
    // stays unknown until OpenServiceConnection succeeds, and LastError names that missing step.
    void withoutConnection() {
        TServiceManager m;
        QVERIFY(!m.StartService());
        QVERIFY(!m.StopService());
        QCOMPARE(m.QueryStatus(), int(ServiceStateUnknown));
        QVERIFY(!m.LastError().isEmpty());
        QVERIFY(connect(m));
        QCOMPARE(m.QueryStatus(), int(ServiceStateUnknown)); // connected, but no service open
        QVERIFY(m.LastError().contains(QLatin1String("OpenServiceConnection")));
    }

    // Walks one service through its whole life: absent, installed, started, seen by a second
    // manager, stopped, restarted, and uninstalled while running.
    void lifecycle() {
        TServiceManager m;
        QVERIFY(connect(m));
        // cleanup has uninstalled everything, so opening fails as "not installed", and so does a
        // bare Uninstall.
        QVERIFY(!m.OpenServiceConnection(TServiceManager::ServiceName()));
        QVERIFY2(m.LastError().contains(QLatin1String("not installed")), qPrintable(m.LastError()));
        QVERIFY(!m.Uninstall());

        // Arguments with a blank and a percent sign check that they reach the daemon as given,
        // neither split nor expanded.
        const QStringList args{QStringLiteral("--tick"), QStringLiteral("two words"), QStringLiteral("100%")};
        QVERIFY2(m.Install(daemon_, args), qPrintable(m.LastError()));
        // A second Install is refused even with different arguments.
        QVERIFY(!m.Install(daemon_));
        QVERIFY2(m.LastError().contains(QLatin1String("already installed")), qPrintable(m.LastError()));

        QVERIFY2(m.OpenServiceConnection(TServiceManager::ServiceName()), qPrintable(m.LastError()));
        // A fresh install is stopped, not started.
        QCOMPARE(m.QueryStatus(), int(ServiceStopped));
        // As with systemctl, stopping a stopped service succeeds.
        QVERIFY2(m.StopService(), qPrintable(m.LastError()));
        QCOMPARE(m.QueryStatus(), int(ServiceStopped));

        QVERIFY2(m.StartService(), qPrintable(m.LastError()));
        QCOMPARE(m.QueryStatus(), int(ServiceRunning));
        // canonicalFilePath resolves any symlinks in the temporary path, matching the resolved
        // /proc/<pid>/exe link. The working directory check shows this back end runs the daemon in
        // its own folder.
        const qint64 pid = readPid(pidFile_);
        QCOMPARE(exeOf(pid), QFileInfo(daemon_).canonicalFilePath());
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)),
                 QFileInfo(daemon_).canonicalPath());
        QCOMPARE(argumentsOf(pid), args);
        // Starting a running service fails rather than launching a second copy.
        QVERIFY(!m.StartService());
        QVERIFY(m.LastError().contains(QLatin1String("already running")));

        // A second manager (another window, the command-line tool) sees the same daemon.
        TServiceManager other;
        QVERIFY(connect(other));
        QVERIFY(other.OpenServiceConnection(TServiceManager::ServiceName()));
        QCOMPARE(other.QueryStatus(), int(ServiceRunning));

        QVERIFY2(other.StopService(), qPrintable(other.LastError()));
        // The check comes right after StopService returns, so the stop must wait until the process
        // is gone.
        QVERIFY(exeOf(pid).isEmpty());
        // The first manager sees the stop made by the other one without reopening, so QueryStatus
        // reads the state afresh each time.
        QCOMPARE(m.QueryStatus(), int(ServiceStopped));

        // Uninstalling a running daemon stops it first.
        QVERIFY(m.StartService());
        const qint64 pid2 = readPid(pidFile_);
        QVERIFY(!exeOf(pid2).isEmpty());
        // Uninstall must first stop the running daemon, then drop the open service connection, the
        // pid file, and the emptied state folder.
        QVERIFY2(m.Uninstall(), qPrintable(m.LastError()));
        QVERIFY(exeOf(pid2).isEmpty());
        QVERIFY(!m.HasServiceConnection());
        QCOMPARE(m.QueryStatus(), int(ServiceStateUnknown));
        QVERIFY(!m.OpenServiceConnection(TServiceManager::ServiceName()));
        QVERIFY(!QFile::exists(pidFile_));
        QVERIFY(!QFileInfo::exists(stateDir_));  // no empty folder is left behind
    }

    // Uninstall removes the manager's folder only when nothing else is in it.
    void uninstallKeepsForeignFiles() {
        // A file the manager did not create is put in its state folder; Uninstall must still
        // succeed, but that file and the folder stay.
        TServiceManager m;
        QVERIFY(connect(m));
        QVERIFY(m.Install(daemon_));
        const QString other = stateDir_ + QStringLiteral("/Other.ini");
        writeFile(other, "[x]\n");
        QVERIFY2(m.Uninstall(), qPrintable(m.LastError()));
        QVERIFY(QFile::exists(other));
        QVERIFY(QFile::remove(other));
    }

    // A pid file left behind names a pid the system may have given to any
    // program; that program is never taken for the daemon nor signalled.
    void stalePidFile_data() {
        // true writes this test's own pid, a live process that is not the daemon; false writes the
        // pid of a process that has already ended and been reaped.
        QTest::addColumn<bool>("ownPid");
        QTest::newRow("pid now used by another program") << true;
        QTest::newRow("pid of an ended process") << false;
    }

    void stalePidFile() {
        QFETCH(bool, ownPid);
        TServiceManager m;
        QVERIFY(connect(m));
        QVERIFY(m.Install(daemon_));
        qint64 pid = QCoreApplication::applicationPid();
        if (!ownPid) {
            QProcess p;
            p.start(QStringLiteral(HALVARD_SLEEPER), QStringList());
            QVERIFY(p.waitForStarted());
            // processId is read while the process runs, because QProcess reports 0 once it has
            // finished; waitForFinished also reaps it.
            pid = p.processId();
            p.terminate();
            QVERIFY(p.waitForFinished());
        }
        writeFile(pidFile_, QByteArray::number(pid) + '\n');
        QVERIFY(m.OpenServiceConnection(TServiceManager::ServiceName()));
        // The live test process must not be counted as the daemon, so the service reads as
        // stopped.
        QCOMPARE(m.QueryStatus(), int(ServiceStopped));
        // Stopping succeeds without signalling anyone (termReceived shows that for the own-pid
        // row) and deletes the left-over file.
        QVERIFY(m.StopService());  // nothing runs: a success that signals nobody
        QVERIFY(!termReceived);
        QVERIFY(!QFile::exists(pidFile_));

        // Starting over the stale file records the real daemon.
        QVERIFY2(m.StartService(), qPrintable(m.LastError()));
        QCOMPARE(m.QueryStatus(), int(ServiceRunning));
        // A new start replaces the old pid record with the real daemon's pid.
        QVERIFY(readPid(pidFile_) != pid);
        QVERIFY(m.StopService());
        QCOMPARE(m.QueryStatus(), int(ServiceStopped));
    }

    // Without systemd the daemon's standard error (its start, stop, errors
    // and faults) is appended to a private file in its log folder.
    void stderrGoesToTheLogFolder_data() {
        // An empty column leaves the LogFolder setting empty, which selects the daemon's own
        // folder. A non-empty earlier column is written first with mode 0644.
        QTest::addColumn<QString>("logFolder");  // empty: the default, beside the executable
        QTest::addColumn<QByteArray>("earlier"); // a file already there, mode 0644
        QTest::newRow("configured log folder, new file") << "logs" << QByteArray();
        QTest::newRow("default log folder, earlier file") << "" << QByteArray("earlier line\n");
    }

    void stderrGoesToTheLogFolder() {
        QFETCH(QString, logFolder);
        QFETCH(QByteArray, earlier);
        // Each run gets a fresh settings store under the temporary folder, named through
        // HALVARD_REGISTRY, and the old file is removed so only this test's settings apply.
        const QString store = dir_.filePath(QStringLiteral("stderr-store/registry.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(store).path()));
        QFile::remove(store);
        qputenv("HALVARD_REGISTRY", store.toLocal8Bit());
        // For the "logs" row the folder is <tmp>/logs and the expected file is
        // <tmp>/logs/ferrowind.stderr; for the default row it is beside the executable in the "opt
        // halvard" folder.
        const QString folder = logFolder.isEmpty() ? QFileInfo(daemon_).path() : dir_.filePath(logFolder);
        // WriteSetting returns 0 on success. An empty value is written for the default row rather
        // than the folder path.
        QCOMPARE(THVCommon().WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("LogFolder"),
                                          logFolder.isEmpty() ? QString() : folder),
                 0);
        const QString file = folder + QStringLiteral("/ferrowind.stderr");
        QCOMPARE(TServiceManager::DaemonStderrFile(QFileInfo(daemon_).path()), file);
        QFile::remove(file);
        if (!earlier.isEmpty()) {
            writeFile(file, earlier);
            // Mode 0644 here lets the final check show that the manager tightens the permissions
            // of an existing file, not only of one it creates.
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        // The daemon inherits this variable, and the test expects its text as one line in the
        // stderr file for each start.
        qputenv("HALVARD_SLEEPER_SAY", "stand-in started");
        TServiceManager m;
        QVERIFY(connect(m));
        QVERIFY2(m.Install(daemon_), qPrintable(m.LastError()));
        QVERIFY(m.OpenServiceConnection(TServiceManager::ServiceName()));
        QByteArray expected = earlier;
        // Two starts check that the file is appended to, not truncated: after both, expected is
        // earlier plus two copies of the line.
        for (int start = 0; start < 2; ++start) {
            QVERIFY2(m.StartService(), qPrintable(m.LastError()));
            expected += "stand-in started\n";
            // The file is re-read on every poll, since the daemon writes it after StartService has
            // returned; QTRY keeps polling for up to 30000 ms.
            const auto text = [&] {
                QFile f(file);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            };
            QTRY_COMPARE_WITH_TIMEOUT(text(), expected, 30000);
            QVERIFY(m.StopService());
        }
        // Unset so later tests start their daemons without the extra output.
        qunsetenv("HALVARD_SLEEPER_SAY");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // Masking with 07777 drops the file-type bits, leaving permissions that must be exactly
        // 0600 even when the file existed with 0644.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // A start by anyone (a package upgrade runs without the administrator's
    // environment) starts the daemon on the settings store it was installed with.
    void startedOnTheInstalledStore() {
        // The scope guard restores the variable on every exit from the test, including an early
        // return from a failed QVERIFY.
        const QByteArray before = qgetenv("HALVARD_REGISTRY");
        const auto restore = qScopeGuard([&] { qputenv("HALVARD_REGISTRY", before); });
        const QString store = dir_.filePath(QStringLiteral("own-store/registry.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(store).path()));
        qputenv("HALVARD_REGISTRY", store.toLocal8Bit());
        TServiceManager m;
        QVERIFY(connect(m));
        QVERIFY2(m.Install(daemon_), qPrintable(m.LastError()));
        // Start runs with a different store in the environment, like a caller without the
        // administrator's environment; the daemon must still get the store that was in force at
        // Install.
        qputenv("HALVARD_REGISTRY", dir_.filePath(QStringLiteral("another/registry.ini")).toLocal8Bit());
        QVERIFY(m.OpenServiceConnection(TServiceManager::ServiceName()));
        QVERIFY2(m.StartService(), qPrintable(m.LastError()));
        // The daemon's environment is read while it runs, because its /proc entry disappears once
        // it stops; entries are separated by NUL bytes.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(readPid(pidFile_)));
        QVERIFY(environ.open(QIODevice::ReadOnly));
        const QList<QByteArray> variables = environ.readAll().split('\0');
        // Stopping before the check keeps the daemon from running on past a failed check; the
        // variables are already in memory.
        QVERIFY(m.StopService());
        QVERIFY2(variables.contains("HALVARD_REGISTRY=" + QFile::encodeName(store)), variables.join(' ').constData());
    }

    // Where the programs find the daemon: beside them in a build tree, in the
    // sbin/ beside their bin/ in an installed prefix.
    void daemonExecutable_data() {
        // Each row lists files created under a fresh root, the folder of the calling programs, and
        // the daemon path expected from DaemonExecutable, all relative to that root.
        QTest::addColumn<QStringList>("files"); // under the folder, made executable
        QTest::addColumn<QString>("programs");
        QTest::addColumn<QString>("daemon");
        QTest::newRow("build tree") << QStringList{"build/cli/halvard", "build/cli/ferrowind"} << "build/cli"
                                    << "build/cli/ferrowind";
        QTest::newRow("installed prefix") << QStringList{"usr/bin/halvard", "usr/sbin/ferrowind"} << "usr/bin"
                                          << "usr/sbin/ferrowind";
        // When the daemon exists both beside the programs and in the sibling sbin, the one beside
        // them wins.
        QTest::newRow("beside comes first") << QStringList{"opt/bin/ferrowind", "opt/sbin/ferrowind"} << "opt/bin"
                                            << "opt/bin/ferrowind";
        // When neither place holds the daemon, the path beside the programs is still returned.
        QTest::newRow("none: the path beside") << QStringList{"lone/bin/halvard"} << "lone/bin" << "lone/bin/ferrowind";
    }
    void daemonExecutable() {
        QFETCH(QStringList, files);
        QFETCH(QString, programs);
        QFETCH(QString, daemon);
        QTemporaryDir root;
        for (const QString& f : files) {
            QVERIFY(QDir().mkpath(QFileInfo(root.filePath(f)).path()));
            writeFile(root.filePath(f), "#!/bin/sh\n");
        }
        QCOMPARE(TServiceManager::DaemonExecutable(root.filePath(programs)), root.filePath(daemon));
    }

    // "@daemon" is replaced by the copied daemon and "@registry" by a plain text file; error is a
    // substring LastError must contain.
    void rejectedInstall_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty path") << "" << QStringList() << "" << "No executable";
        QTest::newRow("missing file") << "/nonexistent/ferrowind" << QStringList() << "" << "not an executable";
        QTest::newRow("a folder") << "/tmp" << QStringList() << "" << "not an executable";
        QTest::newRow("not executable") << "@registry" << QStringList() << "" << "not an executable";
        // An embedded newline could start a new line in the unit text, so any control character in
        // an argument rejects the install.
        QTest::newRow("newline in argument") << "@daemon" << QStringList{"a\nExecStartPre=/bin/rm"} << "" << "control characters";
        QTest::newRow("unknown account") << "@daemon" << QStringList() << "no-such-account" << "not an account";
        QTest::newRow("account with a newline") << "@daemon" << QStringList() << "root\nUser=x" << "not an account";
        // A real account passes the account check and is then refused because the pid-file back
        // end cannot run the daemon as another user. The "no-such-account" row shows the account
        // check runs before this one.
        QTest::newRow("account without systemd") << "@daemon" << QStringList() << "nobody" << "needs systemd";
    }

    void rejectedInstall() {
        QFETCH(QString, path);
        QFETCH(QStringList, args);
        QFETCH(QString, user);
        QFETCH(QString, error);
        if (path == QLatin1String("@daemon")) path = daemon_;
        if (path == QLatin1String("@registry")) {
            path = dir_.filePath(QStringLiteral("plain.txt"));
            writeFile(path, "text");
        }
        TServiceManager m;
        QVERIFY(connect(m));
        QVERIFY(!m.Install(path, args, user));
        QVERIFY2(m.LastError().contains(error), qPrintable(m.LastError()));
        // A rejected Install leaves nothing installed, so opening the service still fails.
        QVERIFY(!m.OpenServiceConnection(TServiceManager::ServiceName()));
    }

    // Letters, digits, dash and underscore pass. Empty names, path separators, a leading dash,
    // blanks and a unit suffix with a dot are refused.
    void serviceNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("service") << "VelmoorFerrowind" << true;
        QTest::newRow("dash and underscore") << "a-b_c1" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("path") << "../../etc/passwd" << false;
        QTest::newRow("option") << "-H" << false;
        QTest::newRow("blank") << "Velmoor Ferrowind" << false;
        QTest::newRow("unit suffix") << "VelmoorFerrowind.service" << false;
    }

    void serviceNames() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(TServiceManager::IsValidServiceName(name), valid);
        TServiceManager m;
        QVERIFY(connect(m));
        // None of these names is installed, so opening fails every time. Only invalid names fail
        // with the name message; valid ones fail as not installed.
        QVERIFY(!m.OpenServiceConnection(name)); // none of them is installed
        QCOMPARE(m.LastError().contains(QLatin1String("not a valid service name")), !valid);
    }

    // The whole unit text is compared, so any change to the generated unit must be made here too.
    // Install folder /opt/halvard still gives WorkingDirectory=/var/lib/halvard, no account means
    // no User= line, and each writable folder becomes a ReadWritePaths line with a leading dash.
    void systemdUnit() {
        const TServiceRegistration reg{QStringLiteral("/opt/halvard/ferrowind"),
                                       {},
                                       QStringLiteral("/opt/halvard"),
                                       {QStringLiteral("/etc/halvard/registry.ini"), QStringLiteral("/var/log/halvard")},
                                       {}};
        QCOMPARE(TServiceManager::SystemdUnitText(TServiceManager::DisplayName(), reg),
                 QStringLiteral("[Unit]\n"
                                "Description=Halvard sync daemon\n"
                                "Wants=network-online.target\n"
                                "After=network-online.target\n"
                                "\n"
                                "[Service]\n"
                                "Type=simple\n"
                                "ExecStart=/opt/halvard/ferrowind\n"
                                "WorkingDirectory=/var/lib/halvard\n"
                                "Restart=on-failure\n"
                                "RestartSec=5\n"
                                "KillSignal=SIGTERM\n"
                                "TimeoutStopSec=600\n"
                                "StateDirectory=halvard\n"
                                "LogsDirectory=halvard\n"
                                "ProtectSystem=strict\n"
                                "ReadWritePaths=-/etc/halvard/registry.ini\n"
                                "ReadWritePaths=-/var/log/halvard\n"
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
                                "WantedBy=multi-user.target\n"));
    }

    // The unit as systemd's own security review scores it: 0 is best, 10
    // worst; above 4 a reviewer calls it exposed.
    void systemdUnitExposure() {
        // Asks systemd-analyze to score the generated unit for a service account and fails above
        // 4.0; the test is skipped where the tool is absent.
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty()) QSKIP("systemd-analyze is not installed");
        const TServiceRegistration reg{QStringLiteral("/usr/sbin/ferrowind"),
                                       {},
                                       QStringLiteral("/usr/sbin"),
                                       {QStringLiteral("/etc/halvard/registry.ini"), QStringLiteral("/var/log/halvard")},
                                       QStringLiteral("halvard")};
        // The unit is written to a file named like the service, which is what the offline review
        // reads.
        const QString unit = dir_.filePath(QStringLiteral("VelmoorFerrowind.service"));
        QFile file(unit);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TServiceManager::SystemdUnitText(TServiceManager::DisplayName(), reg).toUtf8());
        file.close();
        QProcess p;
        p.start(analyze, {QStringLiteral("security"), QStringLiteral("--offline=yes"), unit});
        QVERIFY(p.waitForFinished(60000));
        // Standard output and standard error are joined, so the score is found whichever stream it
        // is printed on.
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Overall exposure level for \\S+: ([0-9.]+)")).match(out);
        // If no score appears but the output mentions offline, this tool cannot review files
        // offline, so the test is skipped rather than failed.
        if (!m.hasMatch() && out.contains(QLatin1String("offline"))) QSKIP("this systemd-analyze cannot review a unit file offline");
        QVERIFY2(m.hasMatch(), qPrintable(out));
        qInfo("exposure %s", qPrintable(m.captured(1)));
        QVERIFY2(m.captured(1).toDouble() <= 4.0, qPrintable(out));
    }

    // The lines of the unit that depend on the installation: the account and
    // the folders the daemon writes, quoted and escaped for systemd.
    void systemdUnitSettings_data() {
        // absent is a substring that no line of the unit may contain; an empty value skips that
        // check.
        QTest::addColumn<QStringList>("writable");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("absent");
        QTest::newRow("root") << QStringList{"/srv/log"} << "" << QStringList{"ReadWritePaths=-/srv/log"} << "User=";
        QTest::newRow("service account") << QStringList{"/srv/log"} << "halvard"
                                         << QStringList{"User=halvard", "ReadWritePaths=-/srv/log"} << "";
        // A value with a blank or a quote is wrapped whole, dash included, in double quotes, and
        // each % is doubled to escape systemd specifiers; "/srv/100%" becomes -/srv/100%%, left
        // unquoted.
        QTest::newRow("blank, quote and specifier") << QStringList{"/srv/my logs", "/srv/100%", "/srv/it's"} << ""
                                                    << QStringList{"ReadWritePaths=\"-/srv/my logs\"",
                                                                   "ReadWritePaths=-/srv/100%%",
                                                                   "ReadWritePaths=\"-/srv/it's\""}
                                                    << "";
    }

    void systemdUnitSettings() {
        QFETCH(QStringList, writable);
        QFETCH(QString, user);
        QFETCH(QStringList, lines);
        QFETCH(QString, absent);
        const TServiceRegistration reg{QStringLiteral("/opt/h/ferrowind"), {}, QStringLiteral("/opt/h"), writable, user};
        const QStringList unit = TServiceManager::SystemdUnitText(QStringLiteral("x"), reg).split('\n');
        for (const QString& line : lines) QVERIFY2(unit.contains(line), qPrintable(unit.join('\n')));
        // filter matches substrings, so "User=" catches a User line with any value.
        if (!absent.isEmpty()) QVERIFY(unit.filter(absent).isEmpty());
    }

    // A settings store that is not the default one is named to the daemon.
    void systemdUnitNamesTheStore_data() {
        // An empty store path must add no Environment line at all. In the last row % is doubled,
        // but $ is left alone, unlike in ExecStart.
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QString>("line");
        QTest::newRow("default store") << "" << "";
        QTest::newRow("plain path") << "/srv/h/registry.ini" << "Environment=HALVARD_REGISTRY=/srv/h/registry.ini";
        QTest::newRow("blank") << "/srv/my h/r.ini" << "Environment=\"HALVARD_REGISTRY=/srv/my h/r.ini\"";
        QTest::newRow("specifier and dollar") << "/srv/$x%y.ini" << "Environment=HALVARD_REGISTRY=/srv/$x%%y.ini";
    }
    void systemdUnitNamesTheStore() {
        QFETCH(QString, registry);
        QFETCH(QString, line);
        // The sixth field carries the store path; the brace list leaves the other fields empty.
        TServiceRegistration reg{QStringLiteral("/opt/h/ferrowind"), {}, QStringLiteral("/opt/h"), {}, {}, registry};
        const QStringList unit = TServiceManager::SystemdUnitText(QStringLiteral("x"), reg).split('\n');
        if (line.isEmpty())
            QVERIFY(unit.filter(QStringLiteral("Environment")).isEmpty());
        else
            QVERIFY2(unit.contains(line), qPrintable(unit.join('\n')));
    }

    // The folders the unit lets the daemon write follow the settings store.
    void daemonWritableFolders_data() {
        // expected lists the folders that follow the store file itself. Trailing slashes are
        // dropped. The install folder /opt/h appears only while LogFolder is empty, and a SQLite
        // admin database adds its folder with the blank kept.
        QTest::addColumn<QString>("logFolder");
        QTest::addColumn<QString>("workFolder");
        QTest::addColumn<QString>("sqliteAdmin");
        QTest::addColumn<QStringList>("expected");  // after the store's own folder
        QTest::newRow("defaults") << "" << "" << "" << QStringList{"/opt/h"};
        QTest::newRow("log folder") << "/var/log/halvard/" << "" << "" << QStringList{"/var/log/halvard"};
        QTest::newRow("log and work folder") << "/var/log/halvard" << "/srv/work/" << ""
                                             << QStringList{"/var/log/halvard", "/srv/work"};
        QTest::newRow("SQLite admin database") << "" << "" << "/srv/admin db/admin.db"
                                               << QStringList{"/opt/h", "/srv/admin db"};
    }

    void daemonWritableFolders() {
        QFETCH(QString, logFolder);
        QFETCH(QString, workFolder);
        QFETCH(QString, sqliteAdmin);
        QFETCH(QStringList, expected);
        // A fresh store file, removed first, so only the settings written below apply.
        const QString store = dir_.filePath(QStringLiteral("store/registry.ini"));
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("store"))));
        QFile::remove(store);
        qputenv("HALVARD_REGISTRY", store.toLocal8Bit());
        const THVCommon common;
        // Empty strings are written for the default rows, so settings from a previous row cannot
        // leak into this one.
        QCOMPARE(common.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("LogFolder"), logFolder), 0);
        QCOMPARE(common.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("WorkFolder"), workFolder), 0);
        if (!sqliteAdmin.isEmpty()) {
            QCOMPARE(common.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), QStringLiteral("SQLite")), 0);
            // DBName is stored as produced by TTool::DesCrypt; the expected list shows
            // DaemonWritableFolders recovers the plain path and keeps its folder, "/srv/admin db".
            QCOMPARE(common.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBName"),
                                         QString::fromLatin1(TTool::DesCrypt(1, sqliteAdmin.toUtf8()))),
                     0);
        }
        // The first element is the store file's own path, followed by the expected folders.
        QCOMPARE(TServiceManager::DaemonWritableFolders(QStringLiteral("/opt/h")),
                 QStringList{store} + expected);
    }

    // In ExecStart a path or argument with a blank, quote or backslash is double-quoted with inner
    // quotes and backslashes escaped, % becomes %% and $ becomes $$. Empty or lone ";" arguments
    // are quoted so they are not read as nothing or as a command separator. WorkingDirectory is
    // always /var/lib/halvard whatever the install folder.
    void systemdExecLine_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("execLine");
        QTest::addColumn<QString>("dirLine");
        QTest::newRow("blank in folder") << "/opt/my apps/ferrowind" << QStringList() << "/opt/my apps"
                                         << "ExecStart=\"/opt/my apps/ferrowind\"" << "WorkingDirectory=/var/lib/halvard";
        QTest::newRow("specifier and variable") << "/opt/100%/ferrowind" << QStringList{"$HOME", "%h"} << "/opt/100%"
                                                << "ExecStart=/opt/100%%/ferrowind $$HOME %%h"
                                                << "WorkingDirectory=/var/lib/halvard";
        QTest::newRow("quotes and backslash") << "/opt/h/ferrowind" << QStringList{"say \"hi\"", "a\\b", "it's"} << "/opt/h"
                                              << "ExecStart=/opt/h/ferrowind \"say \\\"hi\\\"\" \"a\\\\b\" \"it's\""
                                              << "WorkingDirectory=/var/lib/halvard";
        QTest::newRow("empty and lone semicolon") << "/opt/h/ferrowind" << QStringList{"", ";"} << "/opt/h"
                                                  << "ExecStart=/opt/h/ferrowind \"\" \";\"" << "WorkingDirectory=/var/lib/halvard";
    }

    void systemdExecLine() {
        QFETCH(QString, exe);
        QFETCH(QStringList, args);
        QFETCH(QString, dir);
        QFETCH(QString, execLine);
        QFETCH(QString, dirLine);
        // The three-field brace list leaves the writable folders, account and store empty.
        const QStringList lines = TServiceManager::SystemdUnitText(QStringLiteral("x"), {exe, args, dir}).split('\n');
        QVERIFY2(lines.contains(execLine), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(dirLine), qPrintable(lines.join('\n')));
    }

    // Maps systemd's active, sub and freezer states to one int. Rows that share a number are meant
    // to read as the same state. An active unit whose process has exited counts like a stopped or
    // failed one. A freezer value other than running overrides the active state, an empty one
    // counts as running, and unknown words or nothing read give 0.
    void systemdState_data() {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("freezer");
        QTest::addColumn<int>("state");
        QTest::newRow("running") << "active" << "running" << "running" << 4;
        QTest::newRow("running, no freezer") << "active" << "running" << "" << 4;
        QTest::newRow("reloading") << "reloading" << "reload" << "running" << 4;
        QTest::newRow("starting") << "activating" << "start" << "running" << 2;
        QTest::newRow("restart after failure") << "activating" << "auto-restart" << "running" << 2;
        QTest::newRow("stopping") << "deactivating" << "stop-sigterm" << "running" << 3;
        QTest::newRow("stopping hard") << "deactivating" << "stop-sigkill" << "running" << 3;
        QTest::newRow("stopped") << "inactive" << "dead" << "running" << 1;
        QTest::newRow("failed") << "failed" << "failed" << "running" << 1;
        QTest::newRow("process gone") << "active" << "exited" << "running" << 1;
        QTest::newRow("thawing") << "active" << "running" << "thawing" << 5;
        QTest::newRow("freezing") << "active" << "running" << "freezing" << 6;
        QTest::newRow("frozen") << "active" << "running" << "frozen" << 7;
        QTest::newRow("nothing read") << "" << "" << "" << 0;
        QTest::newRow("unknown word") << "exploding" << "x" << "running" << 0;
    }

    void systemdState() {
        QFETCH(QString, active);
        QFETCH(QString, sub);
        QFETCH(QString, freezer);
        QFETCH(int, state);
        QCOMPARE(TServiceManager::SystemdRunState(active, sub, freezer), state);
    }
};

// Runs the tests under QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestServiceManager)
#include "tst_service_manager.moc"
