// Site databases for the daemon's tests: SQLite files, a PostgreSQL database
// of the test program's own on the test server, and either of them through
// ODBC. Each site is a connection-list entry plus an open connection the test
// inspects it with.
#pragma once

#include "HVCommon.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

// Pairs the fields of a connection-list entry with the open connection that reaches the same
// database. The unique_ptr makes a site move-only, so sites are returned and reassigned by move.
struct TTestSite {
    QString Kind;  // "sqlite", "postgresql", "odbc-sqlite", "odbc-postgresql"
    QString DBType, LinkStr, DefDB, RealType;
    // Each site starts with an unopened connection of its own; Open and Postgres open it.
    std::unique_ptr<TDbConnection> Conn = std::make_unique<TDbConnection>();

    // True for both "postgresql" and "odbc-postgresql", so a PostgreSQL database reached through
    // ODBC gets the PostgreSQL column types below.
    bool IsPostgres() const { return Kind.endsWith(QLatin1String("postgresql")); }

    void Exec(const QString& Sql) {
        TDbQuery q(Conn.get());
        q.SetSql(Sql);
        q.ExecSql();
    }
    // One column of every row, as text ("NULL" for NULL), in the given order.
    QStringList Column(const QString& Sql, const QString& Name) {
        TDbQuery q(Conn.get());
        q.SetSql(Sql);
        q.Open();
        QStringList values;
        // NULL is checked first and becomes the text "NULL", so it reads the same as a stored
        // string "NULL".
        for (; !q.Eof(); q.Next()) values << (q.FieldIsNull(Name) ? QStringLiteral("NULL") : q.FieldAsString(Name));
        return values;
    }
    qint64 Count(const QString& Table) {
        // With no row, value(0) is an empty string and toLongLong gives 0. Table is pasted into
        // the SQL unquoted.
        return Column(QStringLiteral("SELECT count(*) AS n FROM ") + Table, QStringLiteral("n")).value(0).toLongLong();
    }
    // Column types for a portable table definition.
    QString BigInt() const { return QStringLiteral("bigint"); }
    // The PostgreSQL kinds get double precision, timestamp and bytea; the SQLite kinds get float,
    // datetime and blob.
    QString Float() const { return IsPostgres() ? QStringLiteral("double precision") : QStringLiteral("float"); }
    QString Stamp() const { return IsPostgres() ? QStringLiteral("timestamp") : QStringLiteral("datetime"); }
    QString Bytes() const { return IsPostgres() ? QStringLiteral("bytea") : QStringLiteral("blob"); }
};

class TTestSites {
public:
    QTemporaryDir Dir;

    // Call from initTestCase.
    void Init() {
        host_ = qEnvironmentVariable("HALVARD_TEST_PG_HOST");
        port_ = qEnvironmentVariable("HALVARD_TEST_PG_PORT");
        user_ = qEnvironmentVariable("HALVARD_TEST_PG_USER");
        password_ = qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD");
        shared_ = qEnvironmentVariable("HALVARD_TEST_PG_DB");
        // Only host, port and the shared database are required; user and password may be empty.
        pg_ = !host_.isEmpty() && !port_.isEmpty() && !shared_.isEmpty();
        if (pg_) {
            // The process id keeps test programs that run at the same time apart. The drop first
            // clears a database left by an earlier run with the same id.
            db_ = QStringLiteral("tst_sites_%1").arg(getpid());
            TTestSite admin = Postgres(shared_, QStringLiteral("postgresql"));
            admin.Exec(QStringLiteral("DROP DATABASE IF EXISTS ") + db_);
            admin.Exec(QStringLiteral("CREATE DATABASE ") + db_);
        }
        // The file is written even without the server, and then hv_pg has empty host, port and
        // database. hv_sqlite always names the file of SqliteFile("odbc").
        QFile ini(Dir.filePath(QStringLiteral("odbc.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[hv_pg]\nDriver=PostgreSQL Unicode\nServername=%1\nPort=%2\nDatabase=%3\n"
                                     "BoolsAsChar=0\n\n[hv_sqlite]\nDriver=SQLite3\nDatabase=%4\n")
                          .arg(host_, port_, db_, SqliteFile(QStringLiteral("odbc")))
                          .toUtf8());
        // Set even when the file could not be written. Open relies on it for the ODBC kinds, so
        // Init must come first.
        qputenv("ODBCINI", ini.fileName().toUtf8());
    }

    void Cleanup() {
        if (!pg_) return;
        try {
            TTestSite admin = Postgres(shared_, QStringLiteral("postgresql"));
            // FORCE ends other sessions still in the database. Errors are swallowed so that
            // cleanup never fails a test.
            admin.Exec(QStringLiteral("DROP DATABASE IF EXISTS ") + db_ + QStringLiteral(" WITH (FORCE)"));
        } catch (const TDbError&) {
        }
    }

    // Empty when the kind can be used here; "skip: ..." or a failure otherwise.
    QString Unavailable(const QString& Kind) const {
        // Unavailable("sqlite") returns empty. Without the server, Unavailable("odbc-postgresql")
        // returns "skip: the PostgreSQL…", or the bare reason when HALVARD_REQUIRE_SERVERS is 1.
        if (!Kind.endsWith(QLatin1String("postgresql")) || pg_) return {};
        const QString why = QStringLiteral("the PostgreSQL test server is not running (HALVARD_TEST_PG_* unset)");
        return qEnvironmentVariable("HALVARD_REQUIRE_SERVERS") == QLatin1String("1") ? why : QStringLiteral("skip: ") + why;
    }

    // SqliteFile("src") gives "<Dir>/src.db".
    QString SqliteFile(const QString& Name) const { return Dir.filePath(Name + QStringLiteral(".db")); }

    // The test program's own PostgreSQL database: tests that run side by
    // side never share one.
    QString PgDatabase() const { return db_; }

    // A site of the kind; SQLite sites named Name live in files of their own.
    TTestSite Open(const QString& Kind, const QString& Name) {
        // The file is created on first open; DefDB stays empty for SQLite.
        if (Kind == QLatin1String("sqlite")) {
            TTestSite s;
            s.Kind = Kind;
            s.DBType = QStringLiteral("SQLite");
            s.LinkStr = TConnectionString::Sqlite(SqliteFile(Name));
            s.Conn->SetProvider(QStringLiteral("SQLite"));
            s.Conn->SetConnectionString(s.LinkStr);
            s.Conn->SetCreateMissing(true);
            s.Conn->Open();
            return s;
        }
        // Every "postgresql" site uses the one database made in Init, whatever Name is.
        if (Kind == QLatin1String("postgresql")) return Postgres(db_, Kind);
        TTestSite s;
        s.Kind = Kind;
        s.DBType = QStringLiteral("odbc");
        // Any kind other than "odbc-postgresql" is taken as ODBC over SQLite.
        const bool pg = Kind == QLatin1String("odbc-postgresql");
        s.RealType = pg ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
        s.LinkStr = pg ? TConnectionString::Odbc(QStringLiteral("hv_pg"), user_, password_)
                       : TConnectionString::Odbc(QStringLiteral("hv_sqlite"), {}, {});
        // Creates an empty file for the hv_sqlite DSN only when it is missing, so rows already in
        // it are kept.
        if (!pg) {
            QFile f(SqliteFile(QStringLiteral("odbc")));
            if (!f.exists() && f.open(QIODevice::WriteOnly)) f.close();
        }
        // A failed connect is thrown as a TDbError with the connection's first error, the same as
        // in Postgres.
        if (!THVCommon().ConnectOdbc(*s.Conn, s.LinkStr, s.RealType, {}))
            throw TDbError(s.Conn->FirstError());
        return s;
    }

private:
    TTestSite Postgres(const QString& Database, const QString& Kind) {
        TTestSite s;
        s.Kind = Kind;
        s.DBType = QStringLiteral("PostgreSQL");
        // The server is "host,port", for example "localhost,5432". The database is also kept in
        // DefDB.
        s.LinkStr = TConnectionString::PostgreSql(password_, user_, Database, host_ + u',' + port_);
        s.DefDB = Database;
        if (!THVCommon().ConnectPostgreSql(*s.Conn, s.LinkStr, Database)) throw TDbError(s.Conn->FirstError());
        return s;
    }

    QString host_, port_, user_, password_, shared_, db_;
    // Stays false until Init runs, so before that every PostgreSQL kind reports itself
    // unavailable.
    bool pg_ = false;
};

// mid(6) drops the six characters of "skip: ". QSKIP and QFAIL return from the enclosing function,
// so the macro belongs directly in a test function. do/while(0) makes it a single statement.
#define REQUIRE_SITE(sites, kind)                                                                                      \
    do {                                                                                                               \
        const QString why = (sites).Unavailable(kind);                                                                 \
        if (why.startsWith(QLatin1String("skip: "))) QSKIP(qPrintable(why.mid(6)));                                    \
        if (!why.isEmpty()) QFAIL(qPrintable(why));                                                                    \
    } while (0)
