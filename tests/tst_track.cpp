// "halvard track" through the real binaries: a source database with three
// tables is prepared, the real daemon carries inserts, changes and deletes to
// the destination, a run without changes reads no row, the drop script and a
// second preparation replace the objects, and the recorded scripts recreate
// them when run by hand.
#include "RunProgram.h"
#include "TrackShop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

namespace {


}  // namespace

class TestTrack : public QObject {
    Q_OBJECT

    TServiceFixture f_;
    TTrackShop shop_;
    QStringList errors_; // failure lines of the daemon's ticks in this process

    QString folder() const { return f_.Path(QStringLiteral("atc")); }

    TRun halvard(const QStringList& Args) {
        return RunHalvard(Args, TestEnvironment(f_.Path(QStringLiteral("registry.ini"))));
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

    // A script file run by sqlite3 or psql on the source, stopping at the
    // first error; the error text, empty when it ran.
    QString scriptByHand(const QString& Kind, const QString& File) {
        QProcess p;
        if (Kind == QLatin1String("sqlite")) {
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
        return p.exitCode() == 0 && p.exitStatus() == QProcess::NormalExit
                   ? QString()
                   : QStringLiteral("exit %1: ").arg(p.exitCode()) + QString::fromUtf8(p.readAllStandardError());
    }

    // Both sides of a two-way pair: the shop's Orders (outward, prefix A)
    // and the head office's (inward, prefix B), each with its own scripts.
    bool prepareBothSites(const QString& Mode, const QStringList& Extra = {}) {
        for (const auto& [direction, prefix] : {std::pair{"outward", "A"}, std::pair{"inward", "B"}}) {
            const TRun r = halvard(QStringList{"track", "prepare", "--table", "Orders", "--mode", Mode, "--direction",
                                               direction, "--prefix", prefix, "--local", "L", "--remote", "R", "--folder",
                                               folder() + u'/' + QLatin1String(prefix)} +
                                   Extra);
            if (r.Code != 0) {
                qWarning("%s", qPrintable(r.Err));
                return false;
            }
        }
        return true;
    }
    // Every task of both directions once, through the real daemon: its exit
    // code; the log holds what it did.
    int runAllOnce() {
        f_.ClearLog();
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
        QProcess p;
        p.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
        return p.waitForStarted() && p.waitForFinished(120000) ? p.exitCode() : -1;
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
        // A change copy must not send a row again after its deletion was sent.
        const QStringList changeThenDelete = {"UPDATE Orders SET Name = 'changed' WHERE ID = 2",
                                              "DELETE FROM Orders WHERE ID = 2"};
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
                row("changed then deleted, delete task first") << changeThenDelete << deleteFirst;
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

    // The shop and the head office track Orders and send to each other: a
    // change crosses once and is not sent back, a deletion stays deleted,
    // and an order changed at both sites before either change crossed ends
    // as the source of the first task had it, logged with its key and shown
    // by halvard status; then a run copies nothing.
    void twoSitesSettle_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        for (const char* kind : {"sqlite", "postgresql"})
            for (const char* mode : {"column", "table"}) QTest::addRow("%s, %s mode", kind, mode) << kind << mode;
    }
    void twoSitesSettle() {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, kind);
        QVERIFY(prepareBothSites(mode));
        // The rows a run sent; -1 when it failed.
        const auto runAll = [&] {
            return runAllOnce() == 0 ? int(f_.LogLines().filter(QStringLiteral("Dest ExecSQL: ")).size()) : -1;
        };
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Name = 'shop' WHERE ID = 2"));
        shop_.Dst.Exec(QStringLiteral("UPDATE Orders SET Name = 'head' WHERE ID = 2"));
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (3, 'three', 30)"));
        shop_.Dst.Exec(QStringLiteral("DELETE FROM Orders WHERE ID = 1"));
        shop_.Dst.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (4, 'four', 40)"));
        QVERIFY(runAll() > 0);
        const QStringList conflicts = f_.LogLines().filter(QStringLiteral("changed at both sites"));
        QVERIFY2(conflicts.size() == 2 && conflicts.first().contains(QLatin1String("Orders key 2"), Qt::CaseInsensitive),
                 qPrintable(f_.LogLines().join(u'\n')));
        QStringList settled;
        for (int run = 0; run < 3 && settled.isEmpty(); ++run)
            if (runAll() == 0) settled = shop_.Orders();
        QCOMPARE(settled, QStringList({"2:shop", "3:three", "4:four"}));
        QCOMPARE(shop_.SourceOrders(), settled);
        QCOMPARE(runAll(), 0);
        // The conflict is counted in the task's history.
        const TRun status = halvard({"status", "--json"});
        const QJsonArray tasks = QJsonDocument::fromJson(status.Out.toUtf8()).object().value(QStringLiteral("tasks")).toArray();
        QStringList conflicting;
        for (const QJsonValue& t : tasks)
            if (t.toObject().value(QStringLiteral("conflicts")).toInt() > 0)
                conflicting << t.toObject().value(QStringLiteral("name")).toString() + u':' +
                                   QString::number(t.toObject().value(QStringLiteral("conflicts")).toInt());
        QCOMPARE(conflicting.join(u' ').toLower(), (mode == QLatin1String("column") ? QStringLiteral("hvtskviu_a_orders_:1")
                                                                                   : QStringLiteral("hvtsktiu_a_orders_:1")));
    }

    // Both sites prepared to stop at a conflict: an order changed at both
    // keeps each site's values, the write is refused and logged at every run
    // while the other changes still cross; once one site gives way (its
    // pending change cleared), the other's values arrive and all settles.
    void conflictStops_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        for (const char* kind : {"sqlite", "postgresql"})
            for (const char* mode : {"column", "table"}) QTest::addRow("%s, %s mode", kind, mode) << kind << mode;
    }
    void conflictStops() {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, kind);
        QVERIFY(prepareBothSites(mode, {QStringLiteral("--conflicts"), QStringLiteral("stop")}));
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Name = 'shop' WHERE ID = 2"));
        shop_.Dst.Exec(QStringLiteral("UPDATE Orders SET Name = 'head' WHERE ID = 2"));
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (3, 'three', 30)"));
        shop_.Dst.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (4, 'four', 40)"));
        for (int run = 0; run < 2; ++run) {
            QVERIFY(runAllOnce() != 0);
            // Each direction refused, named by its key.
            const QStringList refused = f_.LogLines().filter(QStringLiteral("the row of key ID='2' was changed at both sites"));
            QVERIFY2(refused.size() == 2, qPrintable(f_.LogLines().join(u'\n')));
            QCOMPARE(shop_.SourceOrders(), QStringList({"1:one", "2:shop", "3:three", "4:four"}));
            QCOMPARE(shop_.Orders(), QStringList({"1:one", "2:head", "3:three", "4:four"}));
        }
        // The head office gives way.
        shop_.Dst.Exec(mode == QLatin1String("column") ? QStringLiteral("UPDATE Orders SET HVFlag_B = 0 WHERE ID = 2")
                                                      : QStringLiteral("DELETE FROM HVTIU_B_Orders_ WHERE ID = 2"));
        QCOMPARE(runAllOnce(), 0);
        QCOMPARE(shop_.Orders(), QStringList({"1:one", "2:shop", "3:three", "4:four"}));
        QCOMPARE(shop_.SourceOrders(), shop_.Orders());
        QCOMPARE(runAllOnce(), 0);
        QVERIFY2(f_.LogLines().filter(QStringLiteral("Dest ExecSQL: ")).isEmpty(), qPrintable(f_.LogLines().join(u'\n')));
    }

    // Preparing a tracked table again, and dropping its tracking, never
    // loses a change the destination has not received: a pending delete and
    // a pending update survive a second preparation (also after a column was
    // added, which the new objects then track) and arrive; the drop script
    // still matches what exists; a drop with pending changes is refused; the
    // dry run's script, run by hand, does what a real run does.
    void prepareAgain_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("what");
        for (const char* kind : {"sqlite", "postgresql"})
            for (const char* mode : {"column", "table"})
                for (const char* what : {"pending changes survive", "column added", "drop refuses", "dry run"})
                    QTest::addRow("%s, %s mode, %s", kind, mode, what) << kind << mode << what;
    }
    void prepareAgain() {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        QFETCH(QString, what);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, kind);
        const bool column = mode == QLatin1String("column");
        const QString changes = column ? QStringLiteral("HVVIU_A_Orders_") : QStringLiteral("HVTIU_A_Orders_");
        const QStringList prepare = {QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders"),
                                     QStringLiteral("--mode"), mode};
        const QString scripts = folder() + QStringLiteral("/TaskScript/");
        const auto byHand = [&](const QString& File) {
            shop_.Src.Conn->Close(); // sqlite3 writes the file
            const QString err = scriptByHand(kind, scripts + File);
            shop_.Src.Conn->Open();
            return err;
        };
        TRun r = track(prepare);
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QStringList tracked = shop_.SourceTables();

        if (what == QLatin1String("dry run")) {
            // Over an untracked table: the flags of the rows already at the
            // destination are reset by the script as by a real run.
            QVERIFY2((r = track({QStringLiteral("drop")})).Code == 0, qPrintable(r.Err));
            QVERIFY2((r = track(prepare + QStringList{QStringLiteral("--dry-run")})).Code == 0, qPrintable(r.Err));
            QString err = byHand(QStringLiteral("CreateAll.SQL"));
            QVERIFY2(err.isEmpty(), qPrintable(err));
            QCOMPARE(shop_.SourceTables(), tracked);
            QCOMPARE(shop_.Src.Count(changes), qint64(0));
        }
        const QString changeTask = column ? QStringLiteral("HVTskVIU_A_Orders_") : QStringLiteral("HVTskTIU_A_Orders_");
        const auto driftWarnings = [&] {
            return f_.LogLines().filter(QRegularExpression(QStringLiteral("^7\t.*HVTsk.*columns not tracked: note;"),
                                                           QRegularExpression::CaseInsensitiveOption));
        };
        if (what == QLatin1String("column added")) {
            for (TTestSite* site : {&shop_.Src, &shop_.Dst}) site->Exec(QStringLiteral("ALTER TABLE Orders ADD COLUMN Note varchar(20)"));
            // The daemon sees the column its tracking objects lack, and says so.
            const TRun run = once(changeTask);
            QVERIFY2(run.Code == 0, qPrintable(run.Err));
            QVERIFY2(driftWarnings().size() == 1, qPrintable(f_.LogLines().join(u'\n')));
            const TRun status = halvard({QStringLiteral("status")});
            const QStringList line = status.Out.split(u'\n').filter(changeTask, Qt::CaseInsensitive);
            QVERIFY2(line.size() == 1 && line.first().contains(QLatin1String("warning")) &&
                         line.first().contains(QLatin1String("columns not tracked: note"), Qt::CaseInsensitive),
                     qPrintable(status.Out));
        }
        // Changes the destination has not received.
        shop_.Src.Exec(QStringLiteral("DELETE FROM Orders WHERE ID = 1"));
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Name = 'TWO' WHERE ID = 2"));
        QCOMPARE(shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")), qint64(1));
        QCOMPARE(shop_.Src.Count(changes), qint64(1));

        if (what == QLatin1String("drop refuses")) {
            r = track({QStringLiteral("drop")});
            QCOMPARE(r.Code, 1);
            QVERIFY2(r.Err.contains(QLatin1String("2 changes are pending")), qPrintable(r.Err));
            QCOMPARE(shop_.SourceTables(), tracked);
            QCOMPARE(shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")), qint64(1));
            QCOMPARE(shop_.Src.Count(changes), qint64(1));
            r = track({QStringLiteral("drop"), QStringLiteral("--force")});
            QVERIFY2(r.Code == 0, qPrintable(r.Err));
            QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
            QCOMPARE(shop_.OrderColumns(), QStringList({"id", "name", "amount"}));
            return;
        }
        if (what == QLatin1String("dry run")) {
            // Its script is every statement a real run executes: the same
            // file, and run by hand it keeps the pending changes.
            QVERIFY2((r = track(prepare + QStringList{QStringLiteral("--dry-run")})).Code == 0, qPrintable(r.Err));
            QFile created(scripts + QStringLiteral("CreateAll.SQL"));
            QVERIFY(created.open(QIODevice::ReadOnly));
            const QByteArray dry = created.readAll();
            created.close();
            const QString err = byHand(QStringLiteral("CreateAll.SQL"));
            QVERIFY2(err.isEmpty(), qPrintable(err));
            QCOMPARE(shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")), qint64(1));
            QCOMPARE(shop_.Src.Count(changes), qint64(1));
            QVERIFY2((r = track(prepare)).Code == 0, qPrintable(r.Err));
            QVERIFY(created.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(created.readAll()), QString::fromUtf8(dry));
        } else {
            r = track(prepare);
            QVERIFY2(r.Code == 0, qPrintable(r.Err));
        }
        QCOMPARE(shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")), qint64(1));
        QCOMPARE(shop_.Src.Count(changes), qint64(1));
        if (what == QLatin1String("column added")) {
            QVERIFY(shop_.OrderColumns().contains(QLatin1String("note")));
            // A change of the new column alone is tracked now.
            shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Note = 'fragile' WHERE ID = 2"));
        }

        // The changes arrive, whichever task runs first.
        for (const QString& task : {changeTask, QStringLiteral("HVTskD_A_Orders_")}) {
            const TRun run = once(task);
            QVERIFY2(run.Code == 0, qPrintable(task + u'\n' + run.Err + f_.LogLines().join(u'\n')));
            QVERIFY2(driftWarnings().isEmpty(), qPrintable(f_.LogLines().join(u'\n')));
        }
        QCOMPARE(shop_.Orders(), QStringList({"2:TWO"}));
        if (what == QLatin1String("column added"))
            QCOMPARE(shop_.Dst.Column(QStringLiteral("SELECT Note FROM Orders WHERE ID = 2"), QStringLiteral("Note")),
                     QStringList({"fragile"}));
        QCOMPARE(shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")), qint64(0));
        QCOMPARE(shop_.Src.Count(changes), qint64(0));

        // The drop script removes what the preparations left, by the
        // program and by hand alike.
        QVERIFY2((r = track({QStringLiteral("drop")})).Code == 0, qPrintable(r.Err));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
        QVERIFY(!shop_.OrderColumns().contains(QLatin1String("hvflag_a")));
    }

    // A table tracked in one mode is refused in the other (both would hold
    // its changes), naming what is pending; a dry run with other names
    // leaves the drop script able to drop what exists.
    void otherModeRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("other");
        for (const char* kind : {"sqlite", "postgresql"}) {
            QTest::addRow("%s, column mode then table mode", kind) << kind << "column" << "table";
            QTest::addRow("%s, table mode then column mode", kind) << kind << "table" << "column";
        }
    }
    void otherModeRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        QFETCH(QString, other);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, kind);
        const QStringList orders = {QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders")};
        TRun r = track(orders + QStringList{QStringLiteral("--mode"), mode});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QStringList tracked = shop_.SourceTables();
        const QStringList columns = shop_.OrderColumns();
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Name = 'TWO' WHERE ID = 2"));
        shop_.Src.Exec(QStringLiteral("DELETE FROM Orders WHERE ID = 1"));
        r = track(orders + QStringList{QStringLiteral("--mode"), other});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("tracked in %1 mode").arg(mode)) && r.Err.contains(QLatin1String("1 changes pending")),
                 qPrintable(r.Err));
        QCOMPARE(shop_.SourceTables(), tracked);
        QCOMPARE(shop_.OrderColumns(), columns);
        QCOMPARE(shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")), qint64(1));

        r = track(orders + QStringList{QStringLiteral("--mode"), mode, QStringLiteral("--prefix"), QStringLiteral("B"),
                                       QStringLiteral("--dry-run")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        r = track({QStringLiteral("drop"), QStringLiteral("--force")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
        QCOMPARE(shop_.OrderColumns(), QStringList({"id", "name", "amount"}));
    }

    // A statement that fails half way through a table's preparation (here
    // the flag reset, refused by a trigger of the shop's own) leaves the
    // table exactly as it was: no tracking object, no flag column.
    void failureLeavesTableAsItWas_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void failureLeavesTableAsItWas() {
        QFETCH(QString, kind);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, kind);
        if (kind == QLatin1String("sqlite")) {
            shop_.Src.Exec(QStringLiteral("CREATE TRIGGER NoUpdates BEFORE UPDATE ON Orders "
                                          "BEGIN SELECT RAISE(ABORT, 'orders are not updated'); END"));
        } else {
            shop_.Src.Exec(QStringLiteral("CREATE FUNCTION no_updates() RETURNS trigger LANGUAGE plpgsql AS "
                                          "$$BEGIN RAISE EXCEPTION 'orders are not updated'; END$$"));
            shop_.Src.Exec(QStringLiteral("CREATE TRIGGER NoUpdates BEFORE UPDATE ON Orders "
                                          "FOR EACH ROW EXECUTE FUNCTION no_updates()"));
        }
        const TRun r = track({QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders")});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QLatin1String("orders are not updated")), qPrintable(r.Err));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
        QCOMPARE(shop_.OrderColumns(), QStringList({"id", "name", "amount"}));
        // Nothing to drop, and nothing of it in the drop script.
        const TRun dropped = track({QStringLiteral("drop")});
        QVERIFY2(dropped.Code != 0 || !dropped.Err.contains(QLatin1String("failed")), qPrintable(dropped.Err));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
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

        const auto byHand = [&](const QString& File) { return scriptByHand(kind, File); };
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

    // The daemon writes names unquoted. A table whose name or a column's is
    // a reserved word, holds a blank or, on PostgreSQL, capital letters gets
    // nothing (no object, no task) and is listed with the reason, exit 3;
    // every other table of the database is prepared. A table whose name
    // merely begins with "hv" is the user's, and its changes arrive.
    void awkwardNames_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("table");   // as the catalogue names it
        QTest::addColumn<QString>("columns"); // after the ID key column
        QTest::addColumn<QString>("refusal"); // empty: prepared
        for (const char* kind : {"sqlite", "postgresql"}) {
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s, %s", kind, what) << kind;
            };
            row("reserved table name") << "order" << "Name varchar(20)" << "is a reserved word";
            row("another reserved table name") << "select" << "Name varchar(20)" << "is a reserved word";
            row("reserved column name") << "lines" << "\"group\" varchar(20)" << "its column \"group\" is a reserved word";
            row("blank in the name") << "Order Lines" << "Name varchar(20)" << "is not a plain name";
            row("# in the name") << "stock#" << "Name varchar(20)" << "holds \"#\" or \"@\"";
        }
        QTest::newRow("postgresql, capital letters") << "postgresql" << "Items" << "Name varchar(20)" << "capital letters";
        QTest::newRow("postgresql, capital letters in a column")
            << "postgresql" << "parts" << "\"PartName\" varchar(20)" << "its column \"PartName\" holds capital letters";
        QTest::newRow("postgresql, a user's table beginning with hv") << "postgresql" << "hvac_units" << "Name varchar(20)" << "";
    }
    void awkwardNames() {
        QFETCH(QString, kind);
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QFETCH(QString, refusal);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind, kind);
        const QString quoted = u'"' + table + u'"';
        for (TTestSite* site : {&shop_.Src, &shop_.Dst}) {
            site->Exec(QStringLiteral("CREATE TABLE %1 (ID integer PRIMARY KEY, %2)").arg(quoted, columns));
            site->Exec(QStringLiteral("INSERT INTO %1 (ID) VALUES (1)").arg(quoted));
        }
        const TRun r = track({QStringLiteral("prepare")});
        const QStringList made = shop_.SourceTables();
        // Every other table is prepared.
        for (const char* other : {"hvtd_a_orders_", "hvviu_a_orders_", "hvviu_a_customers_", "hvtd_a_notes_"})
            QVERIFY2(made.contains(QLatin1String(other)), qPrintable(r.Err + made.join(u' ')));
        const QString part = u'_' + table.toLower().remove(u' ') + u'_';
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("SELECT TaskName FROM HV_Tasks"));
        qint64 tasks = 0;
        for (q.Open(); !q.Eof(); q.Next()) tasks += q.FieldAsString(QStringLiteral("TaskName")).toLower().contains(part);
        q.Close();
        if (refusal.isEmpty()) {
            QVERIFY2(r.Code == 0, qPrintable(r.Err));
            QVERIFY2(r.Out.contains(QStringLiteral("prepared ") + table), qPrintable(r.Out));
            QCOMPARE(tasks, qint64(2));
            shop_.Src.Exec(QStringLiteral("INSERT INTO %1 (ID, Name) VALUES (2, 'two')").arg(quoted));
            QCOMPARE(tick(), 1);
            QCOMPARE(shop_.Dst.Count(quoted), qint64(2));
            return;
        }
        QVERIFY2(r.Code == 3, qPrintable(QString::number(r.Code) + u' ' + r.Err));
        const QString line = QStringLiteral("skipped %1: ").arg(table);
        QVERIFY2(r.Out.contains(line) && r.Out.contains(refusal), qPrintable(r.Out));
        QVERIFY2(r.Err.contains(QLatin1String("1 table(s) skipped")), qPrintable(r.Err));
        // Nothing was made for it, in the database or the admin database.
        for (const QString& m : made) QVERIFY2(!m.contains(part), qPrintable(m));
        QCOMPARE(tasks, qint64(0));
        QFile script(folder() + QStringLiteral("/TaskScript/CreateAll.SQL"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        QVERIFY(!QString::fromUtf8(script.readAll()).toLower().contains(part));
    }

    // A TRUNCATE of a tracked PostgreSQL table arrives at the destination as
    // the deletion of every row; rows inserted afterwards arrive too. The
    // drop script removes the statement trigger with the others.
    void truncateArrives_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("column mode") << "column";
        QTest::newRow("table mode") << "table";
    }
    void truncateArrives() {
        QFETCH(QString, mode);
        REQUIRE_SITE(shop_.Sites, QStringLiteral("postgresql"));
        setUp(QStringLiteral("postgresql"), QStringLiteral("postgresql"));
        TRun r = track({QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders"),
                        QStringLiteral("--mode"), mode});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QString change = mode == QLatin1String("column") ? QStringLiteral("HVTskVIU_A_Orders_")
                                                                : QStringLiteral("HVTskTIU_A_Orders_");
        shop_.Src.Exec(QStringLiteral("TRUNCATE Orders"));
        r = once(QStringLiteral("HVTskD_A_Orders_"));
        QVERIFY2(r.Code == 0, qPrintable(r.Err + f_.LogLines().join(u'\n')));
        QCOMPARE(shop_.Orders(), QStringList());
        QCOMPARE(shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")), qint64(0));
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (1, 'again', 5)"));
        shop_.Src.Exec(QStringLiteral("TRUNCATE Orders"));
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (2, 'new', 6)"));
        for (const QString& task : {change, QStringLiteral("HVTskD_A_Orders_")}) {
            r = once(task);
            QVERIFY2(r.Code == 0, qPrintable(r.Err + f_.LogLines().join(u'\n')));
        }
        QCOMPARE(shop_.Orders(), QStringList{"2:new"});
        QCOMPARE(shop_.Orders(), shop_.SourceOrders());

        r = track({QStringLiteral("drop")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QCOMPARE(shop_.Src.Count(QStringLiteral("pg_trigger WHERE tgrelid = 'orders'::regclass")), qint64(0));
        QCOMPARE(shop_.Src.Count(QStringLiteral("pg_proc WHERE proname LIKE 'hvtr%'")), qint64(0));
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
        // Refused as every table a preparation skips: named with its reason, exit code 3.
        const TRun one = track({QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Parts")});
        QCOMPARE(one.Code, refused ? 3 : 0);
        QCOMPARE(one.Out.contains(QLatin1String("skipped Parts: a key column must be NOT NULL")), refused);
        QCOMPARE(shop_.SourceTables().contains(QLatin1String("hvtd_a_parts_")), !refused);
        QCOMPARE(tasks(), refused ? 0 : 2);

        setUp(QStringLiteral("sqlite"), QStringLiteral("sqlite"));
        shop_.Src.Exec(ddl);
        const TRun all = track({QStringLiteral("prepare")});
        QVERIFY2(all.Code == (refused ? 3 : 0), qPrintable(all.Err));
        QCOMPARE(all.Out.contains(QLatin1String("skipped Parts: a key column must be NOT NULL")), refused);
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
