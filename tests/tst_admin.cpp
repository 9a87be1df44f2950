// The administration layer that halvard and the desktop programs share: the
// admin setup, the connection records, the application password and the log
// switches, on real SQLite and PostgreSQL admin databases and a real
// settings store.
#include "TestAdminLocation.h"
#include "AdminSchema.h"
#include "InvalidTasks.h"
#include "HVCommon.h"
#include "TestSites.h"
#include "admin/AdminError.h"
#include "admin/AdminSetup.h"
#include "admin/AppPassword.h"
#include "admin/AutoTaskCreation.h"
#include "admin/ConnectionParts.h"
#include "admin/ConnectionRecords.h"
#include "admin/LogSwitches.h"
#include "admin/StoredSettings.h"
#include "admin/TaskRecords.h"
#include "admin/TaskStore.h"

#include <QtTest>

namespace {

using TStates = TLogSwitches::TStates;

// Turns a text of one character per log switch into switch states, where '1' means on and any
// other character means off; Bits needs at least TLogSwitches::Count characters, because each
// position up to Count is read. For example, "101…" gives switch one on, two off and three on.
TStates states(const QString& Bits) {
    TStates s{};
    for (int i = 0; i < TLogSwitches::Count; ++i)
        s[size_t(i)] = Bits.at(i) == u'1';
    return s;
}

// The inverse of states(), one '1' or '0' per switch in order, so that states and bits of
// "10100000001" give "10100000001" back, which is how logQuickSets compares what it wrote with
// what it reads.
QString bits(const TStates& S) {
    QString b;
    for (bool on : S)
        b += on ? u'1' : u'0';
    return b;
}

// A table task the one task rule lets through, as the automatic creation
// writes them; each test names it and its tables.
TTaskWithFields soundNewTask() {
    TTaskWithFields t;
    t.Task.Details = QStringLiteral("1");
    t.Task.LocalDB = QStringLiteral("l");
    t.Task.RemoteDB = QStringLiteral("r");
    // Source and destination share one table name by default; tests that need them apart set
    // SrcName or DestName again after the call.
    t.Task.SrcName = t.Task.DestName = QStringLiteral("Orders");
    return t;
}

}  // namespace

// Every test works on files of its own inside dir_, numbered by run_: init() takes a new settings
// file and location() a new SQLite file, so no test reads what an earlier one stored.
class TestAdmin : public QObject {
    Q_OBJECT

    TTestSites sites_;
    // Holds the settings files, the SQLite admin databases and the reset log folders of the whole
    // case; they go when the test object does.
    QTemporaryDir dir_;
    THVCommon hv_;
    // Advanced before each use, so numbers never repeat within a run; the first test's init()
    // makes registry1.ini and its first location() makes admin2.db.
    int run_ = 0;

    // Reads the text as it lies in the settings store, without deciphering, so tests can check
    // that secrets are not kept in plain form.
    QString setting(const QString& Subkey, const QString& Name) const { return hv_.ReadSetting(Subkey, Name); }

    // A location of the kind on a database of its own.
    TAdminLocation location(const QString& Kind) {
        // Each call takes the next number, so two calls in one test name two different SQLite
        // files; the PostgreSQL kind always gets the test site's database.
        return TestAdminLocation(Kind, dir_.filePath(QStringLiteral("admin%1.db").arg(++run_)),
                                 sites_.PgDatabase());
    }

    // Stores the location of the kind and rebuilds its admin tables.
    void setUpAdmin(const QString& Kind) {
        // The tables are rebuilt before the location and the default owner are saved, and later
        // TAdminSetup(hv_).Open calls in the tests find the database through this saved location.
        const TAdminLocation l = location(Kind);
        const TAdminSetup setup(hv_);
        setup.Rebuild(l, TAdminSetup::DefaultOwner(l.Type));
        setup.Save(l, TAdminSetup::DefaultOwner(l.Type));
    }

    // The data function for every test run on both kinds: each row runs the test once, with "kind"
    // fetched by QFETCH.
    static void kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

private slots:
    // Runs once for the whole case, before the first test, and cleanupTestCase undoes it after the
    // last one.
    void initTestCase() { sites_.Init(); }
    void cleanupTestCase() { sites_.Cleanup(); }

    // Runs before every test: HALVARD_REGISTRY is pointed at a settings file not used before, so
    // every test starts from a store of its own.
    void init() {
        const QString registry = dir_.filePath(QStringLiteral("registry%1.ini").arg(++run_));
        qputenv("HALVARD_REGISTRY", registry.toUtf8());
    }

    // The location goes into the store enciphered and comes back as typed;
    // the rebuild makes the four tables and empties them again.
    void setupRoundTripAndRebuild_data() { kinds(); }
    // The owner is saved with a quote in it so that the test can show it comes back exactly as
    // given.
    void setupRoundTripAndRebuild() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        const TAdminSetup setup(hv_);
        const TAdminLocation l = location(kind);
        setup.Rebuild(l, TAdminSetup::DefaultOwner(l.Type));
        setup.Save(l, QStringLiteral("own'er"));

        // The stored DBName must exist and differ from the plain database name, yet decipher under
        // the same setting name to exactly that name.
        const QString stored = setting(THVCommon::AdminSubkey(), QStringLiteral("DBName"));
        QVERIFY(!stored.isEmpty());
        QVERIFY(stored != l.Database);
        QCOMPARE(StoredSettings::Decipher(QStringLiteral("DBName"), stored), l.Database);
        // Every part of the location read back must equal the part saved, the password included.
        const TAdminLocation back = setup.Location();
        QCOMPARE(back.Type, l.Type);
        QCOMPARE(back.Server, l.Server);
        QCOMPARE(back.Database, l.Database);
        QCOMPARE(back.User, l.User);
        QCOMPARE(back.Password, l.Password);
        QCOMPARE(setup.Owner(), QStringLiteral("own'er"));

        // A connection record is written so that the second rebuild has a row it must remove; with
        // no rows, the count check below would prove nothing.
        TDbConnection admin;
        setup.Open(admin);
        TConnectionRecords(admin).Save({0, QStringLiteral("x"), QStringLiteral("Data Source=/x.db"), QString(),
                                        QStringLiteral("SQLite"), QStringLiteral("SQLite"), QStringLiteral("10g")});
        admin.Close();
        // Rebuilding over tables that already exist must leave each admin table listed by
        // AdminSchema with no rows.
        setup.Rebuild(l, TAdminSetup::DefaultOwner(l.Type));
        setup.Open(admin);
        for (const QString& table : AdminSchema::AdminTables()) {
            TDbQuery count(&admin);
            count.SetSql(QStringLiteral("SELECT count(*) AS n FROM ") + table);
            count.Open();
            QCOMPARE(count.FieldAsInteger(QStringLiteral("n")), qint64(0));
        }
    }

    // init() gave this test an empty store, so Open has no location; the error must name the
    // command that sets one, and QFAIL runs only if Open returned instead of throwing.
    void openWithoutSettingsSaysWhatToDo() {
        TDbConnection admin;
        try {
            TAdminSetup(hv_).Open(admin);
            QFAIL("opened without settings");
        } catch (const TAdminError& e) {
            QVERIFY2(e.Message().contains(QLatin1String("halvard admin set")), qPrintable(e.Message()));
        }
    }

    // Local and remote records of the same name are separate; a name with
    // quotes is stored as it is; saving again changes, never duplicates.
    // A new task's number is its own row's identity, even when a higher
    // number exists or another task has the same name; its field rows carry
    // it, and a failing field row leaves nothing of the task.
    void taskRecordsTakeTheirOwnNumber_data() { kinds(); }
    void taskRecordsTakeTheirOwnNumber() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        TDbConnection admin;
        TAdminSetup(hv_).Open(admin);
        // Runs a statement that returns no rows.
        const auto exec = [&](const QString& Sql) {
            TDbQuery q(&admin);
            q.SetSql(Sql);
            q.ExecSql();
        };
        // Collects the first column of every row as text, in the order the query returns them.
        const auto column = [&](const QString& Sql) {
            TDbQuery q(&admin);
            q.SetSql(Sql);
            QStringList values;
            for (q.Open(); !q.Eof(); q.Next()) values << q.FieldAsString(q.FieldName(0));
            return values;
        };
        // PostgreSQL numbers by its sequence, which a row of a higher number
        // written by hand does not move.
        if (kind == QLatin1String("postgresql"))
            exec(QStringLiteral("INSERT INTO HV_Tasks(IDX,TaskName,ContentType,ExecType,LocalDB,RemoteDB,SrcName,"
                                "DestName,CurrentStatus,ExecDirect,IfDeleteDest) "
                                "VALUES (1000,'by hand',1,1,'l','r','a','b',0,0,0)"));
        // The task name carries a quote, so the inserts must pass names as data and not splice
        // them into SQL.
        TTaskWithFields t = soundNewTask();
        t.Task.TaskName = QStringLiteral("it's HVTskD_A_Orders_");
        t.Task.SrcName = QStringLiteral("HVTD_A_Orders_");
        t.Task.DestName = QStringLiteral("Orders");
        t.Fields = {{QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("I"), 1},
                    {QStringLiteral("Name"), QStringLiteral("Name"), QStringLiteral("C"), 0}};
        // The same task twice in one call: two rows, two different numbers, and on PostgreSQL
        // neither may be the hand-written 1000 that the sequence never saw.
        const QList<qint64> numbers = TTaskRecords(admin).Insert({t, t});
        QCOMPARE(numbers.size(), 2);
        QVERIFY(numbers.at(0) != numbers.at(1));
        QVERIFY(!numbers.contains(1000));
        // Each number must have exactly one task row of that name, and its field rows must carry
        // that number and the task name, sorted by FldFrom: "ID:1:…" before "Name:0:…".
        for (qint64 n : numbers) {
            QCOMPARE(column(QStringLiteral("SELECT TaskName FROM HV_Tasks WHERE IDX=%1").arg(n)), QStringList{t.Task.TaskName});
            QCOMPARE(column(QStringLiteral("SELECT FldFrom || ':' || AsIndex || ':' || TaskName FROM HV_Flds "
                                           "WHERE TaskID=%1 ORDER BY FldFrom").arg(n)),
                     QStringList({"ID:1:" + t.Task.TaskName, "Name:0:" + t.Task.TaskName}));
        }
        // Field rows that cannot be written: the task is not written either.
        const QStringList before = column(QStringLiteral("SELECT count(*) FROM HV_Tasks"));
        // Without HV_Flds the field rows cannot be written, so Insert must throw TDbError, and the
        // count of task rows must not change, showing that the task row was not kept either.
        exec(QStringLiteral("DROP TABLE HV_Flds"));
        QVERIFY_THROWS_EXCEPTION(TDbError, TTaskRecords(admin).Insert({t}));
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM HV_Tasks")), before);
    }

    // Written under the unique-name rule, a task of a stored task's name
    // renews that task: same number, pause kept, new values and field rows;
    // a task of a new name is added.
    void taskRecordsRenewByName_data() { kinds(); }
    void taskRecordsRenewByName() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        TDbConnection admin;
        TAdminSetup(hv_).Open(admin);
        const auto column = [&](const QString& Sql) {
            TDbQuery q(&admin);
            q.SetSql(Sql);
            QStringList values;
            for (q.Open(); !q.Eof(); q.Next()) values << q.FieldAsString(q.FieldName(0));
            return values;
        };
        TTaskWithFields t = soundNewTask();
        t.Task.TaskName = QStringLiteral("HVTskD_A_Orders_");
        t.Task.SrcName = QStringLiteral("HVTD_A_Orders_");
        t.Task.DestName = QStringLiteral("Orders");
        t.Fields = {{QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("I"), 1},
                    {QStringLiteral("Name"), QStringLiteral("Name"), QStringLiteral("C"), 0}};
        // The first write of this name finds no stored task, so it adds one and marks it not
        // replaced.
        const QList<TWrittenTask> first = TTaskRecords(admin).Write({t});
        QCOMPARE(first.size(), 1);
        QVERIFY(!first[0].Replaced);
        // Every task row is paused (there is only one), so the renewal can be seen to keep
        // IfPaused.
        TDbQuery pause(&admin);
        pause.SetSql(QStringLiteral("UPDATE HV_Tasks SET IfPaused=1"));
        pause.ExecSql();

        // The copy is taken before t changes, so other keeps the old source HVTD_A_Orders_ and the
        // ID and Name fields under a name not yet stored.
        TTaskWithFields other = t;
        other.Task.TaskName = QStringLiteral("HVTskVIU_A_Orders_");
        // t keeps its stored name but gets a new source and a single field, so its write must
        // renew the stored task.
        t.Task.SrcName = QStringLiteral("HVTD_X");
        t.Fields = {{QStringLiteral("Code"), QStringLiteral("Code"), QStringLiteral("C"), 1}};
        // The renewal keeps the first number and reports Replaced; the new name gets a number of
        // its own and is not marked replaced.
        const QList<TWrittenTask> second = TTaskRecords(admin).Write({t, other});
        QCOMPARE(second.size(), 2);
        QCOMPARE(second[0].Idx, first[0].Idx);
        QVERIFY(second[0].Replaced);
        QVERIFY(!second[1].Replaced && second[1].Idx != first[0].Idx);
        // Sorted by number, the renewed row comes first with its new source and the kept pause of
        // 1; the added row is not paused.
        QCOMPARE(column(QStringLiteral("SELECT TaskName || ':' || SrcName || ':' || IfPaused FROM HV_Tasks ORDER BY IDX")),
                 QStringList({"HVTskD_A_Orders_:HVTD_X:1", "HVTskVIU_A_Orders_:HVTD_A_Orders_:0"}));
        // The renewed task's old ID and Name field rows are gone, and only its new Code row
        // carries its number.
        QCOMPARE(column(QStringLiteral("SELECT FldFrom FROM HV_Flds WHERE TaskID=%1 ORDER BY FldFrom").arg(first[0].Idx)),
                 QStringList{"Code"});
    }

    // The reset of the automatic task creation empties both task tables
    // (other admin tables kept), logs it, and new tasks are numbered again.
    void taskTablesReset_data() { kinds(); }
    void taskTablesReset() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        TDbConnection admin;
        TAdminSetup(hv_).Open(admin);
        // A connection record gives HV_DBList one row, which the reset must leave in place.
        TConnectionRecord r;
        r.RecName = QStringLiteral("shop");
        r.DBType = QStringLiteral("SQLite");
        TConnectionRecords(admin).Save(r);
        TTaskWithFields t = soundNewTask();
        t.Task.TaskName = QStringLiteral("by hand");
        t.Fields = {{QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("I"), 1}};
        TTaskRecords(admin).Write({t});
        const auto count = [&](const QString& Table) {
            TDbQuery q(&admin);
            q.SetSql(QStringLiteral("SELECT count(*) AS n FROM ") + Table);
            q.Open();
            return q.FieldAsInteger(QStringLiteral("n"));
        };
        // The reset writes its log into this folder, which is new for each run.
        const QString folder = dir_.filePath(QStringLiteral("reset%1").arg(++run_));
        QDir().mkpath(folder);
        TAutoTaskCreator(admin, hv_, folder).ResetTaskTables();
        QCOMPARE(count(QStringLiteral("HV_Tasks")), qint64(0));
        QCOMPARE(count(QStringLiteral("HV_Flds")), qint64(0));
        QCOMPARE(count(QStringLiteral("HV_DBList")), qint64(1));
        // With both task tables emptied, numbering starts again and the next task written gets
        // number 1.
        QCOMPARE(TTaskRecords(admin).Write({t}).value(0).Idx, qint64(1));
        // The log file's name is HvAtc, then today's date as yyyy-MM-dd, then .log, inside the
        // folder given to the creator.
        QFile log(folder + QStringLiteral("/HvAtc") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                  QStringLiteral(".log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The entry must appear as one line that begins with a tab, carries code 10 between tabs
        // and ends in CR LF.
        QVERIFY(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("\t10\t操作：重建HV_Flds表；数据库：管理库。发起：删除原有的同步任务数据。\r\n")));
    }

    // A task written through the store takes its own row's number, and a
    // delete takes the task and its field rows together or neither.
    void taskStoreInsertAndDelete_data() { kinds(); }
    void taskStoreInsertAndDelete() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        TDbConnection admin;
        TAdminSetup(hv_).Open(admin);
        const auto exec = [&](const QString& Sql) {
            TDbQuery q(&admin);
            q.SetSql(Sql);
            q.ExecSql();
        };
        const auto count = [&](const QString& Table) {
            TDbQuery q(&admin);
            q.SetSql(QStringLiteral("SELECT count(*) AS n FROM ") + Table);
            q.Open();
            return q.FieldAsInteger(QStringLiteral("n"));
        };
        // Only PostgreSQL gets a hand-written row numbered 1000, as its sequence is not moved by
        // such a row.
        const bool pg = kind == QLatin1String("postgresql");
        if (pg)
            exec(QStringLiteral("INSERT INTO HV_Tasks(IDX,TaskName,ContentType,ExecType,LocalDB,RemoteDB,SrcName,"
                                "DestName,CurrentStatus,ExecDirect,IfDeleteDest) "
                                "VALUES (1000,'by hand',1,1,'l','r','a','b',0,0,0)"));
        const TTaskStore store(admin);
        // The task name carries quotes, and Find is later used with both the name and the number.
        TTaskRecord r = SoundTableTask();
        r.TaskName = QStringLiteral("orders 'shop'");
        r.Idx = store.Insert(r);
        QVERIFY(r.Idx != 1000);
        // Find takes either the task's number as text or its name, and both must lead to the same
        // row.
        QCOMPARE(store.Find(QString::number(r.Idx)).TaskName, r.TaskName);
        QCOMPARE(store.Find(r.TaskName).Idx, r.Idx);
        store.InsertFields(r.Idx, {{QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("I"), 1},
                                   {QStringLiteral("Name"), QStringLiteral("Name"), QStringLiteral("C"), 0}});
        QCOMPARE(store.Fields(r.Idx).size(), 2);
        // The count taken here is compared after the refused delete and again after the one that
        // succeeds.
        const qint64 tasks = count(QStringLiteral("HV_Tasks"));

        // The second statement of the delete fails: the field rows stay too.
        if (pg) {
            // PostgreSQL triggers run a function, so the refusing function is made first; SQLite
            // raises the error inside the trigger body itself.
            exec(QStringLiteral("CREATE FUNCTION hv_refuse() RETURNS trigger AS $$ BEGIN "
                                "RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql"));
            exec(QStringLiteral("CREATE TRIGGER hv_refuse BEFORE DELETE ON HV_Tasks "
                                "FOR EACH ROW EXECUTE FUNCTION hv_refuse()"));
        } else {
            exec(QStringLiteral("CREATE TRIGGER hv_refuse BEFORE DELETE ON HV_Tasks "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        // The trigger throws on the task row's delete, so Delete must throw TDbError while the
        // field rows and the task row both stay as they were.
        QVERIFY_THROWS_EXCEPTION(TDbError, store.Delete(r.Idx));
        QCOMPARE(store.Fields(r.Idx).size(), 2);
        QCOMPARE(count(QStringLiteral("HV_Tasks")), tasks);

        // The DROP TRIGGER forms differ: PostgreSQL names the table as well as the trigger.
        exec(pg ? QStringLiteral("DROP TRIGGER hv_refuse ON HV_Tasks") : QStringLiteral("DROP TRIGGER hv_refuse"));
        store.Delete(r.Idx);
        QCOMPARE(store.Fields(r.Idx).size(), 0);
        QCOMPARE(count(QStringLiteral("HV_Tasks")), tasks - 1);
        // Once deleted, looking the task up by its number throws TAdminError instead of returning
        // an empty record.
        QVERIFY_THROWS_EXCEPTION(TAdminError, store.Find(QString::number(r.Idx)));
    }

    void connectionRecords_data() { kinds(); }
    void connectionRecords() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        TDbConnection admin;
        TAdminSetup(hv_).Open(admin);
        const TConnectionRecords records(admin);
        // A name with a quote and a statement after it checks that names are stored as data; the
        // link's password holds a semicolon.
        const QString hostile = QStringLiteral("shop'; DROP TABLE HV_Tasks;--");
        const QString link = QStringLiteral("Password=p;w;User ID=u;Data Source=h");
        using TSaved = TConnectionRecords::TSaved;

        // A new pair of record type and name reports Added; the same name under type 1 is a second
        // record, and saving type 0 again reports Changed.
        QCOMPARE(records.Save({0, hostile, link, QStringLiteral("db1"), QStringLiteral("PostgreSQL"),
                               QStringLiteral("PostgreSQL"), QStringLiteral("10g")}),
                 TSaved::Added);
        QCOMPARE(records.Save({1, hostile, QStringLiteral("Data Source=/x.db"), QString(), QStringLiteral("SQLite"),
                               QStringLiteral("SQLite"), QStringLiteral("10g")}),
                 TSaved::Added);
        QCOMPARE(records.Save({0, hostile, link, QStringLiteral("db2"), QStringLiteral("PostgreSQL"),
                               QStringLiteral("PostgreSQL"), QStringLiteral("10g")}),
                 TSaved::Changed);

        // After three saves there is still only one record of each type, the type 0 one holding
        // the second save's DefDB.
        QCOMPARE(records.List(0).size(), 1);
        QCOMPARE(records.List(1).size(), 1);
        const std::optional<TConnectionRecord> local = records.Read(0, hostile);
        QVERIFY(local);
        QCOMPARE(local->LinkStr, link);
        QCOMPARE(local->DefDB, QStringLiteral("db2"));
        QCOMPARE(records.Read(1, hostile)->DBType, QStringLiteral("SQLite"));

        // The stored form is enciphered.
        TDbQuery raw(&admin);
        raw.SetSql(QStringLiteral("SELECT LinkStr FROM HV_DBList WHERE RecType=0"));
        raw.Open();
        // The raw stored link must not contain the word Password, and the masked form shown to
        // users must not contain the password's value.
        QVERIFY(!raw.FieldAsString(QStringLiteral("LinkStr")).contains(QLatin1String("Password")));
        QVERIFY(!TConnectionRecords::MaskedConnectionString(link).contains(QLatin1String("p;w")));

        TDbQuery task(&admin);
        // A task names the hostile record as its local database, bound as a parameter, with a
        // remote database of another name.
        task.SetSql(QStringLiteral("INSERT INTO HV_Tasks(TaskName,ContentType,ExecType,LocalDB,RemoteDB,SrcName,DestName,"
                                    "CurrentStatus,ExecDirect,IfDeleteDest) VALUES ('t',1,1,:L,'other','a','b',0,0,0)"));
        task.ParamString(QStringLiteral("L"), hostile);
        task.ExecSql();
        // TasksNaming for type 0 finds the task, but the type 1 record of the same name is named
        // by no task.
        QCOMPARE(records.TasksNaming(0, hostile), QStringList{"t"});
        QCOMPARE(records.TasksNaming(1, hostile), QStringList());

        // Named by a task: refused unless forced.
        QVERIFY_THROWS_EXCEPTION(TConnectionInUse, records.Delete(0, hostile));
        // The refused delete leaves the record readable; a forced delete returns true, and
        // deleting again returns false.
        QVERIFY(records.Read(0, hostile));
        QVERIFY(records.Delete(0, hostile, true));
        QVERIFY(!records.Delete(0, hostile));
        QVERIFY(!records.Read(0, hostile));
        // Only the type 0 record was removed; the type 1 record of the same name remains.
        QVERIFY(records.Read(1, hostile));
    }

    void appPassword() {
        const TAppPassword password(hv_);
        // A fresh installation has the empty password.
        QVERIFY(password.ExpectedDigest());
        // The fresh store from init() must hold a digest that matches the empty password.
        QVERIFY(TAppPassword::Matches(QString(), *password.ExpectedDigest()));

        // A password with a space and a non-ASCII letter must match after the change, and the
        // empty one must not.
        password.Change(QStringLiteral("s3cret é"));
        QVERIFY(TAppPassword::Matches(QStringLiteral("s3cret é"), *password.ExpectedDigest()));
        QVERIFY(!TAppPassword::Matches(QString(), *password.ExpectedDigest()));
        // The stored value must not contain the password's text.
        QVERIFY(!setting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword")).contains(QLatin1String("s3cret")));
        // Longer than the digest takes: refused, the old one stays.
        QVERIFY_THROWS_EXCEPTION(TAdminError, password.Change(QString(300, u'x')));
        // The refused 300-character change left the previous digest in place.
        QVERIFY(TAppPassword::Matches(QStringLiteral("s3cret é"), *password.ExpectedDigest()));

        // A damaged store lets nobody in.
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword"), QStringLiteral("12ab")), 0);
        // With an unreadable stored value there is no expected digest, so no password can be
        // matched against it.
        QVERIFY(!password.ExpectedDigest());
    }

    // A write that fails half way puts back what it had already replaced.
    void settingsWriteIsAllOrNothing() {
        // DBType is stored first so that the all-or-nothing write has a value to put back.
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), QStringLiteral("SQLite")), 0);
        // The pair is written in order, and a DBName with CR LF in it cannot be saved, so Write
        // throws with DBType already replaced.
        QVERIFY_THROWS_EXCEPTION(TAdminError, StoredSettings::Write(hv_, THVCommon::AdminSubkey(),
                                                                    {{QStringLiteral("DBType"), QStringLiteral("PostgreSQL")},
                                                                     {QStringLiteral("DBName"), QStringLiteral("a\r\nb")}},
                                                                    QStringLiteral("cannot be saved")));
        // The failed write must have restored DBType to SQLite.
        QCOMPARE(setting(THVCommon::AdminSubkey(), QStringLiteral("DBType")), QStringLiteral("SQLite"));
    }

    // Each row gives a quick set, the states written before it, and the states expected after it,
    // one character per switch.
    void logQuickSets_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        using Q = TLogSwitches::TQuickSet;
        QTest::newRow("current keeps") << int(Q::Current) << "10100000001" << "10100000001";
        QTest::newRow("testing: all") << int(Q::Testing) << "00000000000" << "11111111111";
        // Running turns off every switch but the eighth, ninth and tenth.
        QTest::newRow("running: warning, error, fault") << int(Q::Running) << "11111111111" << "00000001110";
        QTest::newRow("none") << int(Q::None) << "11111111111" << "00000000000";
    }
    void logQuickSets() {
        QFETCH(int, set);
        QFETCH(QString, before);
        QFETCH(QString, after);
        const TLogSwitches switches(hv_);
        switches.Write(states(before));
        QCOMPARE(bits(switches.Read()), before);
        // Apply gets the states read back, so Current can return them unchanged while the other
        // sets replace them.
        switches.Write(TLogSwitches::Apply(TLogSwitches::TQuickSet(set), switches.Read()));
        QCOMPARE(bits(switches.Read()), after);
        // All eleven are stored, each "1" or "0".
        for (int n = 1; n <= TLogSwitches::Count; ++n)
            QCOMPARE(setting(THVCommon::LogSetSubkey(), QStringLiteral("Log%1").arg(n)), QString(after.at(n - 1)));
    }

    // The parts of a stored record make the same record again, so a re-save
    // keeps the connection string; hostile characters survive.
    void connectionPartsRoundTrip_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // The values carry characters a connection string uses as separators or quotes, such as
        // ';', quotes, ',' and a backslash, as well as leading and trailing spaces.
        QTest::newRow("SQL Server") << "SQL Server" << "db1\\inst" << "sales" << "sa" << "p;w'\"x";
        QTest::newRow("PostgreSQL") << "PostgreSQL" << "h,5433" << "d b" << "u" << " pw ";
        // Both ODBC rows leave the database empty, and one of them also leaves the login empty.
        QTest::newRow("odbc with login") << "odbc" << "ora1" << "" << "scott" << "ti;ger";
        QTest::newRow("odbc without login") << "odbc" << "src" << "" << "" << "";
        QTest::newRow("SQLite") << "SQLite" << "" << "/srv/a;b.db" << "" << "";
    }
    void connectionPartsRoundTrip() {
        QFETCH(QString, type);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        TConnectionParts parts;
        parts.Type = type;
        parts.Server = server;
        parts.Database = database;
        parts.User = user;
        parts.Password = password;
        // FromRecord must give back each part that ToRecord used, and a second ToRecord of those
        // parts must make the same link, default database and real type, so that a re-save changes
        // nothing.
        const TConnectionRecord record = parts.ToRecord(1, QStringLiteral("c"));
        const TConnectionParts back = TConnectionParts::FromRecord(record);
        QCOMPARE(back.Server, server);
        QCOMPARE(back.Database, database);
        QCOMPARE(back.User, user);
        QCOMPARE(back.Password, password);
        const TConnectionRecord again = back.ToRecord(1, QStringLiteral("c"));
        QCOMPARE(again.LinkStr, record.LinkStr);
        QCOMPARE(again.DefDB, record.DefDB);
        QCOMPARE(again.DBRealType, record.DBRealType);
    }

    // Each row names a type and record name for which ToRecord must throw instead of making a
    // record.
    void connectionPartsRefuseWhatCannotConnect_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("SQL Server without server") << "SQL Server" << "c";
        QTest::newRow("SQLite without file") << "SQLite" << "c";
        QTest::newRow("unknown type") << "Access" << "c";
        QTest::newRow("no name") << "odbc" << " ";
    }
    void connectionPartsRefuseWhatCannotConnect() {
        QFETCH(QString, type);
        QFETCH(QString, name);
        TConnectionParts parts;
        parts.Type = type;
        // The ODBC row gets a data source name, so the record name of a single space is the only
        // thing left for ToRecord to refuse.
        if (type == QLatin1String("odbc")) parts.Server = QStringLiteral("dsn");
        QVERIFY_THROWS_EXCEPTION(TAdminError, parts.ToRecord(0, name));
    }
};

// Runs the case without a GUI application, since these tests open no windows.
QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
