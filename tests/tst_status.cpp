// Operating a site: the run history the real daemon records, "halvard
// status" and its exit codes over a real run (a good, a failing and a paused
// task), "task run", "ferrowind --once", the daemon's arguments and the
// upgrade of an admin database made before the history.
#include "AdminSchema.h"
#include "HVCommon.h"
#include "RunProgram.h"
#include "admin/RunHistory.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// Runs one statement that returns no rows, such as DDL, an insert or a transaction step, through a
// query object that lives only for this call. Transaction state stays with the connection, so a
// BEGIN sent here still holds its locks after the query object is gone.
void exec(TDbConnection& C, const QString& Sql) {
    TDbQuery q(&C);
    q.SetSql(Sql);
    q.ExecSql();
}

// Returns each row as its field values joined by '|', in select-list order. For example, TaskID 1,
// RowsRead 1 and RowsConflicting 0 give "1|1|0". Values are read as strings, so numbers compare as
// text. An empty result gives an empty list, which is what the unchanged-schedule comparisons rely
// on.
QStringList rows(TDbConnection& C, const QString& Sql) {
    TDbQuery q(&C);
    q.SetSql(Sql);
    q.Open();
    QStringList result;
    for (; !q.Eof(); q.Next()) {
        QStringList values;
        // Each field is fetched by the name its index reports, so the joined order is the column
        // order of the SELECT.
        for (int i = 0; i < q.FieldCount(); ++i) values << q.FieldAsString(q.FieldName(i));
        result << values.join(u'|');
    }
    return result;
}

// A wrong password that quoting and masking must both survive.
const QString kWrongPassword = QStringLiteral("Wr0ng;Secret'pw");
// A task name a writer of JSON must escape: quotes, a backslash, a line
// break and letters outside ASCII.
const QString kHostileName = QStringLiteral("Q\"uo\\te\nnext 'é' 中文 \t|");

}  // namespace

// Evaluates the call exactly once. If the exit code is not 0, it fails the running test and prints
// the code, then stderr, then stdout. The do/while(0) wrapper makes the macro a single statement,
// so it fits under an unbraced if/else as in adminDatabase.
#define RUN_OK(call)                                                                                                   \
    do {                                                                                                               \
        const TRun r_ = (call);                                                                                        \
        QVERIFY2(r_.Code == 0, qPrintable(QStringLiteral("exit %1: %2%3").arg(r_.Code).arg(r_.Err, r_.Out)));          \
    } while (0)

// Skips the test when no PostgreSQL server was configured, but fails it instead when
// HALVARD_REQUIRE_SERVERS is exactly "1". That lets a run that must cover every server refuse to
// pass by skipping. QSKIP and QFAIL return from the enclosing function, so this belongs directly
// in a test slot, not in a helper.
#define REQUIRE_PG()                                                                                                   \
    do {                                                                                                               \
        if (!pg_) {                                                                                                    \
            const char* why = "the PostgreSQL test server is not running (HALVARD_TEST_PG_* unset)";                   \
            if (qEnvironmentVariable("HALVARD_REQUIRE_SERVERS") == QLatin1String("1")) QFAIL(why);                     \
            QSKIP(why);                                                                                                \
        }                                                                                                              \
    } while (0)

// Drives the real halvard and ferrowind programs as child processes. Every test function, and
// every data row, gets a fresh temporary folder and settings store from init(). The PostgreSQL
// database is shared by the whole run: it is made once in initTestCase and dropped in
// cleanupTestCase.
class TestStatus : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Read from the HALVARD_TEST_PG_* variables. pgDb_ is the per-process database that
    // initTestCase creates, not the shared one named by the environment.
    QString pgHost_, pgPort_, pgUser_, pgPassword_, pgDb_;
    // True only when host, port, user and the shared database name are all non-empty. The password
    // may be empty.
    bool pg_ = false;

    // Valid only after init() has made dir_. It resolves a plain name or a relative path inside
    // this test's temporary folder.
    QString path(const QString& Name) const { return dir_->filePath(Name); }

    // Every child program gets the same environment, built for this test's store, with
    // HALVARD_TICK_MS set to 200. The daemons and the status runs started here therefore all read
    // one store.
    QProcessEnvironment environment() const {
        return TestEnvironment(path(QStringLiteral("registry.ini")),
                               {{QStringLiteral("HALVARD_TICK_MS"), QStringLiteral("200")}});
    }

    // Stdin carries bytes for --password-stdin, each given with a trailing newline. AsNobody
    // passes the child hook that drops root. Otherwise it passes an empty std::function, meaning
    // no hook.
    TRun halvard(const QStringList& Args, const QByteArray& Stdin = {}, bool AsNobody = false) {
        return RunHalvard(Args, environment(), Stdin, AsNobody ? asNobody() : std::function<void()>());
    }

    // The process runs as the ordinary account nobody (the test runs as root).
    static std::function<void()> asNobody() {
        // If the system has no account named nobody, both uid and gid fall back to 65534.
        const passwd* pw = ::getpwnam("nobody");
        const uid_t uid = pw ? pw->pw_uid : 65534;
        const gid_t gid = pw ? pw->pw_gid : 65534;
        // The returned function runs in the child before the program starts. Groups are cleared
        // first, then the gid is set, then the uid, because once setuid drops root the process can
        // no longer change its groups or gid. Any failing step ends the child with 126 instead of
        // starting the program as root.
        return [uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        };
    }
    // The daemon binary path comes from HALVARD_FERROWIND. It runs with the same environment as
    // halvard, so both see one store and one admin database.
    TRun ferrowind(const QStringList& Args) { return RunProgram(QStringLiteral(HALVARD_FERROWIND), Args, environment()); }

    // QVERIFY2 returns void from its enclosing function, so it sits in an immediately called
    // lambda inside this function that returns QJsonObject. A wrong exit code is still recorded as
    // a failure. Output that does not parse yields an empty object, so the later value lookups
    // read as empty or null and fail their own comparisons.
    QJsonObject statusJson(int ExpectedCode) {
        const TRun r = halvard({"status", "--json"});
        [&] { QVERIFY2(r.Code == ExpectedCode, qPrintable(QStringLiteral("exit %1: %2%3").arg(r.Code).arg(r.Err, r.Out))); }();
        return QJsonDocument::fromJson(r.Out.toUtf8()).object();
    }
    // A linear search of the "tasks" array by "name" that returns the first match. An unknown name
    // gives an empty object, whose values read as empty strings, so a comparison fails instead of
    // crashing.
    static QJsonObject task(const QJsonObject& Status, const QString& Name) {
        for (const QJsonValue& t : Status.value(QStringLiteral("tasks")).toArray())
            if (t.toObject().value(QStringLiteral("name")).toString() == Name) return t.toObject();
        return {};
    }

    // The daemon's last pulse as the admin database holds it.
    TDaemonPulse pulse() {
        // A new admin connection on each call, so a polling loop sees each pulse the daemon has
        // written since the last read.
        TDbConnection admin;
        openAdmin(admin);
        return RunHistory::ReadPulse(admin);
    }

    // Host and port are passed together as "host,port". Failure is returned, not verified, so each
    // caller decides whether it is fatal; cleanupTestCase, for one, just skips the drop.
    bool openPg(TDbConnection& C, const QString& Database) {
        return THVCommon().ConnectPostgreSql(
            C, TConnectionString::PostgreSql(pgPassword_, pgUser_, Database, pgHost_ + u',' + pgPort_), {});
    }
    // SetCreateMissing lets a test name a database file that does not exist yet and have it
    // created on connect.
    void openSqlite(TDbConnection& C, const QString& File) {
        C.SetCreateMissing(true);
        QVERIFY(THVCommon().ConnectSqlite(C, TConnectionString::Sqlite(File), {}));
    }
    // The admin database is found through the store that HALVARD_REGISTRY names in this process,
    // which init() points at this test's registry.ini.
    void openAdmin(TDbConnection& C) {
        QString error;
        QVERIFY2(THVCommon().ConnectAdminDatabase(C, &error), qPrintable(error));
    }

    // Points the store at a freshly rebuilt admin database: SQLite in the temporary folder, or the
    // per-process PostgreSQL database with the password read from stdin. Log and work folders go
    // inside the temporary folder. Both delays are set to 0, so runs take no deliberate pauses,
    // and every log switch is turned on.
    void adminDatabase(bool Postgres) {
        if (Postgres)
            RUN_OK(halvard({"admin", "set", "--type", "PostgreSQL", "--server", pgHost_, "--port", pgPort_,
                            "--database", pgDb_, "--user", pgUser_, "--password-stdin", "--rebuild", "--yes"},
                           pgPassword_.toUtf8() + '\n'));
        else
            RUN_OK(halvard({"admin", "set", "--type", "SQLite", "--database", path("admin.db"), "--rebuild", "--yes"}));
        RUN_OK(halvard({"setting", "set", "LogFolder", path("logs")}));
        RUN_OK(halvard({"setting", "set", "WorkFolder", path("work")}));
        RUN_OK(halvard({"setting", "set", "DelayAfterAction", "0"}));
        RUN_OK(halvard({"setting", "set", "DelayBetweenRecord", "0"}));
        RUN_OK(halvard({"log", "on", "all"}));
    }

    // "good" copies three rows between SQLite sites, "bad" reaches a
    // PostgreSQL site with a wrong password, "docs" is a paused folder task.
    void threeTasks() {
        // In shop, iTransFlag defaults to '0'. Each task's source update sets it to '1' on the
        // rows it copied, which is where "rowsWrittenBack" 3 comes from. head has no flag column.
        TDbConnection shop, head;
        openSqlite(shop, path("shop.db"));
        exec(shop, "CREATE TABLE Orders (iID int, sName varchar(50), iTransFlag varchar(1) DEFAULT '0')");
        exec(shop, "INSERT INTO Orders (iID, sName) VALUES (1, 'one'), (2, 'two'), (3, 'three')");
        openSqlite(head, path("head.db"));
        exec(head, "CREATE TABLE Orders (iID int, sName varchar(50))");
        RUN_OK(halvard({"conn", "set", "--local", "--name", "shop", "--type", "SQLite", "--database", path("shop.db")}));
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("head.db")}));
        // "far" points at the real test server with kWrongPassword. Connecting to it fails with
        // the server's own authentication message, which the tests look for while checking that
        // the password text never appears.
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "far", "--type", "PostgreSQL", "--server", pgHost_,
                        "--port", pgPort_, "--database", pgDb_, "--user", pgUser_, "--password-stdin"},
                       kWrongPassword.toUtf8() + '\n'));
        // One loop adds both table tasks, which differ only in remote and name: "good" goes to
        // head and "bad" to far. Both run every 60 and share the same key, field and write-back
        // options.
        for (const char* remote : {"head", "far"})
            RUN_OK(halvard({"task", "add", "--name", remote == QLatin1String("head") ? "good" : "bad", "--every", "60",
                            "--outward", "--local", "shop", "--remote", remote, "--source", "Orders", "--dest",
                            "Orders", "--on-dest", "update", "--on-source", "update", "--source-update",
                            "iTransFlag='1'", "--key", "iID:I", "--field", "sName:C"}));
        // outbox holds one file. Because "docs" is paused right after it is added, a.txt must
        // never reach inbox.
        QDir().mkpath(path("outbox"));
        QDir().mkpath(path("inbox"));
        QFile f(path("outbox/a.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a");
        f.close();
        RUN_OK(halvard({"task", "add", "--name", "docs", "--type", "folder", "--every", "1", "--remote", "head",
                        "--source", path("outbox") + u'/', "--dest", path("inbox") + u'/'}));
        RUN_OK(halvard({"task", "pause", "docs"}));
    }

private slots:
    // Without the PostgreSQL variables this returns early with pg_ false, and every test needing
    // the server skips or fails through REQUIRE_PG.
    void initTestCase() {
        pgHost_ = qEnvironmentVariable("HALVARD_TEST_PG_HOST");
        pgPort_ = qEnvironmentVariable("HALVARD_TEST_PG_PORT");
        pgUser_ = qEnvironmentVariable("HALVARD_TEST_PG_USER");
        pgPassword_ = qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD");
        const QString shared = qEnvironmentVariable("HALVARD_TEST_PG_DB");
        pg_ = !pgHost_.isEmpty() && !pgPort_.isEmpty() && !pgUser_.isEmpty() && !shared.isEmpty();
        if (!pg_) return;
        TDbConnection c;
        QVERIFY(openPg(c, shared));
        // The database is named after this process's pid, so runs at the same time do not collide.
        // Dropping it first clears one left behind by an earlier process that had the same pid.
        pgDb_ = QStringLiteral("tst_status_%1").arg(::getpid());
        exec(c, "DROP DATABASE IF EXISTS " + pgDb_);
        exec(c, "CREATE DATABASE " + pgDb_);
    }

    // WITH (FORCE) lets the drop go ahead even while sessions, such as those of a killed daemon,
    // are still connected.
    void cleanupTestCase() {
        if (!pg_) return;
        TDbConnection c;
        if (openPg(c, qEnvironmentVariable("HALVARD_TEST_PG_DB")))
            exec(c, "DROP DATABASE IF EXISTS " + pgDb_ + " WITH (FORCE)");
    }

    // The previous QTemporaryDir is destroyed here, which removes its files, so no test sees
    // another's store, logs or databases.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QDir().mkpath(path(QStringLiteral("logs")));
        // Set in this process as well as in the children, so direct THVCommon calls here
        // (openAdmin, WriteSetting) read the same store the programs use.
        qputenv("HALVARD_REGISTRY", path(QStringLiteral("registry.ini")).toUtf8());
    }

    // The whole operator's view over real runs of the real daemon.
    void statusOfARealRun_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite admin") << false;
        QTest::newRow("PostgreSQL admin") << true;
    }
    void statusOfARealRun() {
        QFETCH(bool, postgres);
        REQUIRE_PG();  // the failing task reaches PostgreSQL in both rows
        adminDatabase(postgres);
        threeTasks();

        // Before any tick: never ticked, nothing run.
        QJsonObject s = statusJson(2);
        // Exit code 2 before any tick. Status reports a daemon that never ran as something it
        // cannot vouch for, not as a task failure.
        QCOMPARE(s.value("daemon").toObject().value("state").toString(), QStringLiteral("never ticked"));
        QCOMPARE(task(s, "good").value("state").toString(), QStringLiteral("never run"));

        // One tick: "bad" fails, so --once says so.
        const TRun once = ferrowind({"--once"});
        QVERIFY2(once.Code == 1, qPrintable(once.Err));
        // "task run" followed by another tick gives "bad" a second failed run. That is the count
        // of two that "failing (2)" and consecutiveFailures check below. "good", set to every 60
        // seconds, is not due again.
        RUN_OK(halvard({"task", "run", "bad"}));
        QCOMPARE(ferrowind({"--once"}).Code, 1);

        // Exit 1 means a task is failing while the daemon itself is fine. The JSON repeats the
        // same code as "exitCode".
        s = statusJson(1);
        QCOMPARE(s.value("exitCode").toInt(), 1);
        QCOMPARE(s.value("daemon").toObject().value("state").toString(), QStringLiteral("ticking"));
        const QJsonObject good = task(s, "good"), bad = task(s, "bad"), docs = task(s, "docs");
        QCOMPARE(good.value("state").toString(), QStringLiteral("ok"));
        const QJsonObject goodRun = good.value("lastRun").toObject();
        QCOMPARE(goodRun.value("outcome").toString(), QStringLiteral("ok"));
        // Three rows in shop, all copied and all flagged back, none skipped.
        QCOMPARE(goodRun.value("rowsRead").toInt(), 3);
        QCOMPARE(goodRun.value("rowsCopied").toInt(), 3);
        QCOMPARE(goodRun.value("rowsWrittenBack").toInt(), 3);
        QCOMPARE(goodRun.value("rowsSkipped").toInt(), 0);
        QCOMPARE(bad.value("state").toString(), QStringLiteral("failing (2)"));
        QCOMPARE(bad.value("consecutiveFailures").toInt(), 2);
        // The stored error keeps the server's reason even after any password text in it has been
        // masked.
        const QString error = bad.value("lastRun").toObject().value("error").toString();
        QVERIFY2(error.contains(QStringLiteral("password authentication failed")), qPrintable(error));
        // Two conditions are joined with a comma and no space: paused, and never run.
        QCOMPARE(docs.value("state").toString(), QStringLiteral("paused,never run"));
        QVERIFY(docs.value("lastRun").isNull());
        // A paused folder task is not run.
        QVERIFY(!QFile::exists(path("inbox/a.txt")));

        // The human form says the same, and no output holds the secret.
        const TRun human = halvard({"status"});
        QCOMPARE(human.Code, 1);
        QVERIFY2(human.Out.contains(QStringLiteral("Daemon: ticking")), qPrintable(human.Out));
        QVERIFY2(human.Out.contains(QStringLiteral("failing (2)")), qPrintable(human.Out));
        const TRun list = halvard({"task", "list"});
        QVERIFY2(list.Out.contains(QStringLiteral("failing (2)")), qPrintable(list.Out));
        TDbConnection admin;
        openAdmin(admin);
        // Every stored ErrorText of the history is joined and checked together with both command
        // outputs and the daemon's stderr from the first --once.
        const QString stored = rows(admin, "SELECT ErrorText FROM HV_TaskRuns").join(u'\n');
        for (const QString& text : {human.Out, list.Out, stored, once.Err})
            QVERIFY2(!text.contains(QStringLiteral("Wr0ng")), qPrintable(text));

        // The failing task paused: all good while the daemon ticks.
        RUN_OK(halvard({"task", "pause", "bad"}));
        // Started with no arguments, the daemon keeps ticking. With "bad" paused nothing fails, so
        // status --max-age 60 reaches 0 once a recent tick is recorded. QTRY polls for up to 30
        // seconds.
        QProcess daemon;
        daemon.setProcessEnvironment(environment());
        daemon.start(QStringLiteral(HALVARD_FERROWIND), QStringList());
        QVERIFY(daemon.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(halvard({"status", "--max-age", "60"}).Code, 0, 30000);
        ::kill(pid_t(daemon.processId()), SIGTERM);
        QVERIFY(daemon.waitForFinished(30000));
        QCOMPARE(daemon.exitCode(), 0);
        s = statusJson(2);
        QCOMPARE(s.value("daemon").toObject().value("state").toString(), QStringLiteral("stopped"));

        // Killed: not running at once, though its last tick is recent.
        daemon.start(QStringLiteral(HALVARD_FERROWIND), QStringList());
        QVERIFY(daemon.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(halvard({"status", "--max-age", "60"}).Code, 0, 30000);
        daemon.kill();
        QVERIFY(daemon.waitForFinished(30000));
        const TRun killed = halvard({"status"});
        QCOMPARE(killed.Code, 2);
        QVERIFY2(killed.Out.contains(QStringLiteral("Daemon: not running")), qPrintable(killed.Out));
    }

    // What status makes of the daemon's pulse: a pulse of this host is
    // believed only while its process runs the daemon; one of another host
    // (a daemon elsewhere on the same admin database) only by its age.
    void daemonStateOfAPulse_data() {
        // "not the daemon" uses the test's own pid, which is alive but runs another program.
        // "ended" uses the pid of a process that has already exited.
        QTest::addColumn<QString>("process");  // "ended", "not the daemon", "daemon"
        QTest::addColumn<bool>("thisHost");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("once");  // written by "ferrowind --once", whose process ends with its tick
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("code");
        // Ages of 2 and 900 seconds straddle the limit: 2 counts as recent and 900 as old. A pulse
        // from another host is judged by age alone, since its process cannot be checked from here.
        QTest::newRow("this host, process ended") << "ended" << true << 2 << false << false << "not running" << 2;
        QTest::newRow("this host, pid of another program") << "not the daemon" << true << 2 << false << false << "not running" << 2;
        QTest::newRow("this host, ended long ago") << "ended" << true << 900 << false << false << "not running" << 2;
        QTest::newRow("this host, stopped cleanly") << "ended" << true << 2 << true << false << "stopped" << 2;
        QTest::newRow("this host, one tick, recent") << "ended" << true << 2 << false << true << "ticking" << 0;
        QTest::newRow("this host, one tick, old") << "ended" << true << 900 << false << true << "not ticking" << 2;
        QTest::newRow("other host, recent") << "ended" << false << 2 << false << false << "ticking" << 0;
        QTest::newRow("other host, old") << "ended" << false << 900 << false << false << "not ticking" << 2;
    }
    void daemonStateOfAPulse() {
        QFETCH(QString, process);
        QFETCH(bool, thisHost);
        QFETCH(int, ageSeconds);
        QFETCH(bool, stopped);
        QFETCH(bool, once);
        QFETCH(QString, state);
        QFETCH(int, code);
        adminDatabase(false);
        // By default the pulse names this test process, which is alive but is not the daemon.
        qint64 pid = QCoreApplication::applicationPid();
        if (process == QLatin1String("ended")) {
            // Starting true and waiting until it finishes gives a real pid whose process no longer
            // runs.
            QProcess p;
            p.start(QStringLiteral("true"), QStringList());
            QVERIFY(p.waitForStarted());
            pid = p.processId();
            QVERIFY(p.waitForFinished());
        }
        TDaemonPulse written;
        // Started 1000 seconds back lies before every LastTick used here, the oldest being 900
        // seconds.
        written.Started = QDateTime::currentDateTime().addSecs(-1000);
        written.LastTick = QDateTime::currentDateTime().addSecs(-ageSeconds);
        written.Stopped = stopped;
        // The host name is either this machine's or a made-up one. The once flag marks a pulse
        // written by "ferrowind --once", whose process ends when its tick does.
        written.Who =
            RunHistory::PulseWho(pid, thisHost ? QSysInfo::machineHostName() : QStringLiteral("elsewhere.example"), once);
        TDbConnection admin;
        openAdmin(admin);
        // The pulse is written straight into the admin database with no daemon running, so status
        // judges only these values.
        RunHistory::WritePulse(admin, written);
        const QJsonObject s = statusJson(code);
        QCOMPARE(s.value("daemon").toObject().value("state").toString(), state);
    }

    // A long tick writes its pulse between tasks: with both tasks' source
    // tables locked, the pulse after the first one released is newer than
    // the tick's start while the second is still held.
    void pulseBetweenTasks() {
        REQUIRE_PG();
        adminDatabase(false);
        TDbConnection site, head, hold1, hold2;
        // The source site is the per-process PostgreSQL database, where locks can be held from
        // outside the daemon. The destination is a SQLite file.
        QVERIFY(openPg(site, pgDb_));
        openSqlite(head, path("head.db"));
        // Two identical source tables with one row each, and matching destination tables in head,
        // one per task.
        for (const char* table : {"held1", "held2"}) {
            const QString t = QString::fromLatin1(table);
            exec(site, "DROP TABLE IF EXISTS " + t);
            exec(site, "CREATE TABLE " + t + " (iID int, sName varchar(20), iTransFlag varchar(1) DEFAULT '0')");
            exec(site, "INSERT INTO " + t + " (iID, sName) VALUES (1, 'one')");
            exec(head, "CREATE TABLE " + t + " (iID int, sName varchar(20))");
        }
        RUN_OK(halvard({"conn", "set", "--local", "--name", "site", "--type", "PostgreSQL", "--server", pgHost_, "--port",
                        pgPort_, "--database", pgDb_, "--user", pgUser_, "--password-stdin"},
                       pgPassword_.toUtf8() + '\n'));
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("head.db")}));
        for (const char* table : {"held1", "held2"})
            RUN_OK(halvard({"task", "add", "--name", table, "--every", "60", "--outward", "--local", "site", "--remote",
                            "head", "--source", table, "--dest", table, "--on-dest", "update", "--on-source", "update",
                            "--source-update", "iTransFlag='1'", "--key", "iID:I", "--field", "sName:C"}));
        // Two extra sessions open transactions and take ACCESS EXCLUSIVE locks. These block even
        // plain reads, so the daemon waits on whichever table it opens first until that session
        // commits.
        QVERIFY(openPg(hold1, pgDb_) && openPg(hold2, pgDb_));
        for (TDbConnection* hold : {&hold1, &hold2}) exec(*hold, "BEGIN");
        exec(hold1, "LOCK TABLE held1 IN ACCESS EXCLUSIVE MODE");
        exec(hold2, "LOCK TABLE held2 IN ACCESS EXCLUSIVE MODE");
        // Lists the tables some session is waiting for but has not been granted. In LIKE, '_'
        // matches exactly one character, so 'held_' covers held1 and held2 and nothing else.
        const auto waitedFor = [&] {
            return rows(site, "SELECT c.relname FROM pg_locks l JOIN pg_class c ON c.oid=l.relation "
                              "WHERE NOT l.granted AND c.relname LIKE 'held_'");
        };

        QProcess once;
        once.setProcessEnvironment(environment());
        once.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
        QVERIFY(once.waitForStarted());
        // The task order is not fixed. The test waits until the daemon is blocked on exactly one
        // table and remembers which one.
        QTRY_COMPARE_WITH_TIMEOUT(waitedFor().size(), 1, 60000);
        const QString first = waitedFor().value(0);
        // Longer than the daemon lets its pulse age between tasks.
        QTest::qWait(6000);
        // The pulse as it stands while the first task is still blocked. It must be valid, so that
        // the comparison below means something.
        const QDateTime atStart = pulse().LastTick;
        QVERIFY(atStart.isValid());
        // Releasing the first table lets that task finish. The daemon must then write a pulse
        // newer than atStart while it still runs, because the other table stays locked.
        exec(first == QLatin1String("held1") ? hold1 : hold2, "COMMIT");
        QTRY_VERIFY_WITH_TIMEOUT(pulse().LastTick > atStart, 60000);
        QCOMPARE(once.state(), QProcess::Running);  // the second task is still held
        // The daemon has moved on and is now blocked on the other table, proving the new pulse
        // came between the two tasks, not after the tick.
        QTRY_COMPARE_WITH_TIMEOUT(waitedFor(), QStringList{first == QLatin1String("held1") ? "held2" : "held1"}, 60000);
        // Releasing the second table lets the tick end. Both copies succeed, so --once exits 0.
        exec(first == QLatin1String("held1") ? hold2 : hold1, "COMMIT");
        QVERIFY(once.waitForFinished(60000));
        QCOMPARE(once.exitCode(), 0);
    }

    // kill -9 of the real daemon: "halvard status" says so at once.
    void killedDaemonIsNotRunning() {
        adminDatabase(false);
        QProcess daemon;
        daemon.setProcessEnvironment(environment());
        daemon.start(QStringLiteral(HALVARD_FERROWIND), QStringList());
        QVERIFY(daemon.waitForStarted());
        // There are no tasks, so status exits 0 as soon as the daemon has ticked once.
        QTRY_COMPARE_WITH_TIMEOUT(halvard({"status"}).Code, 0, 30000);
        const qint64 pid = daemon.processId();
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(daemon.waitForFinished(30000));
        const TRun r = halvard({"status"});
        QCOMPARE(r.Code, 2);
        QVERIFY2(r.Out.contains(QStringLiteral("Daemon: not running")), qPrintable(r.Out));
        // The human output names the pulse's process and host in the form PulseWho builds from the
        // dead pid and this machine's name.
        QVERIFY2(r.Out.contains(RunHistory::PulseWho(pid, QSysInfo::machineHostName())), qPrintable(r.Out));
    }

    // Status without what it reads: exit 2 (the daemon cannot work either),
    // never 1, which means a task failing.
    void statusWithoutItsData_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("error");
        QTest::newRow("settings store unreadable to the user") << "store" << "cannot be read by this user";
        QTest::newRow("admin database not set") << "admin" << "";
    }
    void statusWithoutItsData() {
        QFETCH(QString, missing);
        QFETCH(QString, error);
        // The "store" row needs the program to run as nobody, which only root can arrange.
        const bool asOther = missing == QLatin1String("store");
        if (asOther) {
            if (::geteuid() != 0) QSKIP("needs root to run status as another user");
            adminDatabase(false);
            // The user may reach the store but not read it.
            QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                             QFile::ExeGroup | QFile::ExeOther));
        } else {
            // Setting one value creates the store but names no admin database.
            RUN_OK(halvard({"setting", "set", "LogFolder", path("logs")}));
        }
        // The hook that drops to nobody is passed only for the "store" row.
        const TRun r = halvard({"status"}, {}, asOther);
        QVERIFY2(r.Code == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.Code).arg(r.Err)));
        QVERIFY2(r.Err.contains(error), qPrintable(r.Err));
    }


    // An admin database made before the history: the daemon still runs its
    // tasks, status names the remedy, and the upgrade adds the table alone.
    // One made before the history counted conflicts: everything works, and
    // the upgrade adds the column.
    void upgradeAddsTheHistory_data() {
        // columnOnly rows remove a single column. The others drop the whole run history table.
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("columnOnly");
        QTest::newRow("SQLite admin") << false << false;
        QTest::newRow("PostgreSQL admin") << true << false;
        QTest::newRow("SQLite admin, no conflict column") << false << true;
        QTest::newRow("PostgreSQL admin, no conflict column") << true << true;
    }
    void upgradeAddsTheHistory() {
        QFETCH(bool, postgres);
        QFETCH(bool, columnOnly);
        // The SQLite rows run without the server.
        if (postgres) REQUIRE_PG();
        adminDatabase(postgres);
        TDbConnection shop, head;
        openSqlite(shop, path("shop.db"));
        exec(shop, "CREATE TABLE Orders (iID int, sName varchar(50))");
        exec(shop, "INSERT INTO Orders VALUES (1, 'one')");
        openSqlite(head, path("head.db"));
        exec(head, "CREATE TABLE Orders (iID int, sName varchar(50))");
        RUN_OK(halvard({"conn", "set", "--local", "--name", "shop", "--type", "SQLite", "--database", path("shop.db")}));
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("head.db")}));
        RUN_OK(halvard({"task", "add", "--name", "t", "--every", "60", "--outward", "--local", "shop", "--remote",
                        "head", "--source", "Orders", "--dest", "Orders", "--key", "iID:I", "--field", "sName:C"}));
        TDbConnection admin;
        openAdmin(admin);
        if (columnOnly) {
            // Removes only RowsConflicting, leaving an admin database that records runs but not
            // conflicts.
            exec(admin, "ALTER TABLE HV_TaskRuns DROP COLUMN RowsConflicting");
            // Both the daemon and status must work against the older table.
            QCOMPARE(ferrowind({"--once"}).Code, 0);
            RUN_OK(halvard({"status"}));
            const TRun upgrade = halvard({"admin", "upgrade"});
            QCOMPARE(upgrade.Code, 0);
            // The upgrade report names the added column as table.column.
            QVERIFY2(upgrade.Out.contains(QStringLiteral("HV_TaskRuns.RowsConflicting")), qPrintable(upgrade.Out));
            // TaskID 0 is the daemon's own row, which this query leaves out. "1|1|0" reads as:
            // task 1's run read one row, and the new column holds 0 for it.
            QCOMPARE(rows(admin, "SELECT TaskID, RowsRead, RowsConflicting FROM HV_TaskRuns WHERE TaskID<>0"),
                     QStringList({"1|1|0"}));
            // A second upgrade finds nothing to do and says so.
            QVERIFY(halvard({"admin", "upgrade"}).Out.contains(QStringLiteral("up to date")));
            return;
        }
        exec(admin, "DROP TABLE HV_TaskRuns");
        // The schedule as it was before the run, used to prove the run still moved it on.
        const QStringList due = rows(admin, "SELECT ScheduleDT FROM HV_Tasks");

        QCOMPARE(ferrowind({"--once"}).Code, 0);
        // The copy itself happens even though no history can be written.
        QCOMPARE(rows(head, "SELECT iID FROM Orders"), QStringList({"1"}));
        // The run that cannot be recorded still ends: rescheduled, status 0.
        QCOMPARE(rows(admin, "SELECT CurrentStatus FROM HV_Tasks"), QStringList({"0"}));
        QVERIFY(rows(admin, "SELECT ScheduleDT FROM HV_Tasks") != due);
        const TRun before = halvard({"status"});
        // Status cannot work without the history, exits 2, and names the upgrade command on
        // stderr.
        QCOMPARE(before.Code, 2);
        QVERIFY2(before.Err.contains(QStringLiteral("halvard admin upgrade")), qPrintable(before.Err));
        const TRun list = halvard({"task", "list"});
        // "task list" still works and exits 0, but warns with the same remedy.
        QCOMPARE(list.Code, 0);
        QVERIFY2(list.Err.contains(QStringLiteral("halvard admin upgrade")), qPrintable(list.Err));

        const TRun upgrade = halvard({"admin", "upgrade"});
        QCOMPARE(upgrade.Code, 0);
        QVERIFY2(upgrade.Out.contains(QStringLiteral("HV_TaskRuns")), qPrintable(upgrade.Out));
        // The upgrade adds the history table and keeps the existing task.
        QCOMPARE(rows(admin, "SELECT TaskName FROM HV_Tasks"), QStringList({"t"}));
        QVERIFY(halvard({"admin", "upgrade"}).Out.contains(QStringLiteral("up to date")));
        // "task run" makes the task run at the next tick even though it ran minutes ago. The new
        // run is then recorded: task 1, Outcome 0, one row read.
        RUN_OK(halvard({"task", "run", "t"}));
        QCOMPARE(ferrowind({"--once"}).Code, 0);
        QCOMPARE(rows(admin, "SELECT TaskID, Outcome, RowsRead FROM HV_TaskRuns WHERE TaskID<>0"),
                 QStringList({"1|0|1"}));
        // After the upgrade and a recorded run, status is healthy again.
        RUN_OK(halvard({"status"}));
    }

    // Runs older than RunHistoryDays go at the daemon's first tick; the
    // daemon's own row and newer runs stay.
    void historyIsTrimmed() {
        adminDatabase(false);
        // Keep two days of history.
        RUN_OK(halvard({"setting", "set", "RunHistoryDays", "2"}));
        TDbConnection admin;
        openAdmin(admin);
        // One prepared insert with new values bound on each loop pass. :StartDT appears twice, so
        // StartDT and EndDT get the same time.
        TDbQuery q(&admin);
        q.SetSql(QStringLiteral("INSERT INTO HV_TaskRuns(TaskID,StartDT,EndDT,Outcome,ErrorText) "
                                "VALUES(:TaskID,:StartDT,:StartDT,0,'')"));
        // Each TaskID equals the row's age in days, so the result shows which row survived: the
        // 5-day-old run goes, the 1-day-old one stays.
        for (const int days : {5, 1}) {
            q.ParamInteger(QStringLiteral("TaskID"), days);
            q.ParamDateTime(QStringLiteral("StartDT"), QDateTime::currentDateTime().addDays(-days));
            q.ExecSql();
        }
        // The remaining "0" is the daemon's own row, written by this tick, and "1" is the
        // one-day-old run.
        QCOMPARE(ferrowind({"--once"}).Code, 0);
        QCOMPARE(rows(admin, "SELECT TaskID FROM HV_TaskRuns ORDER BY TaskID"), QStringList({"0", "1"}));
    }

    // The pulse is written as a tick starts; a tick that runs on for more
    // than a second writes it again as it ends, a short one does not.
    void longTickPulsesAgainAtItsEnd() {
        REQUIRE_PG();
        adminDatabase(false);
        threeTasks();
        // With "bad" and "docs" paused, only "good" runs, so the newest history row is its run.
        RUN_OK(halvard({"task", "pause", "bad"}));
        TDbConnection admin;
        openAdmin(admin);
        // Reads EndDT of the newest run: the first row by IDX in descending order.
        const auto lastRunEnd = [&] {
            TDbQuery q(&admin);
            q.SetSql(QStringLiteral("SELECT EndDT FROM HV_TaskRuns ORDER BY IDX DESC"));
            q.Open();
            return q.FieldAsDateTime(QStringLiteral("EndDT"));
        };
        QCOMPARE(ferrowind({"--once"}).Code, 0);
        // A short tick writes its pulse only at the start, so the pulse is no later than the end
        // of the run.
        QVERIFY(RunHistory::ReadPulse(admin).LastTick <= lastRunEnd());

        // Three rows 700 ms apart.
        RUN_OK(halvard({"setting", "set", "DelayBetweenRecord", "700"}));
        // Every task's schedule is cleared, which this test relies on to have the next --once run
        // "good" again. The shop flags are reset to '0' so the three rows are read again.
        exec(admin, "UPDATE HV_Tasks SET ScheduleDT=NULL");
        TDbConnection shop;
        openSqlite(shop, path("shop.db"));
        exec(shop, "UPDATE Orders SET iTransFlag='0'");
        // Three rows with a 700 ms gap between each pair make at least 1.4 seconds, over the one
        // second that triggers the pulse at the end of a tick. The pulse is then no earlier than
        // the run's end.
        QCOMPARE(ferrowind({"--once"}).Code, 0);
        QVERIFY(RunHistory::ReadPulse(admin).LastTick >= lastRunEnd());
    }

    // "task run" of a paused task is refused and changes nothing.
    void runOfAPausedTaskIsRefused() {
        adminDatabase(false);
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("h.db")}));
        // A start far in the future keeps the daemon from touching ScheduleDT, so only "task run"
        // can change it.
        RUN_OK(halvard({"task", "add", "--name", "docs", "--type", "folder", "--every", "60", "--remote", "head",
                        "--source", path("outbox") + u'/', "--dest", path("inbox") + u'/', "--start",
                        "2099-01-01 00:00"}));
        RUN_OK(halvard({"task", "pause", "docs"}));
        TDbConnection admin;
        openAdmin(admin);
        // The schedule before the refused run, compared afterwards to show the refusal wrote
        // nothing.
        const QStringList before = rows(admin, "SELECT ScheduleDT FROM HV_Tasks");
        const TRun r = halvard({"task", "run", "docs"});
        // The refusal exits 1 with a reason that says the task is paused.
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("paused")), qPrintable(r.Err));
        QCOMPARE(rows(admin, "SELECT ScheduleDT FROM HV_Tasks"), before);
        RUN_OK(halvard({"task", "resume", "docs"}));
        RUN_OK(halvard({"task", "run", "docs"}));
        // Once the task is resumed, "task run" is accepted and moves the schedule.
        QVERIFY(rows(admin, "SELECT ScheduleDT FROM HV_Tasks") != before);
    }

    // Each refusal: one line on stderr, exit 1, the store and the admin rows as before.
    void safetyRefusals_data() {
        // "@file" in the arguments stands for a plain file that safetyRefusals makes in the
        // temporary folder before running the command.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Both tasks name "head", so deleting it lists them in task-number order.
        QTest::newRow("delete a connection tasks use")
            << QStringList{"conn", "delete", "--remote", "--name", "head", "--yes"} << "2 task(s) name the remote connection \"head\": \"t\", \"u\"";
        QTest::newRow("second task of a name")
            << QStringList{"task", "add", "--name", "t", "--type", "folder", "--every", "5", "--remote", "head",
                           "--source", "/a/", "--dest", "/b/"}
            << "task 1 is already named \"t\"";
        // "t" was added first, so it is task 1. Renaming "u" onto it is refused in the same words
        // as adding a second "t".
        QTest::newRow("renamed onto another")
            << QStringList{"task", "change", "u", "--name", "t"} << "task 1 is already named \"t\"";
        QTest::newRow("admin file in a missing folder")
            << QStringList{"admin", "set", "--type", "SQLite", "--database", "/nonexistent/dir/admin.db"}
            << "/nonexistent/dir of the admin database does not exist";
        QTest::newRow("log folder that is a file") << QStringList{"setting", "set", "LogFolder", "@file"}
                                                   << "is not a folder";
        QTest::newRow("work folder under a file") << QStringList{"setting", "set", "WorkFolder", "@file/sub"}
                                                  << "cannot be created";
    }
    void safetyRefusals() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        adminDatabase(false);
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("h.db")}));
        // Two folder tasks on "head": "t" becomes task 1 and "u" task 2.
        for (const char* name : {"t", "u"})
            RUN_OK(halvard({"task", "add", "--name", name, "--type", "folder", "--every", "5", "--remote", "head",
                            "--source", "/a/", "--dest", "/b/"}));
        QFile file(path("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Every argument holding "@file" gets the real path of the plain file made just above.
        args.replaceInStrings(QStringLiteral("@file"), path("file"));
        // The settings store file, the connection rows and the task rows joined into one string,
        // so any change to any of them shows up in one comparison. The QVERIFY sits in its own
        // lambda because this one returns a QString.
        const auto snapshot = [&] {
            QFile store(path("registry.ini"));
            [&] { QVERIFY(store.open(QIODevice::ReadOnly)); }();
            TDbConnection admin;
            openAdmin(admin);
            return QString::fromUtf8(store.readAll()) + rows(admin, "SELECT * FROM HV_DBList").join(u'\n') +
                   rows(admin, "SELECT * FROM HV_Tasks").join(u'\n');
        };
        const QString before = snapshot();
        const TRun r = halvard(args);
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
        // Exactly one line break on stderr means the refusal is a single line.
        QCOMPARE(r.Err.count(u'\n'), 1);
        QCOMPARE(snapshot(), before);
    }

    // What the refusals allow when asked for, and the modes of what is made.
    void safetyWhenAskedFor() {
        // --create-folder allows the admin file to go in a folder that does not exist yet, which
        // safetyRefusals shows is refused otherwise.
        RUN_OK(halvard({"admin", "set", "--type", "SQLite", "--database", path("new/admin.db"), "--create-folder",
                        "--rebuild", "--yes"}));
        // Qt's "User" bits are the file's owner; group and others get nothing.
        const auto mode = [&](const char* Name) { return int(QFileInfo(path(Name)).permissions() & 0x0777); };
        QCOMPARE(mode("new/admin.db"), 0x0600);
        QCOMPARE(mode("registry.ini"), 0x0600);
        // A nested work folder is created, with owner-only access.
        RUN_OK(halvard({"setting", "set", "WorkFolder", path("w/k")}));
        QVERIFY(QFileInfo(path("w/k")).isDir());
        QCOMPARE(mode("w/k"), 0x0700);
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("h.db")}));
        RUN_OK(halvard({"task", "add", "--name", "t", "--type", "folder", "--every", "5", "--remote", "head",
                        "--source", "/a/", "--dest", "/b/"}));
        // --force deletes a connection that a task still uses. It exits 0 but warns on stderr.
        const TRun forced = halvard({"conn", "delete", "--remote", "--name", "head", "--yes", "--force"});
        QCOMPARE(forced.Code, 0);
        QVERIFY2(forced.Err.contains(QStringLiteral("still name")), qPrintable(forced.Err));
        // A task keeps its own name when changed.
        RUN_OK(halvard({"task", "change", "t", "--name", "t", "--every", "7"}));
    }

    // "conn test" connects with the stored record: how long, which server,
    // or the driver's reason, never the password.
    void connTest() {
        REQUIRE_PG();
        adminDatabase(false);
        threeTasks();
        // A working SQLite record reports how long connecting took and the server's name and
        // version line.
        TRun r = halvard({"conn", "test", "--remote", "head"});
        QCOMPARE(r.Code, 0);
        QVERIFY2(r.Out.contains(QStringLiteral("works: connected in")), qPrintable(r.Out));
        QVERIFY2(r.Out.contains(QStringLiteral("Server: SQLite 3")), qPrintable(r.Out));
        // The stored wrong password fails with the server's reason, and the reason carries no
        // password text.
        r = halvard({"conn", "test", "--remote", "far"});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("password authentication failed")), qPrintable(r.Err));
        QVERIFY2(!r.Err.contains(QStringLiteral("Wr0ng")), qPrintable(r.Err));
        // Replacing the record with the right password makes the same test pass against
        // PostgreSQL.
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "far", "--type", "PostgreSQL", "--server", pgHost_,
                        "--port", pgPort_, "--database", pgDb_, "--user", pgUser_, "--password-stdin"},
                       pgPassword_.toUtf8() + '\n'));
        r = halvard({"conn", "test", "--remote", "far"});
        QCOMPARE(r.Code, 0);
        QVERIFY2(r.Out.contains(QStringLiteral("Server: PostgreSQL")), qPrintable(r.Out));
        // An unknown connection name exits 1.
        QCOMPARE(halvard({"conn", "test", "--local", "nosuch"}).Code, 1);
    }

    // "task check" finds what the next run would meet and changes nothing.
    void taskCheck_data() {
        QTest::addColumn<QString>("task");
        // Damage starting with "admin: " is run on the admin database, without the prefix. Any
        // other damage is run on head.db. An empty value leaves everything as it is.
        QTest::addColumn<QString>("damage");  // SQL run on head.db first
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("good") << "good" << "" << 0 << "Rows the next run would read: 3";
        QTest::newRow("statements") << "good" << "" << 0 << "iTransFlag='1'";
        QTest::newRow("destination column gone") << "good" << "ALTER TABLE Orders RENAME COLUMN sName TO sTitle"
                                                 << 1 << "the destination table Orders has no column SNAME";
        // With the destination table gone, the check reports it cannot read it instead of naming a
        // column.
        QTest::newRow("destination table gone") << "good" << "DROP TABLE Orders" << 1
                                                << "the destination table Orders cannot be read";
        // The "bad" task's check reaches the server with the wrong password and reports the
        // server's reason.
        QTest::newRow("wrong password") << "bad" << "" << 1 << "password authentication failed";
        // The folder task's destination is removed before the check, so this row finds it missing.
        QTest::newRow("folder destination missing") << "docs" << "" << 1 << "inbox/ does not exist";
        // Mapped as the column is named, but a reserved word the daemon writes unquoted.
        QTest::newRow("reserved destination column")
            << "good" << "ALTER TABLE Orders RENAME COLUMN sName TO \"order\"" << 1
            << "\"ORDER\" is a reserved word of SQLite";
        // Stored by an earlier version: a write-back that sets the key.
        QTest::newRow("write-back assigns the key") << "good" << "admin: UPDATE HV_Tasks SET UpdSrcStr='[IID]=0'" << 1
                                                    << "PROBLEM: the source write-back (UpdSrcStr) assigns the key column IID";
    }
    void taskCheck() {
        QFETCH(QString, task);
        QFETCH(QString, damage);
        QFETCH(int, code);
        QFETCH(QString, shown);
        REQUIRE_PG();
        adminDatabase(false);
        threeTasks();
        // Every row runs without inbox. Only the "docs" row looks at it.
        QDir(path("inbox")).removeRecursively();
        TDbConnection head, shop;
        openSqlite(head, path("head.db"));
        openSqlite(shop, path("shop.db"));
        // The "admin: " prefix is seven characters, so mid(7) leaves the bare SQL.
        if (damage.startsWith(QLatin1String("admin: "))) {
            TDbConnection admin;
            openAdmin(admin);
            exec(admin, damage.mid(7));
        } else if (!damage.isEmpty()) {
            exec(head, damage);
        }
        // The reserved-word row needs two changes: head's column is renamed to "order", and the
        // field map in the admin database is pointed at it. The check then fails on the word, not
        // on a missing column.
        if (damage.contains(QLatin1String("\"order\""))) {
            TDbConnection admin;
            openAdmin(admin);
            exec(admin, "UPDATE HV_Flds SET FldTo='order' WHERE FldTo='sName'");
        }
        const TRun r = halvard({"task", "check", task});
        QCOMPARE(r.Code, code);
        QVERIFY2(r.Out.contains(shown), qPrintable(r.Out));
        QVERIFY2(!(r.Out + r.Err).contains(QStringLiteral("Wr0ng")), qPrintable(r.Out));
        // The check must not write back: all three shop flags are still '0'.
        QCOMPARE(rows(shop, "SELECT iTransFlag FROM Orders"), QStringList({"0", "0", "0"}));
        // Only where head's table was left as made is it still empty. Rows that dropped or renamed
        // it are not counted.
        if (damage.isEmpty() || damage.startsWith(QLatin1String("admin: ")))
            QCOMPARE(rows(head, "SELECT count(*) FROM Orders"), QStringList({"0"}));
    }

    // add and change warn of what task check finds; --strict refuses.
    void addWarnsOrRefuses() {
        REQUIRE_PG();
        adminDatabase(false);
        threeTasks();
        // A task on "far", whose stored password is wrong.
        const QStringList add = {"task", "add", "--name", "late", "--every", "5", "--outward", "--local", "shop",
                                 "--remote", "far", "--source", "Orders", "--dest", "Orders", "--key", "iID:I"};
        // With --strict the failing connection refuses the add. The reason is given and no task
        // row is written.
        TRun r = halvard(add + QStringList{"--strict"});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("password authentication failed")), qPrintable(r.Err));
        TDbConnection admin;
        openAdmin(admin);
        QCOMPARE(rows(admin, "SELECT count(*) FROM HV_Tasks WHERE TaskName='late'"), QStringList({"0"}));
        r = halvard(add);
        QCOMPARE(r.Code, 0);
        // Without --strict the task is added, with a warning. It becomes task 4, after "good",
        // "bad" and "docs".
        QVERIFY2(r.Err.contains(QStringLiteral("warning: task 4: the remote connection \"far\" fails")), qPrintable(r.Err));
        QVERIFY(!r.Err.contains(QStringLiteral("Wr0ng")));
        QCOMPARE(rows(admin, "SELECT count(*) FROM HV_Tasks WHERE TaskName='late'"), QStringList({"1"}));
        // A change that mends it passes --strict.
        RUN_OK(halvard({"task", "change", "late", "--remote", "head", "--strict"}));
    }

    // The run log read back with category names, filtered, and followed.
    void logTail() {
        RUN_OK(halvard({"setting", "set", "LogFolder", path("logs")}));
        // The run log is a file per day, named by the current date, inside LogFolder.
        const QString file = path("logs/") + QDate::currentDate().toString("yyyy-MM-dd") + ".log";
        const auto append = [&](const QByteArray& Text) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::Append));
            f.write(Text);
        };
        // With no log file yet, tail exits 1.
        QCOMPARE(halvard({"log", "tail"}).Code, 1);
        // Each record is a tab-separated time, category number and text, ending in CRLF. A text
        // with CRLF inside carries on over several lines, as the INSERT record does.
        append("2026-01-02 03:04:05\t0\tService Start Executing\r\n"
               "2026-01-02 03:04:06\t8\tFailure when connection Remote DB(far)\r\n"
               "2026-01-02 03:04:07\t10\tDest ExecSQL: INSERT INTO T(\r\nA) VALUES(\r\n:A)\r\n"
               "2026-01-02 03:04:08\t9\tThe tick ended\r\n");
        TRun r = halvard({"log", "tail"});
        QCOMPARE(r.Code, 0);
        // Category 8 is shown as "error", in a padded column after the time.
        QVERIFY2(r.Out.contains(QStringLiteral("2026-01-02 03:04:06  error    Failure when connection Remote DB(far)")),
                 qPrintable(r.Out));
        // Continuation lines of one record are shown indented by four spaces, under category 10 as
        // "debug".
        QVERIFY2(r.Out.contains(QStringLiteral("debug    Dest ExecSQL: INSERT INTO T(\n    A) VALUES(\n    :A)")),
                 qPrintable(r.Out));
        // Categories can be named or given by number, and several are combined. 8 and 9 give
        // exactly the two lines of the error and fault records.
        r = halvard({"log", "tail", "--category", "error", "--category", "9"});
        QCOMPARE(r.Out.count(u'\n'), 2);
        QVERIFY(r.Out.contains(QStringLiteral("fault    The tick ended")));
        QVERIFY(!r.Out.contains(QStringLiteral("VALUES")));
        r = halvard({"log", "tail", "--lines", "1"});
        QCOMPARE(r.Out, QStringLiteral("2026-01-02 03:04:08  fault    The tick ended\n"));
        // A misspelt category name exits 1.
        r = halvard({"log", "tail", "--category", "errors"});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("is no log category")), qPrintable(r.Err));

        QProcess follow;
        follow.setProcessEnvironment(environment());
        follow.start(QStringLiteral(HALVARD_CLI), {"log", "tail", "-f", "--category", "error", "--lines", "0"});
        QVERIFY(follow.waitForStarted());
        QTest::qWait(1000);
        append("2026-01-02 03:05:00\t7\tA warning\r\n2026-01-02 03:05:01\t8\tLater failure\r\n");
        QString seen;
        // Each retry appends what stdout has gained, until the category 8 record arrives.
        QTRY_VERIFY_WITH_TIMEOUT((seen += QString::fromUtf8(follow.readAllStandardOutput())).contains("Later failure"),
                                 10000);
        // The category 7 record written at the same moment was filtered out.
        QVERIFY(!seen.contains(QStringLiteral("A warning")));
        follow.kill();
        follow.waitForFinished();
    }

    // A daemon holds deciphered passwords: it makes itself non-dumpable, so
    // /proc gives its files (memory, environment) to root instead of to the
    // account it runs as, and no core is written.
    void daemonIsNotDumpable() {
        // Running the daemon as another account needs root, and the account nobody must exist.
        if (::geteuid() != 0) QSKIP("needs root to run the daemon as another user");
        const passwd* pw = ::getpwnam("nobody");
        if (!pw) QSKIP("no account nobody");
        // A folder of the account's own with an idle store (no admin database).
        QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ExeGroup | QFile::ExeOther));
        const QString home = path("nobody");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/logs")) && QDir().mkpath(home + QStringLiteral("/work")));
        const QString store = home + QStringLiteral("/registry.ini");
        // The store is written by this process through THVCommon, so HALVARD_REGISTRY is switched
        // here too, before the two settings are written.
        qputenv("HALVARD_REGISTRY", store.toUtf8());
        QCOMPARE(THVCommon().WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("LogFolder"), home + QStringLiteral("/logs")), 0);
        QCOMPARE(THVCommon().WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("WorkFolder"), home + QStringLiteral("/work")), 0);
        // The folder, both subfolders and the store now belong to nobody, so the daemon can read
        // its store and write its log.
        for (const QString& f : {home, home + QStringLiteral("/logs"), home + QStringLiteral("/work"), store})
            QCOMPARE(::chown(QFile::encodeName(f).constData(), pw->pw_uid, pw->pw_gid), 0);
        QProcess daemon;
        QProcessEnvironment env = environment();
        // The child gets nobody's store in place of the store that environment() names.
        env.insert(QStringLiteral("HALVARD_REGISTRY"), store);
        daemon.setProcessEnvironment(env);
        daemon.setChildProcessModifier(asNobody());
        daemon.start(QStringLiteral(HALVARD_FERROWIND), QStringList());
        QVERIFY(daemon.waitForStarted());
        // Its start line: main has run.
        QString err;
        // Collects stderr on each retry until the start line appears, which shows the daemon got
        // past its start-up.
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(daemon.readAllStandardError())).contains("Service started"), 30000);
        QCOMPARE(daemon.state(), QProcess::Running);
        const QString proc = QStringLiteral("/proc/%1").arg(daemon.processId());
        QFile status(proc + QStringLiteral("/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        // The first number after "Uid:" in /proc/<pid>/status is the real uid. It must be
        // nobody's, so the daemon really runs as that account.
        const QString uidLine = QString::fromLatin1(status.readAll()).section(QStringLiteral("\nUid:"), 1).section(u'\n', 0, 0);
        QCOMPARE(uidLine.simplified().section(u' ', 0, 0).toUInt(), uint(pw->pw_uid));
        struct stat st {};
        // On Linux, /proc files of a non-dumpable process are owned by root. An environ owned by
        // uid 0 while the process runs as nobody shows the flag was set.
        QCOMPARE(::stat(QFile::encodeName(proc + QStringLiteral("/environ")).constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(0));
        daemon.kill();
        QVERIFY(daemon.waitForFinished(30000));
    }

    // ferrowind's arguments: help and version answer and exit; anything
    // else is refused before the daemon starts.
    void daemonArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Help and version go to stdout with exit 0. Unknown arguments go to stderr with exit 2.
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: ferrowind" << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "--once" << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "ferrowind " HALVARD_VERSION << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "" << "unknown argument \"--bogus\"";
        QTest::newRow("a word") << QStringList{"start"} << 2 << "" << "unknown argument \"start\"";
        // One unknown argument is enough for refusal, even next to a known one, and the message
        // quotes it.
        QTest::newRow("unknown with a known one") << QStringList{"--once", "-x"} << 2 << "" << "\"-x\"";
    }
    void daemonArguments() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const TRun r = ferrowind(args);
        QCOMPARE(r.Code, code);
        QVERIFY2(r.Out.contains(out), qPrintable(r.Out));
        QVERIFY2(r.Err.contains(err), qPrintable(r.Err));
        // Nothing was started: no run log was written.
        QVERIFY(QDir(path("logs")).isEmpty());
    }

    // Every list and show command with --json: the output parses, holds the
    // hostile task name as it was stored (by an earlier version, which took
    // line breaks and tabs), and no secret.
    void jsonOfListsAndShows_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("key");  // an object (of the array) where key has value
        QTest::addColumn<QString>("value");
        const QString hostile = kHostileName;
        // "far" is stored with the wrong password and a port where no server is expected. It is
        // only listed and shown here, never reached.
        QTest::newRow("conn list") << QStringList{"conn", "list"} << 0 << "name" << "far";
        QTest::newRow("conn list --remote") << QStringList{"conn", "list", "--remote"} << 0 << "kind" << "remote";
        QTest::newRow("conn show") << QStringList{"conn", "show", "--remote", "--name", "far"} << 0 << "defaultDatabase"
                                   << "head";
        QTest::newRow("task list") << QStringList{"task", "list"} << 0 << "name" << hostile;
        QTest::newRow("task show by number") << QStringList{"task", "show", "1"} << 0 << "name" << hostile;
        QTest::newRow("task show by name") << QStringList{"task", "show", hostile} << 0 << "id" << "1";
        // The field was added as dDate=dOrdered, so the listed mapping's "to" is dOrdered.
        QTest::newRow("field list") << QStringList{"field", "list", "1"} << 0 << "to" << "dOrdered";
        // Only a value given as "(set)" proves the archive password was shown masked, without its
        // text.
        QTest::newRow("setting show") << QStringList{"setting", "show"} << 0 << "value" << "(set)";
        QTest::newRow("log show") << QStringList{"log", "show"} << 0 << "switch" << "Log11";
        QTest::newRow("admin show") << QStringList{"admin", "show"} << 0 << "type" << "SQLite";
        QTest::newRow("language show") << QStringList{"language", "show"} << 0 << "section" << "HalvardSrvc";
        // No daemon has ticked, so status exits 2 while still printing the task.
        QTest::newRow("status") << QStringList{"status"} << 2 << "name" << hostile;
    }
    void jsonOfListsAndShows() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, key);
        QFETCH(QString, value);
        adminDatabase(false);
        RUN_OK(halvard({"conn", "set", "--local", "--name", "shop", "--type", "SQLite", "--database", path("shop.db")}));
        RUN_OK(halvard({"conn", "set", "--remote", "--name", "far", "--type", "PostgreSQL", "--server", "127.0.0.1",
                        "--port", "1", "--database", "head", "--user", "sync", "--password-stdin"},
                       kWrongPassword.toUtf8() + '\n'));
        // A second secret, held in the store, that no JSON output may contain.
        RUN_OK(halvard({"setting", "set", "ArchivePassword", "--password-stdin"}, "Arch1ve-s3cret\n"));
        RUN_OK(halvard({"task", "add", "--name", "hostile", "--every", "5", "--local", "shop", "--remote", "far",
                        "--source", "Orders", "--dest", "Orders", "--key", "iID:I", "--field", "dDate=dOrdered:D"}));
        {
            TDbConnection admin;
            openAdmin(admin);
            TDbQuery q(&admin);
            // The hostile name is written straight into both tables, with bound parameters, past
            // the CLI's own checks. The task and its field rows keep one name.
            q.SetSql(QStringLiteral("UPDATE HV_Tasks SET TaskName=:Name"));
            q.ParamString(QStringLiteral("Name"), kHostileName);
            q.ExecSql();
            q.SetSql(QStringLiteral("UPDATE HV_Flds SET TaskName=:Name"));
            q.ParamString(QStringLiteral("Name"), kHostileName);
            q.ExecSql();
        }

        const TRun r = halvard(args + QStringList{"--json"});
        QVERIFY2(r.Code == code, qPrintable(QStringLiteral("exit %1: %2%3").arg(r.Code).arg(r.Err, r.Out)));
        QJsonParseError error;
        // The output must parse as JSON. The parse error and the raw output are printed together
        // when it does not.
        const QJsonDocument doc = QJsonDocument::fromJson(r.Out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + u'\n' + r.Out));
        // Arrays of records, or a record that may hold arrays (tasks, fields, programs).
        QList<QJsonObject> objects;
        // A lambda cannot name itself, so it is passed in as self for the recursion. It walks
        // arrays and objects to any depth and collects every object it meets, so a match is found
        // however deep the record sits.
        const auto collect = [&](const QJsonValue& v, auto& self) -> void {
            if (v.isArray())
                for (const QJsonValue& item : v.toArray()) self(item, self);
            if (!v.isObject()) return;
            objects << v.toObject();
            for (const QJsonValue& inner : v.toObject()) self(inner, self);
        };
        collect(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), collect);
        const bool found = std::any_of(objects.cbegin(), objects.cend(), [&](const QJsonObject& o) {
            // toVariant().toString() lets a number compare with its text, so id 1 matches "1".
            return o.contains(key) && o.value(key).toVariant().toString() == value;
        });
        QVERIFY2(found, qPrintable(QStringLiteral("no \"%1\": \"%2\" in %3").arg(key, value, r.Out)));
        // Neither the connection's wrong password nor the archive password may appear in any
        // output.
        for (const QString& secret : {QStringLiteral("Wr0ng"), QStringLiteral("s3cret")})
            QVERIFY2(!r.Out.contains(secret), qPrintable(r.Out));
    }

    // The unit "service install" would write, printed for review: the
    // daemon's path, the settings store that is not the default one.
    void serviceUnitIsPrinted() {
        adminDatabase(false);
        // A daemon path with a space, which the unit must quote.
        const TRun r = halvard({"service", "unit", "/opt/halvard bin/ferrowind", "--user", "root"});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QVERIFY2(r.Out.contains(QStringLiteral("ExecStart=\"/opt/halvard bin/ferrowind\"\n")), qPrintable(r.Out));
        QVERIFY2(r.Out.contains(QStringLiteral("WorkingDirectory=/var/lib/halvard\n")), qPrintable(r.Out));
        QVERIFY2(r.Out.contains(QStringLiteral("User=root\n")), qPrintable(r.Out));
        // The store is not the default one, so the unit passes its path through HALVARD_REGISTRY.
        QVERIFY2(r.Out.contains(QStringLiteral("Environment=HALVARD_REGISTRY=") + path(QStringLiteral("registry.ini"))),
                 qPrintable(r.Out));
        // In systemd, a leading '-' on a ReadWritePaths entry means a missing path is ignored
        // instead of failing the unit.
        QVERIFY2(r.Out.contains(QStringLiteral("ReadWritePaths=-") + path(QStringLiteral("logs"))), qPrintable(r.Out));
    }

    // No list or show command of any group refuses --json.
    void everyListAndShowTakesJson() {
        // Group names are the first word of each line in the block after "Groups:", up to the
        // first blank line of the help.
        const QString groupsPart =
            halvard({"--help"}).Out.section(QStringLiteral("Groups:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
        QStringList checked;
        for (const QString& line : groupsPart.split(u'\n', Qt::SkipEmptyParts)) {
            const QString group = line.simplified().section(u' ', 0, 0);
            // Each group's own --commands list gives its command names. Only list and show are
            // tried with --json.
            for (const QString& command : halvard({group, "--commands"}).Out.split(u'\n', Qt::SkipEmptyParts)) {
                if (command != QLatin1String("list") && command != QLatin1String("show")) continue;
                const TRun r = halvard({group, command, "--json"});
                QVERIFY2(!r.Err.contains(QStringLiteral("unknown option")),
                         qPrintable(QStringLiteral("%1 %2: %3").arg(group, command, r.Err)));
                checked << group + u' ' + command;
            }
        }
        // Requiring "task show" ensures the help parsing found commands at all, so an empty result
        // cannot pass.
        QVERIFY2(checked.contains(QStringLiteral("task show")), qPrintable(checked.join(u',')));
    }

    // The manual pages and the completion, written at build time from the
    // help texts, name every command the programs dispatch on.
    void manualsNameEveryCommand() {
        // HALVARD_MANUALS is the folder where the build writes the pages and completions. A file
        // that cannot be opened reads as empty.
        const auto read = [](const QString& Name) {
            QFile f(QStringLiteral(HALVARD_MANUALS "/") + Name);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        const QString page = read(QStringLiteral("man1/halvard.1"));
        const QString completion = read(QStringLiteral("completions/halvard"));
        QVERIFY2(!page.isEmpty() && !completion.isEmpty(), HALVARD_MANUALS);
        const TRun help = halvard({"--help"});
        const QString groupsPart = help.Out.section(QStringLiteral("Groups:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
        QStringList groups;
        // Group names come from the same "Groups:" block of the help as in
        // everyListAndShowTakesJson.
        for (const QString& line : groupsPart.split(u'\n', Qt::SkipEmptyParts)) groups << line.simplified().section(u' ', 0, 0);
        QVERIFY(groups.contains(QStringLiteral("task")) && groups.contains(QStringLiteral("status")));
        // The first words="..." in the completion script holds the group names, separated by
        // spaces.
        const QString firstLine = completion.section(QStringLiteral("words=\""), 1, 1).section(u'"', 0, 0);
        for (const QString& group : groups) {
            QVERIFY2(firstLine.split(u' ').contains(group), qPrintable(group));
            // The group's part of the page, and its case of the completion.
            const QString section = page.section(QStringLiteral(".SS ") + group + u'\n', 1).section(QStringLiteral(".SS "), 0, 0);
            QVERIFY2(!section.isEmpty(), qPrintable(group));
            // The line after the group's case label, which is indented four spaces and ends with
            // ')', lists the group's words.
            const QString words = completion.section(QStringLiteral("    ") + group + QStringLiteral(")\n"), 1).section(u'\n', 0, 0);
            QVERIFY2(!words.isEmpty(), qPrintable(group));
            const TRun commands = halvard({group, "--commands"});
            // Groups whose --commands fails have no subcommands to check. Their heading and case
            // were checked above.
            if (commands.Code != 0) continue;  // a group that is a command of its own
            for (const QString& command : commands.Out.split(u'\n', Qt::SkipEmptyParts)) {
                // The page escapes "-" as troff wants it ("add\-tables").
                const QString inPage = QRegularExpression::escape(QString(command).replace(u'-', QStringLiteral("\\-")));
                // The command must start the entry, after two spaces, or follow a space or '|'
                // later on that line, and must be followed by a space or the end of the line. For
                // example, "  add\-tables ..." matches add-tables.
                const QRegularExpression listed(QStringLiteral("^  (\\S.*[ |])?%1( |$)").arg(inPage),
                                                QRegularExpression::MultilineOption);
                QVERIFY2(listed.match(section).hasMatch(), qPrintable(QStringLiteral("%1 %2 in the page").arg(group, command)));
                // In the completion, the command is preceded by the opening quote or a space and
                // followed by a space, so it matches as a whole word.
                QVERIFY2(words.contains(QStringLiteral("\"") + command + u' ') || words.contains(u' ' + command + u' '),
                         qPrintable(QStringLiteral("%1 %2 in the completion").arg(group, command)));
            }
        }
        // The daemon's options, from its help, in its page and completion.
        const QString daemonPage = read(QStringLiteral("man8/ferrowind.8"));
        const QString daemonCompletion = read(QStringLiteral("completions/ferrowind"));
        // Each daemon option is written with troff-escaped dashes in the page and followed by a
        // space in the completion.
        for (const char* name : {"once", "install", "uninstall", "help", "version"}) {
            const QString option = QString::fromLatin1(name);
            QVERIFY2(daemonPage.contains(QStringLiteral("\\-\\-") + option), qPrintable(option));
            QVERIFY2(daemonCompletion.contains(QStringLiteral("--") + option + u' '), qPrintable(option));
        }
    }

    // The desktop programs answer --help and --version on a host without a
    // display (their manual pages are written from that help at build time).
    void desktopProgramsAnswerWithoutDisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("hvadmin") << QStringLiteral(HALVARD_HVADMIN);
        QTest::newRow("tabwright") << QStringLiteral(HALVARD_TABWRIGHT);
    }
    void desktopProgramsAnswerWithoutDisplay() {
        QFETCH(QString, program);
        const QString name = QFileInfo(program).fileName();
        const auto answer = [&](const char* Arg) {
            QProcess p;
            QProcessEnvironment env = environment();
            // All three variables are removed, so the programs get neither a display nor a chosen
            // platform.
            for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(var));
            p.setProcessEnvironment(env);
            p.start(program, {QString::fromLatin1(Arg)});
            // A program that hangs past 30 seconds or crashes gives -1, which fails every code
            // check below.
            const bool finished = p.waitForFinished(30000);
            return TRun{finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                        QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
        };
        const TRun help = answer("--help");
        QVERIFY2(help.Code == 0 && help.Out.startsWith(QStringLiteral("Usage: ") + name), qPrintable(help.Out + help.Err));
        // Both version spellings print exactly the program name, a space, the version and a
        // newline.
        for (const char* arg : {"--version", "-V"}) QCOMPARE(answer(arg).Out, name + QStringLiteral(" " HALVARD_VERSION "\n"));
        // A mistyped option is said before a display is needed, never an abort.
        for (const char* arg : {"--bogus", "-x", "stray"}) {
            const TRun wrong = answer(arg);
            // Exit 2 with the argument quoted shows it was refused by argument parsing and not by
            // a failing display.
            QVERIFY2(wrong.Code == 2 && wrong.Err.contains(QStringLiteral("unknown argument ") + QString::fromLatin1(arg)),
                     qPrintable(QString::number(wrong.Code) + u' ' + wrong.Err));
        }
        QFile page(QStringLiteral(HALVARD_MANUALS "/man1/") + name + QStringLiteral(".1"));
        QFile completion(QStringLiteral(HALVARD_MANUALS "/completions/") + name);
        QVERIFY(page.open(QIODevice::ReadOnly) && completion.open(QIODevice::ReadOnly));
        const QString pageText = QString::fromUtf8(page.readAll()), words = QString::fromUtf8(completion.readAll());
        // The NAME line joins the program's name to its description with troff's escaped dash.
        QVERIFY2(pageText.contains(QStringLiteral(".SH NAME\n") + name + QStringLiteral(" \\- the Halvard ")), qPrintable(pageText));
        for (const char* option : {"help", "version", "paths"}) {
            QVERIFY2(pageText.contains(QStringLiteral("\\-\\-") + QString::fromLatin1(option)), option);
            QVERIFY2(words.contains(QStringLiteral("--") + QString::fromLatin1(option) + u' '), option);
        }
    }

    void halvardVersion() {
        // The version line is exactly the program name, a space, the build's version and a
        // newline.
        const TRun r = halvard({"--version"});
        QCOMPARE(r.Code, 0);
        QCOMPARE(r.Out, QStringLiteral("halvard " HALVARD_VERSION "\n"));
    }

    // What the history keeps of an error: one line, no password value.
    void errorTextHoldsNoSecret_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        // The value after PWD= is masked up to the ';' and the next key is kept.
        QTest::newRow("odbc string") << "connect failed: DRIVER=x;UID=u;PWD=s3cr3t;SERVER=h"
                                     << "connect failed: DRIVER=x;UID=u;PWD=***;SERVER=h";
        // A braced value is masked as a whole even though it holds a ';'.
        QTest::newRow("braced") << "Pwd={a;b};Server=h" << "Pwd=***;Server=h";
        // A quoted value with spaces is masked as a whole, spaces around '=' kept.
        QTest::newRow("quoted, spaced") << "password = 'a b c' rejected" << "password = *** rejected";
        QTest::newRow("libpq form") << "host=h password=s3cr3t dbname=d" << "host=h password=*** dbname=d";
        // Both LF and CRLF become a single space each, so the text stays on one line.
        QTest::newRow("lines joined") << "first\nsecond\r\nthird" << "first second third";
        // Text naming a password but giving no value is kept unchanged.
        QTest::newRow("no secret") << "password authentication failed for user \"sync\""
                                   << "password authentication failed for user \"sync\"";
    }
    void errorTextHoldsNoSecret() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QCOMPARE(RunHistory::CleanErrorText(text), kept);
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
