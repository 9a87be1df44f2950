// Change tracking converges whatever the shop does and whenever the daemon
// dies: a shop program (shopwriter) makes random inserts, updates, deletes,
// saves by delete and insert again, and key changes on a tracked source
// while the real daemon runs with short ticks and is killed with SIGKILL at
// random moments; then the shop stops, the daemon catches up, and the source
// and the destination must hold the same rows, with no write of the shop
// failed. Each run prints its seed: HALVARD_RANDOM_SEED=N replays it, and
// HALVARD_CONVERGE_SECONDS=N writes for longer (6 seconds by default).
#include "TrackShop.h"

#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

class TestConverge : public QObject {
    Q_OBJECT

    TServiceFixture f_;
    TTrackShop shop_;

    QString folder() const { return f_.Path(QStringLiteral("atc")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_APP_PASSWORD"), QString());
        env.insert(QStringLiteral("HALVARD_TICK_MS"), QStringLiteral("100"));
        return env;
    }

    bool prepare(const QString& Mode) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(HALVARD_CLI),
                {QStringLiteral("track"), QStringLiteral("prepare"), QStringLiteral("--table"), QStringLiteral("Orders"),
                 QStringLiteral("--mode"), Mode, QStringLiteral("--every"), QStringLiteral("0"), QStringLiteral("--local"),
                 QStringLiteral("L"), QStringLiteral("--remote"), QStringLiteral("R"), QStringLiteral("--folder"),
                 folder()});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning("%s", p.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    void startWriter(QProcess& Writer, const QString& Kind, quint64 Seed, int Milliseconds) {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HALVARD_WRITER_LINK"), shop_.Src.LinkStr);
        env.insert(QStringLiteral("HALVARD_WRITER_DB"), shop_.Src.DefDB);
        Writer.setProcessEnvironment(env);
        const QString file = Kind == QLatin1String("sqlite") ? shop_.Sites.SqliteFile(QStringLiteral("src")) : QStringLiteral("-");
        Writer.start(QStringLiteral(HALVARD_SHOPWRITER),
                     {Kind, file, QString::number(Seed), QString::number(Milliseconds)});
    }

    void startDaemon(QProcess& Daemon) {
        Daemon.setProcessEnvironment(environment());
        Daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Daemon.start(QStringLiteral(HALVARD_FERROWIND), {});
        Daemon.waitForStarted();
    }

    static QStringList rows(TTestSite& Site) {
        QStringList r = Site.Column(
            QStringLiteral("SELECT CAST(ID AS varchar(20)) || ':' || Name || ':' || CAST(Amount AS varchar(30)) AS r "
                           "FROM Orders"),
            QStringLiteral("r"));
        r.sort();
        return r;
    }
    // The changes the source still holds for the daemon.
    qint64 pending(const QString& Mode) {
        return shop_.Src.Count(QStringLiteral("HVTD_A_Orders_")) +
               shop_.Src.Count(Mode == QLatin1String("column") ? QStringLiteral("HVVIU_A_Orders_")
                                                                : QStringLiteral("HVTIU_A_Orders_"));
    }
    // The rows only one of the two sides holds.
    static QStringList differences(const QStringList& Source, const QStringList& Dest) {
        const QSet<QString> src(Source.begin(), Source.end()), dst(Dest.begin(), Dest.end());
        QStringList d;
        for (const QString& r : src - dst) d << QStringLiteral("only at the source: ") + r;
        for (const QString& r : dst - src) d << QStringLiteral("only at the destination: ") + r;
        d.sort();
        return d;
    }

private slots:
    void initTestCase() { shop_.Init(); }
    void cleanupTestCase() { shop_.Cleanup(); }

    void randomWritesAndKills_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        for (const char* kind : {"sqlite", "postgresql"})
            for (const char* mode : {"column", "table"}) QTest::addRow("%s, %s mode", kind, mode) << kind << mode;
    }
    void randomWritesAndKills() {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        REQUIRE_SITE(shop_.Sites, kind);
        const quint64 seed = qEnvironmentVariableIsSet("HALVARD_RANDOM_SEED")
                                 ? qEnvironmentVariable("HALVARD_RANDOM_SEED").toULongLong()
                                 : QRandomGenerator::global()->generate64();
        const int seconds = qEnvironmentVariableIntValue("HALVARD_CONVERGE_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("HALVARD_CONVERGE_SECONDS")
                                : 6;
        qInfo("seed %llu (HALVARD_RANDOM_SEED=%llu replays it)", seed, seed);
        QRandomGenerator random(seed);

        f_.Install();
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        shop_.SetUp(f_, kind, kind);
        // A site's usual shape: a few hundred orders at both sides already.
        for (TTestSite* site : {&shop_.Src, &shop_.Dst})
            site->Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) SELECT i, 'order ' || i, i * 1.25 FROM ") +
                       (site->IsPostgres() ? QStringLiteral("generate_series(3, 300) AS g(i)")
                                           : QStringLiteral("(WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 "
                                                            "FROM n WHERE i < 300) SELECT i FROM n)")));
        QVERIFY(prepare(mode));
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));

        QProcess writer;
        startWriter(writer, kind, seed, seconds * 1000);
        QVERIFY(writer.waitForStarted());
        int kills = 0;
        while (writer.state() != QProcess::NotRunning) {
            QProcess daemon;
            startDaemon(daemon);
            writer.waitForFinished(int(random.bounded(200, 1500)));
            ::kill(pid_t(daemon.processId()), SIGKILL);
            daemon.waitForFinished(10000);
            ++kills;
        }
        const QString written = QString::fromUtf8(writer.readAllStandardOutput()).trimmed();
        const QString writerErrors = QString::fromUtf8(writer.readAllStandardError());
        QCOMPARE(writer.exitCode(), 0);

        // The shop has stopped: the daemon catches up.
        QProcess daemon;
        startDaemon(daemon);
        QElapsedTimer t;
        t.start();
        QStringList src = rows(shop_.Src), dst = rows(shop_.Dst);
        while ((pending(mode) > 0 || src != dst) && t.elapsed() < 120000) {
            QTest::qWait(200);
            src = rows(shop_.Src);
            dst = rows(shop_.Dst);
        }
        ::kill(pid_t(daemon.processId()), SIGTERM);
        QVERIFY(daemon.waitForFinished(30000));

        const QStringList diff = differences(src, dst);
        qInfo("%s, %s mode: %lld rows, %s, %d kills, %lld differences, %lld pending", qPrintable(kind), qPrintable(mode),
              qlonglong(src.size()), qPrintable(written), kills, qlonglong(diff.size()), qlonglong(pending(mode)));
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("seed %1\n").arg(seed) + diff.mid(0, 20).join(u'\n')));
        QVERIFY2(written.endsWith(QLatin1String("failures 0")), qPrintable(written + u'\n' + writerErrors));
        QCOMPARE(pending(mode), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestConverge)
#include "tst_converge.moc"
