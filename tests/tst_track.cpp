// "halvard track" through the real binaries: a source database with three
// tables is prepared, the real daemon carries inserts, changes and deletes to
// the destination, a run without changes reads no row, the drop script and a
// second preparation replace the objects, and the recorded scripts recreate
// them when run by hand.
#include "TrackShop.h"

#include <QProcess>

#include <csignal>

namespace {

struct TRun {
    int Code = -1;
    QString Out, Err;
};

}  // namespace

class TestTrack : public QObject {
    Q_OBJECT

    TServiceFixture f_;
    TTrackShop shop_;
    QStringList errors_; // failure lines of the daemon's ticks in this process

    QString folder() const { return f_.Path(QStringLiteral("atc")); }

    TRun halvard(const QStringList& Args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_REGISTRY"), f_.Path(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("HALVARD_APP_PASSWORD"), QString());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(HALVARD_CLI), Args);
        if (!p.waitForStarted() || !p.waitForFinished(120000)) return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    TRun track(const QStringList& Args) {
        return halvard(QStringList{QStringLiteral("track")} + Args +
                       QStringList{QStringLiteral("--local"), QStringLiteral("L"), QStringLiteral("--remote"),
                                   QStringLiteral("R"), QStringLiteral("--folder"), folder()});
    }

    // One tick of the daemon in this process; the rows it sent.
    int tick() {
        f_.ClearLog();
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
        TVelmoorFerrowind daemon;
        daemon.Timer1Timer();
        // The tasks of the table without a key are refused at every tick.
        errors_ << f_.LogLines().filter(QRegularExpression(QStringLiteral("^[789]\t(?!.*No Primary Key)")));
        return int(f_.LogLines().filter(QStringLiteral("Dest ExecSQL: ")).size());
    }

    // One tick of the real daemon that runs only the task Name.
    TRun once(const QString& Name) {
        f_.ClearLog();
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL, "
                                "IfPaused=CASE WHEN lower(TaskName)=lower(:Name) THEN 0 ELSE 1 END"));
        q.ParamString(QStringLiteral("Name"), Name);
        q.ExecSql();
        QProcess p;
        p.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
        if (!p.waitForStarted() || !p.waitForFinished(120000)) return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    void setUp(const QString& Src, const QString& Dst) {
        f_.Install();
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        shop_.SetUp(f_, Src, Dst);
    }

private slots:
    void initTestCase() { shop_.Init(); }
    void cleanupTestCase() { shop_.Cleanup(); }

    void prepareAndFollow_data() {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<QString>("mode");
        QTest::newRow("sqlite to sqlite, column mode") << "sqlite" << "sqlite" << "column";
        QTest::newRow("sqlite to sqlite, table mode") << "sqlite" << "sqlite" << "table";
        QTest::newRow("postgresql to postgresql, column mode") << "postgresql" << "postgresql" << "column";
        QTest::newRow("postgresql to postgresql, table mode") << "postgresql" << "postgresql" << "table";
        QTest::newRow("sqlite to postgresql, column mode") << "sqlite" << "postgresql" << "column";
    }
    void prepareAndFollow() {
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(QString, mode);
        REQUIRE_SITE(shop_.Sites, src);
        REQUIRE_SITE(shop_.Sites, dst);
        setUp(src, dst);
        errors_.clear();

        const TRun prepared = track({QStringLiteral("prepare"), QStringLiteral("--mode"), mode});
        QVERIFY2(prepared.Code == 0, qPrintable(prepared.Err));
        // The table without a key gets tasks the daemon does not run, and says so.
        QVERIFY2(prepared.Err.contains(QLatin1String("Notes has no primary key")) ||
                     prepared.Err.contains(QLatin1String("notes has no primary key")),
                 qPrintable(prepared.Err));
        // Each field row carries its own task's number and name.
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("SELECT count(*) AS n FROM HV_Flds f JOIN HV_Tasks t ON t.IDX = f.TaskID "
                                "WHERE t.TaskName = f.TaskName"));
        q.Open();
        const qint64 matching = q.FieldAsInteger(QStringLiteral("n"));
        q.Close();
        q.SetSql(QStringLiteral("SELECT count(*) AS n FROM HV_Flds"));
        q.Open();
        QCOMPARE(matching, q.FieldAsInteger(QStringLiteral("n")));
        QVERIFY(matching > 0);
        q.Close();
        q.SetSql(QStringLiteral("SELECT count(*) AS n FROM HV_Tasks WHERE TaskName LIKE 'HVTsk%'"));
        q.Open();
        QCOMPARE(q.FieldAsInteger(QStringLiteral("n")), qint64(6));
        q.Close();

        // The destination already holds the rows: nothing is sent.
        QCOMPARE(tick(), 0);

        // A new, a changed and a deleted order, a new customer, through the real daemon.
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (3, 'three', 30)"));
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Name = 'TWO' WHERE ID = 2"));
        shop_.Src.Exec(QStringLiteral("DELETE FROM Orders WHERE ID = 1"));
        shop_.Src.Exec(QStringLiteral("INSERT INTO Customers (Code, Name) VALUES ('C2', 'Bo')"));
        {
            f_.ClearLog();
            f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL")); // due at once, not in a minute
            QProcess daemon;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HALVARD_TICK_MS"), QStringLiteral("500"));
            daemon.setProcessEnvironment(env);
            daemon.start(QStringLiteral(HALVARD_FERROWIND), {});
            QVERIFY(daemon.waitForStarted());
            QElapsedTimer t;
            t.start();
            const QStringList wantOrders = {"2:TWO", "3:three"}, wantCustomers = {"C1:Ann", "C2:Bo"};
            while ((shop_.Orders() != wantOrders || shop_.Customers() != wantCustomers) && t.elapsed() < 90000) QTest::qWait(100);
            ::kill(pid_t(daemon.processId()), SIGTERM);
            QVERIFY(daemon.waitForFinished(30000));
            QCOMPARE(shop_.Orders(), wantOrders);
            QCOMPARE(shop_.Customers(), wantCustomers);
            // Only what changed was sent: the order 3 and 2, the delete of 1, customer C2.
            const QStringList sent = f_.LogLines().filter(QStringLiteral("Dest ExecSQL: "));
            QVERIFY2(sent.size() == 4, qPrintable(sent.join(u'\n')));
        }
        // A run with no changes sends nothing; a later change only that row.
        QCOMPARE(tick(), 0);
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Amount = 31 WHERE ID = 3"));
        QCOMPARE(tick(), 1);
        QCOMPARE(tick(), 0);

        // The drop script removes every object; a second preparation makes them again.
        const QStringList prepTables = shop_.SourceTables();
        TRun dropped = track({QStringLiteral("drop")});
        QVERIFY2(dropped.Code == 0, qPrintable(dropped.Err));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
        QCOMPARE(shop_.OrderColumns(), QStringList({"id", "name", "amount"}));
        f_.Exec(QStringLiteral("DELETE FROM HV_Flds"));
        f_.Exec(QStringLiteral("DELETE FROM HV_Tasks"));
        const TRun again = track({QStringLiteral("prepare"), QStringLiteral("--mode"), mode});
        QVERIFY2(again.Code == 0, qPrintable(again.Err));
        QCOMPARE(shop_.SourceTables(), prepTables);
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (4, 'four', 40)"));
        shop_.Src.Exec(QStringLiteral("DELETE FROM Orders WHERE ID = 2"));
        QCOMPARE(tick(), 2);
        QCOMPARE(shop_.Orders(), QStringList({"3:three", "4:four"}));
        QCOMPARE(tick(), 0);
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
    }

    // A key that comes back (deleted and inserted again in one transaction,
    // as many programs save a record) and a changed primary key end at the
    // destination as at the source, whichever of the two tasks runs first
    // (they are scheduled apart and drift): each run of the real daemon
    // exits 0 and nothing stays pending.
    void keysComeBack_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("writes"); // one transaction, at each "write" step
        QTest::addColumn<QStringList>("steps");  // "write", or a run of the "change" or the "delete" task
        const QStringList reinsert = {"DELETE FROM Orders WHERE ID = 2",
                                      "INSERT INTO Orders (ID, Name, Amount) VALUES (2, 'Deck brush', 16.5)"};
        const QStringList moveKey = {"UPDATE Orders SET ID = 30 WHERE ID = 2"};
        const QStringList changeFirst = {"write", "change", "delete"}, deleteFirst = {"write", "delete", "change"};
        // The record saved again between the two tasks: the next change task
        // runs before the next delete task.
        const QStringList savedAgain = {"write", "delete", "write", "change", "delete"};
        for (const char* kind : {"sqlite", "postgresql"})
            for (const char* mode : {"column", "table"}) {
                const auto row = [&](const char* what) -> QTestData& {
                    return QTest::addRow("%s, %s mode, %s", kind, mode, what) << kind << mode;
                };
                row("reinserted, change task first") << reinsert << changeFirst;
                row("reinserted, delete task first") << reinsert << deleteFirst;
                row("reinserted, delete task first, saved again") << reinsert << savedAgain;
                row("key changed, change task first") << moveKey << changeFirst;
                row("key changed, delete task first") << moveKey << deleteFirst;
            }
    }
    void keysComeBack() {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, steps);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, kind);
        const TRun prepared =
            track({QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders"), QStringLiteral("--mode"), mode});
        QVERIFY2(prepared.Code == 0, qPrintable(prepared.Err));

        const bool column = mode == QLatin1String("column");
        const QString change = column ? QStringLiteral("HVTskVIU_A_Orders_") : QStringLiteral("HVTskTIU_A_Orders_");
        QSqlDatabase db = shop_.Src.Conn->Database();
        for (const QString& step : steps) {
            if (step == QLatin1String("write")) {
                QVERIFY(db.transaction());
                for (const QString& w : writes) shop_.Src.Exec(w);
                QVERIFY(db.commit());
                continue;
            }
            const TRun run = once(step == QLatin1String("change") ? change : QStringLiteral("HVTskD_A_Orders_"));
            QVERIFY2(run.Code == 0, qPrintable(step + u'\n' + run.Err + f_.LogLines().join(u'\n')));
        }
        QCOMPARE(shop_.Orders(), shop_.SourceOrders());
        QCOMPARE(shop_.Src.Count(column ? QStringLiteral("HVVIU_A_Orders_") : QStringLiteral("HVTIU_A_Orders_")), qint64(0));
        QCOMPARE(shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")), qint64(0));
    }

    // Task names are unique: a second preparation (after the drop script)
    // over tasks that are still there renews them in place (number and pause kept, field rows anew)
    // instead of writing a second task of each name.
    void secondPrepareRenewsTasks_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void secondPrepareRenewsTasks() {
        QFETCH(QString, kind);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, kind);
        const qint64 byHand = f_.AddTask(QStringLiteral("by hand"), 1, 1, QStringLiteral("1"), QVariant(), QStringLiteral("src"),
                                        QStringLiteral("dest"), 0, 1);
        const auto tasks = [&] {
            QStringList t;
            TDbQuery q(&f_.Admin);
            q.SetSql(QStringLiteral("SELECT t.IDX, t.TaskName, t.IfPaused, count(f.IDX) AS n FROM HV_Tasks t "
                                    "LEFT JOIN HV_Flds f ON f.TaskID = t.IDX GROUP BY t.IDX, t.TaskName, t.IfPaused "
                                    "ORDER BY t.IDX"));
            for (q.Open(); !q.Eof(); q.Next())
                t << QStringLiteral("%1 %2 paused %3, %4 fields")
                         .arg(q.FieldAsString(QStringLiteral("IDX")), q.FieldAsString(QStringLiteral("TaskName")),
                              q.FieldAsString(QStringLiteral("IfPaused")), q.FieldAsString(QStringLiteral("n")));
            return t;
        };
        TRun r = track({QStringLiteral("prepare")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET IfPaused=1 WHERE lower(TaskName)='hvtskd_a_orders_'"));
        const QStringList first = tasks();
        QCOMPARE(first.size(), 7);

        r = track({QStringLiteral("drop")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        r = track({QStringLiteral("prepare")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QCOMPARE(tasks(), first);
        QVERIFY(first.first().startsWith(QString::number(byHand) + QStringLiteral(" by hand ")));
        QVERIFY2(r.Err.contains(QLatin1String("(HVTskVIU_A_Orders_) was already there and is renewed"), Qt::CaseInsensitive),
                 qPrintable(r.Err));
        QFile log(folder() + QStringLiteral("/HvAtc") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                  QStringLiteral(".log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QLatin1String("\t10\tReplaced task HVTskD_A_Customers_ (IDX "),
                                                               Qt::CaseInsensitive));

        // The renewed tasks carry the changes: the new order, not the paused delete.
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (3, 'three', 30)"));
        shop_.Src.Exec(QStringLiteral("DELETE FROM Orders WHERE ID = 1"));
        QCOMPARE(tick(), 1);
        QCOMPARE(shop_.Orders(), QStringList({"1:one", "2:two", "3:three"}));
    }

    // The dry run only writes the scripts; run by hand they make the objects,
    // and the drop script removes them again.
    void scriptsByHand_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void scriptsByHand() {
        QFETCH(QString, kind);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, QStringLiteral("sqlite"));
        const TRun dry = track({QStringLiteral("prepare"), QStringLiteral("--dry-run")});
        QVERIFY2(dry.Code == 0, qPrintable(dry.Err));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("SELECT count(*) AS n FROM HV_Tasks"));
        q.Open();
        QCOMPARE(q.FieldAsInteger(QStringLiteral("n")), qint64(0));
        q.Close();

        const auto byHand = [&](const QString& File) {
            QProcess p;
            if (kind == QLatin1String("sqlite")) {
                p.setStandardInputFile(File);
                p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), shop_.Sites.SqliteFile(QStringLiteral("src"))});
            } else {
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("PGPASSWORD"), qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD"));
                p.setProcessEnvironment(env);
                p.start(QStringLiteral("psql"),
                        {QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"),
                         QStringLiteral("-h"), qEnvironmentVariable("HALVARD_TEST_PG_HOST"), QStringLiteral("-p"),
                         qEnvironmentVariable("HALVARD_TEST_PG_PORT"), QStringLiteral("-U"),
                         qEnvironmentVariable("HALVARD_TEST_PG_USER"), QStringLiteral("-d"), shop_.Src.DefDB,
                         QStringLiteral("-f"), File});
            }
            p.waitForFinished(60000);
            return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
        };
        const QString scripts = folder() + QStringLiteral("/TaskScript/");
        shop_.Src.Conn->Close(); // sqlite3 writes the file
        QString err = byHand(scripts + QStringLiteral("CreateAll.SQL"));
        shop_.Src.Conn->Open();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const QStringList made = shop_.SourceTables();
        for (const char* o : {"hvtd_a_orders_", "hvviu_a_orders_", "hvtd_a_notes_", "hvviu_a_customers_"})
            QVERIFY2(made.contains(QLatin1String(o)), qPrintable(made.join(u' ')));
        // The objects work: a new order is flagged and shows in the view.
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name) VALUES (9, 'nine')"));
        QVERIFY(shop_.Src.Column(QStringLiteral("SELECT ID FROM HVVIU_A_Orders_"), QStringLiteral("ID")).contains("9"));
        shop_.Src.Conn->Close();
        err = byHand(scripts + QStringLiteral("DropAll.SQL"));
        shop_.Src.Conn->Open();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
        QCOMPARE(shop_.OrderColumns(), QStringList({"id", "name", "amount"}));
    }

    // Prefix and suffix name every object; a prefix that is no name part is
    // refused before anything is made.
    void prefixAndSuffix() {
        setUp(QStringLiteral("sqlite"), QStringLiteral("sqlite"));
        TRun r = track({QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders"),
                        QStringLiteral("--prefix"), QStringLiteral("X; DROP TABLE Orders")});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QLatin1String("cannot be part of a name")), qPrintable(r.Err));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
        r = track({QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders"),
                   QStringLiteral("--prefix"), QStringLiteral("X"), QStringLiteral("--suffix"), QStringLiteral("1")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QVERIFY(shop_.SourceTables().contains(QLatin1String("hvviu_x_orders_1")));
        QVERIFY(shop_.OrderColumns().contains(QLatin1String("hvflag_x1")));
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("SELECT UpdSrcStr FROM HV_Tasks WHERE TaskName='HVTskVIU_X_Orders_1'"));
        q.Open();
        QCOMPARE(q.FieldAsString(QStringLiteral("UpdSrcStr")), QStringLiteral("HVFlag_X1=0"));
    }

    // A source that does not open, or cannot hold tracking objects, is named
    // with the reason; nothing is written.
    void unusableSource_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing SQLite file") << "SQLite" << "does not open";
        QTest::newRow("unknown kind") << "Paradox" << "cannot hold tracking objects";
    }
    void unusableSource() {
        QFETCH(QString, type);
        QFETCH(QString, message);
        setUp(QStringLiteral("sqlite"), QStringLiteral("sqlite"));
        f_.AddConnection(0, QStringLiteral("M"), type, TConnectionString::Sqlite(f_.Path(QStringLiteral("none.db"))));
        const TRun r = halvard({QStringLiteral("track"), QStringLiteral("prepare"), QStringLiteral("--local"),
                                QStringLiteral("M"), QStringLiteral("--remote"), QStringLiteral("R"),
                                QStringLiteral("--folder"), folder()});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
        QVERIFY(!QFile::exists(f_.Path(QStringLiteral("none.db"))));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/TaskScript/CreateAll.SQL")));
    }

    // A key column that may hold NULL (SQLite allows it in a primary key
    // that is not the row id) would leave such rows unsent for good: a
    // table named is refused before anything of it is made; a run over the
    // whole database prepares the others and lists it.
    void nullableKeyIsRefused_data() {
        QTest::addColumn<QString>("ddl");
        QTest::addColumn<bool>("refused");
        QTest::newRow("text primary key") << "CREATE TABLE Parts (Code varchar(10) PRIMARY KEY, Name text)" << true;
        QTest::newRow("two key columns, one nullable")
            << "CREATE TABLE Parts (A integer NOT NULL, B text, Name text, PRIMARY KEY (A, B))" << true;
        QTest::newRow("integer primary key (the row id)")
            << "CREATE TABLE Parts (Code INTEGER PRIMARY KEY, Name text)" << false;
        QTest::newRow("declared NOT NULL") << "CREATE TABLE Parts (Code varchar(10) NOT NULL PRIMARY KEY, Name text)"
                                           << false;
        QTest::newRow("without row id")
            << "CREATE TABLE Parts (Code varchar(10) PRIMARY KEY, Name text) WITHOUT ROWID" << false;
    }
    void nullableKeyIsRefused() {
        QFETCH(QString, ddl);
        QFETCH(bool, refused);
        const auto tasks = [this] {
            TDbQuery q(&f_.Admin);
            q.SetSql(QStringLiteral("SELECT count(*) AS n FROM HV_Tasks WHERE TaskName LIKE '%Parts%'"));
            q.Open();
            return q.FieldAsInteger(QStringLiteral("n"));
        };
        setUp(QStringLiteral("sqlite"), QStringLiteral("sqlite"));
        shop_.Src.Exec(ddl);
        const TRun one = track({QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Parts")});
        QCOMPARE(one.Code, refused ? 1 : 0);
        QCOMPARE(one.Err.contains(QLatin1String("table Parts: a key column must be NOT NULL")), refused);
        QCOMPARE(shop_.SourceTables().contains(QLatin1String("hvtd_a_parts_")), !refused);
        QCOMPARE(tasks(), refused ? 0 : 2);

        setUp(QStringLiteral("sqlite"), QStringLiteral("sqlite"));
        shop_.Src.Exec(ddl);
        const TRun all = track({QStringLiteral("prepare")});
        QVERIFY2(all.Code == 0, qPrintable(all.Err));
        QCOMPARE(all.Out.contains(QLatin1String("skipped Parts (a key column must be NOT NULL")), refused);
        QCOMPARE(shop_.SourceTables().contains(QLatin1String("hvtd_a_parts_")), !refused);
        QVERIFY(shop_.SourceTables().contains(QLatin1String("hvtd_a_orders_")));
        QCOMPARE(tasks(), refused ? 0 : 2);
    }

    // A table of the system's own (its name begins with HV) gets nothing.
    void systemTablesBypassed() {
        setUp(QStringLiteral("sqlite"), QStringLiteral("sqlite"));
        shop_.Src.Exec(QStringLiteral("CREATE TABLE HVOwn (ID INTEGER PRIMARY KEY)"));
        const TRun r = track({QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("HVOwn"),
                              QStringLiteral("--table"), QStringLiteral("Orders")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QVERIFY(r.Out.contains(QLatin1String("skipped HVOwn")));
        QFile log(folder() + QStringLiteral("/HvAtc") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                  QStringLiteral(".log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(log.readAll());
        for (const char* line : {"\t10\t-- ByPass: Create DelTab for HVOwn\r\n", "\t10\t-- ByPass: Create DelTrg for HVOwn\r\n",
                                 "\t10\t-- ByPass: Create tskVInsMod for HVOwn\r\n", "\t10\tCreat DelTrg for Orders\r\n"})
            QVERIFY2(lines.contains(QLatin1String(line)), line);
        const QStringList made = shop_.SourceTables();
        QVERIFY(!made.contains(QLatin1String("hvtd_a_hvown_")));
        QVERIFY(made.contains(QLatin1String("hvtd_a_orders_")));
        // The options are remembered for the next run.
        QCOMPARE(f_.Common.ReadSetting(THVCommon::AtdSubkey(), QStringLiteral("Prefix")), QStringLiteral("A"));
        QCOMPARE(f_.Common.ReadSetting(THVCommon::AtdSubkey(), QStringLiteral("ExecMode")), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestTrack)
#include "tst_track.moc"
