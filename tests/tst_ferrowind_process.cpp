// The real ferrowind program: its ticks, its recovery from a failing tick,
// its stop on SIGTERM, and its registration as a service.
#include "ServiceFixture.h"
#include "ServiceManager.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>

namespace {

bool waitFor(const std::function<bool()>& Condition, int Seconds) {
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() > Seconds * 1000) return false;
        QTest::qWait(100);
    }
    return true;
}

} // namespace

class TestFerrowindProcess : public QObject {
    Q_OBJECT

    TServiceFixture f_;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_REGISTRY"), f_.Path(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("HALVARD_SERVICE_BACKEND"), QStringLiteral("pidfile"));
        env.insert(QStringLiteral("HALVARD_SERVICE_DIR"), f_.Path(QStringLiteral("services")));
        return env;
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

        QVERIFY2(waitFor([&] { return !f_.LogLines().filter(QStringLiteral("unexpected failure")).isEmpty(); }, 20),
                 qPrintable(f_.LogLines().join('|')));
        f_.CreateAdminTables();
        QVERIFY2(waitFor([&] { return f_.LogLines().contains(QStringLiteral("0\tService End Executing")); }, 20),
                 qPrintable(f_.LogLines().join('|')));

        ::kill(pid_t(daemon.processId()), SIGTERM);
        QVERIFY(daemon.waitForFinished(10000));
        QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(daemon.exitCode(), 0);
        QVERIFY(daemon.readAllStandardError().isEmpty());
    }

    void installStartStopUninstall() {
        QProcess install;
        install.setProcessEnvironment(environment());
        install.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("/install"), QStringLiteral("/SILENT")});
        QVERIFY(install.waitForFinished(30000));
        QCOMPARE(install.exitCode(), 0);
        QVERIFY(install.readAll().isEmpty());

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
        uninstall.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--uninstall")});
        QVERIFY(uninstall.waitForFinished(30000));
        QCOMPARE(uninstall.exitCode(), 0);
        QVERIFY(uninstall.readAllStandardOutput().contains("uninstalled"));
        QVERIFY(!manager.OpenServiceConnection(TServiceManager::ServiceName()));
    }
};

QTEST_GUILESS_MAIN(TestFerrowindProcess)
#include "tst_ferrowind_process.moc"
