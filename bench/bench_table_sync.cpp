// Rows per second of the table engine, mode 0, no pauses: a first run that
// inserts every row and a second run that updates every row, from SQLite and
// from PostgreSQL into PostgreSQL, beside one bulk load of the same rows (one
// transaction of multi-row INSERTs) as the baseline. Needs the PostgreSQL test
// server (HALVARD_TEST_PG_*); scripts/bench-table-sync.sh starts one.
#include "AdminSchema.h"
#include "HVCommon.h"
#include "Tool.h"
#include "UFerrowind.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 20000;

void exec(TDbConnection& c, const QString& sql) {
    TDbQuery q(&c);
    q.SetSql(sql);
    q.ExecSql();
}

QString pgLink(const QString& db) {
    return TConnectionString::PostgreSql(qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD"),
                                         qEnvironmentVariable("HALVARD_TEST_PG_USER"), db,
                                         qEnvironmentVariable("HALVARD_TEST_PG_HOST") + u',' +
                                             qEnvironmentVariable("HALVARD_TEST_PG_PORT"));
}

void open(TDbConnection& c, const QString& provider, const QString& link, bool create = false) {
    c.SetProvider(provider);
    c.SetConnectionString(link);
    c.SetCreateMissing(create);
    c.Open();
}

void fillSource(TDbConnection& c, bool pg) {
    exec(c, QStringLiteral("DROP TABLE IF EXISTS bench_src"));
    exec(c, QStringLiteral("CREATE TABLE bench_src (id bigint PRIMARY KEY, name varchar(100), amount %1, note varchar(200))")
                .arg(pg ? QStringLiteral("double precision") : QStringLiteral("float")));
    exec(c, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO bench_src SELECT i, 'name ' || i, i * 1.5, 'a note of some length ' || i FROM n")
                .arg(kRows));
}

void resetDest(TDbConnection& pg) {
    exec(pg, QStringLiteral("DROP TABLE IF EXISTS bench_dst"));
    exec(pg, QStringLiteral("CREATE TABLE bench_dst (id bigint PRIMARY KEY, name varchar(100), amount double precision, "
                            "note varchar(200))"));
}

// The rows of bench_src loaded into bench_dst in one transaction of
// 1000-row INSERTs; rows per second.
double bulkLoad(TDbConnection& src, TDbConnection& pg) {
    resetDest(pg);
    QElapsedTimer t;
    t.start();
    struct Row {
        qint64 id;
        QString name;
        double amount;
        QString note;
    };
    std::vector<Row> rows;
    TDbQuery read(&src);
    read.SetSql(QStringLiteral("SELECT id, name, amount, note FROM bench_src"));
    read.Open();
    for (; !read.Eof(); read.Next())
        rows.push_back({read.FieldAsInteger(QStringLiteral("id")), read.FieldAsString(QStringLiteral("name")),
                        read.FieldAsFloat(QStringLiteral("amount")), read.FieldAsString(QStringLiteral("note"))});
    read.Close();
    QSqlDatabase db = pg.Database();
    db.transaction();
    for (size_t first = 0; first < rows.size(); first += 1000) {
        QStringList values;
        TDbQuery insert(&pg);
        for (size_t i = first; i < std::min(rows.size(), first + 1000); ++i) {
            const int n = int(i - first);
            values << QStringLiteral("(:i%1, :n%1, :a%1, :t%1)").arg(n);
            insert.ParamLargeInt(QStringLiteral("i%1").arg(n), rows[i].id);
            insert.ParamString(QStringLiteral("n%1").arg(n), rows[i].name);
            insert.ParamFloat(QStringLiteral("a%1").arg(n), rows[i].amount);
            insert.ParamString(QStringLiteral("t%1").arg(n), rows[i].note);
        }
        insert.SetSql(QStringLiteral("INSERT INTO bench_dst (id, name, amount, note) VALUES ") + values.join(u','));
        insert.ExecSql();
    }
    db.commit();
    return kRows * 1000.0 / double(t.elapsed());
}

void setAdmin(const THVCommon& hv, const QString& name, const QString& value) {
    hv.WriteSetting(THVCommon::AdminSubkey(), name, value);
}

double runTask(TDbConnection& admin) {
    exec(admin, QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
    QElapsedTimer t;
    t.start();
    TVelmoorFerrowind service;
    service.Timer1Timer();
    return kRows * 1000.0 / double(t.elapsed());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("HALVARD_TEST_PG_HOST")) {
        std::fprintf(stderr, "bench_table_sync: the PostgreSQL test server is not running "
                             "(run scripts/bench-table-sync.sh)\n");
        return 1;
    }
    QTemporaryDir dir;
    qputenv("HALVARD_REGISTRY", dir.filePath(QStringLiteral("registry.ini")).toUtf8());
    const THVCommon hv;
    const QString adminFile = dir.filePath(QStringLiteral("admin.db"));
    setAdmin(hv, QStringLiteral("DBType"), QStringLiteral("SQLite"));
    setAdmin(hv, QStringLiteral("DBName"), QString::fromLatin1(TTool::DesCrypt(1, adminFile.toUtf8())));
    setAdmin(hv, QStringLiteral("DelayBetweenRecord"), QStringLiteral("0"));
    setAdmin(hv, QStringLiteral("DelayAfterAction"), QStringLiteral("0"));
    setAdmin(hv, QStringLiteral("LogFolder"), dir.path());

    TDbConnection admin, sqlite, pg;
    open(admin, QStringLiteral("SQLite"), TConnectionString::Sqlite(adminFile), true);
    AdminSchema::RebuildAdminTables(admin, *admin.Dialect(), QString());
    const QString sqliteFile = dir.filePath(QStringLiteral("site.db"));
    open(sqlite, QStringLiteral("SQLite"), TConnectionString::Sqlite(sqliteFile), true);
    const QString pgDb = qEnvironmentVariable("HALVARD_TEST_PG_DB");
    open(pg, QStringLiteral("PostgreSQL"), pgLink(pgDb));
    fillSource(sqlite, false);

    const auto crypt = [](const QString& v) { return QString::fromLatin1(TTool::DesCrypt(1, v.toUtf8())); };
    exec(admin, QStringLiteral("INSERT INTO HV_DBList (RecType, RecName, LinkStr, DefDB, DBType) VALUES "
                               "(0, 'lite', '%1', '%2', 'SQLite'), (0, 'pg', '%3', '%4', 'PostgreSQL'), "
                               "(1, 'pg', '%3', '%4', 'PostgreSQL')")
                    .arg(crypt(TConnectionString::Sqlite(sqliteFile)), crypt(QString()), crypt(pgLink(pgDb)),
                         crypt(pgDb)));

    std::printf("%-28s %12s %12s %8s\n", "run", "rows/s", "bulk rows/s", "ratio");
    for (const QString& from : {QStringLiteral("lite"), QStringLiteral("pg")}) {
        TDbConnection& src = from == QLatin1String("pg") ? pg : sqlite;
        if (from == QLatin1String("pg")) fillSource(pg, true);
        const double bulk = bulkLoad(src, pg);
        resetDest(pg);
        exec(admin, QStringLiteral("DELETE FROM HV_Tasks"));
        exec(admin, QStringLiteral("DELETE FROM HV_Flds"));
        exec(admin, QStringLiteral("INSERT INTO HV_Tasks (TaskName, ContentType, ExecType, Details, LocalDB, RemoteDB, "
                                   "SrcName, DestName, CurrentStatus, ExecDirect, IfDeleteDest) VALUES "
                                   "('bench', 1, 1, '5', '%1', 'pg', 'bench_src', 'bench_dst', 0, 0, 0)")
                        .arg(from));
        exec(admin, QStringLiteral("INSERT INTO HV_Flds (TaskID, FldFrom, FldTo, FldType, AsIndex) SELECT IDX, 'id', "
                                   "'id', 'I', 1 FROM HV_Tasks UNION ALL SELECT IDX, 'name', 'name', 'C', 0 FROM "
                                   "HV_Tasks UNION ALL SELECT IDX, 'amount', 'amount', 'F', 0 FROM HV_Tasks UNION ALL "
                                   "SELECT IDX, 'note', 'note', 'C', 0 FROM HV_Tasks"));
        const double inserts = runTask(admin);
        exec(src, QStringLiteral("UPDATE bench_src SET name = name || 'x'"));
        const double updates = runTask(admin);
        const QString label = from == QLatin1String("pg") ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
        std::printf("%-28s %12.0f %12.0f %8.3f\n", qPrintable(label + " -> PostgreSQL insert"), inserts, bulk,
                    inserts / bulk);
        std::printf("%-28s %12.0f %12.0f %8.3f\n", qPrintable(label + " -> PostgreSQL update"), updates, bulk,
                    updates / bulk);
        std::fflush(stdout);
    }
    exec(pg, QStringLiteral("DROP TABLE IF EXISTS bench_src"));
    exec(pg, QStringLiteral("DROP TABLE IF EXISTS bench_dst"));
    return 0;
}
