// Rows per second and peak memory of the table engine (the real ferrowind
// binary, one tick, mode 0, every row new, no pause between rows) for
// SQLite->SQLite, SQLite->PostgreSQL and PostgreSQL->PostgreSQL, with and
// without marking the source rows, beside what the database libraries do with
// the same rows directly: libpq multi-row INSERTs (1000 rows a statement) and
// COPY into PostgreSQL, prepared INSERTs into SQLite, each in one
// transaction, reading the source included. The engine's figure is the whole
// process (start-up, admin database and run history included); the length of
// the task run as the run history recorded it is printed beside it. Each
// figure is repeated (the baselines and the engine in turn within each
// repeat); min, median and max are printed, ratios are of medians.
// Usage: bench_table_sync ROWS REPEATS [lite-lite|lite-pg|pg-pg]
// (scripts/bench.sh runs it; needs the HALVARD_TEST_PG_* server it starts)
#include "BenchSite.h"

#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>

namespace {

using bench::die;
using bench::pgLink;

// Every value is held as text, the form both readers return. Baselines pass the values on
// unchanged; only sqliteInsert and markSource parse id and amount back into numbers.
struct Row {
    std::string Id, Name, Amount, Note;
};

// Pg is the one libpq connection, used by reset, the baselines, markSource and count whenever a
// side is PostgreSQL. A failed connection ends the program.
class Pg {
public:
    Pg() {
        const QByteArray info = QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5")
                                    .arg(qEnvironmentVariable("HALVARD_TEST_PG_HOST"),
                                         qEnvironmentVariable("HALVARD_TEST_PG_PORT"),
                                         qEnvironmentVariable("HALVARD_TEST_PG_USER"),
                                         qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD"),
                                         qEnvironmentVariable("HALVARD_TEST_PG_DB"))
                                    .toUtf8();
        c_ = PQconnectdb(info.constData());
        if (PQstatus(c_) != CONNECTION_OK) die(QStringLiteral("PostgreSQL: ") + QString::fromUtf8(PQerrorMessage(c_)));
        // "does not exist, skipping" and the like are no news here.
        PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
    }
    ~Pg() { PQfinish(c_); }
    void Exec(const std::string& Sql) { check(PQexec(c_, Sql.c_str()), Sql); }
    PGconn* Raw() { return c_; }
    // The result is freed whether or not it succeeded. PGRES_COPY_IN counts as success because
    // COPY ... FROM STDIN, issued through Exec, answers with that status and leaves the connection
    // waiting for data. Only the first 80 characters of the statement go into the message, since
    // multi-row INSERTs are very long.
    void check(PGresult* r, const std::string& What) {
        const ExecStatusType s = PQresultStatus(r);
        const bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN;
        if (!ok) {
            const QString why = QString::fromUtf8(PQerrorMessage(c_));
            PQclear(r);
            die(QStringLiteral("PostgreSQL: %1 (%2)").arg(why, QString::fromStdString(What.substr(0, 80))));
        }
        PQclear(r);
    }

private:
    PGconn* c_ = nullptr;
};

// Each use of Lite opens the file anew and closes it in the destructor, so no handle stays open
// between reset, the baselines and count.
class Lite {
public:
    explicit Lite(const QString& File) {
        if (sqlite3_open(QFile::encodeName(File).constData(), &db_) != SQLITE_OK) die(QStringLiteral("cannot open ") + File);
    }
    ~Lite() { sqlite3_close(db_); }
    void Exec(const std::string& Sql) {
        char* why = nullptr;
        // sqlite3_exec allocates the error text, so it is copied into a QString before
        // sqlite3_free and die.
        if (sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, &why) != SQLITE_OK) {
            const QString text = QString::fromUtf8(why);
            sqlite3_free(why);
            die(QStringLiteral("SQLite: ") + text);
        }
    }
    sqlite3* Raw() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Only the source has flag, which defaults to 0. markSource and the engine's marking run set it to
// 1, and the run with marking checks for flag = 1.
const char kSrcColumns[] = "(id bigint PRIMARY KEY, name varchar(100), amount double precision, note varchar(200), "
                           "flag int NOT NULL DEFAULT 0)";
const char kDstColumns[] = "(id bigint PRIMARY KEY, name varchar(100), amount double precision, note varchar(200))";

// The recursive CTE generates ids 1 to Rows inside the database, so filling costs one statement
// and no per-row round trips. The same SQL runs on SQLite and PostgreSQL. With Rows 3, amounts
// come out as 1.5, 3.0 and 4.5.
std::string fillSql(int Rows) {
    return "INSERT INTO bench_src (id, name, amount, note) SELECT i, 'name ' || i, i * 1.5, "
           "'a note of some length ' || i FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(Rows) +
           ") SELECT i FROM n) AS s";
}

struct Places {
    QString SqliteSrc, SqliteDst;
};

// A fresh source of Rows rows and an empty destination.
void reset(const QString& From, const QString& To, int Rows, const Places& P, Pg& pg) {
    if (From == u"lite") {
        QFile::remove(P.SqliteSrc);
        Lite src(P.SqliteSrc);
        src.Exec(std::string("CREATE TABLE bench_src ") + kSrcColumns);
        src.Exec(fillSql(Rows));
    } else {
        pg.Exec("DROP TABLE IF EXISTS bench_src");
        pg.Exec(std::string("CREATE TABLE bench_src ") + kSrcColumns);
        pg.Exec(fillSql(Rows));
    }
    if (To == u"lite") {
        QFile::remove(P.SqliteDst);
        Lite(P.SqliteDst).Exec(std::string("CREATE TABLE bench_dst ") + kDstColumns);
    } else {
        pg.Exec("DROP TABLE IF EXISTS bench_dst");
        pg.Exec(std::string("CREATE TABLE bench_dst ") + kDstColumns);
    }
}

// All four columns are read as text: SQLite converts the number columns, and libpq returns text by
// default. Every column has a value, since fillSql fills all four. The whole table is held in
// memory.
std::vector<Row> readSource(const QString& From, const Places& P, Pg& pg) {
    std::vector<Row> rows;
    const char* sql = "SELECT id, name, amount, note FROM bench_src";
    if (From == u"lite") {
        Lite src(P.SqliteSrc);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(src.Raw(), sql, -1, &st, nullptr);
        const auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
        while (sqlite3_step(st) == SQLITE_ROW) rows.push_back({text(0), text(1), text(2), text(3)});
        sqlite3_finalize(st);
        return rows;
    }
    PGresult* r = PQexec(pg.Raw(), sql);
    for (int i = 0; i < PQntuples(r); ++i)
        rows.push_back({PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3)});
    PQclear(r);
    return rows;
}

// Rows are sent 1000 at a time, with four placeholders per row, all in one transaction. For
// example, 2,500 rows become statements of 1000, 1000 and 500 rows.
void multiRowInsert(Pg& pg, const std::vector<Row>& Rows) {
    pg.Exec("BEGIN");
    for (size_t first = 0; first < Rows.size(); first += 1000) {
        const size_t n = std::min<size_t>(1000, Rows.size() - first);
        std::string sql = "INSERT INTO bench_dst (id, name, amount, note) VALUES ";
        std::vector<const char*> values;
        for (size_t i = 0; i < n; ++i) {
            const Row& r = Rows[first + i];
            // Placeholders are numbered from 1, so row i of the batch uses $(4i+1) to $(4i+4). For
            // example, the third row (i = 2) uses $9 to $12.
            const size_t p = i * 4;
            sql += (i ? ",(" : "(") + ("$" + std::to_string(p + 1)) + ",$" + std::to_string(p + 2) + ",$" +
                   std::to_string(p + 3) + "::double precision,$" + std::to_string(p + 4) + ")";
            // These pointers point into the strings of Rows, which outlive the PQexecParams call
            // below.
            values.insert(values.end(), {r.Id.c_str(), r.Name.c_str(), r.Amount.c_str(), r.Note.c_str()});
        }
        pg.check(PQexecParams(pg.Raw(), sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
                 sql);
    }
    pg.Exec("COMMIT");
}

// The rows are built in COPY's text format, with a tab between columns and a newline after each
// row, and sent in pieces just over 64 KB. The last, possibly empty, piece goes after the loop.
// Values are not escaped; the generated names and notes hold no tab, newline or backslash.
void copyIn(Pg& pg, const std::vector<Row>& Rows) {
    pg.Exec("BEGIN");
    pg.Exec("COPY bench_dst (id, name, amount, note) FROM STDIN");
    std::string chunk;
    for (const Row& r : Rows) {
        chunk += r.Id + '\t' + r.Name + '\t' + r.Amount + '\t' + r.Note + '\n';
        if (chunk.size() > 65536) {
            PQputCopyData(pg.Raw(), chunk.data(), int(chunk.size()));
            chunk.clear();
        }
    }
    PQputCopyData(pg.Raw(), chunk.data(), int(chunk.size()));
    PQputCopyEnd(pg.Raw(), nullptr);
    // After PQputCopyEnd, PQgetResult gives the COPY's final status.
    pg.check(PQgetResult(pg.Raw()), "COPY");
    pg.Exec("COMMIT");
}

void sqliteInsert(const QString& File, const std::vector<Row>& Rows) {
    Lite dst(File);
    dst.Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    // SQLITE_STATIC lets SQLite use the strings in Rows without copying them; each string stays
    // alive until its step is done.
    sqlite3_prepare_v2(dst.Raw(), "INSERT INTO bench_dst (id, name, amount, note) VALUES (?, ?, ?, ?)", -1, &st, nullptr);
    for (const Row& r : Rows) {
        sqlite3_bind_int64(st, 1, std::stoll(r.Id));
        sqlite3_bind_text(st, 2, r.Name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, std::stod(r.Amount));
        sqlite3_bind_text(st, 4, r.Note.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) die(QStringLiteral("SQLite insert failed"));
        // sqlite3_reset readies the statement for the next row; the next row's values then replace
        // all four bindings.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    dst.Exec("COMMIT");
}

// Marks the copied source rows by key, in one transaction, as a program of
// its own would after its insert: a prepared UPDATE a row on SQLite, an
// UPDATE of 1000 keys a statement on PostgreSQL.
void markSource(const QString& From, const Places& P, Pg& pg, const std::vector<Row>& Rows) {
    if (From == u"lite") {
        Lite src(P.SqliteSrc);
        src.Exec("BEGIN");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(src.Raw(), "UPDATE bench_src SET flag = 1 WHERE id = ?", -1, &st, nullptr);
        for (const Row& r : Rows) {
            sqlite3_bind_int64(st, 1, std::stoll(r.Id));
            if (sqlite3_step(st) != SQLITE_DONE) die(QStringLiteral("SQLite update failed"));
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        src.Exec("COMMIT");
        return;
    }
    pg.Exec("BEGIN");
    // Each statement sends up to 1000 keys as one array-literal parameter, such as {1,2,3}.
    for (size_t first = 0; first < Rows.size(); first += 1000) {
        std::string keys = "{";
        for (size_t i = first; i < std::min(Rows.size(), first + 1000); ++i) keys += (i > first ? "," : "") + Rows[i].Id;
        keys += "}";
        const char* values[] = {keys.c_str()};
        pg.check(PQexecParams(pg.Raw(), "UPDATE bench_src SET flag = 1 WHERE id = ANY($1::bigint[])", 1, nullptr,
                              values, nullptr, nullptr, 0),
                 "UPDATE bench_src");
    }
    pg.Exec("COMMIT");
}

// count returns the first column of the first row, or -1 when the query yields no row. For SQLite
// it always opens P.SqliteDst, which is why the caller swaps the places to count in the source.
qint64 count(const QString& To, const Places& P, Pg& pg, const char* Sql) {
    if (To == u"lite") {
        Lite db(P.SqliteDst);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db.Raw(), Sql, -1, &st, nullptr);
        const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
    PGresult* r = PQexec(pg.Raw(), Sql);
    const qint64 n = PQntuples(r) == 1 ? std::atoll(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    return n;
}

// For example, 10,000 rows in 2,500 ms gives 4,000 rows per second.
double rowsPerSecond(int Rows, double Ms) { return Rows * 1000.0 / Ms; }

// The one task of the site: mode 0 from From to To, marking the source rows or not.
void setTask(bench::Site& Site, const QString& From, const QString& To, bool WriteBack) {
    Site.Exec(QStringLiteral("DELETE FROM HV_Tasks"));
    Site.Exec(QStringLiteral("DELETE FROM HV_Flds"));
    Site.Exec(QStringLiteral("INSERT INTO HV_Tasks (TaskName, ContentType, ExecType, Details, LocalDB, RemoteDB, "
                             "SrcName, DestName, CurrentStatus, ExecDirect, IfDeleteDest, UpdSrc, UpdSrcStr) "
                             "VALUES ('bench', 1, 1, '5', '%1', '%2', 'bench_src', 'bench_dst', 0, 0, 0, %3, '%4')")
                  .arg(From, To, WriteBack ? QStringLiteral("1") : QStringLiteral("0"),
                       WriteBack ? QStringLiteral("flag=1") : QString()));
    Site.Exec(QStringLiteral(
        "INSERT INTO HV_Flds (TaskID, FldFrom, FldTo, FldType, AsIndex) SELECT IDX, 'id', 'id', 'I', 1 FROM "
        "HV_Tasks UNION ALL SELECT IDX, 'name', 'name', 'C', 0 FROM HV_Tasks UNION ALL SELECT IDX, 'amount', "
        "'amount', 'F', 0 FROM HV_Tasks UNION ALL SELECT IDX, 'note', 'note', 'C', 0 FROM HV_Tasks"));
}

void printLine(const QString& Label, const bench::Stats& S, const QString& Extra = {}) {
    std::printf("  %-34s %10.0f %10.0f %10.0f  %s\n", qPrintable(Label), S.Min, S.Median, S.Max, qPrintable(Extra));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3 || qEnvironmentVariableIsEmpty("HALVARD_TEST_PG_HOST")) {
        std::fprintf(stderr, "usage: bench_table_sync ROWS REPEATS (with the PostgreSQL server of scripts/bench.sh)\n");
        return 2;
    }
    // rows is taken as atoi gives it; repeats is at least 1.
    const int rows = std::atoi(argv[1]), repeats = std::max(1, std::atoi(argv[2]));
    QTemporaryDir dir;
    const Places places{dir.filePath(QStringLiteral("src.db")), dir.filePath(QStringLiteral("dst.db"))};
    bench::Site site(dir.path());
    Pg pg;
    const auto crypt = bench::Site::Crypt;
    // The 'lite' name has two entries: RecType 0 links the source file and RecType 1 the
    // destination file. 'pg' links the one test database under both types. setTask names these
    // entries as LocalDB and RemoteDB.
    site.Exec(QStringLiteral("INSERT INTO HV_DBList (RecType, RecName, LinkStr, DefDB, DBType) VALUES "
                             "(0, 'lite', '%1', '%3', 'SQLite'), (1, 'lite', '%2', '%3', 'SQLite'), "
                             "(0, 'pg', '%4', '%5', 'PostgreSQL'), (1, 'pg', '%4', '%5', 'PostgreSQL')")
                  .arg(crypt(TConnectionString::Sqlite(places.SqliteSrc)),
                       crypt(TConnectionString::Sqlite(places.SqliteDst)), crypt(QString()), crypt(pgLink()),
                       crypt(qEnvironmentVariable("HALVARD_TEST_PG_DB"))));

    std::printf("%d rows, %d repeats; rows/s min median max\n", rows, repeats);
    // A third argument such as lite-pg runs only that pair. An argument matching no pair runs none
    // of them.
    const QList<QPair<QString, QString>> pairs = {{"lite", "lite"}, {"lite", "pg"}, {"pg", "pg"}};
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    for (const auto& [from, to] : pairs) {
        if (!only.isEmpty() && only != from + u'-' + to) continue;
        const QString name = QStringLiteral("%1 -> %2").arg(from == u"lite" ? "SQLite" : "PostgreSQL",
                                                            to == u"lite" ? "SQLite" : "PostgreSQL");
        std::printf("%s\n", qPrintable(name));
        // Each repeat measures the baselines and then the engine, plain and
        // marking, one right after the other, so that all of them see the
        // same load of this shared machine.
        std::vector<double> multi, copy, lite, marked;
        // These vectors are indexed by writeBack: [0] holds plain engine runs, [1] runs that mark
        // the source rows.
        std::vector<double> speed[2], peakMb[2], taskMs[2];
        for (int i = 0; i < repeats; ++i) {
            reset(from, to, rows, places, pg);
            QElapsedTimer t;
            t.start();
            // The timer includes reading the source, as the engine's run does.
            const std::vector<Row> data = readSource(from, places, pg);
            if (to == u"lite") {
                sqliteInsert(places.SqliteDst, data);
                lite.push_back(rowsPerSecond(rows, double(t.nsecsElapsed()) / 1e6));
            } else {
                multiRowInsert(pg, data);
                multi.push_back(rowsPerSecond(rows, double(t.nsecsElapsed()) / 1e6));
                // Truncating lets COPY insert the same keys again without primary-key clashes. The
                // source is then read again inside the COPY timing.
                pg.Exec("TRUNCATE bench_dst");
                t.restart();
                copyIn(pg, readSource(from, places, pg));
                copy.push_back(rowsPerSecond(rows, double(t.nsecsElapsed()) / 1e6));
            }
            // The same insert, then the source rows marked.
            reset(from, to, rows, places, pg);
            t.restart();
            const std::vector<Row> again = readSource(from, places, pg);
            if (to == u"lite")
                sqliteInsert(places.SqliteDst, again);
            else
                multiRowInsert(pg, again);
            markSource(from, places, pg, again);
            marked.push_back(rowsPerSecond(rows, double(t.nsecsElapsed()) / 1e6));
            // The task is replaced and the tables reset before each engine run, so both variants
            // start with a fresh source, every flag 0 and an empty destination.
            for (const bool writeBack : {false, true}) {
                setTask(site, from, to, writeBack);
                reset(from, to, rows, places, pg);
                const bench::Site::Run run = site.RunOnce();
                if (count(to, places, pg, "SELECT count(*) FROM bench_dst") != rows)
                    die(QStringLiteral("%1: the destination is short of rows").arg(name));
                if (writeBack) {
                    // count opens SqliteDst for SQLite, so the places are swapped to count in the
                    // source file. For PostgreSQL the places are not used.
                    const Places swapped{places.SqliteDst, places.SqliteSrc};
                    if (count(from, swapped, pg, "SELECT count(*) FROM bench_src WHERE flag = 1") != rows)
                        die(QStringLiteral("%1: not every source row was marked").arg(name));
                }
                // run.Ms is the whole process time, start-up included, so this rate is lower than
                // the task run alone would give.
                speed[writeBack].push_back(rowsPerSecond(rows, run.Ms));
                peakMb[writeBack].push_back(double(run.PeakKb) / 1024.0);
                taskMs[writeBack].push_back(run.TaskMs);
            }
        }
        // The log is checked after all repeats of this pair, so any warning, error or fault from
        // its runs aborts before its lines are printed.
        const QString errors = site.Errors();
        if (!errors.isEmpty()) die(QStringLiteral("the engine logged errors:\n") + errors);
        const bench::Stats sMulti = bench::stats(multi), sCopy = bench::stats(copy), sLite = bench::stats(lite),
                           sMarked = bench::stats(marked);
        if (to == u"lite") {
            printLine(QStringLiteral("SQLite one-transaction insert"), sLite);
        } else {
            printLine(QStringLiteral("libpq multi-row INSERT"), sMulti);
            printLine(QStringLiteral("libpq COPY"), sCopy);
        }
        printLine(QStringLiteral("the same insert, source then marked"), sMarked);
        for (const bool writeBack : {false, true}) {
            const bench::Stats s = bench::stats(speed[writeBack]);
            // These are ratios of median rows per second; above 1 means the engine moved rows
            // faster than that baseline.
            QString ratio =
                to == u"lite"
                    ? QStringLiteral("ratio %1 of SQLite insert").arg(s.Median / sLite.Median, 0, 'f', 3)
                    : QStringLiteral("ratio %1 of multi-row INSERT, %2 of COPY")
                          .arg(s.Median / sMulti.Median, 0, 'f', 3)
                          .arg(s.Median / sCopy.Median, 0, 'f', 3);
            // Only the marking variant is compared with the baseline that also marks the source.
            if (writeBack) ratio += QStringLiteral(", %1 of the marking insert").arg(s.Median / sMarked.Median, 0, 'f', 3);
            // The last figure turns the median rate back into whole-process milliseconds as rows ×
            // 1000 / median. For example, 10,000 rows at 5,000 rows per second gives 2000 ms,
            // printed beside the recorded task time.
            printLine(writeBack ? QStringLiteral("engine, source rows marked") : QStringLiteral("engine"), s,
                      ratio + QStringLiteral("; peak memory %1 MB; the task run itself %2 of %3 ms")
                                  .arg(bench::stats(peakMb[writeBack]).Median, 0, 'f', 1)
                                  .arg(bench::stats(taskMs[writeBack]).Median, 0, 'f', 0)
                                  .arg(rows * 1000.0 / s.Median, 0, 'f', 0));
        }
        std::fflush(stdout);
    }
    // The bench tables are dropped from the test database. The SQLite files go away with the
    // temporary folder when dir is destroyed.
    pg.Exec("DROP TABLE IF EXISTS bench_src");
    pg.Exec("DROP TABLE IF EXISTS bench_dst");
    return 0;
}
