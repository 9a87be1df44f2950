// Task dump files, read back as data into a fresh admin database, through the
// class and through the real halvard binary; and batch creation of table
// tasks from the catalogue of real SQLite and PostgreSQL source databases.
#include "RunProgram.h"
#include "TestAdminLocation.h"
#include "HVCommon.h"
#include "TestSites.h"
#include "admin/AdminError.h"
#include "admin/AdminSetup.h"
#include "admin/BatchTasks.h"
#include "admin/ConnectionRecords.h"
#include "db/ConnectionString.h"
#include "admin/TaskDump.h"
#include "admin/TaskStore.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

namespace {


// A value that breaks SQL text, lines and encodings if anything is not bound
// or not quoted.
const QString kHostile = QStringLiteral("O'Brien\r\nGO\r\n'); DELETE FROM HV_Flds; -- \\ ;é中");
// The same where a line break is refused (names and paths).
const QString kHostileLine = QStringLiteral("O'Brien GO '); DELETE FROM HV_Flds; -- \\ ;é中");

} // namespace

// Every test builds its own admin database through freshAdmin. init gives each test a new registry
// file, and the halvard runs use that file, so the class methods and the binary work on the same
// database. sites_ supplies the SQLite and PostgreSQL sources and is set up once and cleaned up
// once.
class TestTaskDump : public QObject {
    Q_OBJECT

    TTestSites sites_;
    // Holds every admin database, registry file, dump folder and single-task dump of the run, and
    // lives as long as the test object.
    QTemporaryDir dir_;
    THVCommon hv_;
    // Shared counter that both init and location increment, so no file name repeats. For example,
    // init makes registry1.ini, the first freshAdmin makes admin2.db and a second freshAdmin in
    // the same test makes admin3.db.
    int run_ = 0;
    QString registry_;

    // Each call takes the next counter value, so every admin database starts as a new file. The
    // PostgreSQL database of the sites is passed along with it.
    TAdminLocation location(const QString& Kind) {
        return TestAdminLocation(Kind, dir_.filePath(QStringLiteral("admin%1.db").arg(++run_)),
                                 sites_.PgDatabase());
    }

    // A fresh admin database of the kind, stored as the one halvard uses.
    void freshAdmin(const QString& Kind, TDbConnection& Admin) {
        // A new location on every call, so a second freshAdmin in one test never reopens the
        // previous database.
        const TAdminLocation l = location(Kind);
        const TAdminSetup setup(hv_);
        // Rebuild creates the admin tables and Save then records the location. Both take the
        // default owner for the location's type.
        setup.Rebuild(l, TAdminSetup::DefaultOwner(l.Type));
        setup.Save(l, TAdminSetup::DefaultOwner(l.Type));
        // Closing first lets one connection object be reused for a second database, as
        // dumpAndReload and loadIsOneTransaction do between dumping and loading.
        if (Admin.IsOpen()) Admin.Close();
        setup.Open(Admin);
    }

    // The table name is concatenated into the SQL, so callers pass only the fixed names HV_Tasks
    // and HV_Flds. The count is read back through the alias n.
    static qint64 count(TDbConnection& Admin, const QString& Table) {
        TDbQuery q(&Admin);
        q.SetSql(QStringLiteral("SELECT count(*) AS n FROM ") + Table);
        q.Open();
        return q.FieldAsInteger(QStringLiteral("n"));
    }

    // Two table tasks (three and two field rows) and a folder task; the
    // hostile value in every text column and every column name.
    static void fill(TDbConnection& Admin) {
        // Field rows are counted later as 3 + 2 = 5. The folder task has none.
        const TTaskStore store(Admin);
        TTaskRecord a;
        a.TaskName = QStringLiteral("O'Brien");
        a.ExecType = 3;         // once: no cycle value
        a.Details = QString();  // NULL
        a.SrcName = QStringLiteral("dbo.Orders");
        a.UpdSrcStr = kHostileLine;
        a.DestName = QStringLiteral("Orders");
        a.RemoteDB = QStringLiteral("head");
        a.LocalDB = QStringLiteral("shop;1");
        a.ScheduleDT = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6));
        // The note goes through NotesText, and dumpAndReload compares against the same wrapping,
        // not against the raw hostile text.
        a.Notes = TTaskStore::NotesText(kHostile);
        a.SubIDX = QStringLiteral("7");
        a.Override = 1;
        a.OrgIDFld = QStringLiteral("dwbm");
        a.OrgIDOp = 3;
        // Insert returns the new task's identity, and that identity is the TaskID its field rows
        // are stored under.
        const qint64 ia = store.Insert(a);
        // Each row gives from, to, type and an index flag. Only ID is flagged, which matches the
        // 'ID','ID','I','1' row the dump test looks for.
        store.InsertFields(ia, {{QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("I"), 1},
                                {QStringLiteral("Name"), QStringLiteral("Name"), QStringLiteral("C"), 0},
                                {QStringLiteral("When"), QStringLiteral("dWhen"), QStringLiteral("D"), 0}});
        TTaskRecord b;
        b.TaskName = QStringLiteral("中文 task\\");
        b.Details = QStringLiteral("5");
        b.SrcName = b.DestName = QStringLiteral("Items");
        // Only the first 50 characters of the hostile line are kept.
        b.RemoteDB = kHostileLine.left(50);
        b.LocalDB = QStringLiteral("shop");
        b.ExecDirect = 0;
        b.IfDeleteDest = 2;
        b.UpdSrc = 1;
        b.OrgIDFld = QStringLiteral("org");
        b.OrgIDOp = 1;
        const qint64 ib = store.Insert(b);
        // Pausing happens after the insert. exportImportThroughHalvard checks that IfPaused is
        // still 1 after a round trip through halvard.
        store.SetPaused(ib, true);
        store.InsertFields(ib, {{QStringLiteral("K"), QStringLiteral("K"), QStringLiteral("C"), 1},
                                {QStringLiteral("V"), QStringLiteral("W"), QStringLiteral("F"), 0}});
        TTaskRecord c;
        c.TaskName = QStringLiteral("folder");
        c.Details = QStringLiteral("30");
        // A folder task has no field rows, which is why the counts of HV_Flds stay at 5.
        c.ContentType = 2;
        c.SrcName = QStringLiteral("/srv/") + kHostileLine + u'/';
        c.DestName = QStringLiteral("/srv/c'd/");
        c.RemoteDB = QStringLiteral("head");
        store.Insert(c);
    }

    // Every column of every task but its number, by name: a column added
    // to HV_Tasks is compared too.
    static QStringList taskRows(TDbConnection& Admin) {
        // SELECT * is used so a new column is compared without changes here. Rows are ordered by
        // TaskName, so the order does not depend on identities, which differ after a reload.
        TDbQuery q(&Admin);
        q.SetSql(QStringLiteral("SELECT * FROM HV_Tasks ORDER BY TaskName"));
        QStringList rows;
        for (q.Open(); !q.Eof(); q.Next()) {
            QStringList values;
            // IDX is skipped in any letter case because the reloaded tasks get new numbers. Names
            // are lower-cased so both databases report them the same way.
            for (int i = 0; i < q.FieldCount(); ++i)
                if (q.FieldName(i).compare(QLatin1String("IDX"), Qt::CaseInsensitive) != 0)
                    values << q.FieldName(i).toLower() + u'=' + q.FieldAsString(q.FieldName(i));
            // One string per task, like taskname=folder|..., so a QCOMPARE failure shows the
            // column that differs.
            rows << values.join(u'|');
        }
        return rows;
    }

    // Tasks text first, then fields text: the same order used when the two texts are parsed
    // together.
    static QString dump(TDbConnection& Admin) {
        const QList<TTaskWithFields> tasks = TTaskDump(Admin).Read();
        return TTaskDump::TasksText(tasks) + TTaskDump::FieldsText(tasks);
    }

    // A task written and deleted: the next identity is no longer the
    // task's position in a dump.
    static void moveIdentity(TDbConnection& Admin) {
        // Inserting and deleting one task uses up an identity value. The tasks loaded next
        // therefore start above 1, and dumpAndReload checks this.
        TTaskRecord t;
        t.TaskName = QStringLiteral("gone");
        t.ContentType = 2;
        t.SrcName = t.DestName = QStringLiteral("/gone/");
        t.Details = QStringLiteral("5");
        t.RemoteDB = QStringLiteral("x");
        const TTaskStore store(Admin);
        store.Delete(store.Insert(t));
    }

    // Each run is given the current test's registry, so the subprocess finds the admin database
    // that freshAdmin saved.
    TRun halvard(const QStringList& Args) { return RunHalvard(Args, TestEnvironment(registry_)); }

    // Daily at 03:00 from "shop" to "head" (both SQLite connections).
    static TBatchSettings settings(TDbConnection& Admin) {
        // Saves record type 0 named shop and type 1 named head. Those are the names the settings
        // give as LocalDB and RemoteDB, and batchSettingsRefused looks them up as the local and
        // remote connection.
        for (const int recType : {0, 1})
            TConnectionRecords(Admin).Save(
                {recType, recType == 0 ? QStringLiteral("shop") : QStringLiteral("head"),
                 TConnectionString::Sqlite(QStringLiteral("/nowhere.db")), QString(), QStringLiteral("SQLite")});
        // Values that are not set keep their defaults. batchSettingsRefused overrides one value
        // per row.
        TBatchSettings s;
        s.ExecType = 2;
        s.Details = QStringLiteral("2026-01-01 03:00");
        s.LocalDB = QStringLiteral("shop");
        s.RemoteDB = QStringLiteral("head");
        return s;
    }

    // Data rows shared by the tests that run once against SQLite and once against PostgreSQL.
    static void kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

private slots:
    void initTestCase() { sites_.Init(); }
    void cleanupTestCase() { sites_.Cleanup(); }

    // Runs before every test. It increments the same counter as location, so the registry and
    // admin file names never collide, and exports the registry path in this process's environment.
    void init() {
        registry_ = dir_.filePath(QStringLiteral("registry%1.ini").arg(++run_));
        qputenv("HALVARD_REGISTRY", registry_.toUtf8());
    }

    // The files as written: quotes doubled, NULL empty, positions as TaskID,
    // CR LF lines; then a fresh admin database refilled from them dumps the
    // same bytes again, its field rows on the tasks' new numbers.
    void dumpAndReload_data() { kinds(); }
    // The texts are checked as strings first, then loaded into a second database and dumped again.
    void dumpAndReload() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDbConnection admin;
        freshAdmin(kind, admin);
        fill(admin);
        const QStringList rows = taskRows(admin);
        const QList<TTaskWithFields> tasks = TTaskDump(admin).Read();
        const QString tasksText = TTaskDump::TasksText(tasks), fieldsText = TTaskDump::FieldsText(tasks);
        // The tasks file first deletes every task and separates its statements with GO lines.
        QVERIFY(tasksText.startsWith(QStringLiteral("DELETE FROM HV_Tasks\r\nGO\r\n\r\nINSERT INTO HV_Tasks(TaskName,")));
        // This is O'Brien's row: the quote is doubled and the NULL Details comes out as an empty
        // quoted value among its other columns.
        QVERIFY(tasksText.contains(QStringLiteral(") VALUES(\r\n 'O''Brien'\r\n,'1'\r\n,'3'\r\n,''\r\n,'0'\r\n")));
        QVERIFY(tasksText.endsWith(QStringLiteral("')\r\nGO\r\n")));
        QCOMPARE(tasksText.count(QStringLiteral("INSERT INTO")), 3);
        // Field rows start with the task's position in the dump: three rows for the first task
        // (O'Brien) and two for the second.
        QCOMPARE(fieldsText.count(QStringLiteral("VALUES(\r\n '1'\r\n")), 3);
        QCOMPARE(fieldsText.count(QStringLiteral("VALUES(\r\n '2'\r\n")), 2);
        // Each field row also carries its task's name, quoted the same way.
        QVERIFY(fieldsText.contains(QStringLiteral(",'O''Brien'\r\n,'ID'\r\n,'ID'\r\n,'I'\r\n,'1')")));

        // The connection now points at a new, empty database, which then has one identity used up.
        freshAdmin(kind, admin);
        moveIdentity(admin);
        // Parse reads both texts together. Load returns the new task numbers in dump order.
        const QList<qint64> numbers = TTaskDump(admin).Load(TTaskDump::Parse(tasksText + fieldsText));
        QCOMPARE(numbers.size(), 3);
        QVERIFY(numbers.first() != 1);
        const TTaskStore store(admin);
        QCOMPARE(store.Find(QStringLiteral("O'Brien")).Notes, TTaskStore::NotesText(kHostile));
        QCOMPARE(store.Find(QStringLiteral("O'Brien")).UpdSrcStr, kHostileLine);
        QCOMPARE(store.Find(QStringLiteral("folder")).SrcName, QStringLiteral("/srv/") + kHostileLine + u'/');
        // The second number is the task with two field rows. Its rows follow it from position 2 to
        // its new identity.
        QCOMPARE(store.Fields(numbers.at(1)).size(), 2);
        // Equal bytes show that nothing was lost or re-quoted when the texts were parsed and
        // loaded.
        QCOMPARE(dump(admin), tasksText + fieldsText);
        QCOMPARE(taskRows(admin), rows);
    }

    // A dump of an earlier version names 16 columns: its tasks load as tasks
    // that run, without organisation filter or identity insert.
    void earlierDumpLoads() {
        // The text has no HV_Flds statements and none of IfPaused, Override, OrgIDFld or OrgIDOp.
        // The defaults of those columns are checked below.
        TDbConnection admin;
        freshAdmin(QStringLiteral("sqlite"), admin);
        const QString text = QStringLiteral(
            "DELETE FROM HV_Tasks\r\nGO\r\n\r\n"
            "INSERT INTO HV_Tasks(TaskName,ContentType,ExecType,Details,CurrentStatus,ScheduleDT,ExecDirect,"
            "IfDeleteDest,SrcName,DestName,SubIDX,LocalDB,RemoteDB,UpdSrc,UpdSrcStr,Notes) VALUES(\r\n"
            " 't','1','1','5','0','2026-01-02 03:04:05','0','0','a','b','','l','r','0','','')\r\nGO\r\n");
        // ScheduleDT written as yyyy-MM-dd hh:mm:ss is accepted in this format.
        const QList<qint64> numbers = TTaskDump(admin).Load(TTaskDump::Parse(text));
        QCOMPARE(numbers.size(), 1);
        const TTaskRecord t = TTaskStore(admin).Find(QStringLiteral("t"));
        QCOMPARE(t.Details, QStringLiteral("5"));
        QCOMPARE(t.RemoteDB, QStringLiteral("r"));
        QCOMPARE(t.IfPaused, 0);
        QCOMPARE(t.Override, 0);
        QCOMPARE(t.OrgIDOp, 0);
        QCOMPARE(t.OrgIDFld, QString());
    }

    // The halvard commands: export to the two named files, import them into
    // a fresh admin database; a second import of the same names is refused
    // and changes nothing, --replace replaces those tasks.
    void exportImportThroughHalvard_data() { kinds(); }
    void exportImportThroughHalvard() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDbConnection admin;
        freshAdmin(kind, admin);
        fill(admin);
        const QString before = dump(admin);
        const QStringList beforeRows = taskRows(admin);
        // run_ was already increased by freshAdmin, so this folder name is new for this test.
        const QString folder = dir_.filePath(QStringLiteral("dump%1").arg(run_));
        QVERIFY(QDir().mkpath(folder));
        // An export with --folder writes both the tasks file and the fields file into that folder,
        // under the TasksFile and FieldsFile names.
        TRun r = halvard({QStringLiteral("task"), QStringLiteral("export"), QStringLiteral("--folder"), folder});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QString tasksFile = QDir(folder).filePath(TTaskDump::TasksFile);
        const QString fieldsFile = QDir(folder).filePath(TTaskDump::FieldsFile);
        const QString one = dir_.filePath(QStringLiteral("one%1.sql").arg(run_));
        // Exporting by name writes only O'Brien and its field rows to one file. That file is
        // imported again below to force a name clash.
        r = halvard({QStringLiteral("task"), QStringLiteral("export"), QStringLiteral("O'Brien"), QStringLiteral("--file"), one});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));

        // Because the new database is saved as the one halvard uses, the import below writes into
        // it.
        freshAdmin(kind, admin);
        moveIdentity(admin);
        // --file is given twice: the tasks file, then the fields file.
        const QStringList import = {QStringLiteral("task"), QStringLiteral("import"), QStringLiteral("--file"), tasksFile,
                                    QStringLiteral("--file"), fieldsFile};
        r = halvard(import);
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QCOMPARE(dump(admin), before);
        // Every column came back: the paused task is paused, the identity
        // insert and the organisation filters are kept.
        QCOMPARE(taskRows(admin), beforeRows);
        QCOMPARE(TTaskStore(admin).Find(QStringLiteral("中文 task\\")).IfPaused, 1);

        // O'Brien already exists, so the import exits with code 1. Its message names the task and
        // points to --replace.
        r = halvard({QStringLiteral("task"), QStringLiteral("import"), QStringLiteral("--file"), one});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("\"O'Brien\"")) && r.Err.contains(QStringLiteral("--replace")),
                 qPrintable(r.Err));
        // The counts are unchanged, so the refused import wrote nothing.
        QCOMPARE(count(admin, QStringLiteral("HV_Tasks")), 3);
        QCOMPARE(count(admin, QStringLiteral("HV_Flds")), 5);

        // With --replace the counts stay at 3 and 5 and O'Brien keeps three field rows. The old
        // task and its rows were replaced, not added to.
        r = halvard({QStringLiteral("task"), QStringLiteral("import"), QStringLiteral("--file"), one,
                     QStringLiteral("--replace")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QCOMPARE(count(admin, QStringLiteral("HV_Tasks")), 3);
        QCOMPARE(count(admin, QStringLiteral("HV_Flds")), 5);
        QCOMPARE(TTaskStore(admin).Fields(TTaskStore(admin).Find(QStringLiteral("O'Brien")).Idx).size(), 3);
    }

    // Text that is not what a dump writes is refused before anything is
    // written; statements beside the dump's are never run.
    void badDumpRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        // The 16 columns of the earlier format, followed by an open VALUES( that each case
        // completes.
        const QString head = QStringLiteral(
            "INSERT INTO HV_Tasks(TaskName,ContentType,ExecType,Details,CurrentStatus,ScheduleDT,ExecDirect,"
            "IfDeleteDest,SrcName,DestName,SubIDX,LocalDB,RemoteDB,UpdSrc,UpdSrcStr,Notes) VALUES(");
        const QString ok = head + QStringLiteral("'t','1','1','','0','','0','0','a','b','','l','r','0','','')\r\n");
        // The appended statement is reported by its line number.
        QTest::newRow("other statement") << ok + QStringLiteral("DROP TABLE HV_Flds") << QStringLiteral("line 2");
        // The statement after the closing parenthesis is refused at the ";".
        QTest::newRow("statement after a value")
            << head + QStringLiteral("'t','1','1','','0','','0','0','a','b','','l','r','0','',''); DELETE FROM HV_DBList")
            << QStringLiteral("\";\"");
        QTest::newRow("other table") << QStringLiteral("INSERT INTO HV_DBList(a) VALUES('x')") << QStringLiteral("HV_DBList");
        // Fifteen values against sixteen columns.
        QTest::newRow("value missing")
            << head + QStringLiteral("'t','1','1','','0','','0','0','a','b','','l','r','0','')") << QStringLiteral("16 columns but 15");
        QTest::newRow("not a number")
            << head + QStringLiteral("'t','x','1','','0','','0','0','a','b','','l','r','0','','')") << QStringLiteral("ContentType");
        // A day.month.year date is refused for ScheduleDT.
        QTest::newRow("not a date")
            << head + QStringLiteral("'t','1','1','','0','3.2.2026','0','0','a','b','','l','r','0','','')")
            << QStringLiteral("ScheduleDT");
        QTest::newRow("quote not closed") << head + QStringLiteral("'t") << QStringLiteral("not closed");
        // A field row with TaskID 2, when the text holds only one task.
        QTest::newRow("field of no task")
            << ok + QStringLiteral("INSERT INTO HV_Flds(TaskID,TaskName,FldFrom,FldTo,FldType,AsIndex) "
                                   "VALUES('2','t','a','a','C','1')")
            << QStringLiteral("names task 2");
    }
    // Every case must raise TAdminError that names the reason and says nothing was imported. The
    // zero counts then show both tables are still empty.
    void badDumpRefused() {
        QFETCH(QString, text);
        QFETCH(QString, why);
        TDbConnection admin;
        freshAdmin(QStringLiteral("sqlite"), admin);
        try {
            TTaskDump(admin).Load(TTaskDump::Parse(text));
            QFAIL("the text was accepted");
        } catch (const TAdminError& e) {
            QVERIFY2(e.Message().contains(why) && e.Message().contains(QStringLiteral("nothing was imported")),
                     qPrintable(e.Message()));
        }
        QCOMPARE(count(admin, QStringLiteral("HV_Tasks")), 0);
        QCOMPARE(count(admin, QStringLiteral("HV_Flds")), 0);
    }

    // A failing task in the middle of a dump leaves none of the dump.
    void loadIsOneTransaction() {
        // Only PostgreSQL is used because SQLite does not enforce the width of a varchar column,
        // so the long name would not fail there.
        REQUIRE_SITE(sites_, QStringLiteral("postgresql"));
        TDbConnection admin;
        freshAdmin(QStringLiteral("postgresql"), admin);
        fill(admin);
        QList<TTaskWithFields> tasks = TTaskDump(admin).Read();
        // The second of three tasks fails. The first has already been inserted when the error
        // comes, so the zero counts below show it was rolled back.
        tasks[1].Task.TaskName = QString(60, u'x'); // wider than TaskName
        freshAdmin(QStringLiteral("postgresql"), admin);
        QVERIFY_THROWS_EXCEPTION(TAdminError, TTaskDump(admin).Load(tasks));
        QCOMPARE(count(admin, QStringLiteral("HV_Tasks")), 0);
        QCOMPARE(count(admin, QStringLiteral("HV_Flds")), 0);
    }

    // Tables a (no primary key), b and c (key on its second column); on
    // PostgreSQL the login sees no column of b. Each task maps every column.
    void batchCreation_data() { kinds(); }
    // The admin database is always SQLite. Only the source database varies by kind.
    void batchCreation() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDbConnection admin;
        freshAdmin(QStringLiteral("sqlite"), admin);
        TTestSite src = sites_.Open(kind, QStringLiteral("batch%1").arg(run_));
        const bool pg = src.IsPostgres();
        // The process id keeps the role name apart from other runs on the same server.
        const QString role = QStringLiteral("hv_batch_%1").arg(getpid());
        if (pg) {
            // An empty public schema leaves only the three tables below in the catalogue.
            src.Exec(QStringLiteral("DROP SCHEMA public CASCADE"));
            src.Exec(QStringLiteral("CREATE SCHEMA public"));
            src.Exec(QStringLiteral("DROP ROLE IF EXISTS ") + role);
            src.Exec(QStringLiteral("CREATE ROLE ") + role);
            // Membership lets the login switch to this role with SET ROLE later.
            src.Exec(QStringLiteral("GRANT ") + role + QStringLiteral(" TO CURRENT_USER"));
        }
        // Table a has no key. Its third column is of the site's timestamp type, stored as type D.
        src.Exec(QStringLiteral("CREATE TABLE a (x varchar(20), y integer, z %1)").arg(src.Stamp()));
        src.Exec(QStringLiteral("CREATE TABLE b (p integer PRIMARY KEY, q varchar(5))"));
        src.Exec(QStringLiteral("CREATE TABLE c (m varchar(5), id integer PRIMARY KEY)"));
        if (pg) {
            src.Exec(QStringLiteral("GRANT USAGE ON SCHEMA public TO ") + role);
            // b gets no SELECT, so its columns are hidden from the role. The TRIGGER grant below
            // still makes b visible as a table.
            src.Exec(QStringLiteral("GRANT SELECT ON a, c TO ") + role);
            // information_schema shows the key of c only with a privilege beside SELECT.
            src.Exec(QStringLiteral("GRANT TRIGGER ON b, c TO ") + role);
            // From here on, the catalogue is read as the restricted role.
            src.Exec(QStringLiteral("SET ROLE ") + role);
        }
        const TBatchSettings s = settings(admin);
        TBatchTaskCreator batch(admin, *src.Conn);
        // All three tables are listed on both kinds, including b on PostgreSQL.
        QCOMPARE(batch.Tables(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // The guard runs however the test ends, including the early return of a failed QCOMPARE.
        // It switches back to the login before dropping the role.
        const auto dropRole = qScopeGuard([&] {
            if (!pg) return;
            src.Exec(QStringLiteral("RESET ROLE"));
            src.Exec(QStringLiteral("DROP OWNED BY ") + role);
            src.Exec(QStringLiteral("DROP ROLE ") + role);
        });
        const TBatchOutcome outcome = batch.Create(s);
        QStringList names;
        for (const auto& c : outcome.Created) names << c.Name;
        const TTaskStore store(admin);
        if (pg) {
            // b is skipped on PostgreSQL because no column of it can be seen.
            QCOMPARE(names, (QStringList{QStringLiteral("DBTsk_a"), QStringLiteral("DBTsk_c")}));
            QCOMPARE(outcome.Skipped.size(), 1);
            QVERIFY2(outcome.Skipped.first().startsWith(QStringLiteral("b: no column")), qPrintable(outcome.Skipped.first()));
        } else {
            QCOMPARE(names, (QStringList{QStringLiteral("DBTsk_a"), QStringLiteral("DBTsk_b"), QStringLiteral("DBTsk_c")}));
            // SubIDX is the table's 1-based place in the listed tables, with skipped tables
            // counted: a is 1, b is 2, c is 3, even when b is skipped.
            QCOMPARE(store.Find(QStringLiteral("DBTsk_b")).SubIDX, QStringLiteral("2"));
        }
        const TTaskRecord a = store.Find(QStringLiteral("DBTsk_a"));
        QCOMPARE(a.SubIDX, QStringLiteral("1"));
        QCOMPARE(a.SrcName, QStringLiteral("a"));
        QCOMPARE(a.DestName, QStringLiteral("a"));
        QCOMPARE(a.ExecType, 2);
        QCOMPARE(a.LocalDB, QStringLiteral("shop"));
        QCOMPARE(a.Notes, QStringLiteral("[Created in batch from table a]"));
        // a has no primary key, yet its first column x is marked as the index. The other two
        // columns are not.
        const QList<TFieldRow> fa = store.Fields(a.Idx);
        QCOMPARE(fa.size(), 3);
        QCOMPARE(fa.at(0).From, QStringLiteral("x"));
        QCOMPARE(fa.at(0).AsIndex, 1);
        QCOMPARE(fa.at(1).Type, QStringLiteral("I"));
        QCOMPARE(fa.at(1).AsIndex + fa.at(2).AsIndex, 0);
        QCOMPARE(fa.at(2).Type, QStringLiteral("D"));
        const TTaskRecord c = store.Find(QStringLiteral("DBTsk_c"));
        QCOMPARE(c.SubIDX, QStringLiteral("3"));
        const QList<TFieldRow> fc = store.Fields(c.Idx);
        QCOMPARE(fc.size(), 2);
        // c's key is its second column id, so only the second row is marked.
        QCOMPARE(fc.at(0).AsIndex, 0);
        QCOMPARE(fc.at(1).AsIndex, 1);

        // A second batch adds nothing: each name is taken.
        const TBatchOutcome again = TBatchTaskCreator(admin, *src.Conn).Create(s);
        QVERIFY(again.Created.isEmpty());
        // The tables are taken in order, so c, the last one, reports the name clash last.
        QVERIFY(again.Skipped.last().contains(QStringLiteral("already named DBTsk_c")));
    }
    // Settings the daemon would not run make no task: a choice left unmade
    // (a radio group without selection gives -1), a connection box's text
    // that names no connection.
    void batchSettingsRefused_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("why");
        QTest::newRow("no cycle chosen") << "cycle" << "no cycle is chosen";
        QTest::newRow("no direction chosen") << "direction" << "no direction is chosen";
        QTest::newRow("no destination mode chosen") << "mode" << "no destination mode is chosen";
        QTest::newRow("search text as the local connection") << "local" << "no local connection named \"sho\"";
        QTest::newRow("search text as the remote connection") << "remote" << "no remote connection named \"he\"";
        QTest::newRow("cycle value not a time") << "details" << "does not fit the cycle";
    }
    void batchSettingsRefused() {
        QFETCH(QString, what);
        QFETCH(QString, why);
        TDbConnection admin;
        freshAdmin(QStringLiteral("sqlite"), admin);
        TTestSite src = sites_.Open(QStringLiteral("sqlite"), QStringLiteral("refused%1").arg(run_));
        src.Exec(QStringLiteral("CREATE TABLE orders (ID integer PRIMARY KEY, Name varchar(20))"));
        TBatchSettings s = settings(admin);
        // ExecType becomes 0, which is refused as no cycle chosen.
        if (what == QLatin1String("cycle")) s.ExecType = -1 + 1;
        if (what == QLatin1String("direction")) s.ExecDirect = -1;
        if (what == QLatin1String("mode")) s.IfDeleteDest = -1;
        // A prefix of shop, as a search box would hold it. Only an exact connection name is
        // accepted.
        if (what == QLatin1String("local")) s.LocalDB = QStringLiteral("sho");
        if (what == QLatin1String("remote")) s.RemoteDB = QStringLiteral("he");
        // Text that is not a time does not fit the daily cycle set by settings().
        if (what == QLatin1String("details")) s.Details = QStringLiteral("soon");
        try {
            TBatchTaskCreator(admin, *src.Conn).Create(s);
            QFAIL("the settings were taken");
        } catch (const TAdminError& e) {
            QVERIFY2(e.Message().contains(why), qPrintable(e.Message()));
        }
        // A refusal happens before any task is written.
        QCOMPARE(count(admin, QStringLiteral("HV_Tasks")), 0);
    }

    // Only tasks the daemon runs: the tracking objects of a prepared table,
    // tables whose name or a column's the daemon cannot write unquoted, and
    // a table without a key it can compare get none, each listed with why.
    void batchSkipsWhatCannotRun_data() { kinds(); }
    void batchSkipsWhatCannotRun() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDbConnection admin;
        freshAdmin(QStringLiteral("sqlite"), admin);
        TTestSite src = sites_.Open(kind, QStringLiteral("skips%1").arg(run_));
        if (src.IsPostgres()) {
            src.Exec(QStringLiteral("DROP SCHEMA public CASCADE"));
            src.Exec(QStringLiteral("CREATE SCHEMA public"));
        }
        // On PostgreSQL the unquoted name is folded to lower case, so the tracking prefix is
        // matched in the form the catalogue reports.
        const QString tracking = src.IsPostgres() ? QStringLiteral("hvtd_a_orders_") : QStringLiteral("HVTD_A_orders_");
        // Only orders can run. The others are a tracking table, a reserved table name, a reserved
        // column name, a name with a blank, and a table whose only key is of the site's byte type.
        for (const QString& ddl :
             {QStringLiteral("CREATE TABLE orders (ID integer PRIMARY KEY, Name varchar(20))"),
              QStringLiteral("CREATE TABLE %1 (ID integer, Name varchar(20))").arg(tracking),
              QStringLiteral("CREATE TABLE \"order\" (ID integer PRIMARY KEY)"),
              QStringLiteral("CREATE TABLE lines (ID integer PRIMARY KEY, \"group\" integer)"),
              QStringLiteral("CREATE TABLE \"my items\" (K varchar(5) PRIMARY KEY)"),
              QStringLiteral("CREATE TABLE memos (Body %1 PRIMARY KEY)").arg(src.Bytes())})
            src.Exec(ddl);
        const TBatchOutcome outcome = TBatchTaskCreator(admin, *src.Conn).Create(settings(admin));
        QStringList names;
        for (const auto& c : outcome.Created) names << c.Name;
        // Exactly one task is created, and the lines below give the reason each other table was
        // skipped.
        QCOMPARE(names, QStringList{QStringLiteral("DBTsk_orders")});
        const QString skipped = outcome.Skipped.join(u'\n');
        for (const QString& line :
             {tracking + QStringLiteral(": a tracking object"), QStringLiteral("order: its name \"order\" is a reserved word"),
              QStringLiteral("lines: its column \"group\" is a reserved word"),
              QStringLiteral("my items: its name \"my items\" is not a plain name"),
              QStringLiteral("memos: no key column the daemon can compare")})
            QVERIFY2(skipped.contains(line), qPrintable(skipped));
        QCOMPARE(count(admin, QStringLiteral("HV_Tasks")), 1);
    }

    // halvard task add-tables on an SQLite source: a task per table, and a
    // table whose name holds a blank is skipped, with the reason.
    void addTablesThroughHalvard() {
        TDbConnection admin;
        freshAdmin(QStringLiteral("sqlite"), admin);
        TTestSite src = sites_.Open(QStringLiteral("sqlite"), QStringLiteral("shop%1").arg(run_));
        src.Exec(QStringLiteral("CREATE TABLE orders (ID integer PRIMARY KEY, Name varchar(20))"));
        src.Exec(QStringLiteral("CREATE TABLE \"my items\" (K varchar(5))"));
        // Both the local and the remote connection are named shop and point at the same SQLite
        // file.
        for (const QString& side : {QStringLiteral("--local"), QStringLiteral("--remote")}) {
            const TRun r = halvard({QStringLiteral("conn"), QStringLiteral("set"), side, QStringLiteral("--name"),
                                    QStringLiteral("shop"), QStringLiteral("--type"), QStringLiteral("SQLite"),
                                    QStringLiteral("--database"), sites_.SqliteFile(QStringLiteral("shop%1").arg(run_))});
            QVERIFY2(r.Code == 0, qPrintable(r.Err));
        }
        // --every 5 becomes the task's Details, as checked below.
        const TRun r = halvard({QStringLiteral("task"), QStringLiteral("add-tables"), QStringLiteral("--local"),
                                QStringLiteral("shop"), QStringLiteral("--remote"), QStringLiteral("shop"),
                                QStringLiteral("--every"), QStringLiteral("5")});
        // A skipped table does not fail the command. It is reported on stderr while the exit code
        // stays 0.
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QVERIFY2(r.Err.contains(QStringLiteral("skipped my items: its name \"my items\" is not a plain name")),
                 qPrintable(r.Err));
        const TTaskStore store(admin);
        const TTaskRecord t = store.Find(QStringLiteral("DBTsk_orders"));
        // orders comes second, after "my items", in the listed tables, so its SubIDX is 2 even
        // though "my items" made no task.
        QCOMPARE(t.SubIDX, QStringLiteral("2"));
        QCOMPARE(t.Details, QStringLiteral("5"));
        QCOMPARE(store.Fields(t.Idx).size(), 2);
        QCOMPARE(count(admin, QStringLiteral("HV_Tasks")), 1);
    }
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestTaskDump)
#include "tst_task_dump.moc"
