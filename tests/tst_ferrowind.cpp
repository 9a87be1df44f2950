// The daemon's tick, watchdog, scheduling and connection resolution, driven
// directly against a real SQLite admin database and settings store.
#include "ServiceFixture.h"

namespace {

// Log lines are "level\ttext". These two lines open and close every tick that gets past connecting
// to the admin database.
const QString kStart = QStringLiteral("0\tService Start Executing");
const QString kEnd = QStringLiteral("0\tService End Executing");

QDateTime now() { return QDateTime::currentDateTime(); }

// True when A and B lie within a minute of each other.
bool near(const QDateTime& A, const QDateTime& B) { return qAbs(A.secsTo(B)) < 60; }

} // namespace

// The service's timer slots are called directly instead of waiting for the timers. f_ is shared by
// all tests and re-installed before each one.
class TestFerrowind : public QObject {
    Q_OBJECT

    TServiceFixture f_;

    // A fresh service for each test, destroyed when the test slot returns.
    std::unique_ptr<TVelmoorFerrowind> service() { return std::make_unique<TVelmoorFerrowind>(); }

private slots:
    // Qt Test calls init before every test slot, so each test starts from a newly installed
    // fixture with an empty log.
    void init() {
        f_.Install();
        f_.ClearLog();
    }

    void emptyAdminKeyLogsThreeLines() {
        // The registry variable is pointed at a file that is then deleted, so the admin key reads
        // as empty.
        qputenv("HALVARD_REGISTRY", f_.Path(QStringLiteral("empty-registry.ini")).toUtf8());
        QFile::remove(f_.Path(QStringLiteral("empty-registry.ini")));
        f_.Set(QStringLiteral("LogFolder"), f_.LogFolder());
        f_.Common.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log1"), QStringLiteral("1"));
        f_.Common.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log9"), QStringLiteral("1"));
        f_.Common.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log10"), QStringLiteral("1"));
        auto s = service();
        s->Timer1Timer();
        QCOMPARE(f_.LogLines(),
                 QStringList({kStart, "9\tAdmin DB Connection data not configured correctly, Service exit.",
                              "8\tFailure when connection Admin DB. Service Exits."}));
        // Even when the admin connection cannot be made, the tick leaves both timers running, so
        // the service keeps retrying.
        QVERIFY(s->Timer1.isActive());
        QVERIFY(s->Timer2.isActive());
    }

    void failingAdminConnectionReenablesTimers() {
        f_.ConfigureAdmin(f_.Path(QStringLiteral("no-such-admin.db")));
        auto s = service();
        // Timer2 is stopped beforehand and is active afterwards, so the failure path starts both
        // timers rather than restoring their previous state.
        s->Timer2.stop();
        s->Timer1Timer();
        QCOMPARE(f_.LogLines(), QStringList({kStart, "8\tFailure when connection Admin DB. Service Exits."}));
        // The missing admin file must not be created by the failed attempt.
        QVERIFY(!QFile::exists(f_.Path(QStringLiteral("no-such-admin.db"))));
        QVERIFY(s->Timer1.isActive());
        QVERIFY(s->Timer2.isActive());
    }

    void emptyTickAndSwitchChanges() {
        auto s = service();
        s->Timer1Timer();
        QCOMPARE(f_.LogLines(), QStringList({kStart, kEnd}));
        // The admin connection is closed again at the end of a tick.
        QVERIFY(!s->ADOCAdmin.IsOpen());
        // Switches are re-read at every tick.
        f_.Common.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log1"), QStringLiteral("0"));
        // With Log1 turned off, the level-0 start and end lines are still written.
        s->Timer1Timer();
        QCOMPARE(f_.LogLines(), QStringList({kStart, kEnd}));
    }

    void allSwitchesOffWritesNoFile() {
        // Install(false) turns every log switch off; even a due task run through both slots must
        // leave no log file for today.
        f_.Install(false);
        f_.ClearLog();
        f_.AddTask(QStringLiteral("t"), 1, 1, QStringLiteral("5"), QVariant());
        auto s = service();
        s->Timer1Timer();
        s->Timer2Timer();
        QVERIFY(!QFile::exists(f_.TodaysLog()));
    }

    void watchdog() {
        auto s = service();
        // With Timer1 stopped and the admin connection closed, the check restarts the service; a
        // second check, once Timer1 runs again, logs only its start and stop lines.
        s->Timer1.stop();
        s->Timer2Timer();
        QCOMPARE(f_.LogLines(), QStringList({"0\tStart Running Check!", "0\tTimer1.Enabled = False!",
                                             "0\tAND ADOCAdmin.Connected = False!", "0\tRestart Running!",
                                             "0\tStop Running Check!"}));
        QVERIFY(s->Timer1.isActive());
        QVERIFY(s->Timer2.isActive());
        f_.ClearLog();
        s->Timer2Timer();
        QCOMPARE(f_.LogLines(), QStringList({"0\tStart Running Check!", "0\tStop Running Check!"}));
    }

    // Over real time, with ticks following each other, the watchdog still
    // comes due: the ticks must not restart its countdown.
    void watchdogComesDueWhileTicking() {
        auto s = service();
        // Intervals are shortened and ServiceExecute starts the timers as the real service does,
        // so the event loop drives both tick and check.
        s->SetIntervals(10, 400);
        s->ServiceExecute();
        // QTRY_VERIFY_WITH_TIMEOUT keeps processing events for up to 20000 ms while it polls, so
        // the timers can fire.
        QTRY_VERIFY_WITH_TIMEOUT(f_.LogLines().contains(QStringLiteral("0\tStart Running Check!")), 20000);
        const QStringList lines = f_.LogLines();
        const qsizetype check = lines.indexOf(QStringLiteral("0\tStart Running Check!"));
        // At least one complete tick must appear before the first check, which proves the ticks
        // ran before the check came due.
        QVERIFY2(lines.mid(0, check).contains(kEnd), qPrintable(lines.join('|')));
        // Timer1 was waiting for the next tick: nothing to restart.
        QCOMPARE(lines.value(check + 1), QStringLiteral("0\tStop Running Check!"));
        s->ServiceStop();
    }

    // A failure that escapes the passes (here the folder list cannot be read)
    // closes the admin connection and the next tick runs as usual.
    void failingTickDoesNotStall() {
        // Dropping HV_Tasks makes the task query fail inside the tick, past the point where the
        // admin connection is open.
        f_.Exec(QStringLiteral("DROP TABLE HV_Tasks"));
        auto s = service();
        s->Timer1Timer();
        const QStringList lines = f_.LogLines();
        QCOMPARE(lines.first(), kStart);
        QVERIFY2(lines.last().startsWith(QLatin1String("9\tThe tick ended by an unexpected failure")),
                 qPrintable(lines.join('|')));
        QVERIFY(!s->ADOCAdmin.IsOpen());
        QVERIFY(s->Timer1.isActive());
        // Once the tables are recreated, the same service object ticks normally again.
        f_.CreateAdminTables();
        f_.ClearLog();
        s->Timer1Timer();
        QCOMPARE(f_.LogLines(), QStringList({kStart, kEnd}));
    }

    void nextScheduleRules_data() {
        QTest::addColumn<int>("execType");
        QTest::addColumn<QVariant>("details");
        QTest::addColumn<QVariant>("schedule");
        // The second column of each row picks the task's exec type. Type 1 adds Details minutes to
        // now, for example "5" gives now + 300 s and "-5" gives now − 300 s. Type 2 adds a day to
        // the stored schedule and type 3 adds 3600 days. Details with a letter or a leading blank,
        // or NULL, give no time.
        QTest::addColumn<QVariant>("expected");  // invalid: no new time
        // t is a fixed schedule, while n is taken while the rows are built, so times based on now
        // are compared with near(), within a minute.
        const QDateTime t(QDate(2026, 3, 8), QTime(10, 30));
        const QDateTime n = now();
        QTest::newRow("periodic 5") << 1 << QVariant("5") << QVariant(t) << QVariant(n.addSecs(300));
        QTest::newRow("periodic 0") << 1 << QVariant("0") << QVariant(t) << QVariant(n);
        QTest::newRow("periodic -5") << 1 << QVariant("-5") << QVariant(t) << QVariant(n.addSecs(-300));
        QTest::newRow("periodic +7") << 1 << QVariant("+7") << QVariant(t) << QVariant(n.addSecs(420));
        QTest::newRow("periodic abc") << 1 << QVariant("abc") << QVariant(t) << QVariant();
        QTest::newRow("periodic blank") << 1 << QVariant(" 5") << QVariant(t) << QVariant();
        QTest::newRow("periodic NULL details") << 1 << QVariant() << QVariant(t) << QVariant();
        // An exec type outside 1 to 3 is treated as periodic: "2" gives now + 120 s.
        QTest::newRow("other type is periodic") << 7 << QVariant("2") << QVariant(t) << QVariant(n.addSecs(120));
        QTest::newRow("daily") << 2 << QVariant("x") << QVariant(t) << QVariant(t.addDays(1));
        QTest::newRow("once") << 3 << QVariant() << QVariant(t) << QVariant(t.addDays(3600));
        // A daily task with a NULL schedule still gets a time, a fixed date instead of none.
        QTest::newRow("daily, NULL schedule")
            << 2 << QVariant() << QVariant() << QVariant(QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
    }
    void nextScheduleRules() {
        QFETCH(int, execType);
        QFETCH(QVariant, details);
        QFETCH(QVariant, schedule);
        QFETCH(QVariant, expected);
        const qint64 idx = f_.AddTask(QStringLiteral("t"), 1, execType, details, schedule);
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("SELECT * FROM HV_Tasks WHERE IDX=:IDX"));
        q.ParamLargeInt(QStringLiteral("IDX"), idx);
        q.Open();
        // The row is read back through TTaskRow::FromQuery, so NULL details and schedules reach
        // NextScheduleDT as the service would see them.
        const auto next = TVelmoorFerrowind::NextScheduleDT(TTaskRow::FromQuery(q), now());
        QCOMPARE(next.has_value(), expected.isValid());
        if (next) QVERIFY2(near(*next, expected.toDateTime()), qPrintable(next->toString(Qt::ISODate)));
    }

    // When the second and third arguments are equal, only type 1 is due. For type 2, a second
    // argument 1 ms later than the third makes it due. For type 1, a second argument 1 ms earlier
    // than the third makes it not due.
    void dueRules() {
        const QDateTime t = now();
        QVERIFY(TVelmoorFerrowind::IsDue(1, t, t));
        QVERIFY(!TVelmoorFerrowind::IsDue(2, t, t));
        QVERIFY(!TVelmoorFerrowind::IsDue(3, t, t));
        QVERIFY(TVelmoorFerrowind::IsDue(2, t.addMSecs(1), t));
        QVERIFY(!TVelmoorFerrowind::IsDue(1, t.addMSecs(-1), t));
    }

    // Whole ticks over a task list: what ran (by the connection each table
    // task looked up, and the folder and file lines) and in what order.
    void passesRunDueTasksInOrder() {
        const QDateTime past = now().addSecs(-3600);
        // The second argument selects table (1), folder (2) or file (3) tasks, as the log lines
        // below show. The later arguments are source, destination, the SubIdx order key and, where
        // given, a paused flag.
        f_.AddTask(QStringLiteral("once"), 1, 3, QVariant(), past, "s", "d", 1);
        f_.AddTask(QStringLiteral("daily"), 1, 2, QVariant(), past, "s", "d", 1);
        f_.AddTask(QStringLiteral("periodicB"), 1, 1, QStringLiteral("10"), past, "s", "d", 2);
        f_.AddTask(QStringLiteral("periodicA"), 1, 1, QStringLiteral("10"), past, "s", "d", 1);
        f_.AddTask(QStringLiteral("never"), 1, 1, QStringLiteral("10"), QVariant());  // NULL schedule: due
        const qint64 paused = f_.AddTask(QStringLiteral("paused"), 1, 1, QStringLiteral("10"), past, "s", "d", 0, 1);
        const qint64 future = f_.AddTask(QStringLiteral("future"), 1, 1, QStringLiteral("10"), now().addSecs(3600));
        f_.AddTask(QStringLiteral("folder2"), 2, 1, QStringLiteral("10"), past, "/f2/", "/d2/", 2, 1);
        f_.AddTask(QStringLiteral("folder1"), 2, 1, QStringLiteral("10"), past, "/f1/", "/d1/", 1);
        f_.AddTask(QStringLiteral("file"), 3, 1, QStringLiteral("10"), past, "/x/a.txt", "/d3/", 1);
        const QDateTime pausedBefore = f_.ScheduleOf(paused);

        auto s = service();
        s->Timer1Timer();
        QStringList ran;
        for (const QString& line : f_.LogLines()) {
            // With no HV_DBList rows, each table task fails looking up its local connection. The
            // name inside the parentheses, minus its last six characters, is the task name.
            if (line.startsWith(QLatin1String("8\tConfig Error, No local DB connection(")))
                ran << line.section('(', 1).section(')', 0, 0).chopped(6);
            else if (line.startsWith(QLatin1String("10\tTask=")))
                ran << line.section(' ', 3, 3);
        }
        // folder2 is paused: no task of any kind runs while paused.
        QCOMPARE(ran, QStringList({"never", "periodicA", "periodicB", "daily", "once", "/f1/", "/x/a.txt"}));
        QCOMPARE(f_.ScheduleOf(paused), pausedBefore);
        // A task scheduled an hour ahead is neither run nor rescheduled.
        QVERIFY(f_.ScheduleOf(future) > now().addSecs(3000));

        TDbQuery q(&f_.Admin);
        // Every task's CurrentStatus is back to 0 after the tick, including tasks whose run
        // failed.
        q.SetSql(QStringLiteral("SELECT count(*) AS n FROM HV_Tasks WHERE CurrentStatus<>0"));
        q.Open();
        QCOMPARE(q.FieldAsInteger(QStringLiteral("n")), 0);
    }

    void lateDailyTaskCatchesUpOneDayPerTick() {
        // Worked example: the start is 3 days minus 1 hour ago. Each tick runs the task once and
        // moves it one day forward, so after three ticks the schedule is 1 hour ahead and the
        // fourth tick runs nothing. That gives three file lines.
        const QDateTime start = now().addDays(-3).addSecs(3600);
        const qint64 idx = f_.AddTask(QStringLiteral("daily"), 3, 2, QVariant(), start, "/x/a", "/d/");
        auto s = service();
        for (int tick = 1; tick <= 4; ++tick) s->Timer1Timer();
        QVERIFY(near(f_.ScheduleOf(idx), start.addDays(3)));
        QCOMPARE(f_.LogLines().filter(QStringLiteral("Task=File")).size(), 3);
    }

    void badDetailsLogsEveryTick() {
        const QDateTime past = now().addSecs(-60);
        const qint64 idx = f_.AddTask(QStringLiteral("bad"), 2, 1, QStringLiteral("abc"), past, "/a/", "/b/");
        auto s = service();
        s->Timer1Timer();
        s->Timer1Timer();
        const QString msg = QStringLiteral(
            "9\tException on Task(ID=%1), StrToInt(abc) (F[Details]). You can set F[Details] to 2").arg(idx);
        QCOMPARE(f_.LogLines().filter(msg).size(), 2);
        // The failing task keeps its old schedule, so it stays due and logs again on every tick.
        QVERIFY(near(f_.ScheduleOf(idx), past));
    }

    void rescheduleOfVanishedTask() {
        auto s = service();
        QVERIFY(s->ConnectAdmin());
        // Rescheduling an IDX with no row returns false.
        QVERIFY(!s->Reschedule(4242));
        s->CloseAdmin();
    }

    void connectionResolution_data() {
        QTest::addColumn<QString>("dbType");
        QTest::addColumn<QString>("linkStr");
        QTest::addColumn<QString>("realType");
        // An expected line ending in '*' is matched by prefix only, because error codes and
        // messages come from the driver.
        QTest::addColumn<QStringList>("expected");
        // With an empty dbType no L row is written, so the lookup itself fails.
        QTest::newRow("unknown name") << QString() << QString() << QString()
                                      << QStringList({"8\tConfig Error, No local DB connection(L) setting data found "
                                                      "in Table: HV_DBList",
                                                      "8\tFailure when connection Local DB(L). Service Exits."});
        // For this row only the final failure line is expected, without ErrorCode or ErrorMsg
        // lines.
        QTest::newRow("Oracle type") << "Oracle" << "Provider=MSDAORA.1;Data Source=x" << QString()
                                     << QStringList({"8\tFailure when connection Local DB(L). Service Exits."});
        QTest::newRow("lower-case sql server")
            << "sql server" << "Provider=SQLOLEDB;Data Source=127.0.0.1,1" << QString()
            << QStringList({"8\tFailure when connection Local DB(L). Service Exits."});
        // The password in this string lets the loop below check that no error line repeats it.
        QTest::newRow("SQL Server, closed port")
            << "SQL Server"
            << "Provider=SQLOLEDB;Password=x;Persist Security Info=True;User ID=sa;Initial Catalog=db;Data "
               "Source=127.0.0.1,1"
            << QString()
            << QStringList({"8\tFailure when connection Local DB(L)", "8\tErrorCode: *", "8\tErrorMsg: *",
                            "8\tFailure when connection Local DB(L). Service Exits."});
        QTest::newRow("odbc, bad DSN") << "odbc" << "Provider=MSDASQL;Data Source=NoSuchHalvardDsn" << "SQLite"
                                       << QStringList({"8\tFailure when connection Local DB(L)", "8\tErrorCode: *",
                                                       "8\tErrorMsg: *",
                                                       "8\tFailure when connection Local DB(L). Service Exits."});
        QTest::newRow("SQLite file missing")
            << "SQLite" << "Provider=SQLite;Data Source=/nonexistent/halvard.db" << QString()
            << QStringList({"8\tFailure when connection Local DB(L)", "8\tErrorCode: *", "8\tErrorMsg: *",
                            "8\tFailure when connection Local DB(L). Service Exits."});
    }
    void connectionResolution() {
        QFETCH(QString, dbType);
        QFETCH(QString, linkStr);
        QFETCH(QString, realType);
        QFETCH(QStringList, expected);
        // A short LoginTimeout keeps the attempt against the closed port brief.
        f_.Set(QStringLiteral("LoginTimeout"), QStringLiteral("3"));
        if (!dbType.isEmpty()) f_.AddConnection(0, QStringLiteral("L"), dbType, linkStr, QString(), realType);
        // An R row always exists, so any failure comes from resolving L alone.
        f_.AddConnection(1, QStringLiteral("R"), QStringLiteral("SQLite"), f_.AdminFile());
        auto s = service();
        QVERIFY(s->ConnectAdmin());
        f_.ClearLog();
        QVERIFY(!s->ConnectLocal(QStringLiteral("L")));
        const QStringList lines = f_.LogLines();
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QString want = expected[i];
            if (want.endsWith('*')) {
                // The prefix must match, and the line must be at least as long as the pattern with
                // its '*', so something follows the prefix. For example, "8\tErrorCode: *" needs
                // at least one character after the colon and space.
                QVERIFY2(lines[i].startsWith(want.chopped(1)) && lines[i].size() >= want.size(), qPrintable(lines[i]));
                QVERIFY(!lines[i].contains(QLatin1String("password"), Qt::CaseInsensitive) ||
                        !lines[i].contains(QLatin1String("=x")));
            } else {
                QCOMPARE(lines[i], want);
            }
        }
    }

    // A damaged stored connection string is named as such, not handed to a
    // driver as whatever bytes it deciphers to.
    void damagedConnectionStringIsNamed() {
        f_.AddConnection(0, QStringLiteral("L"), QStringLiteral("SQLite"), f_.AdminFile());
        TDbQuery q(&f_.Admin);
        // Writing LinkStr directly bypasses enciphering, so the stored value fails the check
        // before any driver is reached.
        q.SetSql(QStringLiteral("UPDATE HV_DBList SET LinkStr='000000000000000000000000' WHERE RecName='L'"));
        q.ExecSql();
        auto s = service();
        QVERIFY(s->ConnectAdmin());
        f_.ClearLog();
        QVERIFY(!s->ConnectLocal(QStringLiteral("L")));
        QCOMPARE(f_.LogLines(),
                 QStringList({"8\tFailure when connection Local DB(L)", "8\tErrorCode: -1",
                              "8\tErrorMsg: The stored value HV_DBList.LinkStr is not an enciphered value; enter it "
                              "again.",
                              "8\tFailure when connection Local DB(L). Service Exits."}));
    }

    // The local side failing means the remote one is never looked up.
    void remoteNotTriedAfterLocalFails() {
        // The task's local connection name has no HV_DBList row, while its remote one does.
        f_.AddTask(QStringLiteral("t"), 1, 1, QStringLiteral("5"), QVariant(), "s", "d", 0, 0, "missing", "R");
        auto s = service();
        s->Timer1Timer();
        // No log line contains "remote", so the remote side was never attempted.
        QVERIFY(f_.LogLines().filter(QStringLiteral("remote")).isEmpty());
        QVERIFY(!f_.LogLines().filter(QStringLiteral("No local DB connection(missing)")).isEmpty());
    }

    void bracketsAndBindingBySide() {
        const QString site = f_.Path(QStringLiteral("site.db"));
        {
            // An empty file is created first: as connectionResolution shows, a missing SQLite file
            // makes the local connection fail.
            QFile file(site);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        f_.AddConnection(0, QStringLiteral("L"), QStringLiteral("SQLite"), TConnectionString::Sqlite(site));
        f_.AddConnection(1, QStringLiteral("R"), QStringLiteral("SQLite"), TConnectionString::Sqlite(f_.AdminFile()));
        auto s = service();
        QVERIFY(s->ConnectAdmin());
        QVERIFY(s->ConnectLocal(QStringLiteral("L")));
        QVERIFY(s->ConnectRemote(QStringLiteral("R")));
        QVERIFY(s->ADOCLocal.IsOpen() && s->ADOCRemote.IsOpen());
        // The connections are closed in reverse order of opening, and the admin connection last.
        s->CloseRemote();
        s->CloseLocal();
        QVERIFY(!s->ADOCLocal.IsOpen() && !s->ADOCRemote.IsOpen());
        s->CloseAdmin();
    }
};

QTEST_GUILESS_MAIN(TestFerrowind)
#include "tst_ferrowind.moc"
