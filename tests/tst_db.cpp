// The database layer against real databases: SQLite and PostgreSQL, each
// natively and through its ODBC driver, and FreeTDS against loopback ports.
#include "AdminSchema.h"
#include "HVCommon.h"
#include "Tool.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/DbStoredProc.h"
#include "db/SqlDialect.h"

#include <QSqlError>
#include <QSqlField>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The failure of running Query's statement; none when it runs.
TDbErrorInfo failureOf(TDbQuery& Query) {
    // Only a TDbError is caught, so any other exception still leaves the test. A default
    // TDbErrorInfo means the statement ran, which is why callers check Description or Number for
    // emptiness.
    try {
        Query.ExecSql();
    } catch (const TDbError& e) {
        return e.Info();
    }
    return {};
}

// Runs a statement that returns no rows.
void exec(TDbConnection& c, const QString& sql) {
    // Nothing is caught here. A failing statement throws TDbError out to the calling test, or out
    // to cleanupTestCase's own catch.
    TDbQuery q(&c);
    q.SetSql(sql);
    q.ExecSql();
}

// The first column of every row.
QStringList column(TDbConnection& c, const QString& sql, const QString& name) {
    // Values are read by field name, so name must match a column or alias of sql. Each row goes
    // through FieldAsString, and an empty result gives an empty list.
    TDbQuery q(&c);
    q.SetSql(sql);
    q.Open();
    QStringList values;
    // Next moves one row at a time until Eof, so the list keeps the order the statement returns.
    for (; !q.Eof(); q.Next()) values << q.FieldAsString(name);
    return values;
}

// Column definitions of the round-trip table, by database.
QString roundTripTable(SqlDialect::Kind kind) {
    // PostgreSQL needs its own type names (double precision, bytea, timestamp); every other
    // dialect gets the SQLite spelling. The eight columns match the eight parameters of
    // parameterRoundTrip one for one: k the key, then String, Integer, LargeInt, Float, DateTime,
    // Memo and Blob.
    if (kind == SqlDialect::Kind::PostgreSql)
        return "CREATE TABLE rt (k integer, s varchar(200), i integer, b bigint, f double precision, "
               "d timestamp, m text, p bytea)";
    return "CREATE TABLE rt (k int, s varchar(200), i int, b bigint, f float, d datetime, m text, p blob)";
}

// Has a two-column primary key (a, b), both NOT NULL, and one column for each type letter the
// catalogue test checks. The expected rows in catalogue follow this column order exactly.
QString catalogueTable(SqlDialect::Kind kind) {
    if (kind == SqlDialect::Kind::PostgreSql)
        return "CREATE TABLE cat_t (a integer NOT NULL, b varchar(20) NOT NULL, c timestamp NULL, d text, e bytea, "
               "f double precision, g decimal(18, 6), h boolean, PRIMARY KEY (a, b))";
    return "CREATE TABLE cat_t (a int NOT NULL, b varchar(20) NOT NULL, c datetime NULL, d text, e blob, "
           "f float, g decimal(18, 6), h boolean, PRIMARY KEY (a, b))";
}

// Gives one line per failed table as "Table: description". An empty list gives an empty string,
// which adminTables compares against to mean no table failed.
QString describe(const QList<AdminSchema::TRebuildFailure>& failures) {
    QStringList lines;
    for (const auto& f : failures) lines << f.Table + ": " + f.Error.Description;
    return lines.join('\n');
}

// The process id in the name keeps this role apart from other runs of this program on the same
// server. It is created in initTestCase and dropped in cleanupTestCase.
const QString kPgRole = QStringLiteral("tst_db_q%1").arg(getpid());
// A password that breaks a connection string built by plain concatenation.
const QString kAwkwardPassword = QStringLiteral("p;w'\"{x}= ");

} // namespace

// Each test opens its own TDbConnection for its backend row. dir_ holds every SQLite file, the
// settings file and odbc.ini for the whole run. The pg fields are filled once from
// HALVARD_TEST_PG_* in initTestCase.
class TestDb : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // pgDb_ is the per-process database made in initTestCase, not the shared one named by
    // HALVARD_TEST_PG_DB. The shared one is only used to create and drop it.
    QString pgHost_, pgPort_, pgUser_, pgPassword_, pgDb_;
    // True only when host, port, user and shared database are all set; the password may be empty.
    bool pg_ = false;

    QString pgServer() const { return pgHost_ + u',' + pgPort_; }

    // Empty when open; otherwise "skip: ..." or the failure.
    QString open(const QString& backend, TDbConnection& c) {
        // Each backend has a fixed target. The SQLite backends make files in dir_, native
        // PostgreSQL goes to pgDb_, and the ODBC backends go through the two DSNs written to
        // odbc.ini. An unknown backend name leaves ok false and reports the connection's first
        // error.
        const THVCommon common;
        bool ok = false;
        // Every PostgreSQL backend, native or ODBC, is skipped when the server settings are
        // missing. HALVARD_REQUIRE_SERVERS=1 turns that skip into a failure by leaving out the
        // "skip: " prefix.
        if (backend.startsWith("postgresql") && !pg_) {
            const QString why = "the PostgreSQL test server is not running (HALVARD_TEST_PG_* unset)";
            return qEnvironmentVariable("HALVARD_REQUIRE_SERVERS") == "1" ? why : "skip: " + why;
        }
        if (backend == "sqlite") {
            // Without this, ConnectSqlite refuses a path whose file does not yet exist (see
            // sqliteMissingFile). The first test on the fresh dir_ would then fail.
            c.SetCreateMissing(true);
            ok = common.ConnectSqlite(c, TConnectionString::Sqlite(dir_.filePath("site.db")), {});
        } else if (backend == "sqlite-utf16") {
            // A file whose text is kept as UTF-16: the encoding is set before its first table.
            c.SetCreateMissing(true);
            // A separate file from site.db, because the encoding can only be chosen while a file
            // is still empty.
            ok = common.ConnectSqlite(c, TConnectionString::Sqlite(dir_.filePath("site16.db")), {});
            if (ok) QSqlQuery(c.Database()).exec("PRAGMA encoding = 'UTF-16le'");
        } else if (backend == "postgresql") {
            ok =
                common.ConnectPostgreSql(c, TConnectionString::PostgreSql(pgPassword_, pgUser_, pgDb_, pgServer()), {});
        } else if (backend == "postgresql-odbc") {
            // The DSN halvard_pg carries server, port and database from odbc.ini; only user and
            // password are passed here.
            ok = common.ConnectOdbc(c, TConnectionString::Odbc("halvard_pg", pgUser_, pgPassword_), "PostgreSQL", {});
        } else if (backend == "sqlite-odbc") {
            // halvard_sqlite points at odbc-site.db in dir_, a file apart from the native
            // backend's site.db; no user or password is given.
            ok = common.ConnectOdbc(c, TConnectionString::Odbc("halvard_sqlite", {}, {}), "SQLite", {});
        }
        // Number and Description of the first error become the message. It has no "skip: " prefix,
        // so OPEN_BACKEND fails the test with it.
        return ok ? QString() : backend + ": " + c.FirstError().Number + " " + c.FirstError().Description;
    }

    // Adds one row per backend. sqlite-utf16 is left out and appears only in the SQLite-only
    // tests.
    void addBackends() {
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql", "postgresql-odbc", "sqlite-odbc"}) QTest::newRow(b) << QString(b);
    }

// Written as a macro because QSKIP and QFAIL return from the calling test function, which a helper
// could not do. The do/while(0) makes it a single statement, and why.mid(6) drops the
// six-character "skip: " prefix.
#define OPEN_BACKEND(backend, connection)                            \
    do {                                                             \
        const QString why = open(backend, connection);               \
        if (why.startsWith("skip: ")) QSKIP(qPrintable(why.mid(6))); \
        if (!why.isEmpty()) QFAIL(qPrintable(why));                  \
    } while (0)

private slots:
    // Runs once before all tests. It points the settings at a file in dir_, reads the server
    // settings, creates the per-process database and login role, and writes odbc.ini for the
    // driver manager to read through ODBCINI.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Set before any THVCommon writes a setting, so the WriteSetting calls in
        // unreachableServer and adminLocation land in registry.ini inside dir_.
        qputenv("HALVARD_REGISTRY", dir_.filePath("registry.ini").toUtf8());
        pgHost_ = qEnvironmentVariable("HALVARD_TEST_PG_HOST");
        pgPort_ = qEnvironmentVariable("HALVARD_TEST_PG_PORT");
        pgUser_ = qEnvironmentVariable("HALVARD_TEST_PG_USER");
        pgPassword_ = qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD");
        const QString sharedDb = qEnvironmentVariable("HALVARD_TEST_PG_DB");
        // The password is not part of this test; an empty one is still tried.
        pg_ = !pgHost_.isEmpty() && !pgPort_.isEmpty() && !pgUser_.isEmpty() && !sharedDb.isEmpty();
        if (pg_) {
            // A database of this program's own, since other test programs share the server.
            TDbConnection c;
            QVERIFY(THVCommon().ConnectPostgreSql(
                c, TConnectionString::PostgreSql(pgPassword_, pgUser_, sharedDb, pgServer()), {}));
            // The process id keeps parallel runs apart. A database left with the same name is
            // dropped first, so each run starts empty.
            pgDb_ = QStringLiteral("tst_db_%1").arg(getpid());
            // CREATE DATABASE takes no bound parameters. The name is built from a fixed prefix and
            // the pid digits, so it needs no quoting.
            exec(c, "DROP DATABASE IF EXISTS " + pgDb_);
            exec(c, "CREATE DATABASE " + pgDb_);
            // The password goes into a SQL string literal, so each single quote is doubled. The
            // password holds no backslash, so that alone keeps the literal whole.
            QString escaped = kAwkwardPassword;
            escaped.replace("'", "''");
            exec(c, "DROP ROLE IF EXISTS " + kPgRole);
            // LOGIN lets awkwardPassword connect as this role with kAwkwardPassword.
            exec(c, "CREATE ROLE " + kPgRole + " LOGIN PASSWORD '" + escaped + "'");
        }
        // Written even without PostgreSQL, because the sqlite-odbc backend needs halvard_sqlite.
        // With pg_ false the halvard_pg fields are simply empty.
        QFile ini(dir_.filePath("odbc.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // BoolsAsChar=0 keeps the PostgreSQL ODBC driver from handing booleans over as characters.
        // fieldNames relies on this when it expects FieldIsBoolean to be true through ODBC too.
        ini.write(QStringLiteral("[halvard_pg]\nDriver=PostgreSQL Unicode\nServername=%1\nPort=%2\nDatabase=%3\n"
                                 "BoolsAsChar=0\n\n[halvard_sqlite]\nDriver=SQLite3\nDatabase=%4\n")
                      .arg(pgHost_, pgPort_, pgDb_, dir_.filePath("odbc-site.db"))
                      .toUtf8());
        ini.close();
        // Must be set before the first ODBC connection, since the driver manager reads the DSNs
        // from this file.
        qputenv("ODBCINI", ini.fileName().toUtf8());
    }

    // Connects to the shared database, because a database cannot be dropped from a session
    // connected to it. If that connection fails, both objects are left behind without failing the
    // run.
    void cleanupTestCase() {
        if (!pg_) return;
        TDbConnection c;
        if (!THVCommon().ConnectPostgreSql(
                c,
                TConnectionString::PostgreSql(pgPassword_, pgUser_, qEnvironmentVariable("HALVARD_TEST_PG_DB"),
                                              pgServer()),
                {}))
            return;
        try {
            // WITH (FORCE) ends any session still attached to the per-process database, such as
            // connections tests did not close, so the drop does not wait or fail on them.
            exec(c, "DROP DATABASE IF EXISTS " + pgDb_ + " WITH (FORCE)");
            exec(c, "DROP ROLE IF EXISTS " + kPgRole);
        } catch (const TDbError& e) {
            // Only logged, so that cleanup never turns a passing run into a failing one.
            qWarning("cleanup: %s", e.what());
        }
    }

    // Typed parameters go in and come back unchanged, NULLs of every type too.
    void parameterRoundTrip_data() { addBackends(); }
    // The first row binds every type. The second rebinds K and sets the other seven to typed NULLs
    // on the same query, so both ExecSql calls share one statement text.
    void parameterRoundTrip() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        const auto dialect = c.Dialect();
        // Dropped first, so a table left by an earlier run in the same file or database does not
        // make CREATE TABLE fail.
        exec(c, dialect->DropTableIfExistsSql({}, "rt"));
        exec(c, roundTripTable(dialect->DialectKind()));

        // Holds quotes, a semicolon and a comment marker. Spliced into the SQL instead of bound,
        // it would break the insert or run a second statement.
        const QString text = "it's \"quoted\"; DROP TABLE rt; --";
        // 5,000,000,123 is above the 32-bit limit of 2,147,483,647, so only a true 64-bit bind
        // brings it back unchanged.
        const qint64 big = 5'000'000'123LL;
        // The 123 milliseconds must survive the trip, so the date-time type cannot drop fractions
        // of a second.
        const QDateTime when(QDate(2024, 2, 29), QTime(13, 14, 15, 123));
        // 1 << 20 is 1,048,576 characters. Positions 100 to 102 are replaced by three non-ASCII
        // characters, so a megabyte text must keep its encoding end to end.
        QString memo(1 << 20, u'x');
        memo.replace(100, 3, QStringLiteral("äé€"));
        QByteArray bytes(1 << 20, '\0');
        // Each byte is i * 7 + i / 256 cut to a char. i = 0 gives 0, i = 1 gives 7, and i = 37
        // gives 259, which wraps to 3. Zero bytes are included, so a driver that stops at a zero
        // or treats the data as text fails the compare.
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 256);

        TDbQuery q(&c);
        // The placeholders are in upper case, while the next lines bind "s" in lower case.
        // Parameter names must match whatever their letter case.
        q.SetSql(QStringList{"INSERT INTO rt (k, s, i, b, f, d, m, p)", "VALUES (:K, :S, :I, :B, :F, :D, :M, :P)"});
        q.ParamInteger("K", 1);
        q.ParamString("s", text);
        q.ParamInteger("I", -2'000'000'000);
        q.ParamLargeInt("B", big);
        q.ParamFloat("F", 12345.625);
        q.ParamDateTime("D", when);
        q.ParamMemo("M", memo);
        q.ParamBlob("P", bytes);
        q.ExecSql();
        // Only K changes for the second run. The other seven parameters still hold the first row's
        // values until each is replaced by a typed NULL below.
        q.ParamInteger("K", 2);
        const std::pair<const char*, TDbType> nulls[] = {
            {"S", TDbType::String},   {"I", TDbType::Integer}, {"B", TDbType::LargeInt}, {"F", TDbType::Float},
            {"D", TDbType::DateTime}, {"M", TDbType::Memo},    {"P", TDbType::Blob}};
        // Each NULL carries its type, so the driver binds a NULL of the matching kind for every
        // column, including Memo and Blob.
        for (const auto& [name, type] : nulls) q.ParamNull(name, type);
        q.ExecSql();

        // ORDER BY k returns the fully bound row first and the NULL row second, matching the
        // checks that follow.
        q.SetSql("SELECT k, s, i, b, f, d, m, p FROM rt ORDER BY k");
        q.Open();
        QVERIFY(!q.Eof());
        QCOMPARE(q.FieldAsString("s"), text);
        QCOMPARE(q.FieldAsInteger("i"), qint64(-2'000'000'000));
        QCOMPARE(q.FieldAsInteger("b"), big);
        QCOMPARE(q.FieldAsFloat("f"), 12345.625);
        QCOMPARE(q.FieldAsDateTime("d"), when);
        QVERIFY(q.FieldAsString("m") == memo);
        QVERIFY(q.FieldAsBytes("p") == bytes);
        q.Next();
        QVERIFY(!q.Eof());
        for (const char* name : {"s", "i", "b", "f", "d", "m", "p"}) QVERIFY2(q.FieldIsNull(name), name);
        // On a NULL the typed readers give empty values instead of throwing: an empty string, 0,
        // an invalid date-time and empty bytes.
        QCOMPARE(q.FieldAsString("s"), QString());
        QCOMPARE(q.FieldAsInteger("b"), qint64(0));
        QVERIFY(!q.FieldAsDateTime("d").isValid());
        QVERIFY(q.FieldAsBytes("p").isEmpty());
        q.Next();
        QVERIFY(q.Eof());
        // Back to the first row runs the statement again.
        q.First();
        QCOMPARE(q.FieldAsInteger("k"), qint64(1));
    }

    // Values are read exactly or not at all: a fraction is no whole number,
    // exact numerics come as their text, and a text too precise for a double
    // is refused rather than rounded.
    void exactReads_data() { addBackends(); }
    // On SQLite, exact and precise are text literals, so reading a number from text is covered
    // too. 0.12345678901234567891 has 20 significant digits, more than the roughly 17 a double
    // holds, and must be refused.
    void exactReads() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        const bool pg = backend.startsWith("postgresql");
        TDbQuery q(&c);
        q.SetSql(pg ? "SELECT CAST(1.6 AS float) AS fraction, CAST(2 AS float) AS whole, "
                      "CAST('12345678901234567890.1234567890' AS numeric(30,10)) AS exact, "
                      "CAST('0.12345678901234567891' AS numeric(30,20)) AS precise"
                    : "SELECT 1.6 AS fraction, 2.0 AS whole, '12345678901234567890.1234567890' AS exact, "
                      "'0.12345678901234567891' AS precise");
        q.Open();
        // 1.6 would need rounding to become an integer, so reading it as one throws. The 2.0 on
        // the next line is whole and reads as 2.
        QVERIFY_THROWS_EXCEPTION(TDbError, q.FieldAsInteger("fraction"));
        QCOMPARE(q.FieldAsInteger("whole"), qint64(2));
        // A 30-digit value could not pass through a double unchanged. Equality with its exact text
        // shows it was read as text.
        QCOMPARE(q.FieldAsString("exact"), QStringLiteral("12345678901234567890.1234567890"));
        QVERIFY_THROWS_EXCEPTION(TDbError, q.FieldAsFloat("precise"));
        // The field refused as an integer still reads as a float afterwards, so the earlier throw
        // leaves the row usable.
        QCOMPARE(q.FieldAsFloat("fraction"), 1.6);
    }

    // A small table of five rows for walking and sorting on the client.
    static void fillWalkTable(TDbConnection& c, bool Pg) {
        // The texts mix case ("Alpha", "alpha", "Charlie"), and n has a NULL (k = 2) and a tie at
        // 2.25 (k = 3 and 5). clientSort's expected orders depend on both.
        exec(c, "DROP TABLE IF EXISTS wb");
        exec(c, Pg ? "CREATE TABLE wb (k integer, s varchar(20), n numeric(10,2))"
                   : "CREATE TABLE wb (k int, s varchar(20), n numeric(10,2))");
        exec(c, "INSERT INTO wb (k, s, n) VALUES (1, 'beta', 10.5)");
        exec(c, "INSERT INTO wb (k, s, n) VALUES (2, 'Alpha', NULL)");
        exec(c, "INSERT INTO wb (k, s, n) VALUES (3, 'delta', 2.25)");
        exec(c, "INSERT INTO wb (k, s, n) VALUES (4, 'Charlie', 100)");
        exec(c, "INSERT INTO wb (k, s, n) VALUES (5, 'alpha', 2.25)");
    }

    // Steps N (next), P (prior) and F (first) over the rows k = 1..5 (or
    // the one row k = 1), then where the walk stands.
    void walkBack_data() {
        // Each case is a step string and the expected position. For example "NPPP": N moves to 2,
        // P back to 1, and the further Ps cannot go before row 1, so the walk stays on 1 with
        // Bof() true, giving "1 bof".
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("oneRow");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("standsOn");  // k, "eof"; " bof" when Bof() is true
        // Prepared, SQLite rows are read straight from its handle.
        QTest::addColumn<bool>("prepared");
        const struct {
            const char* name;
            bool oneRow;
            const char* steps;
            const char* standsOn;
        } cases[] = {{"back from the third row", false, "NNP", "2"},
                     {"back to the first row", false, "NNPP", "1"},
                     {"back past the first row stays", false, "NPPP", "1 bof"},
                     {"next after bof", false, "PN", "2"},
                     {"back from the end", false, "NNNNNP", "5"},
                     {"forward again to the end", false, "NNPNNNN", "eof"},
                     {"first after steps back", false, "NNNPF", "1"},
                     {"first after walking one row to its end", true, "NF", "1"},
                     {"back from the end of one row", true, "NP", "1"}};
        // Nine cases times four backends times prepared or not gives 72 rows.
        for (const char* b : {"sqlite", "postgresql", "postgresql-odbc", "sqlite-odbc"})
            for (const auto& c : cases)
                for (const bool prepared : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1: %2%3").arg(b, c.name, prepared ? ", prepared" : "")))
                        << QString(b) << c.oneRow << QString(c.steps) << QString(c.standsOn) << prepared;
    }
    // Each step runs on a freshly filled wb, so the rows are always k = 1 to 5.
    void walkBack() {
        QFETCH(QString, backend);
        QFETCH(bool, oneRow);
        QFETCH(QString, steps);
        QFETCH(QString, standsOn);
        QFETCH(bool, prepared);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        fillWalkTable(c, backend.startsWith("postgresql"));
        TDbQuery q(&c);
        // With prepared on SQLite, rows come straight from SQLite's handle, so every walk is
        // checked against both ways of reading.
        q.SetAlwaysPrepare(prepared);
        q.SetSql(oneRow ? "SELECT k FROM wb WHERE k = 1" : "SELECT k FROM wb ORDER BY k");
        q.Open();
        // Only N, P and F move the query; any other letter in steps does nothing.
        for (const QChar step : steps) {
            if (step == u'N') q.Next();
            if (step == u'P') q.Prior();
            if (step == u'F') q.First();
        }
        // The key is read only off Eof, where there is a current row. Bof is added on its own,
        // since the walk can stand on row 1 with Bof true.
        QString at = q.Eof() ? QStringLiteral("eof") : QString::number(q.FieldAsInteger("k"));
        if (q.Bof()) at += QStringLiteral(" bof");
        QCOMPARE(at, standsOn);
    }

    // A sort on the client orders every row, also those walked past, and
    // stands on the first; text ignores case, numbers sort by value (also
    // where the driver hands them over as text), NULL comes first.
    void clientSort_data() {
        // Each case pairs an order text with the expected keys of fillWalkTable's rows. "s" sorts
        // without case: Alpha(2), alpha(5), beta(1), Charlie(4), delta(3) gives "2 5 1 4 3". Ties
        // keep their read order, so 2 comes before 5 even for "s DESC". "n ASC" puts the NULL (2)
        // first and then sorts by value: as text, "10.5" would wrongly come before "2.25".
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("prepared");
        const char* cases[][2] = {{"k DESC", "5 4 3 2 1"},
                                  {"k ASC", "1 2 3 4 5"},
                                  {"s", "2 5 1 4 3"},
                                  {"S asc", "2 5 1 4 3"},
                                  {"s DESC", "3 4 1 2 5"},
                                  {"n DESC", "4 1 3 5 2"},
                                  {"n ASC", "2 3 5 1 4"}};
        // Seven orders times four backends times prepared or not gives 56 rows.
        for (const char* b : {"sqlite", "postgresql", "postgresql-odbc", "sqlite-odbc"})
            for (const auto& c : cases)
                for (const bool prepared : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1: %2%3").arg(b, c[0], prepared ? ", prepared" : "")))
                        << QString(b) << c[0] << c[1] << prepared;
    }
    void clientSort() {
        QFETCH(QString, backend);
        QFETCH(QString, order);
        QFETCH(QString, keys);
        QFETCH(bool, prepared);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        fillWalkTable(c, backend.startsWith("postgresql"));
        TDbQuery q(&c);
        q.SetAlwaysPrepare(prepared);
        q.SetSql("SELECT k, s, n FROM wb ORDER BY k");
        q.Open();
        // Two steps forward before sorting, so the sort must also take the rows already walked
        // past (k = 1 and 2), not only the rest.
        q.Next();
        q.Next();
        // Sort leaves the query on the first row of the new order, so walking to Eof from here
        // lists every row.
        q.Sort(order);
        QStringList walked;
        for (; !q.Eof(); q.Next()) walked << QString::number(q.FieldAsInteger("k"));
        QCOMPARE(walked.join(u' '), keys);
        // Prior from Eof goes back to the last row of the sorted order, which must be the last key
        // of keys.
        q.Prior();
        QCOMPARE(q.FieldAsInteger("k"), keys.section(u' ', -1).toLongLong());
        // An unknown column in the order text throws instead of being ignored.
        QVERIFY_THROWS_EXCEPTION(TDbError, q.Sort("nosuch DESC"));
    }

    // With every text prepared, a second statement behind a ";" is refused
    // instead of run.
    void alwaysPreparedRunsOneStatement_data() { addBackends(); }
    // The exception from ExecSql is ignored here. What counts is that the table is still there
    // afterwards: the count query would throw if DROP TABLE had run.
    void alwaysPreparedRunsOneStatement() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        const auto dialect = c.Dialect();
        exec(c, dialect->DropTableIfExistsSql({}, "victim"));
        exec(c, "CREATE TABLE victim (id int)");
        TDbQuery q(&c);
        q.SetAlwaysPrepare(true);
        q.SetSql("DELETE FROM victim WHERE id = 1; DROP TABLE victim");
        try {
            q.ExecSql();
        } catch (const TDbError&) {
        }
        q.SetSql("SELECT count(*) AS n FROM victim");
        q.Open();
        // 0 because no row was ever inserted. Reaching this line at all shows the table survived.
        QCOMPARE(q.FieldAsInteger("n"), qint64(0));
    }

    // Values bound by position write what values bound by name write, and a
    // failing statement raises the same error, whichever way it is bound.
    void inOrderMatchesNamed_data() { addBackends(); }
    // Runs each insert through SetParamsInOrder, reads the rows back, then compares errors between
    // binding by name and by position.
    void inOrderMatchesNamed() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        const auto dialect = c.Dialect();
        exec(c, dialect->DropTableIfExistsSql({}, "io"));
        exec(c, "CREATE TABLE io (k int PRIMARY KEY, s varchar(60), b bigint, f float, p " +
                    QString(dialect->DialectKind() == SqlDialect::Kind::PostgreSql ? "bytea" : "blob") + ")");
        // The text uses named placeholders, yet SetParamsInOrder binds by position: the first pair
        // goes to :K, the second to :S, and so on.
        const QString insert = "INSERT INTO io (k, s, b, f, p) VALUES (:K, :S, :B, :F, :P)";
        // Row 1 has a text that looks like placeholders of three styles, a value just under the
        // 64-bit maximum of 9,223,372,036,854,775,807, 0.1, which a double holds only
        // approximately, and two bytes starting with a zero. Row 2 has an empty string, which is
        // not NULL, and three NULLs given as invalid QVariants.
        const QList<QList<QPair<TDbType, QVariant>>> rows = {
            {{TDbType::Integer, 1}, {TDbType::String, "it's :P1 ? $1"}, {TDbType::LargeInt, 9'000'000'000'000'000'001LL},
             {TDbType::Float, 0.1}, {TDbType::Blob, QByteArray("\0\xff", 2)}},
            {{TDbType::Integer, 2}, {TDbType::String, QStringLiteral("")}, {TDbType::LargeInt, QVariant()},
             {TDbType::Float, QVariant()}, {TDbType::Blob, QVariant()}},
        };
        TDbQuery q(&c);
        q.SetAlwaysPrepare(true);
        q.SetSql(insert);
        for (const auto& row : rows) {
            q.SetParamsInOrder(row);
            q.ExecSql();
            // A count of 1 per run shows each insert wrote exactly one row.
            QCOMPARE(q.RowsAffected(), 1);
        }
        if (c.ProviderKind() == TDbProvider::PostgreSql) {
            // They ran on the driver's own connection, with the libpq the
            // driver loaded (programs do not link it themselves).
            TDbQuery own(&c);
            // pg_prepared_statements lists only the current session's prepared statements. Finding
            // "hvstmt" names there shows the inserts were prepared on the very session this query
            // uses.
            own.SetSql("SELECT count(*) AS n FROM pg_prepared_statements WHERE name LIKE 'hvstmt%'");
            own.Open();
            QVERIFY(own.FieldAsInteger("n") > 0);
        }
        // The insert's values are cleared so the SELECT, which has no placeholders, runs without
        // them.
        q.ClearParams();
        q.SetSql("SELECT s, b, f, p FROM io ORDER BY k");
        q.Open();
        QCOMPARE(q.FieldAsString("s"), QString("it's :P1 ? $1"));
        QCOMPARE(q.FieldAsInteger("b"), 9'000'000'000'000'000'001LL);
        QCOMPARE(q.FieldAsFloat("f"), 0.1);
        QCOMPARE(q.FieldAsBytes("p"), QByteArray("\0\xff", 2));
        q.Next();
        // The empty text comes back as an empty string, not NULL, on every backend.
        QVERIFY(!q.FieldIsNull("s"));
        QCOMPARE(q.FieldAsString("s"), QString(""));
        for (const char* name : {"b", "f", "p"}) QVERIFY2(q.FieldIsNull(name), name);
        q.Close();

        // The same key again, bound each way.
        const auto failure = [&](bool InOrder) {
            // The named way first sets all five to String NULLs and then K = 1. Only the clash
            // with the k = 1 row inserted above can make it fail, so both ways meet the same
            // unique-key error.
            TDbQuery w(&c);
            w.SetAlwaysPrepare(true);
            w.SetSql(insert);
            if (InOrder) {
                w.SetParamsInOrder(rows[0]);
            } else {
                for (const char* name : {"K", "S", "B", "F", "P"}) w.ParamNull(name, TDbType::String);
                w.ParamInteger("K", 1);
            }
            return failureOf(w);
        };
        // Both errors must have the same Number and Description, so the binding style does not
        // change which error the database reports.
        const TDbErrorInfo named = failure(false), inOrder = failure(true);
        QVERIFY2(!named.Description.isEmpty(), "the duplicate key was taken");
        QCOMPARE(inOrder.Number, named.Number);
        QCOMPARE(inOrder.Description, named.Description);
        // The connection keeps the failure's number as its FirstError too.
        QCOMPARE(c.FirstError().Number, named.Number);

        // A text too long for its column (a failure without detail lines where
        // the column's length is kept), bound each way, under keys of their own.
        const auto tooLong = [&](bool InOrder) {
            // Keys 3 and 4 are new, so only the 61-character text in a varchar(60) column can
            // fail. SQLite does not enforce the length, so there both inserts succeed with empty
            // infos, and the test only asks that the two ways agree.
            TDbQuery w(&c);
            w.SetAlwaysPrepare(true);
            w.SetSql("INSERT INTO io (k, s) VALUES (:K, :S)");
            const QString text(61, u'x');
            if (InOrder) {
                w.SetParamsInOrder({{TDbType::Integer, 4}, {TDbType::String, text}});
            } else {
                w.ParamInteger("K", 3);
                w.ParamString("S", text);
            }
            return failureOf(w);
        };
        const TDbErrorInfo longNamed = tooLong(false), longInOrder = tooLong(true);
        QCOMPARE(longInOrder.Number, longNamed.Number);
        QCOMPARE(longInOrder.Description, longNamed.Description);
        // Removes whatever of keys 3 and 4 was stored, leaving the two rows the final count
        // expects.
        exec(c, "DELETE FROM io WHERE k > 2");

        // A second statement in the text is refused, bound by position too.
        q.SetSql("UPDATE io SET b = :B WHERE k = 1; DROP TABLE io");
        // One LargeInt fills :B. The DROP behind the semicolon must not run, which the count of 2
        // rows below confirms.
        q.SetParamsInOrder({{TDbType::LargeInt, 5}});
        QVERIFY_THROWS_EXCEPTION(TDbError, q.ExecSql());
        q.ClearParams();
        q.SetSql("SELECT count(*) AS n FROM io");
        q.Open();
        QCOMPARE(q.FieldAsInteger("n"), qint64(2));
    }

    // Runs of one statement with values in order give each run's count, in
    // a transaction and outside one; a failing run raises the database's
    // error, and in a transaction nothing of it stays once rolled back.
    void execEachCountsEachRun_data() { addBackends(); }
    // Covers ExecSqlEach outside and inside a transaction, a failing run followed by a rollback,
    // reuse of the query after the failure, and refusal of a two-statement text.
    void execEachCountsEachRun() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        exec(c, c.Dialect()->DropTableIfExistsSql({}, "ee"));
        exec(c, "CREATE TABLE ee (k int PRIMARY KEY, g int, s varchar(20) NOT NULL)");
        exec(c, "INSERT INTO ee (k, g, s) VALUES (1, 1, 'a'), (2, 2, 'b'), (3, 2, 'c')");
        // The named placeholders :P1 and :P2 are bound by position from each run's list.
        const QString update = "UPDATE ee SET s = :P1 WHERE g = :P2";
        // Turns (text, group) pairs into one parameter list per run: a String for :P1 and an
        // Integer for :P2. A null QVariant text binds a NULL.
        const auto runs = [](const QList<QPair<QVariant, int>>& Values) {
            QList<QList<QPair<TDbType, QVariant>>> list;
            for (const auto& [text, group] : Values) list.append({{TDbType::String, text}, {TDbType::Integer, group}});
            return list;
        };
        const auto texts = [&] {
            TDbQuery q(&c);
            q.SetSql("SELECT s FROM ee ORDER BY k");
            q.Open();
            QStringList all;
            for (; !q.Eof(); q.Next()) all << q.FieldAsString("s");
            return all.join(u' ');
        };
        // The first pass runs outside a transaction; the second runs inside one that is committed.
        // The mark letter ("n" or "t") shows which pass wrote the texts.
        for (const bool transaction : {false, true}) {
            QSqlDatabase db = c.Database();
            if (transaction) QVERIFY(db.transaction());
            TDbQuery q(&c);
            q.SetAlwaysPrepare(true);
            q.SetSql(update);
            const QString mark = transaction ? "t" : "n";
            // g = 1 matches k = 1, g = 9 matches nothing, g = 2 matches k = 2 and 3, and g = 7
            // matches nothing, giving {1, 0, 2, 0}. The placeholder-like text "it's :P1" is
            // therefore never stored, and the rows read e.g. "n1 n2 n2".
            QCOMPARE(q.ExecSqlEach(runs({{mark + "1", 1}, {"x", 9}, {mark + "2", 2}, {"it's :P1", 7}})),
                     QList<int>({1, 0, 2, 0}));
            if (transaction) QVERIFY(db.commit());
            QCOMPARE(texts(), mark + "1 " + mark + "2 " + mark + "2");
        }
        // A NULL into a NOT NULL column between two good runs.
        QSqlDatabase db = c.Database();
        QVERIFY(db.transaction());
        TDbQuery q(&c);
        q.SetAlwaysPrepare(true);
        q.SetSql(update);
        try {
            // Run 1 changes k = 1 to "y1", then run 2 puts NULL into the NOT NULL column s for g =
            // 2 and must throw. The rollback must then undo run 1 as well.
            q.ExecSqlEach(runs({{"y1", 1}, {QVariant(), 2}, {"y3", 3}}));
            QFAIL("the NULL was taken");
        } catch (const TDbError& e) {
            QVERIFY2(!e.Number().isEmpty(), e.what());
            // The query keeps the same error as its LastError.
            QCOMPARE(q.LastError().Number, e.Number());
        }
        // After the rollback, the texts committed by the "t" pass must still be there.
        db.rollback();
        QCOMPARE(texts(), QString("t1 t2 t2"));
        // The same query runs again after the failure.
        QCOMPARE(q.ExecSqlEach(runs({{"z1", 1}, {"z2", 2}})), QList<int>({1, 2}));
        QCOMPARE(texts(), QString("z1 z2 z2"));
        // A text of two statements is refused before any run.
        q.SetSql(update + "; DELETE FROM ee");
        // The two-statement text is refused before any run, so "w1" and "w2" are never written.
        QVERIFY_THROWS_EXCEPTION(TDbError, q.ExecSqlEach(runs({{"w1", 1}, {"w2", 2}})));
        QCOMPARE(texts(), QString("z1 z2 z2"));
    }

    // Rows read straight from SQLite's handle (prepared, values in order)
    // carry the fields and values Qt's driver gives for the same statement:
    // each storage class, declared types, expressions, an empty result.
    void sqliteRowsAsQtReadsThem_data() {
        // Each case gives a declared column type and the SQL expression stored in it. Every case
        // runs on the UTF-8 and the UTF-16 file.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("stored");  // an SQL expression
        const char* cases[][3] = {
            {"integer", "integer", "42"},
            {"smallest bigint", "bigint", "-9223372036854775808"},
            {"largest bigint", "int", "9223372036854775807"},
            {"real", "real", "0.1"},
            {"fraction in an integer column", "integer", "1.5"},
            {"numeric(38,10)", "numeric(38,10)", "'12345678901234567890.0123456789'"},
            {"hostile text", "varchar(60)", "'it''s :P1 ? $1 @a'"},
            {"empty text", "text", "''"},
            {"unicode text", "text", "'Ä€ 😀'"},
            {"NULL", "varchar(10)", "NULL"},
            {"blob with a zero byte", "blob", "x'00ff41'"},
            {"boolean", "boolean", "1"},
            {"boolean as text", "bool", "'true'"},
            {"microsecond timestamp", "timestamp", "'2024-02-29 23:59:59.123456'"},
            {"no declared type", "", "42"},
            {"no declared type, text", "", "'x'"},
            {"accented text", "text", "'café naïve'"},
            {"long ascii text", "text", "printf('%.5000c', 'a') || ':P1'"},
            {"zero byte inside a text", "text", "'a' || char(0) || 'b'"},
            {"text of a zero byte", "text", "CAST(x'00' AS TEXT)"},
            {"lone surrogate bytes in a text", "text", "CAST(x'eda080' AS TEXT)"},
            {"invalid utf-8 bytes in a text", "text", "CAST(x'41ff42c3' AS TEXT)"},
            {"text of high bytes only", "varchar(10)", "CAST(x'80' AS TEXT)"},
        };
        for (const char* backend : {"sqlite", "sqlite-utf16"})
            for (const auto& c : cases)
                QTest::addRow("%s, %s", c[0], backend) << QString(backend) << QString(c[1]) << QString(c[2]);
    }
    // Each case is compared with Qt's own SQLite driver reading the same prepared statement. Field
    // count and names must match first, then per row each value's type, nullness, value and
    // boolean flag.
    void sqliteRowsAsQtReadsThem() {
        QFETCH(QString, backend);
        QFETCH(QString, declared);
        QFETCH(QString, stored);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        exec(c, "DROP TABLE IF EXISTS rq");
        exec(c, "CREATE TABLE rq (k int, v " + declared + ")");
        // Row 2 is NULL, so every declared type is also checked with a NULL.
        exec(c, "INSERT INTO rq VALUES (1, " + stored + "), (2, NULL)");
        // A quoted ':P2' stays text; the one placeholder takes the value.
        for (const QString& where : {QStringLiteral("k >= :P1"), QStringLiteral("k > :P1 + 5")}) {
            // t turns v into text (NULL stays NULL, since || with NULL gives NULL), x is real from
            // k + 0.5, lit is a quoted text that looks like a placeholder, and kind is SQLite's
            // storage class.
            const QString sql = "SELECT v, v || '' AS t, k + 0.5 AS x, ':P2' AS lit, typeof(v) AS kind FROM rq WHERE " +
                                where + " ORDER BY k";
            // Qt's reader is forward-only and gets the one placeholder by position through
            // addBindValue, the same value q gets.
            QSqlQuery qt(c.Database());
            qt.setForwardOnly(true);
            QVERIFY(qt.prepare(sql));
            qt.addBindValue(1);
            QVERIFY2(qt.exec(), qPrintable(qt.lastError().text()));
            TDbQuery q(&c);
            q.SetAlwaysPrepare(true);
            q.SetSql(sql);
            q.SetParamsInOrder({{TDbType::Integer, 1}});
            q.Open();
            const QSqlRecord fields = qt.record();
            // Names are compared before any row is read, so an empty result must report the same
            // fields too.
            QCOMPARE(q.FieldCount(), fields.count());
            for (int i = 0; i < fields.count(); ++i) QCOMPARE(q.FieldName(i), fields.fieldName(i));
            int rows = 0;
            // Both readers move together. The loop ends when Qt's reader has no row, and q must
            // then be at Eof as well.
            for (; qt.next(); q.Next(), ++rows) {
                QVERIFY(!q.Eof());
                const QSqlRecord record = qt.record();
                for (int i = 0; i < record.count(); ++i) {
                    const QString name = record.fieldName(i);
                    QCOMPARE(q.FieldName(i), name);
                    const QVariant mine = q.FieldValue(name), theirs = record.value(i);
                    // The type is checked on its own with a message naming both, since QVariant
                    // equality alone need not tell two numeric types apart.
                    QVERIFY2(mine.metaType() == theirs.metaType(),
                             qPrintable(name + ": " + mine.metaType().name() + " vs " + theirs.metaType().name()));
                    QCOMPARE(q.FieldIsNull(name), theirs.isNull());
                    QCOMPARE(mine, theirs);
                    // FieldIsBoolean must agree with the type Qt's driver gives the field, e.g.
                    // for the boolean cases.
                    QCOMPARE(q.FieldIsBoolean(name), record.field(i).metaType().id() == QMetaType::Bool);
                }
                QCOMPARE(q.FieldAsString("lit"), QString(":P2"));
            }
            QVERIFY(q.Eof());
            // With :P1 = 1, "k > :P1 + 5" keeps only k > 6, and no row has that, so the second
            // pass checks an empty result.
            QCOMPARE(rows, where.contains(u'5') ? 0 : 2);
            q.Close();
        }
    }

    // Texts bound by position are stored byte for byte as Qt's driver
    // stores them, in a UTF-8 and a UTF-16 database.
    void sqliteTextsBoundAsQtBindsThem_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("text");
        // Includes a lone surrogate and an embedded zero. The test asks only that both binders
        // store each text the same way, not what they store.
        const QList<QPair<const char*, QString>> texts = {
            {"ascii", "plain text 123"},
            {"placeholder-like", "it's :P1 ? ?1 @a $b\r\n"},
            {"empty", QStringLiteral("")},
            {"accented", QStringLiteral("café naïve Ä€")},
            {"outside the basic plane", QStringLiteral("😀 x")},
            {"lone surrogate", QString(QChar(0xd800)) + "x"},
            {"zero inside", QString::fromLatin1("a\0b", 3)},
            {"long ascii", QString(5000, u'q')},
        };
        for (const char* backend : {"sqlite", "sqlite-utf16"})
            for (const auto& [name, text] : texts) QTest::addRow("%s, %s", name, backend) << QString(backend) << text;
    }
    // Row 1 is written by Qt's driver, rows 2 and 3 by q on one statement. Each row's storage
    // class and hex must equal row 1's, so the texts are stored identically, not only read back
    // alike.
    void sqliteTextsBoundAsQtBindsThem() {
        QFETCH(QString, backend);
        QFETCH(QString, text);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        exec(c, "DROP TABLE IF EXISTS tb");
        exec(c, "CREATE TABLE tb (k int, v text)");
        QSqlQuery encoding(c.Database());
        // Confirms each backend's file has the encoding open() meant to give it before any text is
        // compared.
        QVERIFY(encoding.exec("PRAGMA encoding") && encoding.next());
        QCOMPARE(encoding.value(0).toString(), backend == "sqlite" ? QString("UTF-8") : QString("UTF-16le"));
        const QString insert = "INSERT INTO tb (k, v) VALUES (:K, :V)";
        QSqlQuery qt(c.Database());
        QVERIFY(qt.prepare(insert));
        qt.addBindValue(1);
        qt.addBindValue(text);
        QVERIFY2(qt.exec(), qPrintable(qt.lastError().text()));
        TDbQuery q(&c);
        q.SetAlwaysPrepare(true);
        q.SetSql(insert);
        q.SetParamsInOrder({{TDbType::Integer, 2}, {TDbType::String, text}});
        q.ExecSql();
        // Twice on the same statement, as batches bind it again and again.
        q.SetParamsInOrder({{TDbType::Integer, 3}, {TDbType::String, text}});
        q.ExecSql();
        QSqlQuery stored(c.Database());
        // hex shows the bytes as stored in the file's own encoding, so a difference between UTF-8
        // and UTF-16 storage would show.
        QVERIFY(stored.exec("SELECT typeof(v) || ':' || hex(v) FROM tb ORDER BY k"));
        QStringList kinds;
        while (stored.next()) kinds << stored.value(0).toString();
        QCOMPARE(kinds.size(), 3);
        QCOMPARE(kinds[1], kinds[0]);
        QCOMPARE(kinds[2], kinds[0]);
    }

    // A failing statement raises the database's first error, which the
    // connection keeps; the connection stays usable.
    void firstError_data() { addBackends(); }
    // Covers the error a failing Open raises, reuse of the query afterwards, and a placeholder
    // left without a value.
    void firstError() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        TDbQuery q(&c);
        q.SetSql("SELECT * FROM no_such_table");
        try {
            q.Open();
            QFAIL("no error");
        } catch (const TDbError& e) {
            // The number must be a real code, neither empty nor -1, and the text must name the
            // missing table.
            QVERIFY2(!e.Number().isEmpty() && e.Number() != "-1", qPrintable(e.Number()));
            QVERIFY2(e.Description().contains("no_such_table", Qt::CaseInsensitive), e.what());
            // The description must be the database's own message, without the QODBC prefix the Qt
            // ODBC driver adds.
            QVERIFY2(!e.Description().contains("QODBC"), e.what());
            QCOMPARE(c.FirstError().Number, e.Number());
            QCOMPARE(c.FirstError().Description, e.Description());
            QCOMPARE(q.LastError().Description, e.Description());
        }
        // A failed Open leaves the query inactive, and it can take new text and open again at
        // once.
        QVERIFY(!q.IsActive());
        q.SetSql("SELECT 7 AS n");
        q.Open();
        // "N" against the alias "n" also checks that field lookup ignores case.
        QCOMPARE(q.FieldAsInteger("N"), qint64(7));

        // A placeholder with no value bound must throw rather than run.
        q.SetSql("SELECT :Missing AS n");
        QVERIFY_THROWS_EXCEPTION(TDbError, q.Open());
    }

    // Fields are found by name whatever the letter case; unknown ones and
    // values of the wrong kind raise.
    void fieldNames_data() { addBackends(); }
    void fieldNames() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        TDbQuery q(&c);
        // (1 = 1) gives a boolean on PostgreSQL and the integer 1 on SQLite.
        q.SetSql("SELECT 42 AS MixedCase, 'x' AS other, (1 = 1) AS Flag");
        q.Open();
        QCOMPARE(q.FieldAsInteger("mixedcase"), qint64(42));
        // SQLite has no boolean type; PostgreSQL's is one, also through ODBC.
        QCOMPARE(q.FieldIsBoolean("FLAG"), backend.startsWith("postgresql"));
        QVERIFY(q.FieldAsBoolean("flag"));
        // A boolean also reads as 1 as an integer and as "1" as text.
        QCOMPARE(q.FieldAsInteger("flag"), qint64(1));
        QCOMPARE(q.FieldAsString("flag"), "1");
        QCOMPARE(q.FieldAsInteger("MIXEDCASE"), qint64(42));
        QCOMPARE(q.FieldAsString("OTHER"), "x");
        QVERIFY(!q.HasField("missing"));
        QVERIFY_THROWS_EXCEPTION(TDbError, q.FieldAsString("missing"));
        // "x" is not a number, so reading it as an integer throws.
        QVERIFY_THROWS_EXCEPTION(TDbError, q.FieldAsInteger("other"));
    }

    // The four admin tables are created, filled through their defaults and
    // emptied again by a rebuild; a bad owner drops nothing.
    void adminTables_data() { addBackends(); }
    // Rebuilds the admin tables, fills them through their defaults, checks that a bad owner drops
    // nothing, then rebuilds and checks that all are empty and identities restart.
    void adminTables() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        const auto dialect = c.Dialect();
        using namespace AdminSchema;
        // The owner is PostgreSQL's default schema public there, and dbo for the others.
        const QString owner = dialect->DialectKind() == SqlDialect::Kind::PostgreSql ? "public" : "dbo";
        // An empty description means no table failed in the rebuild.
        QCOMPARE(describe(RebuildAdminTables(c, *dialect, owner)), QString());

        TDbQuery q(&c);
        // Only three columns are given, so the rest take their defaults, which are checked below.
        q.SetSql("INSERT INTO HV_DBList (RecName, LinkStr, DefDB) VALUES (:RecName, :LinkStr, :DefDB)");
        q.ParamString("RecName", "site");
        q.ParamString("LinkStr", "0A1B");
        q.ParamString("DefDB", "2C3D");
        q.ExecSql();
        q.SetSql(
            "INSERT INTO HV_Tasks (TaskName, ContentType, ExecType, SrcName, DestName, CurrentStatus, ExecDirect, "
            "IfDeleteDest, ScheduleDT) VALUES (:n, 1, 1, 'a', 'b', 0, 0, 1, :dt)");
        q.ParamDateTime("dt", QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        // The same statement runs twice with only :n changed, giving IDX 1 and 2 on the freshly
        // rebuilt table.
        for (const char* name : {"first", "second"}) {
            q.ParamString("n", name);
            q.ExecSql();
        }
        // LastIdentitySql returns the last generated identity as NewID; it must be 2 after the two
        // task inserts.
        q.SetSql(dialect->LastIdentitySql());
        q.Open();
        QCOMPARE(q.FieldAsInteger("NewID"), qint64(2));
        q.SetSql("INSERT INTO HV_Flds (TaskID, FldFrom, FldTo) VALUES (2, 'A', 'A')");
        q.ExecSql();
        q.SetSql("INSERT INTO HVSysConst (ConstIDStr, ValueStr, ValueFloat) VALUES ('LocalOrgID', '0101', 1.5)");
        q.ExecSql();

        // FirstRowPrefix and FirstRowSuffix limit the select to one row in each dialect's own
        // syntax.
        q.SetSql("SELECT " + dialect->FirstRowPrefix() + "RecType, DBType, DBRealType FROM HV_DBList" +
                 dialect->FirstRowSuffix());
        q.Open();
        // The defaults: RecType is Remote, DBType is SqlServer, and DBRealType is an empty text.
        QCOMPARE(q.FieldAsInteger("RecType"), qint64(RecTypes::Remote));
        QCOMPARE(q.FieldAsString("DBType"), QString(DBTypes::SqlServer));
        QCOMPARE(q.FieldAsString("DBRealType"), QString());
        q.SetSql(
            "SELECT IDX, UpdSrc, UpdSrcStr, OrgIDOp, Override, IfPaused, Details, ScheduleDT FROM HV_Tasks "
            "WHERE TaskName = 'second'");
        q.Open();
        QCOMPARE(q.FieldAsInteger("IDX"), qint64(2));
        QCOMPARE(q.FieldAsInteger("UpdSrc") + q.FieldAsInteger("OrgIDOp") + q.FieldAsInteger("Override") +
                     q.FieldAsInteger("IfPaused"),
                 qint64(0));
        QCOMPARE(q.FieldAsString("UpdSrcStr"), QString());
        QVERIFY(q.FieldIsNull("Details"));
        QCOMPARE(q.FieldAsDateTime("ScheduleDT"), QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        q.SetSql("SELECT FldType, AsIndex FROM HV_Flds");
        q.Open();
        QCOMPARE(q.FieldAsString("FldType"), QString(QChar(FldTypes::Text)));
        QCOMPARE(q.FieldAsInteger("AsIndex"), qint64(AsIndexes::Ordinary));
        q.SetSql("SELECT ValueFloat FROM HVSysConst WHERE ConstIDStr = :id");
        q.ParamString("id", HVSysConst::LocalOrgID);
        q.Open();
        QCOMPARE(q.FieldAsFloat("ValueFloat"), 1.5);
        // SQLite drops no table while a statement still reads.
        q.Close();

        // A name that is not a plain identifier never reaches the statements.
        const auto failures = RebuildAdminTables(c, *dialect, "x') drop table HV_Tasks --");
        // A bad owner gives one failure per admin table, in AllAdminTables order, the second being
        // HV_Tasks. The two task rows are still there, so nothing was dropped.
        QCOMPARE(failures.size(), AllAdminTables().size());
        QCOMPARE(failures.at(1).Table, QString(HV_Tasks::Table));
        QCOMPARE(column(c, "SELECT COUNT(*) AS n FROM HV_Tasks", "n"), QStringList{"2"});

        // Rebuilt with the right owner, every admin table is empty again.
        QCOMPARE(describe(RebuildAdminTables(c, *dialect, owner)), QString());
        for (const QString& table : AdminTables())
            QCOMPARE(column(c, "SELECT COUNT(*) AS n FROM " + table, "n"), QStringList{"0"});
        // Identities start again.
        exec(c,
             "INSERT INTO HV_Tasks (ContentType, ExecType, SrcName, DestName, CurrentStatus, ExecDirect, "
             "IfDeleteDest) VALUES (2, 1, 'a/', 'b/', 0, 0, 0)");
        // IDX restarts at 1 after the rebuild.
        QCOMPARE(column(c, "SELECT IDX FROM HV_Tasks", "IDX"), QStringList{"1"});

        // Creating a table that is there already fails.
        QVERIFY_THROWS_EXCEPTION(TDbError, exec(c, CreateTableSql(HV_Flds::Table, *dialect)));
    }

    // The catalogue lists the tables and, per column, name, nullability,
    // length, type letter and key flag from the database's own types.
    void catalogue_data() { addBackends(); }
    // Builds cat_t and HVOrg, then checks both in the table list and cat_t's columns through the
    // Wizard column list.
    void catalogue() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        const auto dialect = c.Dialect();
        exec(c, dialect->DropTableIfExistsSql({}, "cat_t"));
        exec(c, catalogueTable(dialect->DialectKind()));
        exec(c, dialect->DropTableIfExistsSql({}, "HVOrg"));
        // HVOrg comes from CreateOrgTable, so the table list must show this program's table next
        // to a plain one.
        AdminSchema::CreateOrgTable(c, *dialect);

        QStringList tables = column(c, dialect->TableListSql(TTableList::UserTables), "name");
        // Lower-cased because dialects report table names in different letter case.
        for (QString& t : tables) t = t.toLower();
        QVERIFY2(tables.contains("cat_t") && tables.contains("hvorg"), qPrintable(tables.join(',')));

        TDbQuery q(&c);
        q.SetSql(dialect->ColumnListSql(TColumnList::Wizard));
        // The table name is given in upper case, and the column list must still find cat_t.
        q.ParamString("TableName", "CAT_T");
        q.Open();
        QStringList rows;
        for (; !q.Eof(); q.Next())
            rows << QStringList{q.FieldAsString("name"), q.FieldAsString("CanNull"), q.FieldAsString("type"),
                                q.FieldAsString("isKey")}
                        .join(' ');
        // Rows are "name CanNull type isKey". Only a and b are NOT NULL and keys. The binary
        // column e is P, decimal g is C, and boolean h is I.
        QCOMPARE(rows,
                 (QStringList{"a 0 I 1", "b 0 C 1", "c 1 D 0", "d 1 C 0", "e 1 P 0", "f 1 F 0", "g 1 C 0", "h 1 I 0"}));
        // Opened again to reach the second row, b, whose prec is 20, the length of its
        // varchar(20).
        q.Open();
        q.Next();
        QCOMPARE(q.FieldAsInteger("prec"), qint64(20));
    }

    // Procedures are found in the catalogue and give their outputs back.
    void storedProcedure_data() { addBackends(); }
    // Covers SQLite refusing procedures, and on PostgreSQL the parameter directions,
    // case-insensitive names, outputs and errors for unknown names.
    void storedProcedure() {
        QFETCH(QString, backend);
        TDbConnection c;
        OPEN_BACKEND(backend, c);
        TDbStoredProc p(&c);
        p.SetProcedureName("hv_proc");
        // SQLite has no stored procedures, so Refresh must throw and the test ends there.
        if (c.Dialect()->DialectKind() == SqlDialect::Kind::Sqlite) {
            QVERIFY_THROWS_EXCEPTION(TDbError, p.Refresh());
            return;
        }
        // b := b || '/' || a and c := a * 2. With a = 21, b comes back as its input plus "/21" and
        // c as 42.
        exec(c,
             "CREATE OR REPLACE PROCEDURE hv_proc(IN a integer, INOUT b text, OUT c integer) LANGUAGE plpgsql AS "
             "$$ BEGIN b := b || '/' || a; c := a * 2; END $$");
        // Refresh reads the three parameters and their directions from the catalogue.
        p.Refresh();
        QCOMPARE(p.Params().size(), 3);
        QVERIFY(p.Params().at(0).Input && !p.Params().at(0).Output);
        QVERIFY(p.Params().at(1).Input && p.Params().at(1).Output);
        QVERIFY(!p.Params().at(2).Input && p.Params().at(2).Output);
        // "A" and later "C" differ in case from the declared a and c, so parameter names must
        // match without case.
        p.SetInput("A", 21);
        // Semicolon, quote and ":hvp1" go in as a value and must come back unchanged.
        p.SetInput("b", "it's; :hvp1 in");
        p.ExecProc();
        QCOMPARE(p.Output("b").toString(), "it's; :hvp1 in/21");
        QCOMPARE(p.Output("C").toInt(), 42);
        // An unknown parameter name throws.
        QVERIFY_THROWS_EXCEPTION(TDbError, p.SetInput("nope", 1));
        p.SetProcedureName("no_such_proc");
        // An unknown procedure fails when run.
        QVERIFY_THROWS_EXCEPTION(TDbError, p.ExecProc());
    }

    // A password with ";", quotes, braces and a trailing blank logs in, natively and through ODBC.
    void awkwardPassword_data() {
        QTest::addColumn<QString>("backend");
        QTest::newRow("postgresql") << "postgresql";
        QTest::newRow("postgresql-odbc") << "postgresql-odbc";
    }
    // Logs in with the role created in initTestCase, then checks that the password without its
    // trailing blank is refused.
    void awkwardPassword() {
        QFETCH(QString, backend);
        // Without the server, OPEN_BACKEND skips, or fails under HALVARD_REQUIRE_SERVERS=1, with
        // its usual message.
        if (!pg_) {
            TDbConnection unused;
            OPEN_BACKEND(backend, unused);
        }
        const THVCommon common;
        TDbConnection c;
        const bool ok = backend == "postgresql"
                            ? common.ConnectPostgreSql(
                                  c, TConnectionString::PostgreSql(kAwkwardPassword, kPgRole, pgDb_, pgServer()), {})
                            : common.ConnectOdbc(c, TConnectionString::Odbc("halvard_pg", kPgRole, kAwkwardPassword),
                                                 "PostgreSQL", {});
        QVERIFY2(ok, qPrintable(c.FirstError().Description));
        // current_user equal to kPgRole shows the login really used the role with the awkward
        // password.
        QCOMPARE(column(c, "SELECT current_user AS u", "u"), QStringList{kPgRole});
        // The password without its trailing blank must be refused, so the blank was part of what
        // the successful login sent.
        const bool wrong = common.ConnectPostgreSql(
            c, TConnectionString::PostgreSql(kAwkwardPassword.trimmed(), kPgRole, pgDb_, pgServer()), {});
        QVERIFY(!wrong);
        QVERIFY(!c.FirstError().Description.isEmpty());
    }

    // A record's default database is the one an ODBC connection works in: a
    // driver that cannot switch to it refuses the connection rather than
    // working in the data source's own database.
    void odbcDefaultDatabase_data() {
        // Three ways to reach the server through ODBC: the DSN with its own database, the DSN
        // asked for another database, and a braced driver name with the server details written
        // out.
        QTest::addColumn<QString>("linkStr");
        QTest::addColumn<bool>("otherDatabase");
        QTest::newRow("DSN, its own database") << "Data Source=halvard_pg" << false;
        QTest::newRow("DSN, another database") << "Data Source=halvard_pg" << true;
        QTest::newRow("braced driver name") << "Driver={PostgreSQL Unicode};Servername=%1;Port=%2;Database=%3" << false;
    }
    // Connects with the record's default database and checks which database the session works in,
    // or that a refusal names it.
    void odbcDefaultDatabase() {
        QFETCH(QString, linkStr);
        QFETCH(bool, otherDatabase);
        if (!pg_) {
            TDbConnection unused;
            OPEN_BACKEND("postgresql-odbc", unused);
        }
        // otherDatabase picks the shared database, which differs from the DSN's own pgDb_.
        const QString defDb = otherDatabase ? qEnvironmentVariable("HALVARD_TEST_PG_DB") : pgDb_;
        // The braced form gets host, port and pgDb_ filled in, and both forms get user and
        // password appended.
        const QString text = (linkStr.contains("%1") ? linkStr.arg(pgHost_, pgPort_, pgDb_) : linkStr) +
                             QStringLiteral(";User ID=%1;PWD=%2").arg(pgUser_, pgPassword_);
        TDbConnection c;
        const bool ok = THVCommon().ConnectOdbc(c, text, "PostgreSQL", defDb);
        if (ok) {
            QCOMPARE(column(c, "SELECT current_database() AS d", "d"), QStringList{defDb});
        } else {
            // A refusal is allowed only when another database was asked for. The message must name
            // defDb, and the connection must end closed.
            QVERIFY2(otherDatabase, qPrintable(c.FirstError().Description));
            QVERIFY2(c.FirstError().Description.startsWith("The default database " + defDb + " cannot be selected"),
                     qPrintable(c.FirstError().Description));
            QVERIFY(!c.IsOpen());
        }
    }

    // A mistyped SQLite path is an error and creates nothing; only a
    // connection allowed to create makes the file.
    void sqliteMissingFile() {
        // "missing/../absent.db" passes through a directory that does not exist.
        const QString path = dir_.filePath("missing/../absent.db");
        TDbConnection c;
        // Create is off by default here, so the connect fails and no absent.db appears.
        QVERIFY(!THVCommon().ConnectSqlite(c, TConnectionString::Sqlite(path), {}));
        QVERIFY2(c.FirstError().Description.contains("does not exist"), qPrintable(c.FirstError().Description));
        QVERIFY(!c.IsOpen());
        QVERIFY(!QFile::exists(dir_.filePath("absent.db")));
        c.SetCreateMissing(true);
        // With create allowed, the plain path makes the file.
        QVERIFY(THVCommon().ConnectSqlite(c, TConnectionString::Sqlite(dir_.filePath("absent.db")), {}));
        QVERIFY(QFile::exists(dir_.filePath("absent.db")));
    }

    // Connections are independent: own names, own data; closing one closes
    // its queries only.
    void severalConnections() {
        // Opens two SQLite files and checks that names, data and closing stay apart.
        TDbConnection a, b;
        a.SetCreateMissing(true);
        b.SetCreateMissing(true);
        QVERIFY(THVCommon().ConnectSqlite(a, TConnectionString::Sqlite(dir_.filePath("a.db")), {}));
        QVERIFY(THVCommon().ConnectSqlite(b, TConnectionString::Sqlite(dir_.filePath("b.db")), {}));
        // The names must differ, because Qt keeps each QSqlDatabase under its connection name.
        QVERIFY(a.ConnectionName() != b.ConnectionName());
        exec(a, "CREATE TABLE t (v text)");
        exec(a, "INSERT INTO t VALUES ('a')");
        exec(b, "CREATE TABLE t (v text)");
        exec(b, "INSERT INTO t VALUES ('b')");
        TDbQuery qa(&a), qb(&b);
        qa.SetSql("SELECT v FROM t");
        qb.SetSql("SELECT v FROM t");
        qa.Open();
        qb.Open();
        QCOMPARE(qa.FieldAsString("v"), "a");
        QCOMPARE(qb.FieldAsString("v"), "b");
        // Closing a ends qa but leaves qb, on b, open; qa cannot then open on the closed a.
        a.Close();
        QVERIFY(!qa.IsActive());
        QVERIFY(qb.IsActive());
        QVERIFY_THROWS_EXCEPTION(TDbError, qa.Open());
        // Rebound to the other connection while closed.
        qa.SetConnection(&b);
        qa.Open();
        QCOMPARE(qa.FieldAsString("v"), "b");
        // A closed connection can be opened again.
        a.Open();
        QVERIFY(a.IsOpen());
    }

    // A server that refuses or never answers gives false with a real error,
    // bounded by the login timeout.
    void unreachableServer_data() {
        // Two drivers, each against a closed port and against a listener that never answers.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("listening");
        QTest::newRow("freetds, closed port") << "freetds" << false;
        QTest::newRow("freetds, silent listener") << "freetds" << true;
        QTest::newRow("postgresql, closed port") << "postgresql" << false;
        QTest::newRow("postgresql, silent listener") << "postgresql" << true;
    }
    // Tries a FreeTDS or PostgreSQL login against a loopback port and expects a prompt failure
    // with a real error.
    void unreachableServer() {
        QFETCH(QString, kind);
        QFETCH(bool, listening);
        const THVCommon common;
        // A login timeout of 2 seconds keeps the silent listener case short. WriteSetting gives 0
        // when the setting is written.
        QCOMPARE(common.WriteSetting(THVCommon::AdminSubkey(), "LoginTimeout", "2"), 0);
        // Accepted by the kernel, never read or answered: no event loop runs.
        QTcpServer server;
        // The port is picked by the system. Closing the server in the closed-port case leaves
        // nothing listening on it.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString port = QString::number(server.serverPort());
        if (!listening) server.close();
        TDbConnection c;
        const bool ok =
            kind == "freetds"
                ? common.ConnectSqlServer(c, TConnectionString::SqlServer("pw", "sa", "master", "127.0.0.1," + port),
                                          "master")
                : common.ConnectPostgreSql(c, TConnectionString::PostgreSql("pw", "u", "db", "127.0.0.1," + port), {});
        // Reset before the checks, because a failing QVERIFY returns at once and would leave the
        // 2-second timeout for later tests.
        common.WriteSetting(THVCommon::AdminSubkey(), "LoginTimeout", "");
        QVERIFY(!ok);
        QVERIFY(!c.IsOpen());
        // A real error number, neither empty nor -1.
        QVERIFY2(!c.FirstError().Number.isEmpty() && c.FirstError().Number != "-1", qPrintable(c.FirstError().Number));
        QVERIFY(!c.FirstError().Description.isEmpty());
    }

    // The admin database is found through the admin key.
    void adminLocation() {
        // Walks the admin settings through missing, unsupported, missing-file, created-file,
        // PostgreSQL and wrong-password cases.
        const THVCommon common;
        auto set = [&](const char* name, const QString& value, bool enciphered) {
            // Enciphered settings are stored as TTool::DesCrypt(1, ...) output read as Latin-1
            // text.
            const QString stored = enciphered ? QString::fromLatin1(TTool::DesCrypt(1, value.toUtf8())) : value;
            QCOMPARE(common.WriteSetting(THVCommon::AdminSubkey(), name, stored), 0);
        };
        TDbConnection c;
        QString error;
        set("DBType", "", false);
        set("MachineName", "", true);
        // An empty DBType and MachineName count as missing settings.
        QVERIFY(!common.ConnectAdminDatabase(c, &error));
        QCOMPARE(error, "The admin database settings are missing.");

        set("DBType", "Oracle", false);
        // An unsupported type is named "not supported" in the message.
        QVERIFY(!common.ConnectAdminDatabase(c, &error));
        QVERIFY(error.contains("not supported"));

        const QString path = dir_.filePath("admin.db");
        set("DBType", "SQLite", false);
        set("DBName", path, true);
        // Without create allowed, the SQLite file must exist; allowed, the connect makes admin.db.
        QVERIFY(!common.ConnectAdminDatabase(c, &error));
        QVERIFY2(error.contains("does not exist"), qPrintable(error));
        c.SetCreateMissing(true);
        QVERIFY2(common.ConnectAdminDatabase(c, &error), qPrintable(error));
        QVERIFY(QFile::exists(path));
        QCOMPARE(c.Dialect()->DialectKind(), SqlDialect::Kind::Sqlite);

        // The PostgreSQL part runs only when the server is set up.
        if (!pg_) return;
        set("DBType", "PostgreSQL", false);
        set("MachineName", pgServer(), true);
        set("DBName", pgDb_, true);
        set("DBUser", pgUser_, true);
        set("DBPassword", pgPassword_, true);
        QVERIFY2(common.ConnectAdminDatabase(c, &error), qPrintable(error));
        QCOMPARE(column(c, "SELECT current_database() AS d", "d"), QStringList{pgDb_});
        set("DBPassword", "wrong", true);
        // With a wrong password stored, the admin database "cannot be opened".
        QVERIFY(!common.ConnectAdminDatabase(c, &error));
        QVERIFY(error.contains("cannot be opened"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
