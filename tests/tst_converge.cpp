// Change tracking converges whatever the shops do and whenever the daemon
// dies: shop programs (shopwriter) make random inserts, updates, deletes,
// saves by delete and insert again, and key changes on tracked tables while
// the real daemon runs with short ticks and is killed with SIGKILL at random
// moments; then the shops stop, the daemon catches up, and the two sites
// must hold the same rows, with no write of a shop failed. One way, a shop
// sends to the head office; two ways, both sites change the same table and
// send to each other, and once settled a tick copies nothing.
// Each run prints its seed: HALVARD_RANDOM_SEED=N replays it, and
// HALVARD_CONVERGE_SECONDS=N writes for longer (6 seconds by default).
#include "RunProgram.h"
#include "TrackShop.h"

#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <memory>

class TestConverge : public QObject {
    Q_OBJECT

    TServiceFixture f_;
    TTrackShop shop_;

    QString folder() const { return f_.Path(QStringLiteral("atc")); }

    QProcessEnvironment environment() const {
        return TestEnvironment({}, {{QStringLiteral("HALVARD_TICK_MS"), QStringLiteral("100")}});
    }

    // Tracks Orders of one site: outward the shop's (L), inward the head
    // office's (R), with the prefix of that side.
    bool prepare(const QString& Mode, const QString& Direction, const QString& Prefix) {
        const TRun r = RunHalvard(
            {QStringLiteral("track"), QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders"),
             QStringLiteral("--mode"), Mode, QStringLiteral("--direction"), Direction, QStringLiteral("--prefix"), Prefix,
             QStringLiteral("--every"), QStringLiteral("0"), QStringLiteral("--local"), QStringLiteral("L"),
             QStringLiteral("--remote"), QStringLiteral("R"), QStringLiteral("--folder"), folder() + u'/' + Prefix},
            environment());
        if (r.Code != 0) {
            qWarning("%s", qPrintable(r.Err));
            return false;
        }
        return true;
    }

    // A shop program on Site; new keys from FirstKey, Step apart.
    std::unique_ptr<QProcess> writer(TTestSite& Site, const QString& File, quint64 Seed, int Milliseconds,
                                     int FirstKey, int Step) {
        auto w = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HALVARD_WRITER_LINK"), Site.LinkStr);
        env.insert(QStringLiteral("HALVARD_WRITER_DB"), Site.DefDB);
        w->setProcessEnvironment(env);
        w->start(QStringLiteral(HALVARD_SHOPWRITER),
                 {Site.IsPostgres() ? QStringLiteral("postgresql") : QStringLiteral("sqlite"),
                  Site.IsPostgres() ? QStringLiteral("-") : File, QString::number(Seed), QString::number(Milliseconds),
                  QString::number(FirstKey), QString::number(Step)});
        return w;
    }

    void startDaemon(QProcess& Daemon) {
        Daemon.setProcessEnvironment(environment());
        Daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Daemon.start(QStringLiteral(HALVARD_FERROWIND), {});
        Daemon.waitForStarted();
    }

    // Runs the daemon while the writers write, killing it at random moments;
    // the number of kills.
    int killWhileWriting(const std::vector<std::unique_ptr<QProcess>>& Writers, QRandomGenerator& Random) {
        int kills = 0;
        const auto writing = [&] {
            return std::any_of(Writers.cbegin(), Writers.cend(),
                               [](const auto& w) { return w->state() != QProcess::NotRunning; });
        };
        while (writing()) {
            QProcess daemon;
            startDaemon(daemon);
            QElapsedTimer t;
            t.start();
            const int runFor = int(Random.bounded(200, 1500));
            while (writing() && t.elapsed() < runFor) QTest::qWait(20);
            ::kill(pid_t(daemon.processId()), SIGKILL);
            daemon.waitForFinished(10000);
            ++kills;
        }
        return kills;
    }

    // What a writer said at its end ("ops N failures F"), its errors after it.
    static QString outcome(QProcess& Writer) {
        Writer.waitForFinished(30000);
        return QString::fromUtf8(Writer.readAllStandardOutput()).trimmed() + u'\n' +
               QString::fromUtf8(Writer.readAllStandardError());
    }

    // The daemon runs until Settled holds (at most two minutes).
    void catchUp(const std::function<bool()>& Settled) {
        QProcess daemon;
        startDaemon(daemon);
        QElapsedTimer t;
        t.start();
        while (!Settled() && t.elapsed() < 120000) QTest::qWait(200);
        ::kill(pid_t(daemon.processId()), SIGTERM);
        QVERIFY(daemon.waitForFinished(30000));
    }

    static QStringList rows(TTestSite& Site) {
        QStringList r = Site.Column(
            QStringLiteral("SELECT CAST(ID AS varchar(20)) || ':' || Name || ':' || CAST(Amount AS varchar(30)) AS r "
                           "FROM Orders"),
            QStringLiteral("r"));
        r.sort();
        return r;
    }
    // The changes a site still holds for the daemon.
    static qint64 pending(TTestSite& Site, const QString& Mode, const QString& Prefix) {
        const QString tail = Prefix + QStringLiteral("_Orders_");
        return Site.Count(QStringLiteral("HVTD_") + tail) +
               Site.Count((Mode == QLatin1String("column") ? QStringLiteral("HVVIU_") : QStringLiteral("HVTIU_")) + tail);
    }
    // The rows only one of the two sites holds.
    static QStringList differences(const QStringList& Source, const QStringList& Dest) {
        const QSet<QString> src(Source.begin(), Source.end()), dst(Dest.begin(), Dest.end());
        QStringList d;
        for (const QString& r : src - dst) d << QStringLiteral("only at the shop: ") + r;
        for (const QString& r : dst - src) d << QStringLiteral("only at the head office: ") + r;
        d.sort();
        return d;
    }

    static quint64 seed() {
        const quint64 s = qEnvironmentVariableIsSet("HALVARD_RANDOM_SEED")
                              ? qEnvironmentVariable("HALVARD_RANDOM_SEED").toULongLong()
                              : QRandomGenerator::global()->generate64();
        qInfo("seed %llu (HALVARD_RANDOM_SEED=%llu replays it)", s, s);
        return s;
    }
    static int milliseconds() {
        const int seconds = qEnvironmentVariableIntValue("HALVARD_CONVERGE_SECONDS");
        return (seconds > 0 ? seconds : 6) * 1000;
    }

    // Both sites with a few hundred orders in common, as a site is shaped.
    void setUp(const QString& Kind) {
        f_.Install();
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        shop_.SetUp(f_, Kind, Kind);
        for (TTestSite* site : {&shop_.Src, &shop_.Dst})
            site->Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) SELECT i, 'order ' || i, i * 1.25 FROM ") +
                       (site->IsPostgres() ? QStringLiteral("generate_series(3, 300) AS g(i)")
                                           : QStringLiteral("(WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 "
                                                            "FROM n WHERE i < 300) SELECT i FROM n)")));
    }
    QString file(const QString& Name) const { return shop_.Sites.SqliteFile(Name); }


private slots:
    void initTestCase() { shop_.Init(); }
    void cleanupTestCase() { shop_.Cleanup(); }

    // One way, the shop sends to the head office; two ways, both change
    // Orders and send to each other (each makes keys of its own): every
    // change arrives once and is not sent back, a deletion stays, a row
    // changed at both sites ends the same at both, and once settled the
    // ticks that follow copy nothing.
    void randomWritesAndKills_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("twoWays");
        for (const char* kind : {"sqlite", "postgresql"})
            for (const char* mode : {"column", "table"})
                for (const bool two : {false, true})
                    QTest::addRow("%s, %s mode, %s", kind, mode, two ? "two ways" : "one way") << kind << mode << two;
    }
    void randomWritesAndKills() {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        QFETCH(bool, twoWays);
        REQUIRE_SITE(shop_.Sites, kind);
        const quint64 s = seed();
        QRandomGenerator random(s);
        setUp(kind);
        QVERIFY(prepare(mode, QStringLiteral("outward"), QStringLiteral("A")));
        if (twoWays) QVERIFY(prepare(mode, QStringLiteral("inward"), QStringLiteral("B")));
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));

        std::vector<std::unique_ptr<QProcess>> writers;
        writers.push_back(writer(shop_.Src, file(QStringLiteral("src")), s, milliseconds(), twoWays ? 1000 : 0,
                                 twoWays ? 2 : 1));
        if (twoWays) writers.push_back(writer(shop_.Dst, file(QStringLiteral("dst")), s + 1, milliseconds(), 1001, 2));
        for (const auto& w : writers) QVERIFY(w->waitForStarted());
        const int kills = killWhileWriting(writers, random);
        QStringList wrote;
        for (const auto& w : writers) wrote << outcome(*w);

        const auto pendingAll = [&] {
            return pending(shop_.Src, mode, QStringLiteral("A")) +
                   (twoWays ? pending(shop_.Dst, mode, QStringLiteral("B")) : 0);
        };
        QStringList src, dst;
        catchUp([&] {
            src = rows(shop_.Src);
            dst = rows(shop_.Dst);
            return pendingAll() == 0 && src == dst;
        });
        const QStringList diff = differences(src, dst);
        QStringList counts;
        for (const QString& w : wrote) counts << w.section(u'\n', 0, 0);
        qInfo("%s, %s mode, %s: %lld rows, %s, %d kills, %lld differences", qPrintable(kind), qPrintable(mode),
              twoWays ? "two ways" : "one way", qlonglong(src.size()), qPrintable(counts.join(QStringLiteral(" / "))),
              kills, qlonglong(diff.size()));
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("seed %1\n").arg(s) + diff.mid(0, 20).join(u'\n')));
        for (const QString& w : wrote)
            QVERIFY2(w.startsWith(QLatin1String("ops")) && w.section(u'\n', 0, 0).endsWith(QLatin1String("failures 0")),
                     qPrintable(w));
        QCOMPARE(pendingAll(), qint64(0));

        // Settled: the ticks that follow copy nothing, in either direction.
        f_.ClearLog();
        QProcess daemon;
        startDaemon(daemon);
        QTest::qWait(2000);
        ::kill(pid_t(daemon.processId()), SIGTERM);
        QVERIFY(daemon.waitForFinished(30000));
        const QStringList copied = f_.LogLines().filter(QStringLiteral("Dest ExecSQL: "));
        QVERIFY2(copied.isEmpty(), qPrintable(copied.mid(0, 10).join(u'\n')));
        QCOMPARE(rows(shop_.Src), src);
    }

    // A large tracked run while the shop commits every 50 ms to its SQLite
    // database in its default rollback journal: the daemon's reads end before
    // each batch is written and its write-backs go in short slices with a
    // pause between them, so no write of the shop fails; the shop waits for a
    // lock up to five seconds, as common SQLite libraries do by default.
    void shopKeepsWritingDuringALargeRun() {
        REQUIRE_SITE(shop_.Sites, QStringLiteral("sqlite"));
        const quint64 s = seed();
        setUp(QStringLiteral("sqlite"));
        shop_.Src.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1001 UNION ALL SELECT i + 1 FROM n WHERE i < 101000) "
                                      "INSERT INTO Orders (ID, Name, Amount) SELECT i, 'order ' || i, i * 1.25 FROM n"));
        QCOMPARE(shop_.Src.Column(QStringLiteral("PRAGMA journal_mode"), QStringLiteral("journal_mode")),
                 QStringList({"delete"}));
        // The head office holds none of the new orders: the first run sends them all.
        QVERIFY(prepare(QStringLiteral("column"), QStringLiteral("outward"), QStringLiteral("A")));
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET HVFlag_A = 1 WHERE ID > 1000"));
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));

        qputenv("HALVARD_WRITER_PAUSE_MS", "50");
        qputenv("HALVARD_WRITER_WAIT_MS", "5000");
        const auto w = writer(shop_.Src, file(QStringLiteral("src")), s, milliseconds(), 200000, 1);
        qunsetenv("HALVARD_WRITER_PAUSE_MS");
        qunsetenv("HALVARD_WRITER_WAIT_MS");
        QVERIFY(w->waitForStarted());
        QStringList src, dst;
        catchUp([&] {
            if (w->state() != QProcess::NotRunning) return false;
            src = rows(shop_.Src);
            dst = rows(shop_.Dst);
            return pending(shop_.Src, QStringLiteral("column"), QStringLiteral("A")) == 0 && src == dst;
        });
        const QString written = outcome(*w);
        qInfo("100k-row run: %lld rows, %s", qlonglong(src.size()), qPrintable(written.section(u'\n', 0, 0)));
        QVERIFY2(written.section(u'\n', 0, 0).endsWith(QLatin1String("failures 0")), qPrintable(written));
        QVERIFY(src.size() > 100000);
        QCOMPARE(differences(src, dst), QStringList());
    }

};

QTEST_GUILESS_MAIN(TestConverge)
#include "tst_converge.moc"
