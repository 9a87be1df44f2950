// The service control window over the pid-file service manager in a
// throwaway root: a stand-in daemon beside the console is installed, started,
// stopped and removed through the window's buttons, and the window's state
// (picture, buttons, status panels) is watched as its timer refreshes it.
#include "RealFiles.h"
#include "ServiceManager.h"
#include "Tool.h"
#include "UDM_BM.h"
#include "UHVAdmin.h"
#include "ULogSet.h"
#include "USrvcConsole.h"
#include "WindowTesting.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* const kButtons[] = {"BtnConnect", "BtnStart",    "BtnStop",   "BtnInstall",
                                "BtnUninstall", "BtnRefresh", "BtnExit"};

// The window's state in one line: front picture, panels 1 and 3, enabled buttons.
QString view(QWidget& W) {
    QStringList enabled;
    for (const char* name : kButtons)
        if (child<QPushButton>(W, name)->isEnabled()) enabled << QLatin1String(name);
    return QStringList{child<QStackedWidget>(W, "IMGStates")->currentWidget()->objectName(),
                       child<QLabel>(W, "SBStatus1")->text(), child<QLabel>(W, "SBStatus3")->text(),
                       enabled.join(u' ')}
        .join(u'|');
}

const QString kUnconnected = QStringLiteral("IMGStUnknown|Unconnected||BtnConnect BtnInstall BtnUninstall BtnExit");
const QString kStopped = QStringLiteral("IMGStStop|Installed|STOPPED|BtnStart BtnUninstall BtnRefresh BtnExit");
const QString kRunning = QStringLiteral("IMGStRunning|Installed|RUNNING|BtnStop BtnRefresh BtnExit");
const QString kStopPending = QStringLiteral("IMGStUnknown|Installed|STOP_PENDING|BtnRefresh BtnExit");

bool connectManager(TServiceManager& M) {
    return M.Connect({}, TServiceManager::ActiveDatabase(), TServiceManager::ScManagerAllAccess);
}

// The pid of the running daemon as the manager recorded it; 0 when none.
qint64 daemonPid(const QString& ServiceDir) {
    QFile f(ServiceDir + QStringLiteral("/VelmoorFerrowind.pid"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

}  // namespace

class TestSrvcConsole : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString serviceDir_;
    QString folder_;  // the console's folder: Halvard.ini, LANGRES and the daemon
    int run_ = 0;

    QString daemon() const { return TServiceManager::DaemonExecutable(folder_); }

    static bool installed() {
        TServiceManager m;
        return connectManager(m) && m.OpenServiceConnection(TServiceManager::ServiceName());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        serviceDir_ = dir_.filePath(QStringLiteral("services"));
        qputenv("HALVARD_SERVICE_BACKEND", "pidfile");
        qputenv("HALVARD_SERVICE_DIR", serviceDir_.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
    }

    void init() {
        ++run_;
        folder_ = dir_.filePath(QStringLiteral("console%1").arg(run_));
        QVERIFY(QDir().mkpath(folder_));
        qputenv("HALVARD_REGISTRY", dir_.filePath(QStringLiteral("registry%1.ini").arg(run_)).toUtf8());
        // The stand-in daemon is delivered beside the console, as ferrowind is.
        QVERIFY(QFile::copy(QStringLiteral(HALVARD_SLEEPER), daemon()));
    }

    void cleanup() {
        qunsetenv("HALVARD_SLEEPER_STOP_MS");
        TServiceManager m;
        if (connectManager(m)) m.Uninstall();
    }

    // No service on the machine: unconnected, and Install is offered.
    void withoutTheService() {
        TDM_BM dm(folder_);
        TFrmSrvcConsole w(dm);
        w.show();
        QCOMPARE(view(w), kUnconnected);
        QCOMPARE(child<QTimer>(w, "Timer1")->interval(), 200);
        QTest::qWait(500);
        QCOMPARE(view(w), kUnconnected);
    }

    // The whole road through the window's buttons; every state change shows
    // through the timer, including those made outside the window.
    void installStartStopUninstall() {
        // The daemon takes a while to end, as ferrowind finishing its task.
        qputenv("HALVARD_SLEEPER_STOP_MS", "2000");
        TBoxAnswerer answerer;
        TDM_BM dm(folder_);
        TFrmSrvcConsole w(dm);
        w.show();
        QCOMPARE(view(w), kUnconnected);

        click(w, "BtnInstall");
        QVERIFY(installed());
        // Registered, but the window shows it only once Connect is pressed.
        QTest::qWait(500);
        QCOMPARE(view(w), kUnconnected);
        click(w, "BtnConnect");
        QTRY_COMPARE(view(w), kStopped);

        click(w, "BtnStart");
        QTRY_COMPARE(view(w), kRunning);
        const qint64 pid = daemonPid(serviceDir_);
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)), QFileInfo(daemon()).canonicalFilePath());

        // Stopped by someone else ("halvard service stop"): the window follows.
        TServiceManager other;
        QVERIFY(connectManager(other) && other.OpenServiceConnection(TServiceManager::ServiceName()));
        QVERIFY2(other.StopService(), qPrintable(other.LastError()));
        QTRY_COMPARE(view(w), kStopped);

        click(w, "BtnStart");
        QTRY_COMPARE(view(w), kRunning);
        const qint64 second = daemonPid(serviceDir_);
        QVERIFY(second != pid);
        // The window does not wait for the stop: it shows it under way.
        click(w, "BtnStop");
        QTRY_COMPARE(view(w), kStopPending);
        QTRY_COMPARE_WITH_TIMEOUT(view(w), kStopped, 10000);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(second)));

        // Uninstall removes the service and closes the window.
        click(w, "BtnUninstall");
        QVERIFY(!w.isVisible());
        QVERIFY(!installed());
        QCOMPARE(answerer.Texts(), QStringList());
    }

    // A failure is shown with what went wrong; nothing else changes.
    void failures_data() {
        QTest::addColumn<bool>("install");        // installed before the window opens
        QTest::addColumn<QString>("daemon");      // what lies beside the console when the button is pressed
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("lines");   // the box's first lines
        QTest::addColumn<QString>("detail");      // in its last line
        QTest::addColumn<QString>("after");       // the window's state afterwards; empty: closed
        QTest::newRow("start, the daemon cannot run")
            << true << "not executable" << "BtnStart"
            << QStringList{"For detail, open your log file in setup folder.", "Contact software provider when needed!"}
            << "could not be started" << kStopped;
        QTest::newRow("install, no daemon beside the console")
            << false << "missing" << "BtnInstall" << QStringList{"Failure when installing Srvc: Install"}
            << "is not an executable file" << kUnconnected;
        QTest::newRow("uninstall, nothing installed")
            << false << "executable" << "BtnUninstall" << QStringList{"Failure when uninstalling Srvc: Uninstall"}
            << "is not installed" << "";
    }
    void failures() {
        QFETCH(bool, install);
        QFETCH(QString, daemon);
        QFETCH(QString, button);
        QFETCH(QStringList, lines);
        QFETCH(QString, detail);
        QFETCH(QString, after);
        if (install) {
            TServiceManager m;
            QVERIFY(connectManager(m) && m.Install(this->daemon()));
        }
        if (daemon == QLatin1String("missing")) QVERIFY(QFile::remove(this->daemon()));
        if (daemon == QLatin1String("not executable"))
            QVERIFY(QFile::setPermissions(this->daemon(), QFile::ReadOwner | QFile::WriteOwner));
        TBoxAnswerer answerer;
        TDM_BM dm(folder_);
        TFrmSrvcConsole w(dm);
        w.show();
        QCOMPARE(view(w), install ? kStopped : kUnconnected);
        click(w, qPrintable(button));
        QCOMPARE(answerer.Seen.size(), 1);
        const TBox box = answerer.Seen.first();
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QCOMPARE(box.Caption, QStringLiteral("Failure"));
        const QStringList text = box.Text.split(u'\n');
        QCOMPARE(text.mid(0, lines.size()), lines);
        QVERIFY2(text.last().contains(detail), qPrintable(box.Text));
        QCOMPARE(installed(), install);
        if (after.isEmpty()) {
            QVERIFY(!w.isVisible());
            return;
        }
        QTest::qWait(500);
        QCOMPARE(view(w), after);
        QCOMPARE(daemonPid(serviceDir_), 0);
    }

    // The states the pid-file manager never reports, shown as systemd
    // reports them; any other value leaves the window as it was.
    void statesShown_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start pending") << 2 << "IMGStUnknown|Installed|START_PENDING|BtnRefresh BtnExit";
        QTest::newRow("stop pending") << 3 << kStopPending;
        QTest::newRow("continue pending") << 5 << "IMGStUnknown|Installed|CONTINUE_PENDING|BtnRefresh BtnExit";
        QTest::newRow("pause pending") << 6 << "IMGStUnknown|Installed|PAUSE_PENDING|BtnRefresh BtnExit";
        QTest::newRow("paused") << 7 << "IMGStBreak|Installed|PAUSED|BtnRefresh BtnExit";
        QTest::newRow("no such state") << 8 << kRunning;
        QTest::newRow("a negative value") << -1 << kRunning;
    }
    void statesShown() {
        QFETCH(int, state);
        QFETCH(QString, expected);
        TDM_BM dm(folder_);
        TFrmSrvcConsole w(dm);
        w.ShowState(ServiceRunning);
        w.ShowState(state);
        QCOMPARE(view(w), expected);
    }

    // The window's texts come from the console's language file.
    void textsFromTheLanguageFile() {
        writeFile(folder_ + QStringLiteral("/Halvard.ini"), "[HVAdmin]\r\nLanguageFile=S_CHINESE.ini\r\n");
        writeFile(folder_ + QStringLiteral("/LANGRES/S_CHINESE.ini"),
                  QStringLiteral("[HVAdmin]\r\nFrmSrvcConsole=服务控制台\r\nS_BtnStart=启动\r\nS_SBStatus2=运行\r\n"
                                 "S_InSt001=未连接\r\nS_InSt002=已安装\r\nS_RSt005=服务正在运行中，一切正常\r\n")
                      .toUtf8());
        TDM_BM dm(folder_);
        TFrmSrvcConsole w(dm);
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("服务控制台"));
        QCOMPARE(child<QPushButton>(w, "BtnStart")->text(), QStringLiteral("启动"));
        QCOMPARE(child<QPushButton>(w, "BtnStop")->text(), QStringLiteral("Stop"));
        QCOMPARE(child<QLabel>(w, "SBStatus2")->text(), QStringLiteral("运行"));
        QCOMPARE(child<QLabel>(w, "SBStatus1")->text(), QStringLiteral("未连接"));
        w.ShowState(ServiceRunning);
        QCOMPARE(child<QLabel>(w, "SBStatus1")->text(), QStringLiteral("已安装"));
        QLabel* runState = child<QLabel>(w, "SBStatus3");
        QCOMPARE(runState->text(), QStringLiteral("服务正在运行中，一切正常"));
        // The panel shows the whole of its longest text.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(runState->contentsRect().width() >= runState->fontMetrics().horizontalAdvance(runState->text()),
                 qPrintable(QString::number(runState->width())));
        w.ShowState(ServiceStopped);
        QCOMPARE(child<QLabel>(w, "SBStatus3")->text(), QStringLiteral("STOPPED"));
    }

    // Where systemd runs the machine, the window's Install registers this
    // unit: the daemon beside the console, run in its state folder, allowed
    // to write the settings store and its log folder.
    void systemdUnitOfTheConsolesDaemon() {
        const QStringList unit =
            TServiceManager::SystemdUnitText(TServiceManager::DisplayName(), TServiceManager::Registration(daemon()))
                .split(u'\n');
        const QString store = QFileInfo(TTool::RegistryFilePath()).absoluteFilePath();
        for (const QString& line : {QStringLiteral("Description=Halvard sync daemon"), QStringLiteral("ExecStart=") + daemon(),
                                    QStringLiteral("WorkingDirectory=/var/lib/halvard"),
                                    QStringLiteral("ReadWritePaths=-") + store,
                                    QStringLiteral("ReadWritePaths=-") + folder_})
            QVERIFY2(unit.contains(line), qPrintable(line + u'\n' + unit.join(u'\n')));
    }

    // The main window's "Service Control" opens the window.
    void menuOpensServiceControl() {
        TDM_BM dm(folder_);
        TFrmAdmin admin(dm);
        QString opened;
        QTimer::singleShot(200, &admin, [&opened] {
            if (auto* w = qobject_cast<TFrmSrvcConsole*>(QApplication::activeModalWidget())) {
                opened = view(*w);
                click(*w, "BtnExit");
            }
        });
        child<QAction>(admin, "mnu25")->trigger();
        QCOMPARE(opened, kUnconnected);
    }
};

QTEST_MAIN(TestSrvcConsole)
#include "tst_srvc_console.moc"
