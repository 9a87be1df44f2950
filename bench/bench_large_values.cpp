// Peak memory of the table engine (the real ferrowind binary, one tick,
// mode 0, every row new) on a table of large values: one 50 MB blob, a few
// 10 MB texts and many small rows, from SQLite into SQLite and into
// PostgreSQL. The figure is printed beside the size of the table and of its
// largest row, the baselines a copy that holds one row at a time cannot go
// below. Each figure is repeated; min, median and max are printed.
// Usage: bench_large_values REPEATS [BATCH_BYTES]
// (scripts/bench.sh large runs it; needs the HALVARD_TEST_PG_* server it starts)
#include "BenchSite.h"

#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

using bench::die;
using bench::pgLink;

constexpr qint64 kMb = 1024 * 1024;
constexpr qint64 kBlob = 50 * kMb, kText = 10 * kMb;
constexpr int kTexts = 5, kSmallRows = 2000;

void liteExec(sqlite3* Db, const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, &error) != SQLITE_OK) die(QString::fromUtf8(error));
}

// The source table; returns its size in bytes of values.
qint64 makeSource(const QString& Path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(Path).constData(), &db) != SQLITE_OK) die(QStringLiteral("cannot open ") + Path);
    liteExec(db, "DROP TABLE IF EXISTS big_src; CREATE TABLE big_src (id bigint, pic blob, note text); BEGIN");
    liteExec(db, QStringLiteral("INSERT INTO big_src VALUES (1, randomblob(%1), 'picture')").arg(kBlob).toUtf8().constData());
    for (int i = 0; i < kTexts; ++i)
        liteExec(db, QStringLiteral("INSERT INTO big_src VALUES (%1, NULL, substr(hex(randomblob(%2)), 1, %3))")
                         .arg(i + 2)
                         .arg(kText / 2)
                         .arg(kText)
                         .toUtf8()
                         .constData());
    liteExec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                "INSERT INTO big_src SELECT i, randomblob(200), 'row ' || i FROM n")
                     .arg(99 + kSmallRows)
                     .toUtf8()
                     .constData());
    liteExec(db, "COMMIT");
    sqlite3_close(db);
    return kBlob + kTexts * kText + kSmallRows * 200;
}

void setTask(bench::Site& Site, const QString& To) {
    Site.Exec(QStringLiteral("DELETE FROM HV_Tasks"));
    Site.Exec(QStringLiteral("DELETE FROM HV_Flds"));
    Site.Exec(QStringLiteral("INSERT INTO HV_Tasks (TaskName, ContentType, ExecType, Details, LocalDB, RemoteDB, "
                             "SrcName, DestName, CurrentStatus, ExecDirect, IfDeleteDest, UpdSrc, UpdSrcStr) "
                             "VALUES ('large', 1, 1, '5', 'lite', '%1', 'big_src', 'big_dst', 0, 0, 0, 0, '')")
                  .arg(To));
    Site.Exec(QStringLiteral(
        "INSERT INTO HV_Flds (TaskID, FldFrom, FldTo, FldType, AsIndex) SELECT IDX, 'id', 'id', 'I', 1 FROM "
        "HV_Tasks UNION ALL SELECT IDX, 'pic', 'pic', 'P', 0 FROM HV_Tasks UNION ALL SELECT IDX, 'note', 'note', "
        "'T', 0 FROM HV_Tasks"));
}

// An empty destination table before each run.
void clearDestination(const QString& To, const QString& LitePath) {
    TDbConnection c;
    if (To == u"pg") {
        c.SetProvider(QStringLiteral("PostgreSQL"));
        c.SetConnectionString(pgLink());
    } else {
        c.SetProvider(QStringLiteral("SQLite"));
        c.SetConnectionString(TConnectionString::Sqlite(LitePath));
        c.SetCreateMissing(true);
    }
    c.Open();
    TDbQuery q(&c);
    q.SetSql(QStringLiteral("DROP TABLE IF EXISTS big_dst"));
    q.ExecSql();
    q.SetSql(To == u"pg" ? QStringLiteral("CREATE TABLE big_dst (id bigint PRIMARY KEY, pic bytea, note text)")
                         : QStringLiteral("CREATE TABLE big_dst (id bigint PRIMARY KEY, pic blob, note text)"));
    q.ExecSql();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || qEnvironmentVariableIsEmpty("HALVARD_TEST_PG_HOST")) {
        std::fprintf(stderr, "usage: bench_large_values REPEATS [BATCH_BYTES] (with the PostgreSQL server of "
                             "scripts/bench.sh)\n");
        return 2;
    }
    const int repeats = std::max(1, std::atoi(argv[1]));
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src.db")), dst = dir.filePath(QStringLiteral("dst.db"));
    bench::Site site(dir.path());
    if (argc > 2) site.Set(QStringLiteral("BatchBytes"), QString::fromLocal8Bit(argv[2]));
    const auto crypt = bench::Site::Crypt;
    site.Exec(QStringLiteral("INSERT INTO HV_DBList (RecType, RecName, LinkStr, DefDB, DBType) VALUES "
                             "(0, 'lite', '%1', '%3', 'SQLite'), (1, 'lite', '%2', '%3', 'SQLite'), "
                             "(1, 'pg', '%4', '%5', 'PostgreSQL')")
                  .arg(crypt(TConnectionString::Sqlite(src)), crypt(TConnectionString::Sqlite(dst)), crypt(QString()),
                       crypt(pgLink()), crypt(qEnvironmentVariable("HALVARD_TEST_PG_DB"))));
    const qint64 tableBytes = makeSource(src);
    std::printf("a table of %.0f MB (largest row %.0f MB, %d rows); peak memory in MB min median max\n",
                double(tableBytes) / kMb, double(kBlob) / kMb, 1 + kTexts + kSmallRows);
    for (const QString& to : {QStringLiteral("lite"), QStringLiteral("pg")}) {
        setTask(site, to);
        std::vector<double> peak;
        for (int i = 0; i < repeats; ++i) {
            clearDestination(to, dst);
            peak.push_back(double(site.RunOnce().PeakKb) / 1024.0);
            if (!site.Errors().isEmpty()) die(QStringLiteral("the run failed:\n") + site.Errors());
        }
        const bench::Stats s = bench::stats(peak);
        std::printf("  SQLite -> %-10s %8.0f %8.0f %8.0f   %.2f of the table, %.2f of its largest row\n",
                    to == u"pg" ? "PostgreSQL" : "SQLite", s.Min, s.Median, s.Max, s.Median * kMb / double(tableBytes),
                    s.Median * kMb / double(kBlob));
    }
    return 0;
}
