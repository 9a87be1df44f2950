// The halvard program, run as a real process against a real settings store
// and real SQLite and PostgreSQL admin databases: what it stores is what the
// daemon reads, a site configured only through it is run by the daemon, and
// every refusal leaves the installation as it was. Also the demo script.
#include "AdminSchema.h"
#include "AdminSettings.h"
#include "CipherKeys.h"
#include "InvalidTasks.h"
#include "RunProgram.h"
#include "HVCommon.h"
#include "Tool.h"
#include "UFerrowind.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"

#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, declared for terminalPrompts. That test copies it into the child's envp
// before forkpty, leaving out both application password variables.
extern char** environ;

namespace {


// This marker is used in the data tables to mean "no HALVARD_APP_PASSWORD variable at all". It is
// mapped to std::nullopt, which differs from an empty string: the empty string sets the variable
// to empty text.
const QString kUnset = QStringLiteral("<unset>");

// Gives the decimal text of TTool::DesMac over the UTF-8 bytes. Tests compare the stored
// AppPassword setting with it, so a password and its stored digest can be checked without running
// halvard.
QString digestText(const QString& Password) { return QString::number(TTool::DesMac(Password.toUtf8())); }

// Runs one statement whose result is not read. The tests use it for tables, rows, test-only
// triggers and creating or dropping the PostgreSQL test database.
void exec(TDbConnection& C, const QString& Sql) {
    TDbQuery q(&C);
    q.SetSql(Sql);
    q.ExecSql();
}

// Every row of Sql, its columns joined by "|".
QStringList rows(TDbConnection& C, const QString& Sql) {
    TDbQuery q(&C);
    q.SetSql(Sql);
    // Open, not ExecSql, because the statement returns rows that are read below.
    q.Open();
    QStringList result;
    // Walks the result until Eof, turning each row into one string.
    for (; !q.Eof(); q.Next()) {
        QStringList values;
        // Each column is read by position through its name. A null becomes the text NULL, so it
        // does not compare equal to an empty value.
        for (int i = 0; i < q.FieldCount(); ++i)
            values << (q.FieldIsNull(q.FieldName(i)) ? QStringLiteral("NULL") : q.FieldAsString(q.FieldName(i)));
        // Callers split these strings on '|' and index the parts by column order, as
        // siteConfiguredOnlyByCliIsRun and connectionForms do.
        result << values.join(u'|');
    }
    return result;
}

}  // namespace

// Asserts a zero exit from one halvard run. On failure it puts the exit code, stderr and stdout
// into the message. The call is evaluated once into r_, and the do/while(0) lets the macro stand
// as a single statement after a for, as in logSwitches.
#define CLI_OK(call)                                                                                                   \
    do {                                                                                                               \
        const TRun r_ = (call);                                                                                        \
        QVERIFY2(r_.Code == 0, qPrintable(QStringLiteral("exit %1: %2%3").arg(r_.Code).arg(r_.Err, r_.Out)));          \
    } while (0)

// Used at the start of PostgreSQL rows. Without a configured server the row is skipped, or fails
// when HALVARD_REQUIRE_SERVERS is 1, so a CI run cannot pass silently without PostgreSQL. QSKIP
// and QFAIL return from the calling slot, so nothing after it runs.
#define REQUIRE_PG()                                                                                                   \
    do {                                                                                                               \
        if (!pg_) {                                                                                                    \
            const char* why = "the PostgreSQL test server is not running (HALVARD_TEST_PG_* unset)";                   \
            if (qEnvironmentVariable("HALVARD_REQUIRE_SERVERS") == QLatin1String("1")) QFAIL(why);                     \
            QSKIP(why);                                                                                                \
        }                                                                                                              \
    } while (0)

// Each slot runs in a fresh temporary folder holding the settings store, admin databases, logs and
// service files. halvard runs as a child process, while common_ and in-process daemons read the
// same store to check what halvard wrote.
class TestCli : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Filled from the HALVARD_TEST_PG_* variables in initTestCase. pgDb_ instead names a database
    // this program creates for itself there.
    QString pgHost_, pgPort_, pgUser_, pgPassword_, pgDb_;
    // True only when host, port, user and shared database are all given. The password may be
    // empty.
    bool pg_ = false;
    // halvard() appends both streams of every run. init clears the list, so the password check at
    // the end of siteConfiguredOnlyByCliIsRun sees only the current test.
    QStringList outputs_;  // everything halvard printed in this test
    // Reads settings, the admin location and log switches in-process, and opens the admin
    // database. Its answers are compared with what halvard wrote, so both must reach the same
    // store.
    THVCommon common_;

    // Every file a test uses lives in the folder that init makes anew, so no test sees another's
    // store, databases or logs.
    QString path(const QString& Name) const { return dir_->filePath(Name); }
    // halvard gets this path through TestEnvironment, and the daemon through HALVARD_REGISTRY in
    // startFerrowind.
    QString registry() const { return path(QStringLiteral("registry.ini")); }
    // The server as TConnectionString::PostgreSql takes it, host and port joined by a comma, e.g.
    // "h,5433".
    QString pgServer() const { return pgHost_ + u',' + pgPort_; }

    // Runs halvard without a controlling terminal. Password: the value of
    // HALVARD_APP_PASSWORD, or nothing for no variable.
    TRun halvard(const QStringList& Args, std::optional<QString> Password = QStringLiteral(""),
                 const QByteArray& Stdin = {}, const QHash<QString, QString>& Env = {}) {
        // The pidfile backend and a services folder inside the test folder keep service commands
        // within this test. serviceThroughCli relies on that folder disappearing again.
        QProcessEnvironment env = TestEnvironment(
            registry(), {{QStringLiteral("HALVARD_SERVICE_BACKEND"), QStringLiteral("pidfile")},
                         {QStringLiteral("HALVARD_SERVICE_DIR"), path(QStringLiteral("services"))}});
        // Both password variables are removed first so nothing inherited from the runner's
        // environment reaches halvard. Only Password and Env decide what it sees.
        env.remove(QStringLiteral("HALVARD_APP_PASSWORD"));
        env.remove(QStringLiteral("HALVARD_NEW_APP_PASSWORD"));
        // An empty optional leaves the variable out, so without a terminal halvard cannot get a
        // password. The default empty string matches a fresh installation's empty password.
        if (Password) env.insert(QStringLiteral("HALVARD_APP_PASSWORD"), *Password);
        // Env goes in last, so it can override anything set above, e.g. HALVARD_REGISTRY and
        // HALVARD_KEYFILE for the second host, or HALVARD_NEW_APP_PASSWORD for password change.
        for (auto it = Env.cbegin(); it != Env.cend(); ++it)
            env.insert(it.key(), it.value());
        // Stdin carries the bytes for --password-stdin, or a value to encipher. Each caller ends
        // it with a newline.
        const TRun r = RunHalvard(Args, env, Stdin);
        // Both streams are kept so any later check can look for a secret in all of halvard's
        // output.
        outputs_ << r.Out << r.Err;
        return r;
    }

    // Starts the daemon as its own process on the test store. The caller decides whether to wait
    // for it or stop it. It uses the plain system environment, not TestEnvironment.
    void startFerrowind(QProcess& P, const QStringList& Args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_REGISTRY"), registry());
        // A 100 ms tick lets the rekey test's daemon run several ticks within its 500 ms and 1000
        // ms waits.
        env.insert(QStringLiteral("HALVARD_TICK_MS"), QStringLiteral("100"));
        P.setProcessEnvironment(env);
        P.start(QStringLiteral(HALVARD_FERROWIND), Args);
    }

    // One daemon run with --once. If it has not ended after 60 s it is killed.
    TRun ferrowindOnce() {
        QProcess p;
        startFerrowind(p, {QStringLiteral("--once")});
        if (!p.waitForFinished(60000)) p.kill();
        // A crash or kill reports code -1 rather than a leftover exit code, so CLI_OK on the
        // result fails.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    TRun sqliteAdmin() {
        // --rebuild creates the admin tables and --yes gives the confirmation a rebuild otherwise
        // refuses without.
        return halvard({"admin", "set", "--type", "SQLite", "--database", path("admin.db"), "--rebuild", "--yes"});
    }

    TRun pgAdmin() {
        // The database password goes on stdin with a newline, never as an argument. That is why it
        // can be searched for in outputs_ afterwards.
        return halvard({"admin", "set", "--type", "PostgreSQL", "--server", pgHost_, "--port", pgPort_, "--database",
                        pgDb_, "--user", pgUser_, "--password-stdin", "--rebuild", "--yes"},
                       QStringLiteral(""), pgPassword_.toUtf8() + '\n');
    }

    void openSqlite(TDbConnection& C, const QString& File) {
        // Lets the connection create the file, since the site databases here do not exist before
        // the test opens them.
        C.SetCreateMissing(true);
        QVERIFY(THVCommon().ConnectSqlite(C, TConnectionString::Sqlite(File), {}));
    }

    bool openPg(TDbConnection& C, const QString& Database) {
        // Connects with this test's own PostgreSQL values, not through the admin settings. It
        // returns false instead of failing, so initTestCase and cleanupTestCase can decide what a
        // failure means.
        return THVCommon().ConnectPostgreSql(
            C, TConnectionString::PostgreSql(pgPassword_, pgUser_, Database, pgServer()), {});
    }

    void openAdmin(TDbConnection& C) {
        QString error;
        // Connects to the admin database the settings store names, i.e. where halvard put it. The
        // test fails with the connection error text.
        QVERIFY2(common_.ConnectAdminDatabase(C, &error), qPrintable(error));
    }

    // A configured SQLite admin database with a local and a remote connection
    // and table task 1 "t1" with two columns.
    void smallSite() {
        // Order matters: connections and tasks need the admin settings, and a task naming an
        // unknown connection is refused. The task becomes IDX 1, which later tests use as "1".
        CLI_OK(sqliteAdmin());
        CLI_OK(halvard({"conn", "set", "--local", "--name", "shop", "--type", "SQLite", "--database", path("a.db")}));
        CLI_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("b.db")}));
        CLI_OK(halvard({"task", "add", "--name", "t1", "--every", "5", "--outward", "--local", "shop", "--remote",
                        "head", "--source", "Orders", "--dest", "Orders", "--key", "iID:I", "--field", "sName"}));
    }

    // The settings store and every admin row, to show that nothing changed.
    QByteArray snapshot() {
        QFile f(registry());
        // A missing store gives a fixed marker, so "absent before and absent after" still compares
        // equal.
        QByteArray all = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no store)");
        TDbConnection admin;
        // When the admin database cannot be reached, only the store's bytes are compared.
        if (!common_.ConnectAdminDatabase(admin)) return all;
        // Every admin table in a fixed order, each sorted by its own index column. HVSysConst
        // sorts by RID, the others by IDX, so two snapshots of an unchanged installation are
        // byte-equal.
        for (const QString& table : AdminSchema::AdminTables())
            all += '\n' + rows(admin, QStringLiteral("SELECT * FROM %1 ORDER BY %2")
                                          .arg(table, table == QLatin1String("HVSysConst") ? "RID" : "IDX"))
                              .join(u'\n')
                              .toUtf8();
        return all;
    }

    // Reads Log1 to Log11 raw, one character each, with '-' for an empty value. For example "0"
    // for Log1 to Log7, "1" for Log8 to Log10 and "0" for Log11 gives "00000001110". A missing
    // switch cannot pass as "0".
    QString storedSwitches() {
        QString s;
        for (int n = 1; n <= 11; ++n) {
            const QString v = common_.ReadSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log%1").arg(n));
            s += v.isEmpty() ? QStringLiteral("-") : v;
        }
        return s;
    }

    // Today's run log, named yyyy-MM-dd.log, in the logs folder that LogFolder is set to. A
    // missing file gives an empty list.
    QStringList logLines() const {
        QFile f(path(QStringLiteral("logs/")) + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                QStringLiteral(".log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines;
        // Entries end with CRLF. Dropping the first tab-separated field turns an entry into
        // "category\ttext", e.g. "10\tNew Task orders begins".
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines << line.section(u'\t', 1);
        return lines;
    }

private slots:
    void initTestCase() {
        pgHost_ = qEnvironmentVariable("HALVARD_TEST_PG_HOST");
        pgPort_ = qEnvironmentVariable("HALVARD_TEST_PG_PORT");
        pgUser_ = qEnvironmentVariable("HALVARD_TEST_PG_USER");
        pgPassword_ = qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD");
        const QString shared = qEnvironmentVariable("HALVARD_TEST_PG_DB");
        // All four are needed to use the server. Without them, every PostgreSQL row goes through
        // REQUIRE_PG.
        pg_ = !pgHost_.isEmpty() && !pgPort_.isEmpty() && !pgUser_.isEmpty() && !shared.isEmpty();
        if (!pg_) return;
        // A database of this program's own: other test programs share the server.
        TDbConnection c;
        QVERIFY(openPg(c, shared));
        // The process id keeps concurrent runs of this program apart, e.g. tst_cli_4242.
        pgDb_ = QStringLiteral("tst_cli_%1").arg(::getpid());
        // Dropped first, in case an earlier run with the same process id left it behind.
        exec(c, "DROP DATABASE IF EXISTS " + pgDb_);
        exec(c, "CREATE DATABASE " + pgDb_);
    }

    void cleanupTestCase() {
        if (!pg_) return;
        TDbConnection c;
        // Connects through the shared database because PostgreSQL does not drop the database a
        // session is using. WITH (FORCE) ends any sessions still attached to it.
        if (openPg(c, qEnvironmentVariable("HALVARD_TEST_PG_DB")))
            exec(c, "DROP DATABASE IF EXISTS " + pgDb_ + " WITH (FORCE)");
    }

    // Runs before every slot. Replacing dir_ deletes the previous test's folder and everything in
    // it.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The logs folder exists before any LogFolder setting points at it.
        QDir().mkpath(path(QStringLiteral("logs")));
        // Set in this process too, so in-process TVelmoorFerrowind objects read the same store
        // halvard writes.
        qputenv("HALVARD_REGISTRY", registry().toUtf8());
        outputs_.clear();
    }

    // The whole road: admin database, connections, log switches, settings and
    // a table task with its fields, each set with halvard only; then one tick
    // of the daemon copies the rows and marks the source rows.
    void siteConfiguredOnlyByCliIsRun_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite admin, SQLite sites") << false;
        QTest::newRow("PostgreSQL admin, PostgreSQL remote site") << true;
    }
    void siteConfiguredOnlyByCliIsRun() {
        QFETCH(bool, postgres);
        // The PostgreSQL row stops here when no server is configured, before anything is written.
        if (postgres) REQUIRE_PG();
        CLI_OK(postgres ? pgAdmin() : sqliteAdmin());
        // A second rebuild finds and drops the tables the first one made.
        CLI_OK(halvard({"admin", "rebuild", "--yes"}));

        // The test's own connections to the two sites, used to create tables and to check rows
        // after the tick.
        TDbConnection local, remote;
        openSqlite(local, path("siteA.db"));
        // iTransFlag starts as '0'. The task's write-back sets it to '1', so the check after the
        // tick shows which source rows were processed.
        exec(local, "CREATE TABLE Orders (iID int, sName varchar(50), fAmount float, dDate datetime, "
                    "iTransFlag varchar(1) DEFAULT '0')");
        exec(local, "INSERT INTO Orders (iID, sName, fAmount, dDate) VALUES (1, 'one', 1.5, '2024-05-01 09:30:00'), "
                    "(2, 'two', 2.5, '2024-05-02 10:00:00'), (3, 'three', 3.5, '2024-05-03 11:15:00')");
        if (postgres) {
            QVERIFY(openPg(remote, pgDb_));
            exec(remote, "DROP TABLE IF EXISTS Orders");
            // The remote table has no iTransFlag column; only the mapped columns are copied there.
            exec(remote, "CREATE TABLE Orders (iID int, sName varchar(50), fAmount double precision, dDate timestamp)");
            // The password goes on stdin, so the final check can look for it in every output.
            CLI_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "PostgreSQL", "--server", pgHost_,
                            "--port", pgPort_, "--database", pgDb_, "--user", pgUser_, "--password-stdin"},
                           QStringLiteral(""), pgPassword_.toUtf8() + '\n'));
        } else {
            openSqlite(remote, path("siteB.db"));
            exec(remote, "CREATE TABLE Orders (iID int, sName varchar(50), fAmount float, dDate datetime)");
            CLI_OK(halvard(
                {"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("siteB.db")}));
        }
        // The type is given in lower case. It is stored as "SQLite", as the HV_DBList comparison
        // below expects.
        CLI_OK(
            halvard({"conn", "set", "--local", "--name", "shop", "--type", "sqlite", "--database", path("siteA.db")}));
        // The daemon logs into the test's logs folder, where logLines reads.
        CLI_OK(halvard({"setting", "set", "LogFolder", path("logs")}));
        CLI_OK(halvard({"setting", "set", "DelayAfterAction", "0"}));
        CLI_OK(halvard({"setting", "set", "DelayBetweenRecord", "0"}));
        // Turns all eleven log switches on (see logSwitches), so category 10 lines such as "New
        // Task" are written.
        CLI_OK(halvard({"log", "quick", "testing"}));
        // Outward copy every minute, with the write-back iTransFlag='1' run on the source. iID is
        // the key of type I, and three fields carry lower- and upper-case type letters.
        CLI_OK(halvard({"task",           "add",     "--name",    "orders",      "--every", "1",
                        "--outward",      "--local", "shop",      "--remote",    "head",    "--source",
                        "Orders",         "--dest",  "Orders",    "--on-source", "update",  "--source-update",
                        "iTransFlag='1'", "--seq",   "1",         "--key",       "iID:I",   "--field",
                        "sName:c",        "--field", "fAmount:F", "--field",     "dDate:D"}));
        // Both shows must succeed. On PostgreSQL their output also joins outputs_ for the password
        // check.
        CLI_OK(halvard({"admin", "show"}));
        CLI_OK(halvard({"conn", "show", "--remote", "--name", "head"}));

        // What the daemon reads back.
        const TAdminLocation l = common_.ReadAdminLocation();
        // The admin location is decoded as the daemon decodes it. For SQLite there is no server
        // and no password.
        QCOMPARE(l.Type, postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"));
        QCOMPARE(l.Database, postgres ? pgDb_ : path("admin.db"));
        QCOMPARE(l.Server, postgres ? pgServer() : QString());
        QCOMPARE(l.Password, postgres ? pgPassword_ : QString());
        TDbConnection admin;
        openAdmin(admin);
        // The connection string the remote row must decipher to, built by the same
        // TConnectionString function halvard uses.
        const QString headLink = postgres ? TConnectionString::PostgreSql(pgPassword_, pgUser_, pgDb_, pgServer())
                                          : TConnectionString::Sqlite(path("siteB.db"));
        // LinkStr and DefDB are stored enciphered. DesCrypt(0, …) deciphers them, the inverse of
        // the DesCrypt(1, …) form checked in cryptGivesTheStoredForms. The other columns are
        // compared as stored.
        QStringList connections;
        for (const QString& row :
             rows(admin, "SELECT RecType, RecName, LinkStr, DefDB, DBType FROM HV_DBList ORDER BY IDX")) {
            const QStringList v = row.split(u'|');
            connections << QStringList{v[0], v[1], QString::fromUtf8(TTool::DesCrypt(0, v[2].toLatin1())),
                                       QString::fromUtf8(TTool::DesCrypt(0, v[3].toLatin1())), v[4]}
                               .join(u'|');
        }
        // RecType 1 is remote and 0 is local. Rows follow IDX, so head, set before shop in both
        // branches, comes first.
        QCOMPARE(connections, QStringList({"1|head|" + headLink + "|" + (postgres ? pgDb_ : path("siteB.db")) + "|" +
                                               (postgres ? "PostgreSQL" : "SQLite"),
                                           "0|shop|" + TConnectionString::Sqlite(path("siteA.db")) + "|" +
                                               path("siteA.db") + "|SQLite"}));
        // Traced from the add: --every 1 gives Details 1, "update" gives UpdSrc 1 with its text,
        // and --seq 1 gives SubIDX 1. --outward gives ExecDirect 0, where --inward gives 1 in
        // taskLifecycle. Status, pause and override start at 0.
        QCOMPARE(rows(admin,
                      "SELECT ContentType, ExecType, Details, ExecDirect, IfDeleteDest, UpdSrc, UpdSrcStr, SubIDX, "
                      "CurrentStatus, IfPaused, Override, OrgIDOp, LocalDB, RemoteDB, SrcName, DestName FROM HV_Tasks"),
                 QStringList({"1|1|1|0|0|1|iTransFlag='1'|1|0|0|0|0|shop|head|Orders|Orders"}));
        // Without "=" the destination column equals the source. Type letters are stored upper case
        // (c becomes C), and only the key has AsIndex 1.
        QCOMPARE(rows(admin, "SELECT FldFrom, FldTo, FldType, AsIndex FROM HV_Flds ORDER BY IDX"),
                 QStringList({"iID|iID|I|1", "sName|sName|C|0", "fAmount|fAmount|F|0", "dDate|dDate|D|0"}));

        // One tick of the daemon.
        const QDateTime before = QDateTime::currentDateTime();
        {
            // One timer call is one daemon tick, run in this process. The block ends the daemon's
            // lifetime before the log and rows are checked.
            TVelmoorFerrowind daemon;
            daemon.Timer1Timer();
        }
        // The log must show neither a connection failure nor a config error, and must show the
        // task starting at category 10.
        const QStringList log = logLines();
        QVERIFY2(log.filter(QStringLiteral("Failure when connection")).isEmpty(), qPrintable(log.join('\n')));
        QVERIFY2(log.filter(QStringLiteral("Config Error")).isEmpty(), qPrintable(log.join('\n')));
        QVERIFY2(log.contains(QStringLiteral("10\tNew Task orders begins")), qPrintable(log.join('\n')));
        // Reads the task back after the tick for its next schedule and status.
        TDbQuery task(&admin);
        task.SetSql(QStringLiteral("SELECT ScheduleDT, CurrentStatus FROM HV_Tasks"));
        task.Open();
        const QDateTime next = task.FieldAsDateTime(QStringLiteral("ScheduleDT"));
        // --every 1 means one minute. A tick at 09:00:00 should schedule about 09:01:00, and 30 s
        // of slack absorbs the tick's own time.
        QVERIFY2(qAbs(before.addSecs(60).secsTo(next)) < 30, qPrintable(next.toString(Qt::ISODate)));
        // Back to 0 after the run, as before it.
        QCOMPARE(task.FieldAsInteger(QStringLiteral("CurrentStatus")), 0);
        task.Close();

        // All three rows reached the remote site. dDate is copied but not compared here.
        QCOMPARE(rows(remote, "SELECT iID, sName, fAmount FROM Orders ORDER BY iID"),
                 QStringList({"1|one|1.5", "2|two|2.5", "3|three|3.5"}));
        // Each source row was marked by the write-back after being copied.
        QCOMPARE(rows(local, "SELECT iTransFlag FROM Orders ORDER BY iID"), QStringList({"1", "1", "1"}));

        // The database password was given on stdin and is never printed.
        if (postgres)
            for (const QString& output : std::as_const(outputs_))
                QVERIFY(!output.contains(pgPassword_));
    }

    // The connection string stored for each kind, enciphered, as the daemon
    // deciphers and uses it; a name is unique per kind only.
    void connectionForms_data() {
        // typeAndReal is DBType, DBRealType and DBVersion joined by '|'.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("defDb");
        QTest::addColumn<QString>("typeAndReal");
        // The ';' in the password makes it worth checking that the stored string matches
        // TConnectionString::SqlServer's quoting.
        QTest::newRow("SQL Server, password with ;")
            << QStringList{"--type", "SQL Server", "--server", "db1\\inst", "--database", "sales", "--user", "sa"}
            << QByteArray("p;w") << TConnectionString::SqlServer("p;w", "sa", "sales", "db1\\inst") << "sales"
            << "SQL Server|SQL Server|10g";
        // No database gives an empty DefDB, and the extra options are appended to the connection
        // string.
        QTest::newRow("SQL Server, version and encryption")
            << QStringList{"--type", "SQL Server", "--server", ".\\inst", "--tds-version", "7.2", "--encrypt", "yes"}
            << QByteArray() << TConnectionString::SqlServer("", "", "", ".\\inst") + ";TDS_Version=7.2;Encrypt=yes"
            << "" << "SQL Server|SQL Server|10g";
        // --real-type and --version are stored as given. In the rows without them the stored
        // values are those shown, "Oracle" for odbc and "10g".
        QTest::newRow("odbc with login") << QStringList{"--type", "odbc",        "--dsn",  "ora1",      "--user",
                                                        "scott",  "--real-type", "Oracle", "--version", "19c"}
                                         << QByteArray("tiger") << TConnectionString::Odbc("ora1", "scott", "tiger")
                                         << ""
                                         << "odbc|Oracle|19c";
        // An odbc connection without login is compared with a literal string, not a
        // TConnectionString call.
        QTest::newRow("odbc without login")
            << QStringList{"--type", "odbc", "--dsn", "src"} << QByteArray() << "Provider=MSDASQL;Data Source=src"
            << ""
            << "odbc|Oracle|10g";
        QTest::newRow("PostgreSQL with port")
            << QStringList{"--type", "postgres", "--server", "h", "--port", "5433", "--database", "d", "--user", "u"}
            << QByteArray("pw") << TConnectionString::PostgreSql("pw", "u", "d", "h,5433") << "d"
            << "PostgreSQL|PostgreSQL|10g";
        // "SQLITE" marks values that the test replaces with the absolute path below.
        QTest::newRow("SQLite") << QStringList{"--type", "sqlite", "--database", "relative.db"} << QByteArray()
                                << "SQLITE"
                                << "SQLITE"
                                << "SQLite|SQLite|10g";
    }
    void connectionForms() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, password);
        QFETCH(QString, link);
        QFETCH(QString, defDb);
        QFETCH(QString, typeAndReal);
        // A relative SQLite path is stored as the absolute path the daemon can open.
        const QString file = QDir(QDir::currentPath()).absoluteFilePath(QStringLiteral("relative.db"));
        if (link == QLatin1String("SQLITE")) link = TConnectionString::Sqlite(file);
        if (defDb == QLatin1String("SQLITE")) defDb = file;
        CLI_OK(sqliteAdmin());
        // --password-stdin is added only when the row has a password. A lone newline is sent
        // either way.
        if (!password.isEmpty()) args << QStringLiteral("--password-stdin");
        // The same name given twice as remote replaces the first row, while the local one is
        // separate. So exactly one row per kind remains.
        for (const char* kind : {"--remote", "--remote", "--local"})
            CLI_OK(
                halvard(QStringList{"conn", "set", kind, "--name", "c1"} + args, QStringLiteral(""), password + '\n'));

        TDbConnection admin;
        openAdmin(admin);
        // Sorted by RecType, so index 0 is local and 1 is remote, matching the loop's check of
        // v[0].
        const QStringList stored = rows(admin, "SELECT RecType, RecName, LinkStr, DefDB, DBType, DBRealType, DBVersion "
                                               "FROM HV_DBList ORDER BY RecType");
        QCOMPARE(stored.size(), 2);
        for (int recType = 0; recType < 2; ++recType) {
            const QStringList v = stored[recType].split(u'|');
            QCOMPARE(v[0], QString::number(recType));
            QCOMPARE(v[1], QStringLiteral("c1"));
            QCOMPARE(QString::fromUtf8(TTool::DesCrypt(0, v[2].toLatin1())), link);
            QCOMPARE(QString::fromUtf8(TTool::DesCrypt(0, v[3].toLatin1())), defDb);
            QCOMPARE(v.mid(4).join(u'|'), typeAndReal);
        }
        // Shows the local row and checks that its password is not printed.
        const TRun shown = halvard({"conn", "show", "--local", "--name", "c1"});
        CLI_OK(shown);
        if (!password.isEmpty()) QVERIFY2(!shown.Out.contains(QString::fromUtf8(password)), qPrintable(shown.Out));
    }

    // Each refusal: one line on stderr, a non-zero exit, and the settings
    // store and the admin tables exactly as before.
    void refusalsChangeNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("password");
        // When not empty, this is written raw as the stored AppPassword before the snapshot.
        QTest::addColumn<QString>("storedDigest");
        // 1 for refusals of values, 2 for a command line halvard cannot parse.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // A task add without --remote, so each row appends the remote connection it needs.
        const QStringList add = {"task",    "add",  "--name",   "t2", "--every", "5",
                                 "--local", "shop", "--source", "A",  "--dest",  "B"};
        // The stored digest is still the fresh installation's empty password, so "nope" is wrong.
        QTest::newRow("wrong password") << (add + QStringList{"--remote", "head"}) << "nope"
                                        << "" << 1 << "not correct";
        // kUnset gives no variable, and halvard has no terminal to ask on.
        QTest::newRow("no password, no terminal")
            << (add + QStringList{"--remote", "head"}) << kUnset << "" << 1 << "needs the application password";
        // A stored digest that is not a number is refused as a bad application password.
        QTest::newRow("stored digest not a number") << (add + QStringList{"--remote", "head"}) << ""
                                                    << "12ab" << 1 << "Bad Application Password.";
        // decipher needs the application password, unlike encipher and digest in
        // cryptGivesTheStoredForms.
        QTest::newRow("decipher needs the password") << QStringList{"crypt", "decipher", "0123456789:;<=>?"} << kUnset
                                                     << "" << 1 << "needs the application password";
        // Texts of two lengths that are not enciphered values are each refused with the same
        // message.
        QTest::newRow("decipher of a cut text") << QStringList{"crypt", "decipher", "000000000000000000000000"}
                                                << "" << "" << 1 << "the text is not an enciphered value";
        QTest::newRow("decipher of a damaged text") << QStringList{"crypt", "decipher", "0000000000000000"} << ""
                                                    << "" << 1 << "the text is not an enciphered value";
        // Unknown task names, task numbers and connections are each named in the message.
        QTest::newRow("unknown task name") << QStringList{"task", "delete", "nosuch", "--yes"} << ""
                                           << "" << 1 << "no task named \"nosuch\"";
        QTest::newRow("unknown task number") << QStringList{"task", "pause", "99"} << ""
                                             << "" << 1 << "no task number 99";
        QTest::newRow("unknown connection")
            << QStringList{"conn", "delete", "--remote", "--name", "nosuch", "--yes"} << ""
            << "" << 1 << "no remote connection named \"nosuch\"";
        QTest::newRow("task on an unknown connection") << (add + QStringList{"--remote", "nosuch"}) << ""
                                                       << "" << 1 << "no remote connection named \"nosuch\"";
        // For a periodic task, --details holds the minutes, so a non-number is refused.
        QTest::newRow("minutes not a number") << QStringList{"task", "change", "1", "--details", "abc"} << ""
                                              << "" << 1 << "Some input value(s) invalid";
        QTest::newRow("negative period") << QStringList{"task", "change", "1", "--every", "-5"} << ""
                                         << "" << 1 << "--every must be a whole number from 0";
        QTest::newRow("order not a number") << QStringList{"task", "change", "t1", "--seq", "1.5"} << ""
                                            << "" << 1 << "--seq must be a whole number";
        // A daily task with only a number for --details is refused.
        QTest::newRow("daily without a date")
            << QStringList{"task", "change", "1", "--cycle", "daily", "--details", "5"} << ""
            << "" << 1 << "a daily task needs";
        QTest::newRow("code out of range") << QStringList{"task", "change", "1", "--on-dest", "7"} << ""
                                           << "" << 1 << "--on-dest must be one of";
        QTest::newRow("bad start") << QStringList{"task", "change", "1", "--start", "tomorrow"} << ""
                                   << "" << 1 << "--start must be";
        // A name with SQL after ';' is refused as a table name before it could reach a statement.
        QTest::newRow("table name with SQL")
            << QStringList{"task", "change", "1", "--source", "Orders; DELETE FROM Orders"} << ""
            << "" << 1 << "is not a table name";
        // Q is not among the type letters that fields take.
        QTest::newRow("type letter") << QStringList{"field", "add", "1", "--key", "code:Q"} << ""
                                     << "" << 1 << "the type must be one of";
        // A field name carrying SQL is refused the same way as the table name.
        QTest::newRow("column name with SQL")
            << QStringList{"field", "add", "1", "--field", "x;DROP TABLE HV_Tasks"} << ""
            << "" << 1 << "is not a column name";
        // The daemon upper-cases names; letters beyond ASCII would not name the column.
        QTest::newRow("column name beyond ASCII")
            << QStringList{"field", "add", "1", "--field", QStringLiteral("Gr\u00F6\u00DFe")} << ""
            << "" << 1 << "only ASCII letters";
        // ASCII is checked for table names too, with the same message as for columns.
        QTest::newRow("table name beyond ASCII")
            << QStringList{"task", "change", "1", "--dest", QStringLiteral("Bestellungen_\u00FC")} << ""
            << "" << 1 << "only ASCII letters";
        // The next run would empty the destination for good.
        QTest::newRow("refill with source delete")
            << QStringList{"task", "change", "t1", "--on-dest", "refill", "--on-source", "delete"} << ""
            << "" << 1 << "the next run would leave the destination empty";
        // The same check applies when a task is added, not only when one is changed.
        QTest::newRow("new task refilled and deleting its source")
            << (add + QStringList{"--remote", "head", "--on-dest", "refill", "--on-source", "delete"}) << ""
            << "" << 1 << "the next run would leave the destination empty";
        // A write-back that sets a key column gives each copied row another key.
        QTest::newRow("write-back assigns the key")
            << QStringList{"task", "change", "t1", "--on-source", "mark", "--source-update", "iID=0"} << ""
            << "" << 1 << "--source-update: the source write-back (UpdSrcStr) assigns the key column iID";
        // Found even as the second assignment, with the column quoted in another case: "IID" still
        // matches the key iID.
        QTest::newRow("write-back assigns the key, quoted, second")
            << QStringList{"task", "change", "t1", "--on-source", "mark", "--source-update", "iTransFlag='1', \"IID\" = 2"}
            << ""
            << "" << 1 << "assigns the key column iID";
        // Brackets and case do not hide the column either: [code] matches the key Code.
        QTest::newRow("new task whose write-back assigns its key")
            << (add + QStringList{"--remote", "head", "--key", "Code:C", "--on-source", "mark", "--source-update",
                                  "[code]=''"})
            << "" << "" << 1 << "assigns the key column Code";
        // t1 already maps sName in smallSite, so a second mapping of it is refused.
        QTest::newRow("column mapped twice") << QStringList{"field", "add", "t1", "--field", "sName"} << ""
                                             << "" << 1 << "already maps the column sName";
        // Categories run to 10 and switches to Log11, so "11" and "Log12" are each out of range.
        QTest::newRow("category 11") << QStringList{"log", "on", "3", "11"} << ""
                                     << "" << 1 << "\"11\" is no log category";
        QTest::newRow("switch Log12") << QStringList{"log", "on", "3", "Log12"} << ""
                                      << "" << 1 << "from 1 to 11";
        QTest::newRow("unsupported admin type") << QStringList{"admin", "set", "--type", "Oracle"} << ""
                                                << "" << 1 << "--type must be";
        // 200 copies of a non-ASCII letter give a value too long to store enciphered.
        QTest::newRow("value too long to encipher")
            << QStringList{"admin", "set", "--user", QString(200, QChar(0xE9))} << ""
            << "" << 1 << "cannot be stored";
        // mssql and pg are accepted spellings of the type here; the refusal comes from the option
        // value.
        QTest::newRow("encryption not known") << QStringList{"conn",   "set",    "--remote", "--name",    "head",
                                                             "--type", "mssql",  "--server", "h",         "--encrypt",
                                                             "maybe"}
                                              << "" << "" << 1 << "The Encrypt setting \"maybe\" is not one of";
        QTest::newRow("port not a number") << QStringList{"conn", "set",      "--remote", "--name", "head", "--type",
                                                          "pg",   "--server", "h",        "--port", "54x"}
                                           << ""
                                           << "" << 1 << "--port must be";
        QTest::newRow("delay not a number") << QStringList{"setting", "set", "DelayBetweenRecord", "fast"} << ""
                                            << "" << 1 << "whole number";
        // AppPassword is changed only through "password change", never as a setting.
        QTest::newRow("password is no setting") << QStringList{"setting", "set", "AppPassword", "1"} << ""
                                                << "" << 1 << "unknown setting";
        QTest::newRow("delete needs confirmation") << QStringList{"task", "delete", "1"} << ""
                                                   << "" << 1 << "needs a confirmation";
        QTest::newRow("rebuild needs confirmation") << QStringList{"admin", "rebuild"} << ""
                                                    << "" << 1 << "needs a confirmation";
        // A parse error exits 2, unlike the refusals of values above.
        QTest::newRow("unknown option") << QStringList{"task", "add", "--colour", "red"} << ""
                                        << "" << 2 << "unknown option --colour";
        // A line break or tab would split a line of the run log or of "task list".
        QTest::newRow("task name with a line break") << QStringList{"task", "change", "1", "--name", "t1\nEVIL"} << ""
                                                     << "" << 1 << "--name holds a control character";
        // A tab is refused the same way as a line break.
        QTest::newRow("destination with a tab") << QStringList{"task", "change", "1", "--dest", "ts\tdst"} << ""
                                                << "" << 1 << "--dest holds a control character";
        QTest::newRow("connection name with a line break")
            << QStringList{"conn", "set", "--remote", "--name", "head\nEVIL", "--type", "SQLite", "--database", "/h.db"}
            << "" << "" << 1 << "the connection name holds a control character";
        // The check covers the whole connection string, not only the name.
        QTest::newRow("connection database with a tab")
            << QStringList{"conn", "set", "--remote", "--name", "head", "--type", "pg", "--server", "h", "--database",
                           "a\tb"}
            << "" << "" << 1 << "the connection string holds a control character";
    }
    void refusalsChangeNothing() {
        QFETCH(QStringList, args);
        QFETCH(QString, password);
        QFETCH(QString, storedDigest);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Every row runs against the same small site, so names such as t1, shop and head exist.
        smallSite();
        if (!storedDigest.isEmpty())
            QCOMPARE(common_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword"), storedDigest), 0);
        const QByteArray before = snapshot();
        // kUnset becomes no variable at all; any other text, empty included, becomes its value.
        const TRun r = halvard(args, password == kUnset ? std::nullopt : std::optional<QString>(password));
        QCOMPARE(r.Code, exitCode);
        QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
        // Exactly one newline: the refusal is one line, with no usage text or trace after it.
        QCOMPARE(r.Err.count(u'\n'), 1);
        // Both the store and all admin rows are byte-equal to the snapshot.
        QCOMPARE(snapshot(), before);
    }

    // A byte that is no UTF-8 in an argument would become U+FFFD, and a path
    // of another name be stored: refused before anything is read.
    void argumentNotUtf8IsRefused() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_REGISTRY"), registry());
        p.setProcessEnvironment(env);
        // "$0" is the halvard path passed after the script, and exec makes halvard's exit code the
        // shell's. The printf byte makes the fourth argument invalid UTF-8: 1 setting, 2 set, 3
        // LogFolder, 4 the path.
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                            QStringLiteral("exec \"$0\" setting set LogFolder \"$(printf '/tmp/a\\377b')\""),
                                            QStringLiteral(HALVARD_CLI)});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(p.readAllStandardError().contains("argument 4 is not valid UTF-8"), "no reason given");
        QFile store(registry());
        // The store either was never made or holds no LogFolder.
        QVERIFY(!store.open(QIODevice::ReadOnly) || !store.readAll().contains("LogFolder"));
    }

    // A folder setting's folder is made once the setting is saved: a save
    // that fails (here the store's folder is a file) leaves no folder behind.
    void folderMadeOnlyOnceSaved() {
        // A plain file named blocker, so a store path inside it cannot be created or written.
        QFile blocker(path("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Uses RunHalvard directly with the store under the file, so the save itself fails.
        const TRun r = RunHalvard({QStringLiteral("setting"), QStringLiteral("set"), QStringLiteral("LogFolder"),
                                   path("unsaved-logs")},
                                  TestEnvironment(path("blocker") + QStringLiteral("/registry.ini")));
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains("cannot be saved"), "no reason given");
        // The folder the setting names must not exist after a failed save.
        QVERIFY(!QFileInfo::exists(path("unsaved-logs")));
    }

    // A command line without its command is a misuse: the help goes to
    // stderr with exit 2, so that a script's output stays clean; help asked
    // for goes to stdout.
    void helpAfterMisuseGoesToStderr_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("onStdout");
        // No group and a group without a command are misuses. --help alone or after a group is
        // asked for.
        QTest::newRow("no group") << QStringList{} << 2 << false;
        QTest::newRow("group without command") << QStringList{"task"} << 2 << false;
        QTest::newRow("group help") << QStringList{"task", "--help"} << 0 << true;
        QTest::newRow("help") << QStringList{"--help"} << 0 << true;
    }
    void helpAfterMisuseGoesToStderr() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, onStdout);
        const TRun r = halvard(args);
        QCOMPARE(r.Code, exitCode);
        // The usage text must open the expected stream, and the other stream must stay empty.
        QVERIFY2((onStdout ? r.Out : r.Err).startsWith(QStringLiteral("Usage: halvard")), qPrintable(r.Out + r.Err));
        QVERIFY2((onStdout ? r.Err : r.Out).isEmpty(), qPrintable(r.Out + r.Err));
    }

    // A damaged admin value is named, never shown as a value, and can be
    // replaced by giving it again.
    void damagedAdminValueIsNamed() {
        smallSite();
        // DBName is overwritten with text that is not an enciphered value.
        QCOMPARE(common_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBName"),
                                      QStringLiteral("000000000000000000000000")),
                 0);
        // Both commands stop with exit 1 and name the setting, never printing its content or the
        // usage.
        for (const QStringList& args : {QStringList{"admin", "show"}, QStringList{"task", "list"}}) {
            const TRun r = halvard(args);
            QCOMPARE(r.Code, 1);
            QVERIFY2(r.Err.contains(QStringLiteral("DBName is not an enciphered value")), qPrintable(r.Err));
            QVERIFY2(!r.Out.contains(QStringLiteral("Usage")) && !r.Err.contains(QStringLiteral("Usage")),
                     qPrintable(r.Out + r.Err));
        }
        // Changing only the user is refused because the damaged database name cannot be kept. The
        // message asks for --database.
        const TRun unrepaired = halvard({"admin", "set", "--user", "someone"});
        QCOMPARE(unrepaired.Code, 1);
        QVERIFY2(unrepaired.Err.contains(QStringLiteral("give --database")), qPrintable(unrepaired.Err));
        // Giving the database again replaces the damaged value, after which both commands work.
        CLI_OK(halvard({"admin", "set", "--database", path("admin.db")}));
        const TRun shown = halvard({"admin", "show"});
        CLI_OK(shown);
        QVERIFY2(shown.Out.contains(path("admin.db")), qPrintable(shown.Out));
        CLI_OK(halvard({"task", "list"}));
    }

    void missingAdminSettingsAreNamed_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("task list") << QStringList{"task", "list"};
        QTest::newRow("conn list") << QStringList{"conn", "list", "--local"};
        QTest::newRow("task add") << QStringList{"task",     "add", "--name",   "t", "--every", "1", "--local", "a",
                                                 "--remote", "b",   "--source", "s", "--dest",  "d"};
        QTest::newRow("field list") << QStringList{"field", "list", "1"};
        QTest::newRow("admin rebuild") << QStringList{"admin", "rebuild", "--yes"};
        QTest::newRow("admin check") << QStringList{"admin", "check"};
    }
    // No smallSite here: the store does not exist when each command runs.
    void missingAdminSettingsAreNamed() {
        QFETCH(QStringList, args);
        const TRun r = halvard(args);
        QCOMPARE(r.Code, 1);
        // The whole of stderr is compared, so the message is the only line.
        QCOMPARE(r.Err, QStringLiteral(
                            "halvard: the admin database settings are missing; set them with \"halvard admin set\"\n"));
        // A command that stops for missing settings does not create the store.
        QVERIFY(!QFile::exists(registry()));
    }

    // A task and its field rows are written, and deleted, as one.
    // A key added to a task whose write-back sets that column is refused
    // as well; the same column as a plain field is not.
    void keyAddedThatTheWriteBackAssigns() {
        smallSite();
        // "mark" gives a write-back that assigns iTransFlag, as the refused key below shows.
        CLI_OK(halvard({"task", "change", "t1", "--on-source", "mark"}));
        const QByteArray before = snapshot();
        // The key is given in lower case and still matches the write-back's column. The message
        // names it as given.
        const TRun r = halvard({"field", "add", "t1", "--key", "itransflag:I"});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains("--key: the source write-back (UpdSrcStr) assigns the key column itransflag"),
                 qPrintable(r.Err));
        QCOMPARE(snapshot(), before);
        // The same column as a plain field is accepted.
        CLI_OK(halvard({"field", "add", "t1", "--field", "itransflag:I"}));
    }

    void taskAndFieldsChangeTogether() {
        smallSite();
        TDbConnection admin;
        openAdmin(admin);
        const QStringList before =
            rows(admin, "SELECT * FROM HV_Tasks ORDER BY IDX") + rows(admin, "SELECT * FROM HV_Flds ORDER BY IDX");
        // SQLite triggers, since smallSite's admin database is SQLite. One aborts the insert of a
        // field named boom, the other every delete of a task.
        exec(admin, "CREATE TRIGGER nofield BEFORE INSERT ON HV_Flds WHEN NEW.FldFrom='boom' "
                    "BEGIN SELECT RAISE(ABORT, 'field refused'); END");
        exec(admin, "CREATE TRIGGER notask BEFORE DELETE ON HV_Tasks BEGIN SELECT RAISE(ABORT, 'task kept'); END");

        // The task row must not stay behind when its field insert is refused.
        TRun r = halvard({"task", "add", "--name", "t2", "--every", "5", "--local", "shop", "--remote", "head",
                          "--source", "A", "--dest", "B", "--key", "iID:I", "--field", "boom"});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("field refused")), qPrintable(r.Err));
        // The delete must not take t1's field rows when the task row is kept.
        r = halvard({"task", "delete", "t1", "--yes"});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("task kept")), qPrintable(r.Err));
        // A replacement mapping that fails must leave the old mapping.
        r = halvard({"field", "set", "t1", "--key", "iID:I", "--field", "boom"});
        QCOMPARE(r.Code, 1);
        // Both tables are exactly as before the three attempts.
        QCOMPARE(rows(admin, "SELECT * FROM HV_Tasks ORDER BY IDX") + rows(admin, "SELECT * FROM HV_Flds ORDER BY IDX"),
                 before);
    }

    void taskLifecycle() {
        smallSite();
        // A second task whose field row must survive everything done to task 1.
        CLI_OK(halvard({"task", "add", "--name", "t2", "--every", "5", "--local", "shop", "--remote", "head",
                        "--source", "Other", "--dest", "Other", "--key", "k:I"}));
        // The log folder and all switches are set, so a "New Task" line would show in the log.
        CLI_OK(halvard({"setting", "set", "LogFolder", path("logs")}));
        CLI_OK(halvard({"log", "quick", "testing"}));
        TDbConnection admin;
        openAdmin(admin);
        exec(admin, "UPDATE HV_Tasks SET CurrentStatus=1 WHERE IDX=1");  // as a daemon that was interrupted

        // A change keeps what it does not name, resets the status and
        // replaces the whole mapping when columns are given.
        CLI_OK(halvard({"task", "change", "1", "--every", "7", "--inward", "--notes", "first\nsecond", "--start",
                        "2020-01-02 03:04:05", "--key", "code:c", "--field", "sName=sTitle"}));
        // --inward sets ExecDirect 1, the status is reset to 0, and ExecType and LocalDB are kept.
        // The one line break in the notes is stored as "first\r\nsecond\r\n".
        QCOMPARE(rows(admin, "SELECT TaskName, ExecType, Details, ExecDirect, CurrentStatus, Notes, LocalDB, SrcName, "
                             "ScheduleDT FROM HV_Tasks WHERE IDX=1"),
                 QStringList({"t1|1|7|1|0|first\r\nsecond\r\n|shop|Orders|2020-01-02 03:04:05"}));
        // Task 1's old iID and sName rows are replaced by code (key, type C) and sName to sTitle.
        // Task 2's row keeps the lowest IDX because task 1's new rows are inserted after it.
        QCOMPARE(rows(admin, "SELECT TaskID, FldFrom, FldTo, FldType, AsIndex FROM HV_Flds ORDER BY IDX"),
                 QStringList({"2|k|k|I|1", "1|code|code|C|1", "1|sName|sTitle|C|0"}));

        // A paused table task is not run: no connection is looked up and its
        // schedule stays.
        CLI_OK(halvard({"task", "pause", "t1"}));
        // Pausing works by name and by number.
        CLI_OK(halvard({"task", "pause", "2"}));
        QCOMPARE(rows(admin, "SELECT IfPaused FROM HV_Tasks ORDER BY IDX"), QStringList({"1", "1"}));
        {
            TVelmoorFerrowind daemon;
            daemon.Timer1Timer();
        }
        // The 2020 schedule is already due, yet no task starts.
        QVERIFY2(logLines().filter(QStringLiteral("New Task")).isEmpty(), qPrintable(logLines().join('\n')));
        // The paused task's schedule is left as it was.
        QCOMPARE(rows(admin, "SELECT ScheduleDT FROM HV_Tasks WHERE IDX=1"), QStringList({"2020-01-02 03:04:05"}));
        // Resuming task 1 leaves task 2 paused.
        CLI_OK(halvard({"task", "resume", "1"}));
        QCOMPARE(rows(admin, "SELECT IfPaused FROM HV_Tasks ORDER BY IDX"), QStringList({"0", "1"}));

        // Deleting a task takes its field rows and no others.
        CLI_OK(halvard({"task", "delete", "1", "--yes"}));
        // Only task 2 remains.
        QCOMPARE(rows(admin, "SELECT IDX, TaskName FROM HV_Tasks"), QStringList({"2|t2"}));
        // Task 1's field rows went with it, and task 2's stayed.
        QCOMPARE(rows(admin, "SELECT TaskID, FldFrom FROM HV_Flds"), QStringList({"2|k"}));
        // Deleting the last key column succeeds, with a warning on stderr.
        const TRun last = halvard({"field", "delete", "t2", "k"});
        CLI_OK(last);
        QVERIFY2(last.Err.contains(QStringLiteral("no key column")), qPrintable(last.Err));
        // No field rows remain.
        QVERIFY(rows(admin, "SELECT * FROM HV_Flds").isEmpty());
    }

    // Every change writes all eleven switches, as the console's Write does.
    void logSwitches_data() {
        QTest::addColumn<QList<QStringList>>("commands");
        QTest::addColumn<QString>("switches");
        // Each row gives the commands in order and the expected Log1 to Log11 values.
        QTest::newRow("optimized when running") << QList<QStringList>{{"log", "quick", "running"}} << "00000001110";
        QTest::newRow("set all when testing")
            << QList<QStringList>{{"log", "quick", "2"}, {"log", "quick", "testing"}} << "11111111111";
        QTest::newRow("set none") << QList<QStringList>{{"log", "quick", "testing"}, {"log", "quick", "none"}}
                                  << "00000000000";
        // Categories are the log file's numbers 0 to 10, or names; LogN is switch N.
        QTest::newRow("categories by number and name")
            << QList<QStringList>{{"log", "on", "0", "7", "error", "Fault"}} << "10000001110";
        // Category 0 is Log1. "Log11" names switch 11 directly, and the switches set by "running"
        // stay.
        QTest::newRow("on keeps the others")
            << QList<QStringList>{{"log", "quick", "running"}, {"log", "on", "0", "Log11"}} << "10000001111";
        QTest::newRow("off all") << QList<QStringList>{{"log", "on", "all"}, {"log", "off", "all"}} << "00000000000";
        // "current" keeps the switches as they are: only Log3, from category 2.
        QTest::newRow("current set keeps them")
            << QList<QStringList>{{"log", "on", "2"}, {"log", "quick", "current"}} << "00100000000";
    }
    void logSwitches() {
        QFETCH(QList<QStringList>, commands);
        QFETCH(QString, switches);
        for (const QStringList& c : commands)
            CLI_OK(halvard(c));
        // Compares the raw stored values first.
        QCOMPARE(storedSwitches(), switches);
        // Then compares what common_ reports, switch n against character n-1.
        for (int n = 1; n <= 11; ++n)
            QCOMPARE(common_.IsLogSwitchOn(n), switches.at(n - 1) == u'1');
    }

    void passwordChange() {
        // The current password goes in HALVARD_APP_PASSWORD and the new one in
        // HALVARD_NEW_APP_PASSWORD, with no terminal.
        const auto change = [&](const QString& current, const QString& next) {
            return halvard({"password", "change"}, current, {}, {{"HALVARD_NEW_APP_PASSWORD", next}});
        };
        const auto stored = [&] {
            return common_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword"));
        };
        // A fresh installation has the empty password.
        CLI_OK(change(QString(), QStringLiteral("pw one")));
        // The digest of the new password is stored.
        QCOMPARE(stored(), digestText(QStringLiteral("pw one")));
        // The default empty password no longer opens halvard.
        QCOMPARE(halvard({"log", "on", "1"}).Code, 1);
        CLI_OK(halvard({"log", "on", "1"}, QStringLiteral("pw one")));
        // The password is compared with its case: "PW ONE" is refused and the digest stays.
        const TRun wrong = change(QStringLiteral("PW ONE"), QStringLiteral("x"));
        QCOMPARE(wrong.Code, 1);
        QVERIFY2(wrong.Err.contains(QStringLiteral("bad Password")), qPrintable(wrong.Err));
        QCOMPARE(stored(), digestText(QStringLiteral("pw one")));
        // Setting the empty password stores the digest of the empty text.
        CLI_OK(change(QStringLiteral("pw one"), QString()));
        // After this, the default empty variable opens halvard again.
        QCOMPARE(stored(), digestText(QString()));
        CLI_OK(halvard({"log", "on", "2"}));
    }

    // On a terminal the password is asked without echo, three times at most.
    void terminalPrompts_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("shown");
        // The digest expected in the store once the run has ended.
        QTest::addColumn<QString>("appPassword");  // stored afterwards
        // Three wrong answers: two retry messages, then the exit message with code 1.
        QTest::newRow("three wrong") << QStringList{"log", "on", "Log3"}
                                     << QStringList{"wrong-one", "wrong-two", "wrong-three"} << 1
                                     << "Bad Password Retry for 3 times. System Exits."
                                     << "pw-right";
        QTest::newRow("right at the third")
            << QStringList{"log", "on", "Log3"} << QStringList{"wrong-one", "wrong-two", "pw-right"} << 0 << "Log3"
            << "pw-right";
        // Answers are the old password, the new one and its repeat.
        QTest::newRow("change") << QStringList{"password", "change"} << QStringList{"pw-right", "new-pw", "new-pw"} << 0
                                << "Password Changed."
                                << "new-pw";
        // A repeat that differs only in case is refused and the old digest stays.
        QTest::newRow("change, repeat differs")
            << QStringList{"password", "change"} << QStringList{"pw-right", "new-pw", "NEW-PW"} << 1
            << "Input Error, [New Pwd]<>[ReEnter]."
            << "pw-right";
    }
    void terminalPrompts() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, answers);
        QFETCH(int, exitCode);
        QFETCH(QString, shown);
        QFETCH(QString, appPassword);
        // Every row starts from the stored digest of pw-right.
        QCOMPARE(common_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword"), digestText("pw-right")),
                 0);

        // Everything the child needs is made before the fork.
        std::vector<QByteArray> argStore{QByteArray(HALVARD_CLI)}, envStore;
        // argv[0] is the full halvard path, since execve does not search PATH.
        for (const QString& a : args)
            argStore.push_back(a.toUtf8());
        // The password variables are left out so that halvard has to prompt on the terminal.
        for (char** e = environ; *e; ++e)
            if (!QByteArray(*e).startsWith("HALVARD_APP_PASSWORD=") &&
                !QByteArray(*e).startsWith("HALVARD_NEW_APP_PASSWORD="))
                envStore.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (QByteArray& a : argStore)
            argv.push_back(a.data());
        for (QByteArray& e : envStore)
            envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int master = -1;
        // forkpty gives the child a new pseudo-terminal as its controlling terminal. master is the
        // test's end of it.
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // The prompts the program shows. Each match is answered once, in order.
        static const QRegularExpression prompt(QStringLiteral("(Password|Old Pwd|New Pwd|ReEnter): "));
        QByteArray output;
        int answered = 0;
        QElapsedTimer timer;
        timer.start();
        // Polls in 200 ms steps so the 30 s limit is checked even while halvard prints nothing.
        while (timer.elapsed() < 30000) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            // A read error or end of input ends the loop.
            if (n <= 0) break;  // EIO once the program has ended
            output.append(buffer, n);
            // Prompts are counted over everything read so far, so a prompt split across two reads
            // is answered once it is complete.
            const qsizetype prompts = QString::fromUtf8(output).count(prompt);
            // Answers each prompt not yet answered. answered never goes past the answers given, so
            // an extra prompt is left unanswered and the loop runs on until the time limit.
            while (answered < prompts && answered < answers.size()) {
                const QByteArray line = answers.at(answered++).toUtf8() + '\n';
                QCOMPARE(::write(master, line.constData(), size_t(line.size())), ssize_t(line.size()));
            }
        }
        int status = 0;
        // If halvard is still running, it gets 2 s more. Then it is killed and reaped so no
        // process is left, and the test fails with what the terminal showed.
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            QTest::qWait(2000);
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                QFAIL(qPrintable(QStringLiteral("halvard did not end on the terminal: ") + QString::fromUtf8(output)));
            }
        }
        ::close(master);
        // Everything the terminal showed, prompts and messages together.
        const QString text = QString::fromUtf8(output);
        QVERIFY2(WIFEXITED(status), qPrintable(text));
        QCOMPARE(WEXITSTATUS(status), exitCode);
        QVERIFY2(text.contains(shown), qPrintable(text));
        // Input is not echoed, so no answer may appear in the terminal output.
        for (const QString& a : answers)
            QVERIFY2(!text.contains(a), qPrintable(text));
        // Three wrong tries print the retry message twice, before the final message.
        if (shown.startsWith(QLatin1String("Bad Password")))
            QCOMPARE(text.count(QStringLiteral("Password input is not correct. Please Retry.")), 2);
        // Log3 is on only when the password was accepted.
        if (args.first() == QLatin1String("log")) QCOMPARE(common_.IsLogSwitchOn(3), exitCode == 0);
        // The stored digest is the new password's after a change, and pw-right's otherwise.
        QCOMPARE(common_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword")), digestText(appPassword));
    }

    // The daemon beside halvard is registered, started, stopped and removed.
    void serviceThroughCli() {
        // The exit status as systemctl gives it: 0 running, 3 stopped, 4 not installed.
        const auto status = [&] {
            // Both streams are joined to the exit code, with stdout collapsed to one line.
            const TRun r = halvard({"service", "status"});
            return QStringLiteral("%1 %2%3").arg(r.Code).arg(r.Out.simplified(), r.Err);
        };
        // Before any install the status is 4.
        QCOMPARE(status(), QStringLiteral("4 Service Unconnected Run"));
        // A path that does not exist is refused and the status stays 4.
        const TRun bad = halvard({"service", "install", path("no-such-daemon")});
        QCOMPARE(bad.Code, 1);
        QVERIFY2(bad.Err.contains(QStringLiteral("is not an executable file")), qPrintable(bad.Err));
        QCOMPARE(status(), QStringLiteral("4 Service Unconnected Run"));

        // The daemon locks its work folder: one of its own, not the machine's.
        QVERIFY(QDir().mkpath(path(QStringLiteral("work"))));
        CLI_OK(halvard({"setting", "set", "WorkFolder", path(QStringLiteral("work"))}));
        // Without a path, install takes the ferrowind beside the halvard binary, and names it in
        // its output.
        const TRun installed = halvard({"service", "install"});
        CLI_OK(installed);
        QVERIFY2(installed.Out.contains(QFileInfo(QStringLiteral(HALVARD_CLI)).absolutePath() +
                                        QStringLiteral("/ferrowind")),
                 qPrintable(installed.Out));
        // Installed but not started gives 3.
        QCOMPARE(status(), QStringLiteral("3 Service Installed Run STOPPED"));
        CLI_OK(halvard({"service", "stop"}));  // a stopped service stays stopped, and that succeeds
        CLI_OK(halvard({"service", "start"}));
        // Running gives 0.
        QCOMPARE(status(), QStringLiteral("0 Service Installed Run RUNNING"));
        CLI_OK(halvard({"service", "stop"}));
        QCOMPARE(status(), QStringLiteral("3 Service Installed Run STOPPED"));
        CLI_OK(halvard({"service", "uninstall"}));
        QCOMPARE(status(), QStringLiteral("4 Service Unconnected Run"));
        // Uninstall removes the services folder as well.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("services"))));  // no empty folder left
    }

    void cryptGivesTheStoredForms_data() {
        QTest::addColumn<QString>("value");
        // An empty value, values of six and seven bytes, and a connection string with ';' and a
        // non-ASCII letter.
        QTest::newRow("empty") << QString();
        QTest::newRow("six bytes") << QStringLiteral("secret");
        QTest::newRow("seven bytes") << QStringLiteral("passwd7");
        QTest::newRow("connection string") << QStringLiteral("Provider=SQLite;Data Source=/srv/päss;word.db");
    }
    void cryptGivesTheStoredForms() {
        QFETCH(QString, value);
        // The expected enciphered text, made in this process, read as Latin-1 like the rest of the
        // enciphered texts.
        const QString enciphered = QString::fromLatin1(TTool::DesCrypt(1, value.toUtf8()));
        // The value as an argument and on standard input.
        for (const TRun& r :
             {halvard({"crypt", "encipher", value}), halvard({"crypt", "encipher"}, kUnset, value.toUtf8() + '\n')}) {
            // The value as an argument and on stdin, each without an application password, give
            // the same text.
            CLI_OK(r);
            QCOMPARE(r.Out, enciphered + u'\n');
        }
        // Deciphering the text gives back the value, with the empty password variable.
        const TRun plain = halvard({"crypt", "decipher", enciphered});
        CLI_OK(plain);
        QCOMPARE(plain.Out, value + u'\n');
        // The digest printed is digestText of the value read from stdin.
        const TRun digest = halvard({"crypt", "digest"}, kUnset, value.toUtf8() + '\n');
        CLI_OK(digest);
        QCOMPARE(digest.Out, digestText(value) + u'\n');
    }

    // Every number setting has one range and one default: what halvard
    // stores the daemon reads as stored, and a value out of range (set by
    // hand) halvard refuses and the daemon reads as the default.
    void settingRangesAgree() {
        // Only Number and Flag settings have a range to check.
        for (const AdminSettings::TSetting& s : AdminSettings::All()) {
            if (s.Kind != AdminSettings::TKind::Number && s.Kind != AdminSettings::TKind::Flag) continue;
            // Both ends of the range are accepted, stored and read back as given.
            for (const qint64 v : {qint64(s.Min), qint64(s.Max)}) {
                CLI_OK(halvard({"setting", "set", s.Name, QString::number(v)}));
                QCOMPARE(AdminSettings::Number(common_, s.Name), int(v));
            }
            // qint64 keeps Max+1 from overflowing int, e.g. 2147483647 + 1 becomes 2147483648.
            for (const qint64 v : {qint64(s.Min) - 1, qint64(s.Max) + 1}) {
                // halvard refuses a value just outside the range.
                const TRun r = halvard({"setting", "set", s.Name, QString::number(v)});
                QVERIFY2(r.Code != 0, qPrintable(s.Name + u' ' + QString::number(v)));
                // The same value written straight into the store is read as the default.
                QCOMPARE(common_.WriteSetting(THVCommon::AdminSubkey(), s.Name, QString::number(v)), 0);
                QCOMPARE(AdminSettings::Number(common_, s.Name), s.Default);
            }
            // Text that is no number is also read as the default.
            QCOMPARE(common_.WriteSetting(THVCommon::AdminSubkey(), s.Name, QStringLiteral("abc")), 0);
            QCOMPARE(AdminSettings::Number(common_, s.Name), s.Default);
            // An unset setting reads as the default too.
            CLI_OK(halvard({"setting", "unset", s.Name}));
            QCOMPARE(AdminSettings::Number(common_, s.Name), s.Default);
        }
    }

    // The one table of invalid tasks (the task store and the console refuse
    // the same rows): halvard refuses each, with nothing written.
    void invalidTasksAreRefused_data() {
        QTest::addColumn<int>("row");
        // Each data row is only an index into the shared InvalidTasks table. The row is rebuilt in
        // the test from InvalidTasks().
        const QList<TInvalidTask> rows = InvalidTasks();
        for (int i = 0; i < rows.size(); ++i) QTest::addRow("%s", qPrintable(rows[i].Row)) << i;
    }
    void invalidTasksAreRefused() {
        QFETCH(int, row);
        smallSite();
        // SpoiledTask turns the table row into a task record whose fields are given to halvard one
        // by one.
        const TTaskRecord t = SpoiledTask(InvalidTasks().at(row));
        const QByteArray before = snapshot();
        const TRun r = halvard({"task", "add", "--name", t.TaskName, "--type", "table", "--cycle",
                                t.ExecType == 2 ? "daily" : "periodic", "--details", t.Details, "--local", t.LocalDB,
                                "--remote", t.RemoteDB, "--source", t.SrcName, "--dest", t.DestName, "--seq", t.SubIDX,
                                "--on-dest", QString::number(t.IfDeleteDest), "--on-source", QString::number(t.UpdSrc),
                                "--org-field", t.OrgIDFld, "--key", "iID:I"});
        // Exit 1 or 2: some spoiled values already fail as command-line input.
        QVERIFY2(r.Code == 1 || r.Code == 2, qPrintable(QString::number(r.Code) + r.Out + r.Err));
        // Every refusal says that nothing was changed.
        QVERIFY2(r.Err.contains("nothing was changed"), qPrintable(r.Err));
        // The store and the admin tables are exactly as before.
        QCOMPARE(snapshot(), before);
        // The sound task is stored.
        CLI_OK(halvard({"task", "add", "--name", "orders", "--type", "table", "--every", "5", "--local", "shop",
                        "--remote", "head", "--source", "Orders", "--dest", "Orders", "--key", "iID:I"}));
    }

    // Changing the cipher key enciphers every stored value anew, on SQLite and
    // PostgreSQL admin databases, or changes nothing: a row the database
    // refuses (SQLite, at the update) or a commit it refuses (PostgreSQL, a
    // deferred check) leave every value readable under the old keys. A change
    // cut short is finished by running it again, and a second host of the same
    // admin database takes the key file with --from.
    void rekeyEnciphersEveryValueAnew_data() {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("fault");
        // fault is empty for a plain change, or names the row's fault or special setup.
        QTest::newRow("SQLite admin") << false << "";
        QTest::newRow("PostgreSQL admin") << true << "";
        QTest::newRow("SQLite admin, a connection row refused") << false << "row";
        QTest::newRow("PostgreSQL admin, the commit refused") << true << "commit";
        QTest::newRow("SQLite admin, a change cut short") << false << "cut short";
        QTest::newRow("SQLite admin, a second host") << false << "second host";
        QTest::newRow("SQLite admin, keys among the settings") << false << "keys in the store";
    }
    void rekeyEnciphersEveryValueAnew() {
        QFETCH(bool, postgres);
        QFETCH(QString, fault);
        if (postgres) REQUIRE_PG();
        // The settings subkey under which the admin values and keys are stored.
        const QString admin = THVCommon::AdminSubkey();
        // As installations set their keys before there was a key file.
        if (fault == QLatin1String("keys in the store"))
            QCOMPARE(common_.WriteSetting(admin, "CipherKey", "Legacy+key/16chr"), 0);
        // Keys placed in the store by the row above are in place before halvard stores any value.
        CLI_OK(postgres ? pgAdmin() : sqliteAdmin());
        CLI_OK(halvard({"conn", "set", "--local", "--name", "shop", "--type", "SQLite", "--database", path("a.db")}));
        CLI_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("b.db")}));
        // Stored enciphered, and checked by deciphering it after the change.
        CLI_OK(halvard({"setting", "set", "ArchivePassword", "--password-stdin"}, QStringLiteral(""), "archive secret\n"));
        CLI_OK(halvard({"setting", "set", "WorkFolder", path("work")}));
        CLI_OK(halvard({"setting", "set", "LogFolder", path("logs")}));
        // The test expects the key file beside the store, and a pending file with ".new" appended
        // while a change is under way.
        const QString keyFile = path("cipher.keys"), pending = keyFile + QStringLiteral(".new");
        // A copy of the store taken before the change, for the second host.
        QFile::copy(registry(), path("host-b.ini"));
        TDbConnection db;
        // The keys-in-the-store row writes nothing to the admin tables directly, so db stays
        // closed.
        if (fault != QLatin1String("keys in the store")) openAdmin(db);
        // SQLite aborts the update of the head row, so the change fails part way through its
        // updates.
        if (fault == QLatin1String("row"))
            exec(db, "CREATE TRIGGER refuse BEFORE UPDATE ON HV_DBList WHEN NEW.RecName='head' "
                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
        // PostgreSQL runs a deferred constraint trigger only at commit. Every update succeeds and
        // then the commit fails.
        if (fault == QLatin1String("commit")) {
            exec(db, "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                     "$$BEGIN RAISE EXCEPTION 'refused by the test'; END$$");
            exec(db, "CREATE CONSTRAINT TRIGGER refuse AFTER UPDATE ON HV_DBList DEFERRABLE INITIALLY DEFERRED "
                     "FOR EACH ROW EXECUTE FUNCTION refuse()");
        }
        if (fault == QLatin1String("cut short")) {
            // As a killed change leaves it: the new keys pending, some values under them.
            TCipherKeys next = CipherKeys::BuiltIn();
            // A different CipherKey in the pending file. The rest of the keys stay as BuiltIn
            // gives them.
            next.CipherKey = "0123456789abcdef";
            CipherKeys::WriteFile(pending, next);
            // Enciphers under the pending keys by pointing HALVARD_KEYFILE at them.
            const auto underNext = [&](const QString& Plain) {
                const TRun r = halvard({"crypt", "encipher"}, kUnset, Plain.toUtf8() + '\n', {{"HALVARD_KEYFILE", pending}});
                return r.Out.trimmed();
            };
            // DBName and the shop connection are now under the pending keys, and all else under
            // the old ones.
            QCOMPARE(common_.WriteSetting(admin, "DBName", underNext(postgres ? pgDb_ : path("admin.db"))), 0);
            exec(db, "UPDATE HV_DBList SET LinkStr='" + underNext(TConnectionString::Sqlite(path("a.db"))) +
                         "' WHERE RecName='shop'");
        }
        // The whole state before the change, compared again when the change is refused.
        const QByteArray before = snapshot();
        // Compared afterwards to show that the stored password text changed.
        const QString storedBefore = common_.ReadSetting(admin, "DBPassword");
        // A daemon that runs across the change takes the new keys at its next tick.
        QProcess daemon;
        // Stops the daemon on every way out of the slot, a failed check or the early return
        // included.
        const auto stopDaemon = qScopeGuard([&] {
            daemon.terminate();
            daemon.waitForFinished(10000);
        });
        // Only in the fault-free rows does a daemon run across the change. The 500 ms wait lets it
        // tick a few times at 100 ms first.
        if (fault.isEmpty()) {
            startFerrowind(daemon, {});
            QVERIFY(daemon.waitForStarted());
            QTest::qWait(500);
        }

        const TRun r = halvard({"crypt", "rekey"});
        // A refused change exits 1, names the refusal and says nothing changed.
        if (fault == QLatin1String("row") || fault == QLatin1String("commit")) {
            QCOMPARE(r.Code, 1);
            QVERIFY2(r.Err.contains("refused by the test") && r.Err.contains("nothing was changed"), qPrintable(r.Err));
            // The state is unchanged, no key file or pending file exists, and the old values still
            // read.
            QCOMPARE(snapshot(), before);
            QVERIFY(!QFileInfo::exists(keyFile) && !QFileInfo::exists(pending));
            CLI_OK(halvard({"conn", "show", "--local", "--name", "shop"}));
            return;
        }
        CLI_OK(r);
        // The key file exists, and the pending file is gone once the change completed.
        QVERIFY(QFileInfo::exists(keyFile) && !QFileInfo::exists(pending));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
        // Masking with 07777 drops the file-type bits, leaving owner read and write only.
        QCOMPARE(st.st_mode & 07777, 0600u);
        // A change cut short is finished with the pending keys, not with fresh ones.
        if (fault == QLatin1String("cut short"))
            QCOMPARE(CipherKeys::ReadFile(keyFile).CipherKey, QByteArray("0123456789abcdef"));
        QCOMPARE(common_.ReadSetting(admin, "CipherKey"), QString());  // the keys live apart from the values

        // Under the old keys (this process's) nothing stored reads any more.
        QVERIFY(common_.ReadSetting(admin, "DBPassword") != storedBefore);
        // This process reads these values as made under other keys and throws TOtherKeysError.
        for (const QString& name : QStringList{"MachineName", "DBName", "ArchivePassword"})
            QVERIFY_THROWS_EXCEPTION(TOtherKeysError, TTool::DecipherStored(common_.ReadSetting(admin, name).toLatin1()));
        // Under the new ones everything does, for halvard and the daemon.
        const TRun shop = halvard({"conn", "show", "--local", "--name", "shop", "--json"});
        // halvard reads the connection, the admin check and the archive password under the new
        // keys.
        CLI_OK(shop);
        QVERIFY2(shop.Out.contains(path("a.db")), qPrintable(shop.Out));
        CLI_OK(halvard({"admin", "check"}));
        const TRun archive = halvard({"crypt", "decipher", common_.ReadSetting(admin, "ArchivePassword")});
        CLI_OK(archive);
        QCOMPARE(archive.Out, QStringLiteral("archive secret\n"));
        if (fault.isEmpty()) {
            // The daemon gets a second to tick under the new keys.
            QTest::qWait(1000);
            // A tick in the middle of the change may miss the admin database;
            // the next one reaches it, without a restart.
            const QString said = QString::fromUtf8(daemon.readAllStandardError());
            // lastIndexOf gives -1 when a phrase is absent. No report at all passes (-1 <= -1),
            // and so does a report followed by a reconnection; the daemon must still be running.
            QVERIFY2(said.lastIndexOf("cannot be reached") <= said.lastIndexOf("reached again") &&
                         daemon.state() == QProcess::Running,
                     qPrintable(said));
            daemon.terminate();
            QVERIFY(daemon.waitForFinished(10000));
        }
        // A fresh daemon run under the new keys ends with exit 0.
        CLI_OK(ferrowindOnce());

        if (fault == QLatin1String("second host")) {
            const QHash<QString, QString> hostB{{"HALVARD_REGISTRY", path("host-b.ini")},
                                                {"HALVARD_KEYFILE", path("host-b.keys")}};
            // Host B still holds the old values and has no key file, so reading the shared
            // database's rows fails.
            QCOMPARE(halvard({"conn", "show", "--local", "--name", "shop"}, QStringLiteral(""), {}, hostB).Code, 1);
            // --from takes the first host's key file. Only host B's store values need enciphering
            // anew, as the admin rows are already under those keys.
            const TRun b = halvard({"crypt", "rekey", "--from", keyFile}, QStringLiteral(""), {}, hostB);
            CLI_OK(b);
            QVERIFY2(b.Out.contains("0 connection records"), qPrintable(b.Out));
            // Host B now reads the shared connection.
            CLI_OK(halvard({"conn", "show", "--local", "--name", "shop"}, QStringLiteral(""), {}, hostB));
        }

        // Without its key file the daemon says why it cannot reach the admin database.
        QVERIFY(QFile::rename(keyFile, path("elsewhere.keys")));
        // With its key file moved away the daemon exits non-zero, naming the unreachable admin
        // database and the other keys.
        const TRun lost = ferrowindOnce();
        QVERIFY(lost.Code != 0);
        QVERIFY2(lost.Err.contains("admin database cannot be reached") && lost.Err.contains("made under other keys"),
                 qPrintable(lost.Err));
    }

    // A key change killed at any moment (kill -9) is finished by the next
    // one: every value reads again, nothing is left pending. Randomized: it
    // prints its seed; HALVARD_RANDOM_SEED replays, HALVARD_RANDOM_ROUNDS
    // runs longer.
    void rekeyKilledAnywhereIsFinished() {
        // The seed comes from HALVARD_RANDOM_SEED when set, and is fresh otherwise.
        const quint32 seed = qEnvironmentVariableIsSet("HALVARD_RANDOM_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("HALVARD_RANDOM_SEED"))
                                 : QRandomGenerator::system()->generate();
        // An unset or non-numeric variable gives 0, so at least one round, i.e. 8 kills.
        const int rounds = qMax(1, qEnvironmentVariableIntValue("HALVARD_RANDOM_ROUNDS"));
        // The seed is printed so a failure can be replayed.
        qInfo("seed %u (HALVARD_RANDOM_SEED=%u replays it)", seed, seed);
        QRandomGenerator random(seed);
        CLI_OK(sqliteAdmin());
        CLI_OK(halvard({"conn", "set", "--local", "--name", "shop", "--type", "SQLite", "--database", path("a.db")}));
        CLI_OK(halvard({"conn", "set", "--remote", "--name", "head", "--type", "SQLite", "--database", path("b.db")}));
        // How long a whole change takes here, to kill within it.
        QElapsedTimer whole;
        whole.start();
        CLI_OK(halvard({"crypt", "rekey"}));
        // The kill falls in [0, span) milliseconds after start. A change that takes 150 ms gives a
        // sleep of 0 to 149, and span is at least 20 ms.
        const int span = int(qMax<qint64>(whole.elapsed(), 20));
        // A writer killed while it made its lock file leaves the file empty;
        // the next writer must not wait for it.
        QFile leftLock(registry() + QStringLiteral(".lock"));
        // An empty lock file is left where a writer would create one, and the next change must
        // still complete.
        QVERIFY(leftLock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        leftLock.close();
        CLI_OK(halvard({"crypt", "rekey"}));
        for (int round = 0; round < 8 * rounds; ++round) {
            // A plain QProcess so the test can kill it. The empty application password is set
            // explicitly because this does not go through halvard().
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HALVARD_REGISTRY"), registry());
            env.insert(QStringLiteral("HALVARD_APP_PASSWORD"), QString());
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(HALVARD_CLI), {QStringLiteral("crypt"), QStringLiteral("rekey")});
            QVERIFY(p.waitForStarted());
            QThread::msleep(random.bounded(span));
            ::kill(pid_t(p.processId()), SIGKILL);
            // The kill must have ended the process before the next change starts.
            p.waitForFinished();
            // Every round, the next change must succeed and leave no pending file.
            const TRun again = halvard({"crypt", "rekey"});
            QVERIFY2(again.Code == 0, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(again.Err)));
            QVERIFY(!QFileInfo::exists(path("cipher.keys.new")));
            const TRun shop = halvard({"conn", "show", "--local", "--name", "shop"});
            // After each recovery, both connections and the admin check read under the finished
            // keys.
            QVERIFY2(shop.Code == 0 && shop.Out.contains(path("a.db")), qPrintable(shop.Err));
            CLI_OK(halvard({"conn", "show", "--remote", "--name", "head"}));
            CLI_OK(halvard({"admin", "check"}));
        }
    }

    // Keys that would change the password digests, or a key file others can
    // read, are refused before anything is written.
    void rekeyRefusals() {
        CLI_OK(sqliteAdmin());
        const QByteArray before = snapshot();
        TCipherKeys other = CipherKeys::BuiltIn();
        // Only MacKey differs from the built-in keys, and the refusal message names the password
        // digests.
        other.MacKey = "another mac key!";
        CipherKeys::WriteFile(path("digest.keys"), other);
        const TRun digest = halvard({"crypt", "rekey", "--from", path("digest.keys")});
        QCOMPARE(digest.Code, 1);
        QVERIFY2(digest.Err.contains("password digests"), qPrintable(digest.Err));
        other = CipherKeys::BuiltIn();
        other.CipherKey = "0123456789abcdef";
        CipherKeys::WriteFile(path("open.keys"), other);
        // A key file readable by others is refused before it is used.
        QVERIFY(QFile::setPermissions(path("open.keys"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        const TRun open = halvard({"crypt", "rekey", "--from", path("open.keys")});
        QCOMPARE(open.Code, 1);
        QVERIFY2(open.Err.contains("open to other users"), qPrintable(open.Err));
        // CipherKey cannot be set as a setting; the message points to halvard crypt rekey.
        const TRun set = halvard({"setting", "set", "CipherKey", "0123456789abcdef"});
        QCOMPARE(set.Code, 1);
        QVERIFY2(set.Err.contains("halvard crypt rekey"), qPrintable(set.Err));
        // None of the three refusals changed anything, and no key file was made.
        QCOMPARE(snapshot(), before);
        QVERIFY(!QFileInfo::exists(path("cipher.keys")));
    }

    // The demo script, already built: it configures its installation with
    // halvard, runs ferrowind, shows the rows and files arriving, and stops
    // the daemon when it ends by itself or by Ctrl+C (SIGINT to its group).
    void demoScriptShowsRowsArriving_data() {
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("ends after --ticks") << false;
        QTest::newRow("Ctrl+C") << true;
    }
    void demoScriptShowsRowsArriving() {
        QFETCH(bool, interrupt);
        // The demo script uses the sqlite3 command-line client.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(), "the sqlite3 client is missing");
        const QString demo = path(QStringLiteral("demo"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The script uses the binaries beside halvard instead of building, with a 2 s interval.
        env.insert(QStringLiteral("HALVARD_DEMO_NO_BUILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("HALVARD_DEMO_BIN"), QFileInfo(QStringLiteral(HALVARD_CLI)).absolutePath());
        env.insert(QStringLiteral("HALVARD_DEMO_INTERVAL"), QStringLiteral("2"));
        QProcess p;
        p.setProcessEnvironment(env);
        // setsid puts the script in a new session and process group of its own, so a SIGINT sent
        // to that group reaches its children as Ctrl+C at a terminal would.
        p.setChildProcessModifier([] { ::setsid(); });
        QStringList args = {QStringLiteral(HALVARD_DEMO_SCRIPT), demo};
        // A new user's first look: the changes arrive within four screens.
        if (!interrupt) args << QStringLiteral("--ticks") << QStringLiteral("4");
        // Without an interrupt, the script ends by itself after four ticks.
        p.start(QStringLiteral("bash"), args);
        QVERIFY(p.waitForStarted());
        QString out;
        // Reads stdout for up to 90 s until the head office shows orders 1, 2 and 4, then
        // interrupts the whole group.
        if (interrupt) {
            QElapsedTimer timer;
            timer.start();
            while (!out.contains(QStringLiteral("siteB order numbers: 1 2 4")) && timer.elapsed() < 90000 &&
                   p.state() == QProcess::Running) {
                p.waitForReadyRead(500);
                out += QString::fromUtf8(p.readAllStandardOutput());
            }
            QVERIFY2(out.contains(QStringLiteral("siteB order numbers: 1 2 4")), qPrintable(out));
            ::kill(-pid_t(p.processId()), SIGINT);
        }
        // Both ways must end with exit 0 within 3 minutes.
        QVERIFY(p.waitForFinished(180000));
        out += QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QStringLiteral("exit %1: %2 ... %3").arg(p.exitCode()).arg(err.right(400), out.right(600))));
        // The final rows and the daemon's stop line appear in both cases.
        QVERIFY2(out.contains(QStringLiteral("siteB order numbers: 1 2 4")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("ferrowind stopped.")), qPrintable(out));
        // The log box shows whole entries: a statement is one line, not fragments.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\t10\tDest ExecSQL: UPDATE Orders SET [^\n]*WHERE"))),
                 qPrintable(out));
        // Every line indented by two spaces after the "Run log" heading must begin with a time and
        // a category, so no entry is split over lines.
        bool inBox = false;
        for (const QString& line : out.split(u'\n')) {
            if (line.startsWith(QLatin1String("Run log (last lines):"))) {
                inBox = true;
                continue;
            }
            if (!line.startsWith(QLatin1String("  "))) inBox = false;
            if (inBox)
                QVERIFY2(QRegularExpression(QStringLiteral("^  \\d\\d:\\d\\d:\\d\\d\t\\d+\t")).match(line).hasMatch(),
                         qPrintable(line));
        }

        // The new, the changed and the deleted order reached the head office;
        // nothing is left to send.
        TDbConnection site;
        // The head office has the changed amounts, and order 3 is gone.
        openSqlite(site, demo + QStringLiteral("/siteB.db"));
        QCOMPARE(rows(site, "SELECT iID || ':' || fAmount FROM Orders WHERE iID < 100 ORDER BY iID"),
                 QStringList({"1:120.5", "2:16.5", "4:42.0"}));
        TDbConnection shop;
        openSqlite(shop, demo + QStringLiteral("/siteA.db"));
        // No source row is left flagged, and HVTD_A_Orders_ has no rows left.
        QCOMPARE(rows(shop, "SELECT count(*) FROM Orders WHERE iID < 100 AND HVFlag_A <> 0"), QStringList({"0"}));
        QCOMPARE(rows(shop, "SELECT count(*) FROM HVTD_A_Orders_"), QStringList({"0"}));
        // The file was delivered to site B's inbox.
        QVERIFY(QFile::exists(demo + QStringLiteral("/siteB/inbox/price-list.txt")));

        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("ferrowind pid (\\d+)")).match(out);
        QVERIFY(m.hasMatch());
        // kill with signal 0 only tests the process. -1 means the daemon the script printed is no
        // longer there.
        QCOMPARE(::kill(pid_t(m.captured(1).toInt()), 0), -1);
    }
};

// Runs the slots with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
