// The real ferrowind program: its ticks, its recovery from a failing tick,
// its stop on SIGTERM, what it tells the journal, its lock against a second
// daemon, and its registration as a service.
#include "ServiceFixture.h"
#include "ServiceManager.h"
#include "db/ConnectionString.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>

namespace {

// The condition is polled every 100 ms. qWait processes events meanwhile, so timers and process
// output keep moving. The function returns false once Seconds have passed without the condition
// holding.
bool waitFor(const std::function<bool()>& Condition, int Seconds) {
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() > Seconds * 1000) return false;
        QTest::qWait(100);
    }
    return true;
}

void execSqlite(const QString& File, const QStringList& Statements) {
    TDbConnection c;
    c.SetProvider(QStringLiteral("SQLite"));
    c.SetConnectionString(TConnectionString::Sqlite(File));
    // Create-missing lets the test build a database file that does not exist yet. The statements
    // run in order on one query.
    c.SetCreateMissing(true);
    c.Open();
    TDbQuery q(&c);
    for (const QString& sql : Statements) {
        q.SetSql(sql);
        q.ExecSql();
    }
}

// No create-missing here, so the file must already exist. The table name is appended as is.
qint64 countRows(const QString& File, const QString& Table) {
    TDbConnection c;
    c.SetProvider(QStringLiteral("SQLite"));
    c.SetConnectionString(TConnectionString::Sqlite(File));
    c.Open();
    TDbQuery q(&c);
    q.SetSql(QStringLiteral("SELECT count(*) AS n FROM ") + Table);
    q.Open();
    return q.FieldAsInteger(QStringLiteral("n"));
}

} // namespace

class TestFerrowindProcess : public QObject {
    Q_OBJECT

    TServiceFixture f_;

    // Each child process gets a registry file, a pidfile service backend and a services folder
    // inside the fixture, so installing and starting stay within the test's folder.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_REGISTRY"), f_.Path(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("HALVARD_SERVICE_BACKEND"), QStringLiteral("pidfile"));
        env.insert(QStringLiteral("HALVARD_SERVICE_DIR"), f_.Path(QStringLiteral("services")));
        return env;
    }

    // The real daemon in the test's installation, ticking every 200 ms.
    void start(QProcess& Daemon) {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HALVARD_TICK_MS"), QStringLiteral("200"));
        Daemon.setProcessEnvironment(env);
        // HALVARD_FERROWIND names the built daemon program. start() does not wait; callers use
        // waitForStarted.
        Daemon.start(QStringLiteral(HALVARD_FERROWIND), {});
    }

    // SIGTERM; the daemon must end by itself with exit status 0.
    static void terminate(QProcess& Daemon) {
        ::kill(pid_t(Daemon.processId()), SIGTERM);
        QVERIFY(Daemon.waitForFinished(60000));
        QCOMPARE(Daemon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(Daemon.exitCode(), 0);
    }

    // The same text goes to stderr bare and to the run log with a "0\t" level prefix.
    static QString startLine(qint64 Pid) { return QStringLiteral("Service started (process %1).").arg(Pid); }

    int statusOf(qint64 Idx) {
        try {
            TDbQuery q(&f_.Admin);
            q.SetSql(QStringLiteral("SELECT CurrentStatus FROM HV_Tasks WHERE IDX=:IDX"));
            q.ParamLargeInt(QStringLiteral("IDX"), Idx);
            q.Open();
            return int(q.FieldAsInteger(QStringLiteral("CurrentStatus")));
        } catch (const TDbError&) {
            // Returning -1 lets the waitFor loops keep polling instead of failing the test.
            return -1;  // the daemon holds the write lock just now
        }
    }

    // A table task copying t (id, name) of connection L into Dest of R.
    qint64 addCopyTask(const QString& Name, const QString& Dest, int SubIdx) {
        // Periodic every 5 with a NULL schedule, so the task is due at the first tick. It copies
        // from table t of L into Dest of R.
        const qint64 idx = f_.AddTask(Name, 1, 1, QStringLiteral("5"), QVariant(), QStringLiteral("t"), Dest, SubIdx, 0,
                                      QStringLiteral("L"), QStringLiteral("R"));
        // Both mappings use the same column name on each side through :f. Only id is the key
        // (AsIndex 1).
        for (const auto& [column, type, key] : {std::tuple{"id", "I", 1}, std::tuple{"name", "C", 0}}) {
            TDbQuery q(&f_.Admin);
            q.SetSql(QStringLiteral("INSERT INTO HV_Flds (TaskID, TaskName, FldFrom, FldTo, FldType, AsIndex) "
                                    "VALUES (:t, :n, :f, :f, :ty, :k)"));
            q.ParamLargeInt(QStringLiteral("t"), idx);
            q.ParamString(QStringLiteral("n"), Name);
            q.ParamString(QStringLiteral("f"), QLatin1String(column));
            q.ParamString(QStringLiteral("ty"), QLatin1String(type));
            q.ParamInteger(QStringLiteral("k"), key);
            q.ExecSql();
        }
        return idx;
    }

private slots:
    void init() {
        f_.Install();
        f_.ClearLog();
    }

    void ticksRecoverAndStopOnSigterm() {
        f_.Exec(QStringLiteral("DROP TABLE HV_Tasks"));  // the first tick fails
        QProcess daemon;
        daemon.setProcessEnvironment(environment());
        daemon.start(QStringLiteral(HALVARD_FERROWIND), {});
        QVERIFY(daemon.waitForStarted());

        // After the first tick fails, the tables are recreated, and a later tick must then end
        // normally in the same process.
        QVERIFY2(waitFor([&] { return !f_.LogLines().filter(QStringLiteral("unexpected failure")).isEmpty(); }, 20),
                 qPrintable(f_.LogLines().join('|')));
        f_.CreateAdminTables();
        QVERIFY2(waitFor([&] { return f_.LogLines().contains(QStringLiteral("0\tService End Executing")); }, 20),
                 qPrintable(f_.LogLines().join('|')));

        const qint64 pid = daemon.processId();
        terminate(daemon);
        // The journal gets the start, the fault and the stop.
        const QStringList err = QString::fromUtf8(daemon.readAllStandardError()).split(QLatin1Char('\n'));
        QCOMPARE(err.value(0), startLine(pid));
        QVERIFY2(!err.filter(QStringLiteral("The tick ended by an unexpected failure")).isEmpty(), qPrintable(err.join('|')));
        QCOMPARE(err.value(err.size() - 2), QStringLiteral("Service stopped."));
    }

    // A SIGTERM that arrives while a task runs lets that task finish; the
    // tasks after it stay due for the next start, and the exit status is 0.
    void sigtermFinishesOnlyTheRunningTask() {
        f_.Set(QStringLiteral("DelayBetweenRecord"), QStringLiteral("100"));  // 30 rows: three seconds a task
        const QString shop = f_.Path(QStringLiteral("shop.db"));
        const QString head = f_.Path(QStringLiteral("head.db"));
        // A recursive query fills t with ids 1 to 30 and names "row 1" to "row 30".
        execSqlite(shop, {QStringLiteral("CREATE TABLE t (id bigint, name varchar(20))"),
                          QStringLiteral("INSERT INTO t (id, name) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                         "FROM n WHERE i < 30) SELECT i, 'row ' || i FROM n")});
        execSqlite(head, {QStringLiteral("CREATE TABLE d1 (id bigint, name varchar(20))"),
                          QStringLiteral("CREATE TABLE d2 (id bigint, name varchar(20))")});
        f_.AddConnection(0, QStringLiteral("L"), QStringLiteral("SQLite"), TConnectionString::Sqlite(shop));
        f_.AddConnection(1, QStringLiteral("R"), QStringLiteral("SQLite"), TConnectionString::Sqlite(head));
        // SubIdx 0 before 1 makes first run before second.
        const qint64 first = addCopyTask(QStringLiteral("first"), QStringLiteral("d1"), 0);
        const qint64 second = addCopyTask(QStringLiteral("second"), QStringLiteral("d2"), 1);

        QProcess daemon;
        start(daemon);
        QVERIFY(daemon.waitForStarted());
        // Status 1 means first is running, so SIGTERM arrives in the middle of its copy.
        QVERIFY2(waitFor([&] { return statusOf(first) == 1; }, 30), qPrintable(f_.LogLines().join('|')));
        terminate(daemon);

        // All 30 rows reached d1, so the running task was completed, not cut off. Its status is
        // reset and its schedule set, while second never started.
        QCOMPARE(countRows(head, QStringLiteral("d1")), 30);
        QCOMPARE(statusOf(first), 0);
        QVERIFY(f_.ScheduleOf(first).isValid());
        QCOMPARE(countRows(head, QStringLiteral("d2")), 0);
        QCOMPARE(statusOf(second), 0);
        QVERIFY(!f_.ScheduleOf(second).isValid());  // still due
    }

    // Start, stop, errors and faults reach stderr (the journal) with every
    // log switch off, and no run log is written.
    void journalWithSwitchesOff_data() {
        QTest::addColumn<bool>("adminKey");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QString>("why");
        QTest::newRow("admin database missing")
            << true << QStringList{QStringLiteral("Failure when connection Admin DB. Service Exits.")}
            << "no-such-admin.db\" does not exist";
        QTest::newRow("admin key empty")
            << false << QStringList{QStringLiteral("Admin DB Connection data not configured correctly, Service exit."),
                                    QStringLiteral("Failure when connection Admin DB. Service Exits.")}
            << "it is not set up (halvard admin set)";
    }
    void journalWithSwitchesOff() {
        QFETCH(bool, adminKey);
        QFETCH(QStringList, failures);
        QFETCH(QString, why);
        f_.Install(false);
        f_.ClearLog();
        // True points the admin database at a missing file. False removes the registry file,
        // leaving the admin key empty while the work folder is still set.
        if (adminKey) {
            f_.ConfigureAdmin(f_.Path(QStringLiteral("no-such-admin.db")));
        } else {
            QFile::remove(f_.Path(QStringLiteral("registry.ini")));
            f_.Set(QStringLiteral("WorkFolder"), f_.WorkFolder());
        }
        QProcess daemon;
        start(daemon);
        QVERIFY(daemon.waitForStarted());
        QByteArray err;
        // Two ticks: the reason is said once, the failures at every tick.
        QVERIFY2(waitFor([&] { err += daemon.readAllStandardError(); return err.count('\n') >= 2 + 2 * failures.size(); }, 30),
                 err.constData());
        const qint64 pid = daemon.processId();
        terminate(daemon);
        err += daemon.readAllStandardError();
        QStringList lines = QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList reasons = lines.filter(QStringLiteral("ferrowind: the admin database cannot be reached: "));
        // The reason is printed only once although the failures repeat on each tick.
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons.first().contains(why), qPrintable(reasons.first()));
        // With the reason line removed, the remaining lines start with the start line and its
        // failures.
        lines.removeAll(reasons.first());
        QCOMPARE(lines.first(), startLine(pid));
        QCOMPARE(lines.mid(1, failures.size()), failures);
        QCOMPARE(lines.last(), QStringLiteral("Service stopped."));
        QVERIFY(!QFile::exists(f_.TodaysLog()));
    }

    // One daemon per work folder: a second one refuses to start and leaves
    // the first running; a killed daemon leaves no lock behind.
    void secondDaemonRefused() {
        QProcess first;
        start(first);
        QVERIFY(first.waitForStarted());
        // The first daemon's start line in the run log shows it holds the lock before the second
        // one starts.
        QVERIFY(waitFor([&] { return f_.LogLines().contains(QStringLiteral("0\t") + startLine(first.processId())); }, 30));

        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 1);
        const QString why = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(why.contains(QStringLiteral("Another ferrowind (process %1) already runs on the work folder %2")
                                  .arg(first.processId())
                                  .arg(f_.WorkFolder())),
                 qPrintable(why));
        // Only the first daemon's start line is in the log; the refused one wrote nothing there.
        QCOMPARE(f_.LogLines().filter(QStringLiteral("Service started")), QStringList{QStringLiteral("0\t") + startLine(first.processId())});
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());
        QProcess third;
        start(third);
        QVERIFY(third.waitForStarted());
        QVERIFY(waitFor([&] { return f_.LogLines().contains(QStringLiteral("0\t") + startLine(third.processId())); }, 30));
        terminate(third);
    }

    void installStartStopUninstall() {
        QProcess install;
        install.setProcessEnvironment(environment());
        install.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("/install"), QStringLiteral("/SILENT")});
        QVERIFY(install.waitForFinished(30000));
        QCOMPARE(install.exitCode(), 0);
        // readAll reads standard output here; with /SILENT the install prints nothing.
        QVERIFY(install.readAll().isEmpty());

        // The test process uses the same backend and services folder as the child, so
        // TServiceManager sees the service the child registered.
        qputenv("HALVARD_SERVICE_BACKEND", "pidfile");
        qputenv("HALVARD_SERVICE_DIR", f_.Path(QStringLiteral("services")).toUtf8());
        TServiceManager manager;
        QVERIFY(manager.Connect({}, TServiceManager::ActiveDatabase(), TServiceManager::ScManagerAllAccess));
        QVERIFY2(manager.OpenServiceConnection(TServiceManager::ServiceName()), qPrintable(manager.LastError()));
        QCOMPARE(manager.QueryStatus(), int(ServiceStopped));
        QVERIFY2(manager.StartService(), qPrintable(manager.LastError()));
        QCOMPARE(manager.QueryStatus(), int(ServiceRunning));
        QVERIFY(waitFor([&] { return f_.LogLines().contains(QStringLiteral("0\tService End Executing")); }, 20));
        QVERIFY2(manager.StopService(), qPrintable(manager.LastError()));
        QCOMPARE(manager.QueryStatus(), int(ServiceStopped));
        manager.CloseServiceConnection();

        QProcess uninstall;
        uninstall.setProcessEnvironment(environment());
        // The switch is accepted with "--" as well as with the "/" used for install above.
        uninstall.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--uninstall")});
        QVERIFY(uninstall.waitForFinished(30000));
        QCOMPARE(uninstall.exitCode(), 0);
        QVERIFY(uninstall.readAllStandardOutput().contains("uninstalled"));
        // Once uninstalled, the service can no longer be opened.
        QVERIFY(!manager.OpenServiceConnection(TServiceManager::ServiceName()));
    }

    // What a package upgrade or removal runs: start and stop the installed
    // service without the application password; stopping tells by exit 3
    // that there was nothing to stop, which keeps a stopped service stopped.
    void startAndStopTheService() {
        const auto run = [&](const char* Switch) {
            QProcess p;
            p.setProcessEnvironment(environment());
            p.start(QStringLiteral(HALVARD_FERROWIND), {QString::fromLatin1(Switch), QStringLiteral("--SILENT")});
            // The exit code is returned only after a normal exit within 60 s; a timeout or crash
            // gives -1.
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        // Stopping when nothing is installed gives 3, while starting when nothing is installed
        // gives 1.
        QCOMPARE(run("--stop-service"), 3);  // not installed
        QCOMPARE(run("--start-service"), 1);
        QCOMPARE(run("--install"), 0);
        // The guard runs the uninstall whenever this test returns, including early returns from a
        // failed QCOMPARE.
        const auto uninstall = qScopeGuard([&] { run("--uninstall"); });
        QCOMPARE(run("--stop-service"), 3);  // installed, stopped
        QCOMPARE(run("--start-service"), 0);
        qputenv("HALVARD_SERVICE_BACKEND", "pidfile");
        qputenv("HALVARD_SERVICE_DIR", f_.Path(QStringLiteral("services")).toUtf8());
        TServiceManager manager;
        QVERIFY(manager.Connect({}, TServiceManager::ActiveDatabase(), TServiceManager::ScManagerAllAccess));
        QVERIFY2(manager.OpenServiceConnection(TServiceManager::ServiceName()), qPrintable(manager.LastError()));
        QCOMPARE(manager.QueryStatus(), int(ServiceRunning));
        // Starting a service that already runs still returns 0.
        QCOMPARE(run("--start-service"), 0);  // runs already
        QCOMPARE(run("--stop-service"), 0);
        QCOMPARE(manager.QueryStatus(), int(ServiceStopped));
    }
};

QTEST_GUILESS_MAIN(TestFerrowindProcess)
#include "tst_ferrowind_process.moc"
